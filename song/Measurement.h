// What a song's course gives away without playing it, measured once when
// the song opens (and again for the rows of a subsong when it is selected):
// its subsongs, each one's passes, and when the selected one's first pass
// starts each row. The song's getters only read it.
#pragma once

#include <cstdint>
#include <memory>

#include "module/Module.h"
#include "replay/Engine.h"
#include "replay/SongMap.h"

namespace xmloop {

struct SongMeasurement {
  int32_t subsongCount;
  PassMap subsongs[kOrderTableSize];
};

// When the first pass of one subsong first starts each row (kNotReached for
// the rows it never starts), indexed by RowIndexOf(order, row) below
// RowIndexOf(songLength, 0).
struct RowStarts {
  std::unique_ptr<uint64_t[]> times;
  int32_t subsong = -1;  // the subsong measured
};

// Finds the subsongs: the first begins at order 0, each further one at the
// lowest order no earlier one's first pass reaches. The first subsong's row
// starts are noted on the way. False when there is no memory for them.
bool MeasureSong(const Module& module, SongMeasurement* measurement, RowStarts* firstRows);

// The row starts of another subsong, measured as far as its measurement went,
// into the table MeasureSong allocated.
void MeasureRowStarts(const Module& module, const SongMeasurement& measurement, int32_t subsong, RowStarts* rows);

// One pass of the subsong in song time, 0 when no end was found.
uint64_t PassDuration(const PassMap& map);

}  // namespace xmloop
