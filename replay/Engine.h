// One song's playback state: the song, the 32 channels and the 64 voices.
// The process-wide player holds one; an offline renderer or a test makes its
// own, so several songs can be processed at once without sharing anything.
#pragma once

#include <array>
#include <cstdint>

#include "mixer/Voice.h"
#include "module/Module.h"
#include "replay/Channel.h"

namespace xmloop {

struct Engine {
  Module* module;  // the song that plays, or null
  std::array<Channel, kMaxChannels> channels;
  VoiceTable voices;
  uint64_t voiceMask;  // voices that are heard; muting leaves processing untouched
};

// Zeroes the channel table and binds channels below channelCount to voices.
void ResetChannels(Engine& engine);

// Start values of the song position, then SetTempo with defaultBpm.
void ResetPosition(Module& module);

// framesPerTick = 110250 / tempo (unsigned, remainder dropped).
void SetTempo(Module& module, uint32_t tempo);

// One tick of the song: StartRow on a row's first tick, UpdateTick otherwise.
void AdvanceTick(Engine& engine);

}  // namespace xmloop
