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

  // Song length: a pass ends when a row start comes back to an order and row
  // already started in this pass (a pattern loop that is still counting does
  // not end it). Kept by AdvanceTick; reset by ResetChannels.
  uint64_t elapsedFrames;    // frames of all ticks before the current one
  uint32_t passesCompleted;  // passes ended so far
  uint64_t passEndFrames;    // elapsedFrames at the row start that ended the last pass
  std::array<uint64_t, 256 * 256 / 64> visitedRows;  // bit order * 256 + row
};

// Zeroes the channel table and binds channels below channelCount to voices.
void ResetChannels(Engine& engine);

// Start values of the song position, then SetTempo with defaultBpm.
void ResetPosition(Module& module);

// framesPerTick = 110250 / tempo (unsigned, remainder dropped).
void SetTempo(Module& module, uint32_t tempo);

// One tick of the song: StartRow on a row's first tick, UpdateTick otherwise.
void AdvanceTick(Engine& engine);

// Frames of the song's first pass, found by running its ticks without mixing
// on a fresh engine. The module's position and E5 finetunes change: use a
// module loaded for the purpose. Stops after maxFrames (returns maxFrames).
uint64_t MeasureSongFrames(Module& module, uint64_t maxFrames);

}  // namespace xmloop
