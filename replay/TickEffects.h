// The ticks of a row after the first one.
#pragma once

#include "replay/Channel.h"

namespace xmloop::engine {

struct Engine;

// Plays the current tick (1 or more) of the current row for every channel.
void UpdateTick(Engine& engine);

// Moves period one step of 4 x portaSpeed toward portaTarget.
void TonePortamentoStep(Channel& channel);

// volumeDelta from the tremolo state; moves the tremolo position on.
void ApplyTremolo(Channel& channel);
// The tremolo's volume change for a waveform value at the channel's position
// (the table's, signed), then the position stepped on: what every waveform
// table shares.
void ApplyTremoloWave(Channel& channel, int32_t wave);

}  // namespace xmloop::engine
