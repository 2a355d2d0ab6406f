// How a channel's changes reach its voice.
#pragma once

#include <cstdint>

#include "mixer/Voice.h"

namespace xmloop::engine {

struct Channel;
struct Module;
struct Sample;

// Carries the channel's updateFlags into its voice (partner hand-over on a
// trigger, volumes, panning, step at the output rate, offset past the end).
void UpdateVoice(Channel& channel, const Sample& sample, const Module& module, VoiceTable& voices,
                 uint32_t outputRate);

}  // namespace xmloop::engine
