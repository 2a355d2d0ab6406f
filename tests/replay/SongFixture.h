// Small songs for the channel-processing tests: built with the XM writer,
// loaded into a Module, and played tick by tick on an engine set up as
// StartPlayback sets it up.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "replay/Engine.h"
#include "tests/support/LoadXm.h"
#include "tools/xmwriter/XmWriter.h"

namespace xmloop::test {

// A song of `channels` channels and one pattern of `rows` rows at speed 6,
// tempo 125, linear frequencies, with instrument 1: one looped 16-bit sample
// of 4096 frames (a sine of 64 frames per cycle), volume 64, panning 128.
xmwriter::SongDesc BasicSong(int channels = 2, int rows = 16);

// The cell of a row and channel of pattern 0 (or of another pattern).
xmwriter::Cell& CellAt(xmwriter::SongDesc& song, int row, int channel, int pattern = 0);

// The instrument of a number counted from 1.
xmwriter::InstrumentDesc& InstrumentOf(xmwriter::SongDesc& song, int number = 1);

// Writes and loads the song; fails the test when it does not load.
ModulePtr LoadSong(const xmwriter::SongDesc& song);

// One song playing on its own engine, ticked without mixing the way
// MixFrames ticks it.
class SongRun {
 public:
  explicit SongRun(const xmwriter::SongDesc& song);
  // Any module's bytes (a MOD from the MOD writer); fails the test when
  // they do not load.
  explicit SongRun(const std::vector<uint8_t>& file);

  // One tick: AdvanceTick, after taking the tick's length from framesPerTick.
  void Tick();
  void Ticks(int count);

  Engine& engine() { return *engine_; }
  Module& module() { return *module_; }
  SongPosition& position() { return module_->position; }
  Channel& channel(int c) { return engine_->channels[c]; }

  // The length in frames of each tick played so far.
  const std::vector<uint32_t>& tickFrames() const { return tickFrames_; }

 private:
  ModulePtr module_;
  std::unique_ptr<Engine> engine_;
  std::vector<uint32_t> tickFrames_;
};

// (order, row) of each row start, for the first `rowStarts` row starts.
struct RowVisit {
  int32_t order;
  int32_t row;
  bool operator==(const RowVisit& other) const { return order == other.order && row == other.row; }
};
std::vector<RowVisit> RowStarts(const xmwriter::SongDesc& song, int rowStarts);

}  // namespace xmloop::test
