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

  // The rate the song is rendered at, in frames per second (kLowestOutputRate
  // ..kHighestOutputRate; ResetChannels sets the default, SetOutputRate any
  // other). Song time is counted in 44,100ths of a second (kSongRate) at
  // every rate: the tick that ends T of them after rateStart ends
  // floor(T * outputRate / 44,100) frames after it. rateStart is 0 unless
  // the rate changed while the song played.
  uint32_t outputRate;
  uint64_t rateStart;  // song time

  // Song length: a pass ends when a row start comes back to an order and row
  // already started in this pass. A pattern loop that is still counting does
  // not end it: the rows it plays again count as not yet started. A jump or a
  // break ends it when it lands on a started row. Kept by AdvanceTick; reset
  // by ResetChannels. Times are song time (44,100ths of a second, the frames
  // of the default rate), the same at every rate.
  uint64_t elapsedTime;      // song time of all ticks up to the current one's end
  uint32_t passesCompleted;  // passes ended so far
  uint64_t passEndTime;      // elapsedTime at the row start that ended the last pass
  std::array<uint64_t, kRowIndexCount / 64> visitedRows;  // bit RowIndexOf(order, row)
  // Set by a row start that leaves nextRow chosen and nextOrder -1: only a
  // pattern loop with passes left does that, and its target row does not end
  // the pass.
  uint8_t loopJumpPending;
};

// Zeroes the channel table and binds channels below channelCount (at most 32)
// to voices. Also zeroes the song-length state above, and sets the default
// rate (44,100), the one ResetVoices gives the voices: a caller that renders
// at another rate calls SetOutputRate after.
void ResetChannels(Engine& engine);

// Renders the song at outputRate frames per second (kLowestOutputRate..
// kHighestOutputRate) from now on: the voices' steps and ramps follow it at
// once, the rest of the current tick is cut to as many frames at the new
// rate (rounded down), and the ticks after it are counted from its end.
void SetOutputRate(Engine& engine, uint32_t outputRate);

// Output frames of song time at the output rate, counted from 0: floor(time
// * outputRate / 44,100).
uint64_t OutputFrames(uint64_t time, uint32_t outputRate);

// Start values of the song position, then SetTempo with defaultBpm.
void ResetPosition(Module& module);

// Song time of all the ticks of 2.5 seconds: a tick lasts 2.5 / tempo
// seconds, so framesPerTick times the tempo is about this.
constexpr uint32_t kTempoFrames = kSongRate * 5 / 2;

// How far a song is run to find the end of its first pass, or an order in
// it, before it counts as having none: two hours of audio, in song time.
constexpr uint64_t kPassSearchFrames = uint64_t{2} * 60 * 60 * kSongRate;

// framesPerTick = 110250 / tempo (unsigned, remainder dropped): the tick's
// song time, its frames at 44,100 Hz. A tempo of 0 counts as 1 and one
// above 110250 as 110250, so a tick is never 0 long.
void SetTempo(Module& module, uint32_t tempo);

// One tick of the song: StartRow on a row's first tick, UpdateTick
// otherwise. Returns the tick's length in output frames at the engine's
// rate (framesPerTick as it was before the tick's effects, at 44,100 Hz);
// it can be 0 at a low rate and a high tempo.
uint32_t AdvanceTick(Engine& engine);

// The whole of the row that starts now (tick 0) as far as the song's course
// goes: the row start's position, pass tracking and course effects (jumps,
// breaks, loops, delays, speed and tempo), no channel processing, no voices.
// The position ends at the next row's first tick, elapsedTime at its
// start (song time), exactly as AdvanceTick would leave them after the row's ticks
// (save what only channel processing changes). Returns the row's frames;
// *work is what it cost: 1 for the row and 1 for each cell it acted on.
uint64_t AdvanceRowCourse(Engine& engine, uint32_t* work);

}  // namespace xmloop
