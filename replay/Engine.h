// One song's playback state: the song, the 32 channels and the 64 voices.
// The process-wide player holds one; an offline renderer or a test makes its
// own, so several songs can be processed at once without sharing anything.
#pragma once

#include <array>
#include <cstdint>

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

// The whole of the row that starts now (tick 0) as far as the song's course
// goes: the row start's position, pass tracking and course effects (jumps,
// breaks, loops, delays, speed and tempo), no channel processing, no voices.
// The position ends at the next row's first tick, elapsedFrames at its
// start, exactly as AdvanceTick would leave them after the row's ticks
// (save what only channel processing changes). Returns the row's frames;
// *work is what it cost: 1 for the row and 1 for each cell it acted on.
uint64_t AdvanceRowCourse(Engine& engine, uint32_t* work);

}  // namespace xmloop
