// Ticks, rows and orders: the song moves on one tick at a time at its speed
// and tempo, and the pass it plays is tracked for the song's length.
#include <algorithm>

#include "mixer/Pitch.h"
#include "mixer/Voice.h"
#include "module/Check.h"
#include "replay/Engine.h"
#include "replay/Patterns.h"
#include "replay/RowStart.h"
#include "replay/TickEffects.h"

namespace xmloop {

namespace {

RowIndex VisitedBit(int32_t order, int32_t row) {
  XMLOOP_CHECK(order >= 0 && order < kOrderTableSize && row >= 0 && row < kMaxPatternRows);
  return RowIndexOf(order, row);
}

bool IsVisited(const Engine& engine, int32_t order, int32_t row) {
  const RowIndex bit = VisitedBit(order, row);
  return (engine.visitedRows[bit / 64] >> (bit % 64) & 1) != 0;
}

void SetVisited(Engine& engine, int32_t order, int32_t row, bool visited) {
  const RowIndex bit = VisitedBit(order, row);
  const uint64_t mask = uint64_t{1} << (bit % 64);
  if (visited)
    engine.visitedRows[bit / 64] |= mask;
  else
    engine.visitedRows[bit / 64] &= ~mask;
}

// Called at every row start, with the position already moved. A row start
// that comes back to an order and row already started in this pass ends the
// pass, unless a pattern loop with passes left brought it there: the rows
// such a loop plays again count as not yet played, so that its later passes
// do not end the song either.
void TrackSongLength(Engine& engine, bool loopJump, int32_t previousRow) {
  const SongPosition& position = engine.module->position;
  const int32_t order = position.order;
  const int32_t row = position.row;
  if (loopJump) {
    for (int32_t r = row; r <= previousRow; ++r) SetVisited(engine, order, r, false);
  } else if (IsVisited(engine, order, row)) {
    ++engine.passesCompleted;
    engine.passEndTime = engine.elapsedTime;
    engine.visitedRows.fill(0);
  }
  SetVisited(engine, order, row, true);
}

// startRow(engine): StartRow, or StartRowCourse for a measurement.
template <typename StartRowFunction>
void StartRowTick(Engine& engine, StartRowFunction startRow) {
  Module& module = *engine.module;
  SongPosition& position = module.position;
  const bool loopJump = engine.loopJumpPending != 0;
  const int32_t previousRow = position.row;

  if (position.nextOrder >= 0) position.order = position.nextOrder;
  if (position.nextRow >= 0) position.row = position.nextRow;
  // A break into a shorter pattern, or a loop row remembered in a longer
  // one, points past the pattern's last row: play starts at its row 0.
  if (position.row < 0 || position.row >= CurrentRowCount(module)) position.row = 0;

  TrackSongLength(engine, loopJump, previousRow);
  startRow(engine);

  // Jumps and breaks always choose the next order; a row chosen with the
  // order left at -1 comes from a pattern loop.
  engine.loopJumpPending = position.nextOrder < 0 && position.nextRow >= 0;

  if (position.nextRow < 0) {
    position.nextRow = position.row + 1;
    if (position.nextRow >= CurrentRowCount(module)) {
      position.nextOrder = position.order + 1 < module.songLength ? position.order + 1 : module.restartPosition;
      position.nextRow = 0;
    }
  }
}

}  // namespace

void SetTempo(Module& module, uint32_t tempo) {
  // A tempo of 0 would divide by zero and one above 110250 would make the
  // tick 0 frames long, which MixFrames could never get past.
  module.position.framesPerTick = kTempoFrames / std::clamp<uint32_t>(tempo, 1, kTempoFrames);
}

void ResetPosition(Module& module) {
  SongPosition& position = module.position;
  position.framesLeft = 0;
  position.globalVolume = 64;
  position.tick = 0;
  position.speed = module.defaultSpeed;
  position.row = 0;
  position.order = 0;
  position.patternDelay = 0;
  position.nextRow = -1;
  position.nextOrder = -1;
  // globalVolumeSlide is left as it is: zero in a freshly loaded Module.
  XMLOOP_CHECK(module.defaultBpm >= 1);
  SetTempo(module, static_cast<uint32_t>(module.defaultBpm));
}

uint64_t OutputFrames(uint64_t time, uint32_t outputRate) {
  // At the song's own rate the frames are the time itself, with no 64-bit
  // division per tick.
  if (outputRate == kSongRate) return time;
  // Whole seconds apart from the rest, so that no product overflows however
  // long the time (floor(time * rate / 44,100) all the same).
  return time / kSongRate * outputRate + time % kSongRate * outputRate / kSongRate;
}

void SetOutputRate(Engine& engine, uint32_t outputRate) {
  XMLOOP_CHECK(outputRate >= kLowestOutputRate && outputRate <= kHighestOutputRate);
  if (outputRate == engine.outputRate) return;
  SetVoicesRate(engine.voices, outputRate);
  if (engine.module != nullptr && engine.outputRate != 0) {
    uint32_t& left = engine.module->position.framesLeft;
    left = static_cast<uint32_t>(uint64_t{left} * outputRate / engine.outputRate);
  }
  // The current tick ends at elapsedTime: the next ones count from there.
  engine.rateStart = engine.elapsedTime;
  engine.outputRate = outputRate;
}

uint32_t AdvanceTick(Engine& engine) {
  SongPosition& position = engine.module->position;
  // The tick's length is taken before its effects run: they change only the
  // ticks after it.
  const uint32_t tickFrames = position.framesPerTick;

  if (position.tick == 0)
    StartRowTick(engine, StartRow);
  else
    UpdateTick(engine);

  // A speed of 0 or below acts as 1: every tick starts a row.
  ++position.tick;
  if (position.tick >= position.speed + position.patternDelay) {
    position.patternDelay = 0;
    position.tick = 0;
  }
  const uint64_t start = engine.elapsedTime - engine.rateStart;
  engine.elapsedTime += tickFrames;
  const uint64_t end = start + tickFrames;
  return static_cast<uint32_t>(OutputFrames(end, engine.outputRate) - OutputFrames(start, engine.outputRate));
}

uint64_t AdvanceRowCourse(Engine& engine, uint32_t* work) {
  SongPosition& position = engine.module->position;
  XMLOOP_CHECK(position.tick == 0);
  // The row's first tick lasts as long as the tempo before the row's own
  // effects; every later tick as long as the tempo they leave (later ticks
  // never change the tempo, the speed or the delay).
  const uint64_t firstTick = position.framesPerTick;
  int32_t cells = 0;
  StartRowTick(engine, [&cells](Engine& e) { cells = StartRowCourse(e); });
  *work = 1 + static_cast<uint32_t>(cells);
  // As AdvanceTick counts them: a speed of 0 or below still plays one tick.
  const int64_t ticks = std::max<int64_t>(1, int64_t{position.speed} + position.patternDelay);
  position.patternDelay = 0;
  const uint64_t frames = firstTick + static_cast<uint64_t>(ticks - 1) * position.framesPerTick;
  engine.elapsedTime += frames;
  return frames;
}

}  // namespace xmloop
