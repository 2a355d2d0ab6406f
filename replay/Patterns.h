// Where the sequencer and the channel processing find the current row. The
// loader's contract (Module.h) makes every played order name a pattern of at
// least one row, with a cell for each of at most 32 channels; the sequencer
// keeps the position on a row of that pattern.
#pragma once

#include <cstddef>
#include <cstdint>

#include "module/Check.h"
#include "module/Module.h"

namespace xmloop {

// The pattern at the current order.
inline const Pattern& CurrentPattern(const Module& module) {
  const int32_t order = module.position.order;
  XMLOOP_CHECK(order >= 0 && order < module.songLength);
  const uint8_t number = module.orderTable[order];
  XMLOOP_CHECK(number < module.patternCount);
  return module.patterns[number];
}

inline int32_t CurrentRowCount(const Module& module) { return CurrentPattern(module).rowCount; }

// The cells of the current row, channelCount of them.
inline const NoteCell* CurrentRowCells(const Module& module) {
  const Pattern& pattern = CurrentPattern(module);
  const int32_t row = module.position.row;
  XMLOOP_CHECK(row >= 0 && row < pattern.rowCount);
  return pattern.cells + static_cast<size_t>(row) * static_cast<size_t>(module.channelCount);
}

// The periods a MOD's current row writes, channelCount of them; null for an
// XM song.
inline const uint16_t* CurrentRowPeriods(const Module& module) {
  const Pattern& pattern = CurrentPattern(module);
  if (pattern.periods == nullptr) return nullptr;
  return pattern.periods + static_cast<size_t>(module.position.row) * static_cast<size_t>(module.channelCount);
}

// Channels processed per tick: one for each column, at most the table's 32.
inline int32_t ProcessedChannels(const Module& module) {
  XMLOOP_CHECK(module.channelCount >= 0 && module.channelCount <= kMaxChannels);
  return module.channelCount;
}

// A cell note that plays: 1 to 96. The loader stores every other note as 0
// (none) or kKeyOffNote, so noteIndex always stays below 96.
inline bool IsPlayableNote(uint8_t note) { return note >= 1 && note <= kNoteCount; }

}  // namespace xmloop
