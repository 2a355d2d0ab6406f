// States of a song's engine kept at intervals of its render from the start,
// so that a seek runs unheard from the nearest one before its target rather
// than from the start. The model is read-only apart from the position and
// the finetunes set finetune (E5) writes, so a state is the engine (channels,
// voices, pass tracking), the position and the finetunes.
#pragma once

#include <cstdint>
#include <memory>

#include "module/Module.h"
#include "replay/Engine.h"

namespace xmloop::engine {

struct EngineState {
  Engine engine;
  SongPosition position;
  int8_t finetunes[kMaxInstruments][kMaxSamplesPerInstrument];
};

// The engine's whole state, and the module's parts it writes.
void SaveEngineState(const Engine& engine, EngineState* state);
void RestoreEngineState(const EngineState& state, Engine& engine);

struct EngineSnapshot {
  uint64_t blockStart;  // the frame of the block this state mixes next
  EngineState state;
};

// At most kMaxSnapshots states, one every intervalBlocks blocks from the
// start (never at the start, which a rewind gives at once); when the table
// is full the interval doubles and every other state goes. They hold for
// one subsong at one rate (the state does not depend on the interpolation,
// the mutes or the output stage).
// The preparation for seeking runs the pass from the start in parts: where
// the last part stopped (the frontier, a state like the kept ones) and
// whether it has reached the pass's end belong to the same subsong and rate.
struct SnapshotTable {
  static constexpr uint32_t kMaxSnapshots = 256;
  std::unique_ptr<EngineSnapshot[]> entries;
  uint32_t capacity = 0;
  uint32_t count = 0;
  uint32_t intervalBlocks = 0;
  uint32_t rate = 0;
  int32_t subsong = -1;
  bool hasFrontier = false;
  bool prepared = false;  // the preparation has run to the pass's end
  EngineSnapshot frontier;
};

// Forgets the states unless they were taken for this subsong at this rate.
void KeepSnapshotsFor(SnapshotTable& table, int32_t subsong, uint32_t rate);

// Keeps the state of the engine about to mix the block at blockStart when it
// is the next one the table lacks; sets the interval the first time, about
// 10 seconds or passFrames / kMaxSnapshots, whichever is longer (passFrames:
// the frames the song plays, 0 when not known). Allocates, as a seek may:
// false when there was no memory (the seek goes on without).
bool TakeSnapshot(SnapshotTable& table, const Engine& engine, uint64_t blockStart, uint64_t passFrames);

// The latest state that mixes a block after `after` and at or before
// `blockStart`, or null.
const EngineSnapshot* NearestSnapshot(const SnapshotTable& table, uint64_t after, uint64_t blockStart);

// The latest state the run from the start has reached, kept or the
// frontier, or null.
const EngineSnapshot* LatestState(const SnapshotTable& table);

}  // namespace xmloop::engine
