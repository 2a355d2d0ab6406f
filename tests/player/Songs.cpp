/*
 * Builds a small looping song in memory as XM bytes and gets the same bytes to the tests in three
 * ways: as an opened feed for the player, as frames rendered offline for comparison, and as a
 * temporary file. The song depends only on its variant number, so an offline render can be
 * compared with what the player delivers.
 */
#include "tests/player/Songs.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "api/PlayerFeed.h"
#include "xmloop/xmloop.h"
#include "tools/xmwriter/XmWriter.h"

namespace xmloop::engine::test {

namespace {

xmwriter::InstrumentDesc LoopedInstrument(const char* name, bool square) {
  xmwriter::SampleDesc sample;
  sample.name = name;
  for (int i = 0; i < 64; ++i) {
    // The ramp climbs from -16000 to 15500 over the 64 samples, then the loop drops it back.
    const int16_t saw = static_cast<int16_t>(-16000 + i * 500);
    sample.data.push_back(square ? static_cast<int16_t>(i < 32 ? 12000 : -12000) : saw);
  }
  sample.loop = xmwriter::Loop::Forward;
  sample.loopStart = 0;
  sample.loopLength = 64;
  sample.volume = 48;
  xmwriter::InstrumentDesc instrument;
  instrument.name = name;
  instrument.samples.push_back(sample);
  return instrument;
}

}  // namespace

std::vector<uint8_t> PlayerSong(int variant) {
  xmwriter::SongDesc song;
  song.name = "player test";
  song.channels = 4;
  song.speed = 3;
  song.bpm = 125;
  song.orders = {0, 1, 2, 1};
  // Order 0 is heard once; the song then repeats orders 1 to 3.
  song.restart = 1;
  song.instruments.push_back(LoopedInstrument("saw", false));
  song.instruments.push_back(LoopedInstrument("square", true));
  for (int p = 0; p < 3; ++p) {
    xmwriter::PatternDesc pattern;
    pattern.rows = 16 + 8 * p;
    for (int row = 0; row < pattern.rows; row += 2) {
      for (int channel = 0; channel < 4; ++channel) {
        // Leaves out every third cell, on a diagonal across the channels.
        if ((row / 2 + channel) % 3 == 2) continue;
        xmwriter::Cell& cell = pattern.At(row, channel, song.channels);
        // Notes stay within 37 to 72. Row 2, channel 0 of pattern 0 gives 47, and 58 with variant
        // 1.
        cell.note = static_cast<uint8_t>(37 + (row * 5 + channel * 7 + p * 3 + variant * 11) % 36);
        cell.instrument = static_cast<uint8_t>(1 + (channel + p) % 2);
        if (channel == 3) cell.volume = static_cast<uint8_t>(0x10 + (row * 3) % 64);
      }
    }
    song.patterns.push_back(pattern);
  }
  return xmwriter::WriteXm(song);
}

std::vector<int16_t> RenderedBlocks(const std::vector<uint8_t>& song, int blockCount) {
  xmloop_song* opened = xmloop_open_memory(song.data(), song.size(), nullptr, nullptr, 0);
  if (opened == nullptr) return {};
  // Zero-filled, so frames the render leaves unwritten read as silence.
  std::vector<int16_t> samples(static_cast<size_t>(blockCount) * kRingBlockFrames * 2);
  xmloop_render(opened, samples.data(), samples.size() / 2);
  xmloop_close(opened);
  return samples;
}

SongFeed FeedOf(const std::vector<uint8_t>& song) {
  // Unqualified, the name would find this function instead.
  return xmloop::engine::FeedOf(xmloop_open_memory(song.data(), song.size(), nullptr, nullptr, 0));
}

std::string WriteTempFile(const std::string& stem, const std::vector<uint8_t>& bytes) {
  static int counter = 0;
  // Process id and counter keep names apart between parallel test programs and repeated calls.
  const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     (stem + "-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file != nullptr) {
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  }
  return path.string();
}

}  // namespace xmloop::engine::test
