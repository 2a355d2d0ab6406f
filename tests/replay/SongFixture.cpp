#include "tests/replay/SongFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "mixer/Voice.h"

namespace xmloop::test {

namespace {

std::vector<int16_t> SineFrames(int frames, int period) {
  std::vector<int16_t> data(static_cast<size_t>(frames));
  for (int i = 0; i < frames; ++i)
    data[static_cast<size_t>(i)] = static_cast<int16_t>(std::lround(16000.0 * std::sin(2.0 * M_PI * i / period)));
  return data;
}

// Until the XM loader lands, the description is turned into a Module here,
// the way the loader reads the file the writer would make.
void CopyEnvelope(const xmwriter::EnvelopeDesc& from, std::array<EnvelopePoint, kMaxEnvelopePoints>& points,
                  uint8_t& count, uint8_t& sustain, uint8_t& loopStart, uint8_t& loopEnd, uint8_t& flags) {
  count = static_cast<uint8_t>(std::min<size_t>(from.points.size(), kMaxEnvelopePoints));
  for (size_t i = 0; i < count; ++i) points[i] = {from.points[i].first, from.points[i].second};
  sustain = from.sustain;
  loopStart = from.loopStart;
  loopEnd = from.loopEnd;
  flags = count < 2 ? 0 : from.flags;
}

Sample* BuildSample(const xmwriter::SampleDesc& desc) {
  auto* sample = static_cast<Sample*>(AllocateZeroed(sizeof(Sample)));
  sample->length = static_cast<uint32_t>(desc.data.size());
  if (sample->length != 0) {
    sample->data = static_cast<int16_t*>(AllocateZeroed((sample->length + kSampleSlackFrames) * sizeof(int16_t)));
    for (size_t i = 0; i < desc.data.size(); ++i)
      sample->data[i] = desc.bits == 16 ? desc.data[i] : static_cast<int16_t>(static_cast<int8_t>(desc.data[i]) * 256);
  }
  sample->volume = desc.volume;
  sample->finetune = desc.finetune;
  sample->panning = desc.panning;
  sample->bits = 16;
  sample->relativeNote = desc.relativeNote;
  if (desc.loop == xmwriter::Loop::None || desc.loopLength == 0) {
    sample->loopKind = kLoopNone;
    sample->loopStart = 0;
    sample->loopLength = sample->length;
  } else {
    sample->loopKind = desc.loop == xmwriter::Loop::Forward ? kLoopForward : kLoopPingPong;
    sample->loopStart = desc.loopStart;
    sample->loopLength = desc.loopLength;
    const uint32_t end = desc.loopStart + desc.loopLength;
    sample->data[end] = desc.loop == xmwriter::Loop::Forward ? sample->data[desc.loopStart] : sample->data[end - 1];
  }
  return sample;
}

ModulePtr ConvertSong(const xmwriter::SongDesc& song) {
  ModulePtr module(AllocateModule());
  Module& m = *module;
  m.channelCount = static_cast<int16_t>(song.channels);
  m.songLength = static_cast<int16_t>(song.orders.size());
  m.restartPosition = static_cast<int16_t>(song.restart);
  m.flags = song.linear ? kLinearFrequencies : 0;
  m.defaultSpeed = static_cast<int16_t>(song.speed);
  m.defaultBpm = static_cast<int16_t>(song.bpm);
  int32_t used = 0;
  for (size_t i = 0; i < song.orders.size(); ++i) {
    m.orderTable[i] = song.orders[i];
    used = std::max<int32_t>(used, song.orders[i] + 1);
  }
  m.usedPatternCount = used;
  m.patternCount = std::max<int32_t>(used, static_cast<int32_t>(song.patterns.size()));
  m.patterns = static_cast<Pattern*>(AllocateZeroed(sizeof(Pattern) * static_cast<size_t>(m.patternCount)));
  for (int32_t p = 0; p < m.patternCount; ++p) {
    const bool stored = p < static_cast<int32_t>(song.patterns.size());
    const int32_t rows = stored ? song.patterns[static_cast<size_t>(p)].rows : 64;
    Pattern& pattern = m.patterns[p];
    pattern.rowCount = rows;
    const size_t cellCount = static_cast<size_t>(rows) * static_cast<size_t>(song.channels);
    pattern.cells = static_cast<NoteCell*>(AllocateZeroed(sizeof(NoteCell) * cellCount));
    if (!stored) continue;
    const auto& cells = song.patterns[static_cast<size_t>(p)].cells;
    for (size_t i = 0; i < cellCount && i < cells.size(); ++i) {
      const xmwriter::Cell& c = cells[i];
      pattern.cells[i] = {c.note == 97 ? kKeyOffNote : c.note, c.instrument > 128 ? uint8_t{0} : c.instrument,
                          c.volume, c.effect, c.param};
    }
  }
  m.instrumentCount = static_cast<int16_t>(song.instruments.size());
  m.instruments = static_cast<Instrument*>(AllocateZeroed(sizeof(Instrument) * std::max<size_t>(song.instruments.size(), 1)));
  for (size_t i = 0; i < song.instruments.size(); ++i) {
    const xmwriter::InstrumentDesc& desc = song.instruments[i];
    Instrument& instrument = m.instruments[i];
    instrument.samples.fill(&emptySample);
    instrument.sampleCount = static_cast<uint32_t>(desc.samples.size());
    for (size_t s = 0; s < desc.samples.size(); ++s) instrument.samples[s] = BuildSample(desc.samples[s]);
    if (!desc.samples.empty()) instrument.noteToSample = desc.noteToSample;
    CopyEnvelope(desc.volumeEnvelope, instrument.volumeEnvelope, instrument.volumePointCount,
                 instrument.volumeSustainPoint, instrument.volumeLoopStart, instrument.volumeLoopEnd,
                 instrument.volumeFlags);
    CopyEnvelope(desc.panningEnvelope, instrument.panningEnvelope, instrument.panningPointCount,
                 instrument.panningSustainPoint, instrument.panningLoopStart, instrument.panningLoopEnd,
                 instrument.panningFlags);
    instrument.vibratoType = desc.vibratoType;
    instrument.vibratoSweep = desc.vibratoSweep;
    instrument.vibratoDepth = desc.vibratoDepth;
    instrument.vibratoRate = desc.vibratoRate;
    instrument.fadeout = static_cast<uint16_t>(desc.fadeout * 2);
  }
  return module;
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
  return song.instruments[static_cast<size_t>(number - 1)];
}

ModulePtr LoadSong(const xmwriter::SongDesc& song) {
  ModulePtr module = ConvertSong(song);
  EXPECT_NE(module, nullptr);
  return module;
}

SongRun::SongRun(const xmwriter::SongDesc& song) : module_(LoadSong(song)), engine_(std::make_unique<Engine>()) {
  engine_->module = module_.get();
  engine_->voiceMask = ~uint64_t{0};
  ResetVoices(engine_->voices);
  ResetChannels(*engine_);
  ResetPosition(*module_);
}

void SongRun::Tick() {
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
    run.Tick();
    if (rowStart) visits.push_back({run.position().order, run.position().row});
  }
  return visits;
}

}  // namespace xmloop::test
