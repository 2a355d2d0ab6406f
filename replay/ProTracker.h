// What a MOD plays differently from an XM (doc/mod.md has the table): its
// periods, their limits, its vibrato and tremolo waveforms and its
// arpeggio. The row start and the later ticks call these only for a song
// whose IsProTracker is true; an XM never meets them.
#pragma once

#include <cstdint>

#include "module/ModPeriods.h"
#include "replay/Channel.h"

namespace xmloop {

// ProTracker keeps slid periods within its three octaves, 113 to 856; in the
// model's Amiga units four times that.
constexpr int32_t kProTrackerLowestPeriod = 113 * kAmigaPeriodScale;
constexpr int32_t kProTrackerHighestPeriod = 856 * kAmigaPeriodScale;

int32_t ClampProTrackerPeriod(int32_t period);

// The period a MOD note plays at: the period the file writes, moved by the
// sample's finetune as the XM engine's Amiga table moves the nearest note
// (note index 0..95). At finetune 0 exactly the file's period, so notes
// outside the three octaves play as written.
int32_t ProTrackerNotePeriod(uint16_t written, int32_t note, int32_t finetune);

// The table period of ProTracker's note k (0..35) at a finetune.
int32_t ProTrackerTablePeriod(int32_t k, int32_t finetune);

// periodDelta of an arpeggio step n semitones up from the channel's period:
// the table note at or just above its pitch, then n notes higher, no higher
// than B-3.
int32_t ProTrackerArpeggioDelta(int32_t period, int32_t n, int32_t finetune);

// ProTracker's vibrato and tremolo waveform for a position of -32..31:
// 0 sine (its own table), 1 ramp, 2 and 3 square. 0 to 255.
int32_t ProTrackerWaveformValue(uint8_t waveform, int32_t position);

// Vibrato as ProTracker has it: the first half of the cycle lowers the
// pitch (raises the period).
void ApplyProTrackerVibrato(Channel& channel);

// Tremolo with ProTracker's waveforms; the offset lasts one tick.
void ApplyProTrackerTremolo(Channel& channel);

}  // namespace xmloop
