#include "replay/SongMap.h"

#include <algorithm>
#include <cstring>

#include "replay/Engine.h"

namespace xmloop {

namespace {

// Everything the song's course from a pass's start on depends on: the row
// that began it (the only row the pass has started) and the position it left
// for the next, speed, tempo (also the tempo before it, which its first tick
// took) and every channel's pattern loop. Two passes that begin with the same
// key go on alike for ever.
struct CourseKey {
  std::array<int32_t, 8 + 2 * kMaxChannels> values;
  bool operator==(const CourseKey& other) const { return values == other.values; }
};

CourseKey KeyOf(const Engine& engine, uint32_t firstTick) {
  const SongPosition& p = engine.module->position;
  CourseKey key{};
  key.values = {p.order, p.row, p.nextOrder, p.nextRow, p.speed, static_cast<int32_t>(p.framesPerTick),
                static_cast<int32_t>(firstTick), engine.loopJumpPending};
  for (int c = 0; c < kMaxChannels; ++c) {
    key.values[8 + 2 * static_cast<size_t>(c)] = engine.channels[static_cast<size_t>(c)].loopRow;
    key.values[9 + 2 * static_cast<size_t>(c)] = engine.channels[static_cast<size_t>(c)].loopCount;
  }
  return key;
}

}  // namespace

void MeasurePasses(const Module& module, int32_t firstOrder, MeasureLimits limits, uint64_t* rowStarts, PassMap* map) {
  *map = PassMap{};
  map->firstOrder = firstOrder;
  map->repeatsFrom = -1;
  if (rowStarts != nullptr) std::fill(rowStarts, rowStarts + static_cast<size_t>(RowIndexOf(module.songLength, 0)), kNotReached);
  if (firstOrder < 0 || firstOrder >= module.songLength) return;

  // The course writes only the position (and the channels' loop memories):
  // a copy of the module's fields gives it a position of its own, while the
  // patterns it reads are the module's.
  Module course = module;
  static_assert(sizeof(Engine) < 64 * 1024, "the measuring engine fits on the stack");
  Engine engine{};
  engine.module = &course;
  ResetChannels(engine);
  ResetPosition(course);
  course.position.order = firstOrder;

  map->searchEnd = SearchEnd::WorkLimit;
  // The first pass begins with the song's first row.
  std::array<CourseKey, kMeasuredPasses> passStarts;
  bool firstRow = true;
  while (engine.elapsedTime < limits.frames && map->work < limits.work) {
    const uint64_t start = engine.elapsedTime;
    const uint32_t firstTick = course.position.framesPerTick;
    uint32_t work = 0;
    AdvanceRowCourse(engine, &work);
    map->work += work;
    const SongPosition& position = course.position;
    if (engine.passesCompleted == 0) {
      uint64_t& word = map->ordersReached[static_cast<size_t>(position.order / 64)];
      const uint64_t bit = uint64_t{1} << (position.order % 64);
      if ((word & bit) == 0) ++map->orderCount;
      word |= bit;
      if (rowStarts != nullptr) {
        uint64_t& first = rowStarts[RowIndexOf(position.order, position.row)];
        first = std::min(first, start);
      }
      if (firstRow) passStarts[0] = KeyOf(engine, firstTick);
      firstRow = false;
      continue;
    }
    if (engine.passesCompleted == map->passEndCount) continue;
    map->searchEnd = SearchEnd::PassEnded;
    // This row start ended a pass: it begins the next one.
    map->ended = true;
    map->passEnds[map->passEndCount++] = start;
    const uint32_t next = map->passEndCount;
    const CourseKey key = KeyOf(engine, firstTick);
    for (uint32_t j = 0; j < next; ++j) {
      if (passStarts[j] == key) {
        map->repeatsFrom = static_cast<int32_t>(j);
        return;
      }
    }
    if (next == kMeasuredPasses) return;
    passStarts[next] = key;
  }
  if (!map->ended && engine.elapsedTime >= limits.frames) map->searchEnd = SearchEnd::TimeLimit;
}

bool PassEndTime(const PassMap& map, uint64_t pass, uint64_t* time) {
  if (pass < map.passEndCount) {
    *time = map.passEnds[pass];
    return true;
  }
  if (map.repeatsFrom < 0) return false;
  // Passes j .. k-1 repeat without end, each cycle as long as they were.
  const uint64_t j = static_cast<uint64_t>(map.repeatsFrom);
  const uint64_t k = map.passEndCount;
  const uint64_t period = k - j;
  const uint64_t cycle = map.passEnds[k - 1] - (j == 0 ? 0 : map.passEnds[j - 1]);
  const uint64_t cycles = (pass - j) / period;
  *time = map.passEnds[j + (pass - j) % period] + cycles * cycle;
  return true;
}

}  // namespace xmloop
