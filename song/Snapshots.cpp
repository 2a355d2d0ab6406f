/*
 * Keeps copies of the engine's state at even intervals of a render, so that a seek can start near
 * its target. Entry i always stands for the block at (i + 1) intervals, which lets lookups divide
 * instead of search and makes gaps impermissible. KeepSnapshotsFor comes first, to drop states of
 * another subsong or rate; TakeSnapshot then chooses the interval and fills the table in order.
 */
#include "song/Snapshots.h"

#include <algorithm>
#include <new>

#include "song/Render.h"

namespace xmloop::engine {

namespace {

// Seeking from a state this far back costs a few milliseconds even on the
// densest songs; most songs keep no more than 30 states.
constexpr uint64_t kShortestIntervalFrames = 10 * uint64_t{kSongRate};

uint64_t NextSnapshotStart(const SnapshotTable& table) {
  return (uint64_t{table.count} + 1) * table.intervalBlocks * kBlockFrames;
}

// Entry i holds block (i + 1) * interval: the odd ones stay.
void DropEveryOther(SnapshotTable& table) {
  // With states at intervals 1, 2, 3 and 4, those at 2 and 4 stay and become 1 and 2 of the
  // doubled interval, so the entry rule still holds.
  uint32_t kept = 0;
  for (uint32_t i = 1; i < table.count; i += 2) table.entries[kept++] = table.entries[i];
  table.count = kept;
  table.intervalBlocks *= 2;
}

// Room for the states one pass needs (all of them when its length is not
// known), then for all.
bool Grow(SnapshotTable& table, uint64_t passFrames) {
  // TakeSnapshot has set the interval by now, so the division below is never by zero.
  const uint64_t interval = uint64_t{table.intervalBlocks} * kBlockFrames;
  const uint64_t needed = passFrames == 0 ? SnapshotTable::kMaxSnapshots : passFrames / interval + 1;
  const uint32_t capacity = table.capacity == 0
                                ? static_cast<uint32_t>(std::min<uint64_t>(needed, SnapshotTable::kMaxSnapshots))
                                : SnapshotTable::kMaxSnapshots;
  if (capacity <= table.capacity) return false;
  std::unique_ptr<EngineSnapshot[]> larger(new (std::nothrow) EngineSnapshot[capacity]);
  // On failure the old array and its states stay usable.
  if (larger == nullptr) return false;
  std::copy(table.entries.get(), table.entries.get() + table.count, larger.get());
  table.entries = std::move(larger);
  table.capacity = capacity;
  return true;
}

}  // namespace

// The copied engine carries its module pointer, so a state is good only while that same module
// lives. Finetune slots without a sample are left unwritten, and restoring skips them too.
void SaveEngineState(const Engine& engine, EngineState* state) {
  state->engine = engine;
  const Module& module = *engine.module;
  state->position = module.position;
  for (int i = 0; i < module.instrumentCount; ++i) {
    const Instrument& instrument = module.instruments[i];
    for (uint32_t s = 0; s < instrument.sampleCount; ++s) state->finetunes[i][s] = instrument.samples[s]->finetune;
  }
}

void RestoreEngineState(const EngineState& state, Engine& engine) {
  engine = state.engine;
  Module& module = *engine.module;
  module.position = state.position;
  for (int i = 0; i < module.instrumentCount; ++i) {
    const Instrument& instrument = module.instruments[i];
    for (uint32_t s = 0; s < instrument.sampleCount; ++s) instrument.samples[s]->finetune = state.finetunes[i][s];
  }
}

// The array and its capacity are kept for reuse; interval 0 makes the next TakeSnapshot choose
// afresh.
void KeepSnapshotsFor(SnapshotTable& table, int32_t subsong, uint32_t rate) {
  if (table.subsong == subsong && table.rate == rate) return;
  table.count = 0;
  table.intervalBlocks = 0;
  table.subsong = subsong;
  table.rate = rate;
  table.hasFrontier = false;
  table.prepared = false;
}

bool TakeSnapshot(SnapshotTable& table, const Engine& engine, uint64_t blockStart, uint64_t passFrames) {
  if (blockStart == 0) return true;
  if (table.intervalBlocks == 0) {
    const uint64_t shortest = kShortestIntervalFrames * table.rate / kSongRate;
    const uint64_t frames = std::max(shortest, passFrames / SnapshotTable::kMaxSnapshots);
    // At 44,100 Hz the shortest interval is 441,000 frames, which gives 498 + 1 = 499 blocks. The
    // cap leaves room for one doubling in 32 bits.
    table.intervalBlocks = static_cast<uint32_t>(std::min<uint64_t>(frames / kBlockFrames + 1, UINT32_MAX / 2));
  }
  // A full table of 256 drops to 128 and next wants interval 258 in old units, so the block at 257
  // that caused the doubling is not kept itself.
  if (table.count == SnapshotTable::kMaxSnapshots && blockStart == NextSnapshotStart(table)) DropEveryOther(table);
  // The states run on from the start without a gap: the one after the last.
  if (blockStart != NextSnapshotStart(table)) return true;
  if (table.count == table.capacity && !Grow(table, passFrames)) return false;
  EngineSnapshot& snapshot = table.entries[table.count++];
  snapshot.blockStart = blockStart;
  SaveEngineState(engine, &snapshot.state);
  return true;
}

const EngineSnapshot* NearestSnapshot(const SnapshotTable& table, uint64_t after, uint64_t blockStart) {
  if (table.count == 0 || table.intervalBlocks == 0) return nullptr;
  // Whole intervals up to blockStart: with 441,116 frames each, a target at 1,000,688 gives 2, so
  // entry 1, at 882,232. A table not filled that far gives its last entry.
  const uint64_t index = blockStart / (uint64_t{table.intervalBlocks} * kBlockFrames);
  if (index == 0) return nullptr;
  const EngineSnapshot& nearest = table.entries[std::min<uint64_t>(index, table.count) - 1];
  return nearest.blockStart > after ? &nearest : nullptr;
}

const EngineSnapshot* LatestState(const SnapshotTable& table) {
  const EngineSnapshot* kept = table.count != 0 ? &table.entries[table.count - 1] : nullptr;
  if (!table.hasFrontier) return kept;
  return kept != nullptr && kept->blockStart >= table.frontier.blockStart ? kept : &table.frontier;
}

}  // namespace xmloop::engine
