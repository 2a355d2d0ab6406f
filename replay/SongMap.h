// Measuring a song without playing it: how far the first pass of a subsong
// reaches and when, and where its passes end. Only the song's course runs
// (row starts, jumps, breaks, loops, delays, speed and tempo), never a
// channel's sound or a voice, on a private copy of the position: the module
// it measures is left exactly as it was, samples included.
#pragma once

#include <array>
#include <cstdint>

#include "module/Module.h"

namespace xmloop {

// Times are the song's own: 44,100ths of a second from the subsong's start,
// the frames of a render at 44,100 frames per second.
constexpr uint64_t kNotReached = UINT64_MAX;

// How far one measurement goes before the end counts as not found: two hours
// of audio, or this much work, whichever comes first. Work counts 1 for a
// row and 1 for each cell whose effect moves the song (a jump, break, loop,
// delay, speed or tempo), what a row costs the measurement (a few
// nanoseconds of work each). The densest real songs cost a million: 10:41 of
// one-tick rows with a speed effect in every cell of 32 channels. Two hours
// of one-tick rows at tempo 255 are 735,000 rows, so every song a tracker can
// play is measured to its end, or to the two hours, unless nearly every cell
// of more than 20 channels moves the song; tempos beyond a tracker's (ticks
// of a few frames) run out of work first.
constexpr uint64_t kPassSearchWork = uint64_t{1} << 24;

// Which bound ended a measurement that found no end of the first pass.
enum class SearchEnd : uint8_t { PassEnded, TimeLimit, WorkLimit };

// Passes whose ends a measurement looks for before it gives up finding the
// point from which they repeat.
constexpr uint32_t kMeasuredPasses = 16;

struct MeasureLimits {
  uint64_t frames;  // song time
  uint64_t work;    // as kPassSearchWork counts it
};

struct PassMap {
  int32_t firstOrder;
  bool ended;         // the first pass ended within the limits
  uint64_t work;      // the work the measurement did
  std::array<uint64_t, kOrderTableSize / 64> ordersReached;  // bit o: the first pass starts a row of order o
  int32_t orderCount;                                        // bits set above
  uint32_t passEndCount;                                     // ends found; the first is the pass's length
  std::array<uint64_t, kMeasuredPasses> passEnds;
  // -1, or j: the song stands at the start of pass passEndCount exactly as at
  // the start of pass j, so the passes from j on repeat without end.
  int32_t repeatsFrom;
  SearchEnd searchEnd;  // PassEnded when ended
};

// Measures the subsong that begins at row 0 of firstOrder (below songLength).
// rowStarts is null or holds RowIndexOf(songLength, 0) entries, one for each
// RowIndexOf(order, row): each is set to the time the first pass first starts that row, or
// kNotReached. Allocates nothing.
void MeasurePasses(const Module& module, int32_t firstOrder, MeasureLimits limits, uint64_t* rowStarts, PassMap* map);

// The time pass `pass` (0: the first) ends: found, or worked out from the
// passes that repeat. False when the measurement cannot tell.
bool PassEndTime(const PassMap& map, uint64_t pass, uint64_t* time);

}  // namespace xmloop
