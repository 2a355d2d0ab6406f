// Writes the seed inputs of the load fuzz target with the XM writer: small
// songs that between them use every part of the format the loader reads.
// Usage: fuzz_make_seeds FOLDER (the seeds in tests/fuzz/corpus came from it).
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/xmwriter/XmWriter.h"

namespace {

using namespace xmwriter;

std::vector<int16_t> Wave(int frames, int period, int amplitude) {
  std::vector<int16_t> data(static_cast<size_t>(frames));
  for (int i = 0; i < frames; ++i) {
    data[static_cast<size_t>(i)] = static_cast<int16_t>(amplitude * std::sin(6.283185307179586 * i / period));
  }
  return data;
}

PatternDesc Pattern(int rows, int channels, int seed) {
  PatternDesc pattern;
  pattern.rows = rows;
  for (int row = 0; row < rows; row += 2) {
    for (int channel = 0; channel < channels; ++channel) {
      Cell& cell = pattern.At(row, channel, channels);
      cell.note = static_cast<uint8_t>(1 + (row * 7 + channel * 5 + seed) % 96);
      cell.instrument = static_cast<uint8_t>(1 + (row + channel) % 2);
      if (row % 4 == 0) cell.volume = 0x30;
      if (row % 8 == 0) {
        cell.effect = static_cast<uint8_t>((row / 8 + channel) % 16);
        cell.param = static_cast<uint8_t>(0x11 * (channel + 1));
      }
    }
  }
  pattern.At(rows - 1, 0, channels).note = 97;  // key off
  return pattern;
}

InstrumentDesc Instrument(bool sixteenBit, Loop loop) {
  InstrumentDesc instrument;
  instrument.name = "seed";
  SampleDesc sample;
  sample.bits = sixteenBit ? 16 : 8;
  sample.data = Wave(64, 16, sixteenBit ? 20000 : 100);
  sample.loop = loop;
  sample.loopStart = 16;
  sample.loopLength = 32;
  sample.relativeNote = -12;
  sample.finetune = 16;
  instrument.samples.push_back(sample);
  SampleDesc second = sample;
  second.bits = 8;
  second.data = Wave(40, 10, 90);
  second.loop = Loop::None;
  instrument.samples.push_back(second);
  for (int note = 48; note < 96; ++note) instrument.noteToSample[static_cast<size_t>(note)] = 1;
  instrument.volumeEnvelope.points = {{0, 64}, {4, 32}, {8, 48}, {16, 0}};
  instrument.volumeEnvelope.sustain = 1;
  instrument.volumeEnvelope.loopStart = 1;
  instrument.volumeEnvelope.loopEnd = 2;
  instrument.volumeEnvelope.flags = 7;
  instrument.panningEnvelope.points = {{0, 32}, {10, 0}, {20, 64}};
  instrument.panningEnvelope.flags = 1;
  instrument.vibratoType = 1;
  instrument.vibratoSweep = 4;
  instrument.vibratoDepth = 8;
  instrument.vibratoRate = 20;
  instrument.fadeout = 1024;
  return instrument;
}

SongDesc Song(int channels, bool linear) {
  SongDesc song;
  song.name = "seed";
  song.channels = static_cast<uint16_t>(channels);
  song.linear = linear;
  song.orders = {0, 1, 0};
  song.restart = 1;
  song.patterns.push_back(Pattern(16, channels, 0));
  song.patterns.push_back(Pattern(8, channels, 3));
  song.instruments.push_back(Instrument(true, Loop::Forward));
  song.instruments.push_back(Instrument(false, Loop::PingPong));
  return song;
}

bool Save(const std::string& folder, const std::string& name, const std::vector<uint8_t>& bytes) {
  const std::string path = folder + "/" + name;
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) {
    std::fprintf(stderr, "fuzz_make_seeds: %s: cannot create the file\n", path.c_str());
    return false;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  return std::fclose(out) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_make_seeds FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];

  SongDesc empty;
  empty.channels = 2;
  empty.patterns.push_back(PatternDesc{});

  SongDesc wide = Song(32, true);
  wide.patterns[1].rows = 256;

  SongDesc amiga = Song(4, false);
  amiga.orders = {0, 1, 5};  // patterns 2 to 5 are not stored
  InstrumentDesc silent;
  silent.name = "no samples";
  silent.headerSize = 29;
  amiga.instruments.insert(amiga.instruments.begin() + 1, silent);

  const bool ok = Save(folder, "seed-empty.xm", WriteXm(empty)) &&
                  Save(folder, "seed-song.xm", WriteXm(Song(4, true))) &&
                  Save(folder, "seed-wide.xm", WriteXm(wide)) &&
                  Save(folder, "seed-amiga.xm", WriteXm(amiga));
  return ok ? 0 : 1;
}
