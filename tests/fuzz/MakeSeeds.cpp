// Writes the seed inputs of the fuzz targets with the XM writer: small songs
// that between them use every part of the format the loader reads, every
// effect with every sub-command, every volume-column command, envelopes with
// sustain and loops, every auto-vibrato waveform, both loop kinds, both
// sample widths and both frequency tables; and damaged copies of them
// (cut short, counts and sizes changed).
// Usage: fuzz_make_seeds FOLDER (the seeds in tests/fuzz/corpus came from it).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/xmwriter/ModWriter.h"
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

// An instrument per auto-vibrato waveform: both loop kinds and both widths
// among them, volume envelopes with sustain and loop, panning envelopes with
// a loop of their own.
InstrumentDesc EffectInstrument(int index) {
  InstrumentDesc instrument;
  instrument.name = "fx";
  SampleDesc sample;
  sample.bits = index % 2 == 0 ? 16 : 8;
  sample.data = Wave(48 + 16 * index, 12, sample.bits == 16 ? 16000 : 100);
  sample.loop = index == 3 ? Loop::None : (index % 2 == 0 ? Loop::Forward : Loop::PingPong);
  sample.loopStart = 8;
  sample.loopLength = 24;
  sample.volume = static_cast<uint8_t>(40 + 8 * index);
  sample.finetune = static_cast<int8_t>(-64 + 40 * index);
  sample.panning = static_cast<uint8_t>(40 + 50 * index);
  sample.relativeNote = static_cast<int8_t>(index * 5 - 7);
  instrument.samples.push_back(sample);
  instrument.volumeEnvelope.points = {{0, 0}, {2, 64}, {6, 40}, {10, 56}, {30, 8}};
  instrument.volumeEnvelope.sustain = static_cast<uint8_t>(1 + index % 3);
  instrument.volumeEnvelope.loopStart = 2;
  instrument.volumeEnvelope.loopEnd = 3;
  instrument.volumeEnvelope.flags = static_cast<uint8_t>(index == 2 ? 5 : 7);
  instrument.panningEnvelope.points = {{0, 0}, {3, 64}, {9, 32}};
  instrument.panningEnvelope.sustain = 2;
  instrument.panningEnvelope.loopStart = 0;
  instrument.panningEnvelope.loopEnd = 1;
  instrument.panningEnvelope.flags = static_cast<uint8_t>(index == 1 ? 3 : 5);
  instrument.vibratoType = static_cast<uint8_t>(index);
  instrument.vibratoSweep = static_cast<uint8_t>(index * 8);
  instrument.vibratoDepth = static_cast<uint8_t>(4 + index * 3);
  instrument.vibratoRate = static_cast<uint8_t>(8 + index * 16);
  instrument.fadeout = static_cast<uint16_t>(256 << index);
  return instrument;
}

// Every effect 0..35 in channel 0 (jumps and breaks left for the end), every
// sub-command of effect 14 in channel 1, the volume column's commands in
// channel 2, and in channel 3 notes that keep the other channels' effects
// something to act on, with a few parameters of 0 that take up memories.
PatternDesc EffectPattern(int part, int channels) {
  PatternDesc pattern;
  pattern.rows = 48;
  for (int row = 0; row < pattern.rows; ++row) {
    const int step = part * pattern.rows + row;
    Cell& main = pattern.At(row, 0, channels);
    const int effect = step % 36;
    if (effect != 11 && effect != 13) {
      if (row % 3 == 0) main.note = static_cast<uint8_t>(25 + (step * 7) % 60);
      if (row % 6 == 0) main.instrument = static_cast<uint8_t>(1 + step % 4);
      main.effect = static_cast<uint8_t>(effect);
      main.param = static_cast<uint8_t>(row % 5 == 4 ? 0 : 0x13 + 0x22 * (step % 7));
      if (effect == 15) main.param = static_cast<uint8_t>(row % 2 == 0 ? 3 + part : 100 + 20 * part);
      if (effect == 9) main.param = static_cast<uint8_t>(row % 2);
      if (effect == 21) main.param = static_cast<uint8_t>(4 * part);
      if (effect == 33) main.param = static_cast<uint8_t>((1 + row % 2) << 4 | (row % 16));
    }
    Cell& extended = pattern.At(row, 1, channels);
    const int sub = step % 16;
    if (row % 2 == 0) extended.note = static_cast<uint8_t>(49 + (step * 5) % 24);
    extended.instrument = static_cast<uint8_t>(1 + (step / 16) % 4);
    extended.effect = 14;
    int y = 1 + (step / 16) % 3;
    if (sub == 6) y = part == 0 && row >= 24 ? 2 : 0;  // set the loop row, then loop back once
    if (sub == 14) y = 1;
    extended.param = static_cast<uint8_t>(sub << 4 | y);
    Cell& column = pattern.At(row, 2, channels);
    column.note = row % 4 == 0 ? static_cast<uint8_t>(37 + step % 36) : 0;
    column.instrument = row % 4 == 0 ? static_cast<uint8_t>(1 + step % 4) : 0;
    column.volume = static_cast<uint8_t>(0x10 + (step * 5) % 0xF0);
    column.effect = static_cast<uint8_t>(row % 8 == 0 ? 4 : 0);
    column.param = static_cast<uint8_t>(row % 8 == 0 ? 0x44 : 0);
    Cell& other = pattern.At(row, 3, channels);
    if (row % 8 == 0) {
      other.note = static_cast<uint8_t>(row == 40 ? 97 : 30 + row);
      other.instrument = static_cast<uint8_t>(1 + row % 4);
      other.volume = 0x40;
      other.effect = static_cast<uint8_t>(row % 16 == 0 ? 3 : 5);
      other.param = static_cast<uint8_t>(row % 16 == 0 ? 0x20 : 0x0F);
    }
  }
  if (part == 2) {
    // The jumps end the song: a break, then a jump back to the start.
    Cell& brk = pattern.At(pattern.rows - 2, 0, channels);
    brk.effect = 13;
    brk.param = 0x05;
    Cell& jump = pattern.At(5, 0, channels);
    jump.effect = 11;
    jump.param = 0;
  }
  return pattern;
}

