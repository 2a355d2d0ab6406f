/*
 * Builds small XM modules in memory for the CLI's tests and brings audio into one comparable form,
 * interleaved 16-bit samples. A song is described in xmwriter's structures, and WriteXm turns the
 * description into the bytes of a file. LibraryFrames renders such bytes through the library
 * itself, which gives a test something to hold against the tool's output; ReadAudio takes that
 * output from a sound file, the two From functions from raw bytes. The functions share no state.
 */
#include "tests/cli/CliSongs.h"

#include <sndfile.h>

#include <cstring>

#include "tools/xmwriter/XmWriter.h"
#include "xmloop/xmloop.h"

namespace xmloop::engine::test {

namespace {

// A saw that climbs 1500 a frame from -9000 + offset: with period 16 and offset 0 each cycle ends
// at 15 * 1500 - 9000 = 13500. All 64 frames loop, so a period that does not divide 64 is cut at
// the seam: 24 leaves 16 frames of a third cycle.
xmwriter::SampleDesc LoopedWave(int period, int offset, uint8_t panning) {
  xmwriter::SampleDesc sample;
  for (int i = 0; i < 64; ++i) sample.data.push_back(static_cast<int16_t>((i % period) * 1500 - 9000 + offset));
  sample.loop = xmwriter::Loop::Forward;
  sample.loopStart = 0;
  sample.loopLength = 64;
  sample.panning = panning;
  return sample;
}

}  // namespace

std::vector<uint8_t> FourChannelSong(const std::string& title) {
  xmwriter::SongDesc song;
  song.name = title;
  song.channels = 4;
  song.orders = {0};
  xmwriter::PatternDesc pattern;
  pattern.rows = 16;
  for (int c = 0; c < 4; ++c) {
    for (int row = 0; row < 16; row += 4) {
      // Shifting the row by the channel gives each of the 16 rows exactly one note: channel 3
      // plays on rows 3, 7, 11 and 15, the last still inside the pattern.
      xmwriter::Cell& cell = pattern.At(row + c, c, song.channels);
      cell.note = static_cast<uint8_t>(37 + 5 * c + row);
      // Cells count instruments from 1, so channel c plays song.instruments[c].
      cell.instrument = static_cast<uint8_t>(c + 1);
    }
  }
  song.patterns.push_back(pattern);
  for (int c = 0; c < 4; ++c) {
    xmwriter::InstrumentDesc instrument;
    instrument.samples.push_back(LoopedWave(16 + 8 * c, c * 100, static_cast<uint8_t>(40 + 50 * c)));
    song.instruments.push_back(instrument);
  }
  return xmwriter::WriteXm(song);
}

// With restart 1, later passes play orders 1 to 3: 24 rows instead of 32.
std::vector<uint8_t> FourOrderSong(int restart) {
  xmwriter::SongDesc song;
  song.channels = 2;
  song.orders = {0, 1, 2, 1};
  song.restart = static_cast<uint16_t>(restart);
  for (int p = 0; p < 3; ++p) {
    xmwriter::PatternDesc pattern;
    pattern.rows = 8;
    for (int row = 0; row < 8; ++row) {
      xmwriter::Cell& cell = pattern.At(row, row % 2, song.channels);
      cell.note = static_cast<uint8_t>(30 + 7 * p + row);
      cell.instrument = static_cast<uint8_t>(1 + row % 2);
      // Slides that carry state from row to row, so that a start that skips
      // them would be heard.
      cell.effect = 1;
      cell.param = static_cast<uint8_t>(2 + p);
    }
    song.patterns.push_back(pattern);
  }
  for (int i = 0; i < 2; ++i) {
    xmwriter::InstrumentDesc instrument;
    instrument.samples.push_back(LoopedWave(12 + 10 * i, 0, static_cast<uint8_t>(60 + 100 * i)));
    song.instruments.push_back(instrument);
  }
  return xmwriter::WriteXm(song);
}

std::vector<uint8_t> TwoSubsongSong() {
  xmwriter::SongDesc desc;
  desc.channels = 2;
  desc.orders = {0, 1};
  desc.patterns.resize(2);
  for (int p = 0; p < 2; ++p) {
    desc.patterns[p].rows = 4;
    desc.patterns[p].At(0, 0, 2) = xmwriter::Cell{static_cast<uint8_t>(40 + 12 * p), 1, 0, 0, 0};
  }
  // Effect 0x0B jumps to the order in its parameter, here 0, after this last row. Play that begins
  // at order 0 therefore never runs on into order 1.
  desc.patterns[0].At(3, 1, 2) = xmwriter::Cell{0, 0, 0, 0x0B, 0};
  xmwriter::InstrumentDesc instrument;
  instrument.samples.push_back(LoopedWave(16, 0, 128));
  desc.instruments.push_back(instrument);
  return xmwriter::WriteXm(desc);
}

std::vector<uint8_t> DescribedSong() {
  xmwriter::SongDesc song;
  song.name = "A \"q\" \\ \x82";  // 0x82: code page 437's e acute, not UTF-8
  song.channels = 3;
  // Only patterns 0 and 1 are set, so the last order names a pattern that song.patterns does not
  // hold.
  song.orders = {0, 0, 2};
  song.restart = 1;
  song.patterns.resize(2);
  song.linear = false;
  xmwriter::InstrumentDesc lead;
  lead.name = "Lead";
  xmwriter::SampleDesc plain;
  plain.name = "plain";
  plain.bits = 8;
  plain.data.assign(100, 0);
  plain.volume = 40;
  plain.finetune = -16;
  plain.relativeNote = 12;
  xmwriter::SampleDesc bounce;
  bounce.name = "bounce";
  bounce.data.assign(3000, 0);
  bounce.loop = xmwriter::Loop::PingPong;
  bounce.loopStart = 1000;
  bounce.loopLength = 1500;
  lead.samples = {plain, bounce};
  xmwriter::InstrumentDesc empty;
  empty.name = "empty";
  // No names at all, and a sample panned to the right.
  xmwriter::InstrumentDesc nameless;
  xmwriter::SampleDesc right;
  right.data.assign(10, 0);
  right.panning = 200;
  nameless.samples = {right};
  song.instruments = {lead, empty, nameless};
  return xmwriter::WriteXm(song);
}

// `period` must not be 0, and (period - 1) * rise + low must fit 16 bits or the cast changes the
// wave. LongSampleSong stays inside: 49 * 500 - 12000 = 12500.
std::vector<uint8_t> OneSampleSong(int frames, int period, int rise, int low) {
  xmwriter::SongDesc song;
  song.channels = 2;
  xmwriter::PatternDesc pattern;
  pattern.rows = 16;
  pattern.At(0, 0, song.channels) = xmwriter::Cell{49, 1, 0, 0, 0};
  song.patterns.push_back(pattern);
  xmwriter::InstrumentDesc instrument;
  xmwriter::SampleDesc sample;
  for (int i = 0; i < frames; ++i) sample.data.push_back(static_cast<int16_t>((i % period) * rise + low));
  instrument.samples.push_back(sample);
  song.instruments.push_back(instrument);
  return xmwriter::WriteXm(song);
}

std::vector<uint8_t> LongSampleSong() { return OneSampleSong(5000, 50, 500, -12000); }

std::vector<int16_t> LibraryFrames(const std::vector<uint8_t>& bytes, uint64_t frames, uint32_t muted, int startOrder) {
  std::vector<int16_t> samples(frames * 2);
  char reason[XMLOOP_REASON_SIZE];
  xmloop_song* song = xmloop_open_memory(bytes.data(), bytes.size(), nullptr, reason, sizeof reason);
  if (song == nullptr) return {};
  for (int c = 0; c < XMLOOP_MAX_CHANNELS; ++c) xmloop_set_channel_muted(song, c, (muted >> c) & 1);
  if (startOrder != 0) xmloop_set_position_order_row(song, startOrder, 0);
  // The render call returns frames, two samples each. Shrinking to that count keeps a short render
  // from looking like one that ends in silence.
  samples.resize(2 * xmloop_render(song, samples.data(), frames));
  xmloop_close(song);
  return samples;
}

Audio ReadAudio(const std::string& path) {
  Audio audio;
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) return audio;
  audio.format = info.format;
  audio.channels = info.channels;
  audio.rate = info.samplerate;
  // Sized first by the frame count the header claims, then cut to the frames really read. A file
  // that does not open gives an Audio of zeros without samples.
  audio.samples.resize(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
  audio.samples.resize(static_cast<size_t>(sf_readf_short(file, audio.samples.data(), info.frames)) *
                       static_cast<size_t>(info.channels));
  sf_close(file);
  return audio;
}

std::vector<int16_t> FromLittleEndian(const std::string& bytes) {
  std::vector<int16_t> samples(bytes.size() / 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    // Going through uint8_t keeps a byte of 0x80 or more from being sign-extended over the high
    // byte. Bytes 0x34 0x12 give 0x1234 on any machine; an odd last byte is dropped.
    samples[i] = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                                            static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
  }
  return samples;
}

std::vector<int16_t> FromMachineOrder(const std::string& bytes) {
  std::vector<int16_t> samples(bytes.size() / 2);
  // The size comes from the samples, not the bytes: 5 bytes make 2 samples, and copying 5 would
  // overrun them. An empty vector's data() may be null, which memcpy does not allow.
  if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

}  // namespace xmloop::engine::test
