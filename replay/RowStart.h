// The first tick of a row, and the channel routines the first tick and the
// later ticks share.
#pragma once

#include <cstdint>

#include "module/Module.h"
#include "replay/Channel.h"

namespace xmloop {

struct Engine;

// Plays the first tick of the current row for every channel.
void StartRow(Engine& engine);

// The part of StartRow that decides the song's course: the first-tick part
// of position jumps, pattern breaks, pattern loops, pattern delays and speed
// and tempo changes, channel by channel, and nothing else. The later ticks of
// a row never change the course, so this is all a measurement needs.
// Returns the number of cells whose effect it applied.
int32_t StartRowCourse(Engine& engine);

// The first-tick part of a cell's effect as far as it moves the song (B, D,
// E6, EE, F); nothing for other effects. jumped: a B met earlier in the row.
void MoveSongFirstTick(Module& module, Channel& channel, const NoteCell& cell, bool& jumped);

// Volume and panning from the sample; envelopes, key, fade-out, auto-vibrato
// and (unless the wave control keeps them) vibrato and tremolo positions back
// to their start.
void ResetInstrumentState(Channel& channel, const Sample& sample);

// What a MOD's sample number does: the sample's volume, and the instrument
// state an XM's reset gives that a MOD never changes (no envelopes, no
// fade-out); the channel keeps its panning and its waveform positions.
void ResetProTrackerSample(Channel& channel, const Sample& sample);

// A MOD's new note restarts the vibrato and tremolo waveforms unless their
// control keeps them (bit 2).
void RestartWaveforms(Channel& channel);

// The volume column's first-tick part; volume is not 0.
void ApplyVolumeColumn(Channel& channel, uint8_t volume);

// The volume column's slides that act on every tick of the row (0x60-0x7F,
// 0xD0-0xEF); any other byte does nothing.
void VolumeColumnSlide(Channel& channel, uint8_t volume);

// periodDelta from the vibrato state; the position does not move.
void ApplyVibrato(Channel& channel);

// One tick of the tremor cycle.
void ApplyTremor(Channel& channel);

// The vibrato and tremolo waveform value for a position of -32 to 31:
// 0 sine (magnitude), 1 ramp, 2 and 3 square. 0 to 256.
int32_t WaveformValue(uint8_t waveform, int32_t position);

// The period of a note index in the module's frequency mode.
int32_t PeriodOfNote(const Module& module, int32_t note, int32_t finetune);

}  // namespace xmloop