SongDesc EffectSong(bool linear) {
  SongDesc song;
  song.name = linear ? "effects linear" : "effects amiga";
  song.channels = 4;
  song.linear = linear;
  song.speed = 3;
  song.bpm = 200;
  song.orders = {0, 1, 2};
  for (int part = 0; part < 3; ++part) song.patterns.push_back(EffectPattern(part, song.channels));
  for (int index = 0; index < 4; ++index) song.instruments.push_back(EffectInstrument(index));
  return song;
}

// A MOD whose first channel runs through every effect and every E
// sub-command with notes across and beyond ProTracker's range, the others
// playing notes on the three samples (one without a loop, one looped whole,
// one looped at its end).
ModDesc ModEffectSong(const char* signature, int channels) {
  static const uint16_t kPeriods[] = {856, 428, 214, 113, 76, 1712, 453, 240};
  ModDesc song;
  song.title = "mod effects";
  song.signature = signature;
  song.channels = channels;
  song.orders = {0, 1, 0, 2};
  song.restart = 1;
  song.patterns.resize(3);
  for (int p = 0; p < 3; ++p) {
    for (int row = 0; row < 64; ++row) {
      const int step = p * 64 + row;
      ModCell& cell = song.patterns[p].At(row, 0, channels);
      if (row % 3 == 0) {
        cell.period = kPeriods[step % 8];
        cell.sample = static_cast<uint8_t>(1 + step % 3);
      }
      cell.effect = static_cast<uint8_t>(step % 16);
      cell.param = static_cast<uint8_t>(0x13 + 0x22 * (step % 7));
      if (cell.effect == 14) cell.param = static_cast<uint8_t>((step / 16 % 16) << 4 | (row % 4));
      // A jump or a break only at the pattern's end, so that every row plays.
      if ((cell.effect == 11 || cell.effect == 13) && row != 63) cell.effect = 0;
      if (cell.effect == 11 || cell.effect == 13) cell.param = 1;
      if (cell.effect == 15) cell.param = static_cast<uint8_t>(row % 2 == 0 ? 3 + p : 100 + 20 * p);
      for (int c = 1; c < channels; ++c) {
        if ((row + c) % 4 == 0) song.patterns[p].At(row, c, channels) = {kPeriods[(step + c) % 8], static_cast<uint8_t>(1 + c % 3), 0, 0};
      }
    }
  }
  ModSample once;
  once.name = "once";
  ModSample whole;
  whole.name = "whole";
  ModSample tail;
  tail.name = "tail";
  for (int i = 0; i < 600; ++i) {
    const int8_t value = static_cast<int8_t>(100 * std::sin(i / 7.0));
    once.data.push_back(value);
    whole.data.push_back(static_cast<int8_t>(i % 40 < 20 ? 90 : -90));
    tail.data.push_back(value);
  }
  once.finetune = -3;
  whole.loopLength = 600;
  whole.volume = 40;
  tail.loopStart = 400;
  tail.loopLength = 200;
  tail.finetune = 5;
  song.samples = {once, whole, tail};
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

  bool ok = Save(folder, "seed-empty.xm", WriteXm(empty)) &&
            Save(folder, "seed-song.xm", WriteXm(Song(4, true))) &&
            Save(folder, "seed-wide.xm", WriteXm(wide)) &&
            Save(folder, "seed-amiga.xm", WriteXm(amiga));

  Layout layout;
  const std::vector<uint8_t> linear = WriteXm(EffectSong(true), &layout);
  ok = ok && Save(folder, "seed-effects-linear.xm", linear) &&
       Save(folder, "seed-effects-amiga.xm", WriteXm(EffectSong(false)));
  // When the song name's last byte is odd, the play target hears only the
  // voices its first eight bytes name: here channels 0 and 2, and the voices
  // that fade out behind channels 1 and 3.
  SongDesc muted = EffectSong(true);
  muted.name = std::string("\x05\x00\x00\x00\x0a\x00\x00\x00", 8) + "muted voices";
  ok = ok && muted.name.size() == 20 && Save(folder, "seed-effects-muted.xm", WriteXm(muted));
  // Names beyond ASCII, that every reader (the CLI, the Python and the npm
  // packages) must give as the same text: a title in code page 437, an
  // instrument in UTF-8, a sample name in UTF-8 cut by its field's end, and
  // a name whose 0x9B a Latin-1 reading would make a control.
  SongDesc names = Song(4, true);
  names.name = "Caf\x82 \xAB \xB0\xB1\xB2";
  names.instruments[0].name = "na\xC3\xAFve \xE2\x99\xAA";
  names.instruments[0].samples[0].name = "x\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3";
  names.instruments[1].name = "\x9B[2J";
  ok = ok && names.instruments[0].samples[0].name.size() == 22 && Save(folder, "seed-names.xm", WriteXm(names));

  // MODs: the effect song with 4 and 8 channels and FLT8's paired
  // patterns, and damaged copies.
  ModLayout modLayout;
  const std::vector<uint8_t> mod = WriteMod(ModEffectSong("M.K.", 4), &modLayout);
  ok = ok && Save(folder, "seed-mod-effects.mod", mod) &&
       Save(folder, "seed-mod-8chn.mod", WriteMod(ModEffectSong("8CHN", 8))) &&
       Save(folder, "seed-mod-flt8.mod", WriteMod(ModEffectSong("FLT8", 8)));
  std::vector<uint8_t> modWide = mod;
  std::copy_n("33CH", 4, modWide.begin() + kModSignatureOffset);
  const std::vector<uint8_t> modCutPattern(mod.begin(), mod.begin() + static_cast<std::ptrdiff_t>(modLayout.patterns[1] + 300));
  const std::vector<uint8_t> modCutSample(mod.begin(), mod.begin() + static_cast<std::ptrdiff_t>(modLayout.sampleData[1] + 100));
  std::vector<uint8_t> modLongSample = mod;
  modLongSample[kModSampleHeader + 22] = 0xFF;  // the first sample's length beyond the file
  ok = ok && Save(folder, "damaged-mod-33-channels.mod", modWide) &&
       Save(folder, "damaged-mod-cut-in-pattern.mod", modCutPattern) &&
       Save(folder, "damaged-mod-cut-in-sample-data.mod", modCutSample) &&
       Save(folder, "damaged-mod-sample-too-long.mod", modLongSample);

  // Damaged copies of the effect song.
  struct Damage {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  std::vector<Damage> damaged;
  auto copy = [&](const char* name) -> std::vector<uint8_t>& {
    damaged.push_back({name, linear});
    return damaged.back().bytes;
  };
  copy("damaged-cut-in-header.xm").resize(200);
  copy("damaged-cut-in-pattern.xm").resize(layout.patterns[1] + 40);
  copy("damaged-cut-in-instrument.xm").resize(layout.instruments[2] + 100);
  copy("damaged-cut-in-sample-data.xm").resize(layout.sampleData[3][0] + 10);
  Put16(copy("damaged-33-channels.xm"), kChannelsOffset, 33);
  Put16(copy("damaged-song-length-0.xm"), kSongLengthOffset, 0);
  Put16(copy("damaged-song-length-300.xm"), kSongLengthOffset, 300);
  Put16(copy("damaged-restart-past-end.xm"), kRestartOffset, 200);
  Put16(copy("damaged-pattern-count-up.xm"), kPatternCountOffset, 9);
  Put16(copy("damaged-instrument-count-up.xm"), kInstrumentCountOffset, 200);
  Put16(copy("damaged-speed-bpm-0.xm"), kSpeedOffset, 0);
  Put32(copy("damaged-header-size-huge.xm"), kHeaderSizeOffset, 0xFFFFFFF0u);
  Put16(copy("damaged-pattern-rows-300.xm"), layout.patterns[0] + 5, 300);
  Put16(copy("damaged-packed-size-short.xm"), layout.patterns[0] + 7, 30);
  Put32(copy("damaged-instrument-header-0.xm"), layout.instruments[1], 0);
  Put16(copy("damaged-17-samples.xm"), layout.instruments[3] + 27, 17);
  Put32(copy("damaged-sample-length-huge.xm"), layout.sampleHeaders[0][0], 0x7FFFFFFFu);
  Put32(copy("damaged-loop-past-end.xm"), layout.sampleHeaders[1][0] + 8, 5000);
  {
    std::vector<uint8_t>& bytes = copy("damaged-envelope-points.xm");
    bytes[layout.instruments[0] + 225] = 40;  // volume point count
    bytes[layout.instruments[0] + 227] = 30;  // sustain beyond the points
    bytes[layout.instruments[1] + 229] = 200; // loop end beyond the points
  }
  Put16(copy("damaged-speed-0x8000.xm"), kSpeedOffset, 0x8000);
  for (const Damage& damage : damaged) ok = ok && Save(folder, damage.name, damage.bytes);
  return ok ? 0 : 1;
}
