// One song's playback state: the song, the 32 channels and the 64 voices.
// The process-wide player holds one; an offline renderer or a test makes its
// own, so several songs can be processed at once without sharing anything.
#pragma once

#include <array>
#include <cstdint>

#include "mixer/Mixer.h"
#include "mixer/Pitch.h"
#include "mixer/Voice.h"
#include "module/Module.h"
#include "replay/Channel.h"

namespace xmloop {

struct Engine {
  Module* module;  // the song that plays, or null
  std::array<Channel, kMaxChannels> channels;
  VoiceTable voices;
  uint64_t voiceMask;  // voices that are heard; muting leaves processing untouched
  Interpolation interpolation = Interpolation::Linear;  // how the mixer reads the samples

  // Song length: a pass ends when a row start comes back to an order and row
  // already started in this pass. A pattern loop that is still counting does
  // not end it: the rows it plays again count as not yet started. A jump or a
  // break ends it when it lands on a started row. Kept by AdvanceTick; reset
  // by ResetChannels.
  uint64_t elapsedFrames;    // frames of all ticks before the current one
  uint32_t passesCompleted;  // passes ended so far
  uint64_t passEndFrames;    // elapsedFrames at the row start that ended the last pass
  std::array<uint64_t, 256 * 256 / 64> visitedRows;  // bit order * 256 + row
  // Set by a row start that leaves nextRow chosen and nextOrder -1: only a
  // pattern loop with passes left does that, and its target row does not end
  // the pass.
  uint8_t loopJumpPending;
};

// Zeroes the channel table and binds channels below channelCount (at most 32)
// to voices. Also zeroes the song-length state above.
void ResetChannels(Engine& engine);

// Start values of the song position, then SetTempo with defaultBpm.
void ResetPosition(Module& module);

// Frames of all the ticks of 2.5 seconds: a tick lasts 2.5 / tempo seconds,
// so framesPerTick times the tempo is about this.
constexpr uint32_t kTempoFrames = kOutputRate * 5 / 2;

// How far a song is run to find the end of its first pass, or an order in
// it, before it counts as having none: two hours of audio.
constexpr uint64_t kPassSearchFrames = uint64_t{2} * 60 * 60 * kOutputRate;

// framesPerTick = 110250 / tempo (unsigned, remainder dropped). A tempo of 0
// counts as 1 and one above 110250 as 110250, so a tick is never 0 frames.
void SetTempo(Module& module, uint32_t tempo);

// One tick of the song: StartRow on a row's first tick, UpdateTick otherwise.
void AdvanceTick(Engine& engine);

// Frames of the song's first pass, found by running its ticks without mixing
// on a fresh engine. The module's position and E5 finetunes change: use a
// module loaded for the purpose. Stops after maxFrames (returns maxFrames).
uint64_t MeasureSongFrames(Module& module, uint64_t maxFrames);

}  // namespace xmloop
