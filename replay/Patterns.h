// Where the sequencer and the channel processing find the current row, and
// the few limits that keep a song's runaway values inside 32 bits.
#pragma once

#include <algorithm>
#include <cstdint>

#include "module/Module.h"

namespace xmloop {

// The pattern at the current order, or null when the order table names none
// (the loader guarantees one for every played order; a record built by hand
// may not). A missing pattern plays as 64 empty rows, like the ones the
// loader adds for patterns the file does not hold.
inline const Pattern* CurrentPattern(const Module& module) {
  const int32_t order = module.position.order;
  if (order < 0 || order >= kOrderTableSize || module.patterns == nullptr) return nullptr;
  const uint8_t number = module.orderTable[order];
  if (number >= module.patternCount) return nullptr;
  return &module.patterns[number];
}

constexpr int32_t kMissingPatternRows = 64;

inline int32_t CurrentRowCount(const Module& module) {
  const Pattern* pattern = CurrentPattern(module);
  return pattern == nullptr ? kMissingPatternRows : pattern->rowCount;
}

// The cells of the current row (channelCount of them), or null when there
// are none to play.
inline const NoteCell* CurrentRowCells(const Module& module) {
  const Pattern* pattern = CurrentPattern(module);
  if (pattern == nullptr || pattern->cells == nullptr || module.channelCount <= 0) return nullptr;
  const int32_t row = module.position.row;
  if (row < 0 || row >= pattern->rowCount) return nullptr;
  return pattern->cells + static_cast<size_t>(row) * static_cast<size_t>(module.channelCount);
}

// Channels processed per tick: the table has 32.
inline int32_t ProcessedChannels(const Module& module) {
  return std::clamp<int32_t>(module.channelCount, 0, kMaxChannels);
}

// A cell note that plays: 1 to 96. 0 is no note, 255 key off; the values in
// between (a damaged file) are ignored like an empty note, so noteIndex
// always stays below 96.
inline bool IsPlayableNote(uint8_t note) { return note >= 1 && note <= kNoteCount; }

// Periods and pannings that slides can move without limit are kept within
// +-2^30: far beyond anything audible (the frequency is clamped long
// before), and period + periodDelta or |panning - 128| can never overflow.
constexpr int32_t kRunawayLimit = int32_t{1} << 30;

inline int32_t SlideUnlimited(int32_t value, int32_t by) {
  const int64_t moved = static_cast<int64_t>(value) + by;
  return static_cast<int32_t>(std::clamp<int64_t>(moved, -kRunawayLimit, kRunawayLimit));
}

}  // namespace xmloop
