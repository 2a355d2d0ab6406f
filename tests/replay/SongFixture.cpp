/*
 * Builds small XM songs in memory, passes them through the writer and the loader, and plays them
 * tick by tick without mixing. A test starts from BasicSong, edits cells and instruments through
 * the accessors, then hands the description to a SongRun, which owns the module and the engine
 * pointing at it. Edits made after that no longer reach the song being played.
 */
#include "tests/replay/SongFixture.h"

#include <gtest/gtest.h>

#include <cmath>

#include "mixer/Voice.h"

namespace xmloop::test {

namespace {

std::vector<int16_t> SineFrames(int frames, int period) {
  std::vector<int16_t> data(static_cast<size_t>(frames));
  for (int i = 0; i < frames; ++i)
    data[static_cast<size_t>(i)] = static_cast<int16_t>(std::lround(16000.0 * std::sin(2.0 * M_PI * i / period)));
  return data;
}

}  // namespace

xmwriter::SongDesc BasicSong(int channels, int rows) {
  xmwriter::SongDesc song;
  song.channels = static_cast<uint16_t>(channels);
  song.patterns.resize(1);
  song.patterns[0].rows = rows;
  song.patterns[0].At(0, 0, channels);
  xmwriter::InstrumentDesc instrument;
  instrument.name = "sine";
  xmwriter::SampleDesc sample;
  // 4096 frames at 64 per cycle are 64 whole cycles, so the end of the loop joins its start
  // without a jump.
  sample.data = SineFrames(4096, 64);
  sample.loop = xmwriter::Loop::Forward;
  sample.loopStart = 0;
  sample.loopLength = 4096;
  instrument.samples.push_back(sample);
  song.instruments.push_back(instrument);
  return song;
}

xmwriter::Cell& CellAt(xmwriter::SongDesc& song, int row, int channel, int pattern) {
  return song.patterns[static_cast<size_t>(pattern)].At(row, channel, song.channels);
}

xmwriter::InstrumentDesc& InstrumentOf(xmwriter::SongDesc& song, int number) {
  // Numbers start at 1; 0 would wrap to a huge index.
  return song.instruments[static_cast<size_t>(number - 1)];
}

ModulePtr LoadSong(const xmwriter::SongDesc& song) {
  LoadError error{};
  ModulePtr module = LoadXmBytes(xmwriter::WriteXm(song), &error);
  EXPECT_NE(module, nullptr) << error.reason;
  return module;
}

SongRun::SongRun(const std::vector<uint8_t>& file) : module_(LoadXmBytes(file)), engine_(std::make_unique<Engine>()) {
  EXPECT_NE(module_, nullptr) << "the module does not load";
  engine_->module = module_.get();
  engine_->voiceMask = ~uint64_t{0};
  ResetVoices(engine_->voices);
  ResetChannels(*engine_);
  ResetPosition(*module_);
}

SongRun::SongRun(const xmwriter::SongDesc& song) : module_(LoadSong(song)), engine_(std::make_unique<Engine>()) {
  engine_->module = module_.get();
  engine_->voiceMask = ~uint64_t{0};
  ResetVoices(engine_->voices);
  ResetChannels(*engine_);
  ResetPosition(*module_);
}

void SongRun::Tick() {
  // Read before the advance, because the tick itself may change the tempo, and the new length
  // counts only from the next tick.
  tickFrames_.push_back(module_->position.framesPerTick);
  AdvanceTick(*engine_);
}

void SongRun::Ticks(int count) {
  for (int i = 0; i < count; ++i) Tick();
}

std::vector<RowVisit> RowStarts(const xmwriter::SongDesc& song, int rowStarts) {
  SongRun run(song);
  std::vector<RowVisit> visits;
  // A row start happens when tick is 0 as AdvanceTick begins.
  for (int guard = 0; static_cast<int>(visits.size()) < rowStarts && guard < 100000; ++guard) {
    const bool rowStart = run.position().tick == 0;
    // The position is read after the tick, since the advance is what moves it onto the row; the
    // tick count had to be read before. The guard ends a song that starts too few rows with a
    // shorter list.
    run.Tick();
    if (rowStart) visits.push_back({run.position().order, run.position().row});
  }
  return visits;
}

}  // namespace xmloop::test
