// What an instrument does to a channel on every tick: the volume and
// panning envelopes, the fade-out after key-off and the auto-vibrato.
#pragma once

#include <array>
#include <cstdint>

#include "module/Module.h"
#include "replay/Channel.h"

namespace xmloop::engine {

// The points, count, flags and special points of one envelope.
struct EnvelopeShape {
  const std::array<EnvelopePoint, kMaxEnvelopePoints>& points;
  uint8_t pointCount;
  uint8_t flags;
  uint8_t sustainPoint;
  uint8_t loopStart;
  uint8_t loopEnd;
};

EnvelopeShape VolumeEnvelopeOf(const Instrument& instrument);
EnvelopeShape PanningEnvelopeOf(const Instrument& instrument);

// Advances one envelope by one tick and sets updateFlag.
void StepEnvelope(Channel& channel, EnvelopeState& state, const EnvelopeShape& shape, uint8_t updateFlag);

// Both envelopes and the fade-out for one tick.
void UpdateEnvelopes(Channel& channel, const Instrument& instrument, bool firstTick);

// Adds the auto-vibrato of this tick to periodDelta and moves it on.
void ApplyAutoVibrato(Channel& channel, const Instrument& instrument);

// Effect 21 (L): moves the volume envelope to tick t.
void SetEnvelopePosition(Channel& channel, const Instrument& instrument, uint8_t t);

// The auto-vibrato waveform value at a position of 0 to 255: -64 to 64.
int32_t AutoVibratoWaveform(uint8_t vibratoType, int32_t position);

}  // namespace xmloop::engine
