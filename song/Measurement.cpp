#include "song/Measurement.h"

#include <algorithm>
#include <array>
#include <new>

namespace xmloop {

namespace {

// The work all subsongs' measurements together may do: each subsong has its
// own budget, so that a plain one after endless ones is measured whole; only
// a song of several endless subsongs, which no tracker makes, runs out.
constexpr uint64_t kSongSearchWork = 4 * kPassSearchWork;

bool LowestOrderLeft(const std::array<uint64_t, kOrderTableSize / 64>& covered, int32_t songLength, int32_t* order) {
  for (int32_t o = 0; o < songLength; ++o) {
    if ((covered[static_cast<size_t>(o / 64)] >> (o % 64) & 1) == 0) {
      *order = o;
      return true;
    }
  }
  return false;
}

bool AllocateRowStarts(const Module& module, RowStarts* rows) {
  // One for each row the song's orders can start; the subsongs share the table.
  if (rows->times == nullptr) rows->times.reset(new (std::nothrow) uint64_t[RowIndexOf(module.songLength, 0)]);
  return rows->times != nullptr;
}

}  // namespace

bool MeasureSong(const Module& module, SongMeasurement* measurement, RowStarts* firstRows) {
  if (!AllocateRowStarts(module, firstRows)) return false;
  std::array<uint64_t, kOrderTableSize / 64> covered{};
  uint64_t workLeft = kSongSearchWork;
  int32_t order = 0;
  measurement->subsongCount = 0;
  do {
    // Every subsong gets at least its first row, whatever the earlier ones cost.
    const MeasureLimits limits{kPassSearchFrames, std::max<uint64_t>(1, std::min(workLeft, kPassSearchWork))};
    const bool first = measurement->subsongCount == 0;
    PassMap& map = measurement->subsongs[measurement->subsongCount++];
    MeasurePasses(module, order, limits, first ? firstRows->times.get() : nullptr, &map);
    workLeft -= std::min(workLeft, map.work);
    for (size_t w = 0; w < covered.size(); ++w) covered[w] |= map.ordersReached[w];
    covered[static_cast<size_t>(order / 64)] |= uint64_t{1} << (order % 64);
  } while (LowestOrderLeft(covered, module.songLength, &order));
  firstRows->subsong = 0;
  return true;
}

void MeasureRowStarts(const Module& module, const SongMeasurement& measurement, int32_t subsong, RowStarts* rows) {
  if (rows->subsong == subsong) return;
  const PassMap& map = measurement.subsongs[subsong];
  // The same measurement again, as far as it went, with the rows noted.
  PassMap again;
  MeasurePasses(module, map.firstOrder, MeasureLimits{kPassSearchFrames, map.work}, rows->times.get(), &again);
  rows->subsong = subsong;
}

uint64_t PassDuration(const PassMap& map) { return map.ended ? map.passEnds[0] : 0; }

}  // namespace xmloop
