// The song interface of xmloop.h against the block renderer the player's
// ring uses: the same frames whatever the chunks, in threads, muted, from an
// order; the position and the pass count; the names and counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <optional>
#include <thread>
#include <vector>

#include "mixer/Convert.h"
#include "tests/support/OfflineRenderer.h"
#include "song/Render.h"
#include "tests/support/Corpus.h"
#include "tools/xmwriter/XmWriter.h"
#include "xmloop/xmloop.h"
#include "xmloop/xmloop.hpp"

namespace {

using xmloop::test::CorpusSongs;
using xmloop::test::ReadFileBytes;

constexpr uint32_t kTickFrames = 882;  // at 125 BPM

// Three orders over two patterns of 16 and 32 rows, speed 3: order n starts
// at a frame known from the layout. Notes on every channel, panned apart,
// so that muting one channel changes the sum.
std::vector<uint8_t> LayoutSong() {
  xmwriter::SongDesc song;
  song.name = "layout song";
  song.tracker = "api test";
  song.channels = 4;
  song.speed = 3;
  song.orders = {0, 1, 0};
  xmwriter::InstrumentDesc instrument;
  instrument.name = "saw";
  xmwriter::SampleDesc sample;
  sample.name = "saw sample";
  for (int i = 0; i < 64; ++i) sample.data.push_back(static_cast<int16_t>(i * 900 - 28000));
  sample.loop = xmwriter::Loop::Forward;
  sample.loopLength = 64;
  instrument.samples.push_back(sample);
  song.instruments.push_back(instrument);
  for (int rows : {16, 32}) {
    xmwriter::PatternDesc pattern;
    pattern.rows = rows;
    for (int r = 0; r < rows; r += 4) {
      for (int c = 0; c < 4; ++c) {
        xmwriter::Cell& cell = pattern.At(r, c, 4);
        cell.note = static_cast<uint8_t>(37 + c * 5 + r % 12);
        cell.instrument = 1;
        cell.effect = 8;  // set panning
        cell.param = static_cast<uint8_t>(c * 80);
      }
    }
    song.patterns.push_back(pattern);
  }
  return xmwriter::WriteXm(song);
}

// The frames the player's ring receives, block after block.
std::vector<int16_t> BlockFrames(const std::vector<uint8_t>& bytes, size_t frames, uint64_t voiceMask = ~uint64_t{0}) {
  xmloop::OfflineRenderer renderer;
  EXPECT_TRUE(renderer.LoadMemory(bytes.data(), static_cast<int32_t>(bytes.size()), nullptr));
  renderer.engine().voiceMask = voiceMask;
  std::vector<int16_t> out;
  while (out.size() < frames * 2) {
    const int16_t* block = renderer.RenderNext();
    out.insert(out.end(), block, block + xmloop::kBlockFrames * 2);
  }
  out.resize(frames * 2);
  return out;
}

xmloop::Song Open(const std::vector<uint8_t>& bytes) {
  xmloop::Song song = xmloop::Song::FromMemory(bytes.data(), bytes.size());
  EXPECT_TRUE(song) << song.Reason();
  return song;
}

std::vector<int16_t> RenderInChunks(xmloop::Song& song, size_t frames, size_t chunk) {
  std::vector<int16_t> out(frames * 2);
  for (size_t done = 0; done < frames;) {
    const size_t want = std::min(chunk, frames - done);
    EXPECT_EQ(song.Render({out.data() + done * 2, want}), want);
    done += want;
  }
  return out;
}

// The songs the frame comparisons run over: the layout song and, where the
// corpus is present, three real songs of different sizes.
std::vector<std::vector<uint8_t>> SongsToCompare() {
  std::vector<std::vector<uint8_t>> songs{LayoutSong()};
  const std::vector<std::string> corpus = CorpusSongs();
  for (size_t i = 0; i < corpus.size(); i += std::max<size_t>(1, corpus.size() / 3)) {
    songs.push_back(ReadFileBytes(corpus[i]));
  }
  return songs;
}

TEST(SongApi, AnyChunkSizeGivesTheRingsFrames) {
  constexpr size_t kFrames = 5 * 44100;
  for (const std::vector<uint8_t>& bytes : SongsToCompare()) {
    const std::vector<int16_t> expected = BlockFrames(bytes, kFrames);
    for (const size_t chunk : {size_t{1}, size_t{7}, size_t{884}, size_t{10000}}) {
      xmloop::Song song = Open(bytes);
      EXPECT_TRUE(RenderInChunks(song, kFrames, chunk) == expected) << "chunks of " << chunk;
    }
  }
}

TEST(SongApi, FloatFramesConvertToTheSixteenBitOnes) {
  const std::vector<uint8_t> bytes = LayoutSong();
  xmloop::Song whole = Open(bytes);
  xmloop::Song floats = Open(bytes);
  std::vector<int16_t> expected(20000 * 2);
  std::vector<float> values(20000 * 2);
  whole.Render({expected.data(), 20000});
  floats.Render({values.data(), 20000});
  for (size_t i = 0; i < values.size(); ++i) {
    ASSERT_EQ(xmloop::ConvertSample(values[i] * 32768.0f), expected[i]) << "sample " << i;
  }
}

TEST(SongApi, TwoSongsInTwoThreadsGiveTheirFramesAlone) {
  const std::vector<uint8_t> a = LayoutSong();
  const std::vector<std::string> corpus = CorpusSongs();
  const std::vector<uint8_t> b = corpus.empty() ? a : ReadFileBytes(corpus.back());
  constexpr size_t kFrames = 3 * 44100;
  const std::vector<int16_t> aloneA = BlockFrames(a, kFrames);
  const std::vector<int16_t> aloneB = BlockFrames(b, kFrames);
  std::vector<int16_t> threadA;
  std::vector<int16_t> threadB;
  std::thread first([&] {
    xmloop::Song song = Open(a);
    threadA = RenderInChunks(song, kFrames, 128);
  });
  std::thread second([&] {
    xmloop::Song song = Open(b);
    threadB = RenderInChunks(song, kFrames, 333);
  });
  first.join();
  second.join();
  EXPECT_TRUE(threadA == aloneA);
  EXPECT_TRUE(threadB == aloneB);
}

TEST(SongApi, PositionAndPassesFollowTheLayout) {
  const std::vector<uint8_t> bytes = LayoutSong();
  xmloop::Song song = Open(bytes);
  const uint64_t rowFrames = 3 * kTickFrames;
  EXPECT_EQ(song.DurationFrames(), (16 + 32 + 16) * rowFrames);

  struct Case {
    uint64_t frame;
    int order, pattern, row;
    uint32_t passes;
  };
  // The position of the frame rendered last (a row is known from its first
  // tick on).
  const Case cases[] = {
      {1, 0, 0, 0, 0},
      {5 * rowFrames + 1, 0, 0, 5, 0},
      {16 * rowFrames + 1, 1, 1, 0, 0},
      {(16 + 31) * rowFrames + 1, 1, 1, 31, 0},
      {(16 + 32 + 2) * rowFrames + 1, 2, 0, 2, 0},
      {(64 + 1) * rowFrames + 1, 0, 0, 1, 1},
  };
  std::vector<int16_t> frames(2 * 1024);
  uint64_t at = 0;
  for (const Case& c : cases) {
    while (at < c.frame) at += song.Render({frames.data(), static_cast<size_t>(std::min<uint64_t>(1024, c.frame - at))});
    const xmloop_position p = song.Position();
    EXPECT_EQ(p.frame, c.frame);
    EXPECT_EQ(p.order, c.order) << "frame " << c.frame;
    EXPECT_EQ(p.pattern, c.pattern) << "frame " << c.frame;
    EXPECT_EQ(p.row, c.row) << "frame " << c.frame;
    EXPECT_EQ(p.passes, c.passes) << "frame " << c.frame;
    EXPECT_EQ(p.speed, 3u);
    EXPECT_EQ(p.tempo, 125u);
  }
}

TEST(SongApi, WithoutLoopingTheRenderEndsWithThePass) {
  for (const std::vector<uint8_t>& bytes : SongsToCompare()) {
    xmloop::Song song = Open(bytes);
    song.SetRepeatCount(0);
    const uint64_t duration = song.DurationFrames();
    ASSERT_GT(duration, 0u);
    std::vector<int16_t> chunk(2 * 10000);
    uint64_t total = 0;
    size_t got;
    while ((got = song.Render({chunk.data(), 10000})) == 10000) total += got;
    total += got;
    EXPECT_EQ(total, duration);
    EXPECT_EQ(song.Render({chunk.data(), 10000}), 0u) << "the end stays the end";
    // Looping switched on again goes on from the end of the pass exactly.
    song.SetRepeatCount(-1);
    EXPECT_EQ(song.Render({chunk.data(), 10}), 10u);
    song.Restart();
    EXPECT_EQ(song.Position().frame, 0u);
  }
}

TEST(SongApi, LoopingOffAgainAtTheEndPlaysExactlyOneMorePass) {
  // The layout song comes back to its first row, so every pass is as long
  // as the first; two passes are the frames of the endless loop.
  const std::vector<uint8_t> bytes = LayoutSong();
  xmloop::Song song = Open(bytes);
  const size_t pass = static_cast<size_t>(song.DurationFrames());
  song.SetRepeatCount(0);
  std::vector<int16_t> frames(2 * pass * 2);
  EXPECT_EQ(song.Render({frames.data(), 2 * pass}), pass);
  song.SetRepeatCount(0);
  EXPECT_EQ(song.Render({frames.data() + pass * 2, 2 * pass}), pass);
  EXPECT_TRUE(frames == BlockFrames(bytes, 2 * pass));
  // Off again in the middle of a pass changes nothing: it still ends there.
  song.Restart();
  song.SetRepeatCount(0);
  EXPECT_EQ(song.Render({frames.data(), 1000}), 1000u);
  song.SetRepeatCount(0);
  EXPECT_EQ(song.Render({frames.data(), 2 * pass}), pass - 1000);
}

TEST(SongApi, RestartGivesTheFirstFramesAgainAfterSetFinetune) {
  // E5 overwrites the sample's finetune while the song plays.
  xmwriter::SongDesc desc;
  desc.channels = 1;
  xmwriter::InstrumentDesc instrument;
  xmwriter::SampleDesc sample;
  for (int i = 0; i < 32; ++i) sample.data.push_back(static_cast<int16_t>((i % 16) * 3000 - 24000));
  sample.loop = xmwriter::Loop::Forward;
  sample.loopLength = 32;
  instrument.samples.push_back(sample);
  desc.instruments.push_back(instrument);
  xmwriter::PatternDesc pattern;
  pattern.rows = 8;
  pattern.At(0, 0, 1) = {49, 1, 0, 0, 0};
  pattern.At(4, 0, 1) = {49, 1, 0, 14, 0x5F};  // E5F: finetune +7/8 semitone
  desc.patterns.push_back(pattern);
  const std::vector<uint8_t> bytes = xmwriter::WriteXm(desc);
  xmloop::Song song = Open(bytes);
  const std::vector<int16_t> first = RenderInChunks(song, 8 * 6 * kTickFrames, 4096);
  song.Restart();
  EXPECT_TRUE(RenderInChunks(song, 8 * 6 * kTickFrames, 4096) == first);
}

TEST(SongApi, MutingAChannelLeavesOutExactlyItsVoices) {
  const std::vector<uint8_t> bytes = LayoutSong();
  constexpr size_t kFrames = 2 * 44100;
  for (const int channel : {0, 2}) {
    const uint64_t voices = (uint64_t{1} << channel) | (uint64_t{1} << (channel + 32));
    const std::vector<int16_t> expected = BlockFrames(bytes, kFrames, ~voices);
    xmloop::Song song = Open(bytes);
    ASSERT_TRUE(song.SetMuted(channel, true));
    EXPECT_TRUE(song.Muted(channel));
    EXPECT_FALSE(song.Muted(channel + 1));
    const std::vector<int16_t> muted = RenderInChunks(song, kFrames, 1000);
    EXPECT_TRUE(muted == expected) << "channel " << channel;
    EXPECT_FALSE(muted == BlockFrames(bytes, kFrames)) << "muting changed nothing";
  }
  xmloop::Song song = Open(bytes);
  EXPECT_FALSE(song.SetMuted(-1, true));
  EXPECT_FALSE(song.SetMuted(XMLOOP_MAX_CHANNELS, true));
}

TEST(SongApi, StartAtAnOrderGivesTheFramesOfAFullRenderFromThere) {
  const std::vector<uint8_t> bytes = LayoutSong();
  const uint64_t rowFrames = 3 * kTickFrames;
  constexpr size_t kFrames = 44100;
  for (const auto& [order, startRow] : {std::pair{1, 16}, std::pair{2, 48}, std::pair{0, 0}}) {
    const uint64_t start = startRow * rowFrames;
    std::vector<int16_t> full = BlockFrames(bytes, start + kFrames);
    full.erase(full.begin(), full.begin() + static_cast<long>(start * 2));
    xmloop::Song song = Open(bytes);
    ASSERT_TRUE(song.SetPositionOrderRow(order, 0));
    const xmloop_position p = song.Position();
    EXPECT_EQ(p.order, order);
    EXPECT_EQ(p.row, 0);
    EXPECT_EQ(p.frame, start);
    EXPECT_TRUE(RenderInChunks(song, kFrames, 500) == full) << "order " << order;
  }
  xmloop::Song song = Open(bytes);
  EXPECT_FALSE(song.SetPositionOrderRow(3, 0));
  EXPECT_FALSE(song.SetPositionOrderRow(-1, 0));
  EXPECT_EQ(song.Position().frame, 0u);
}

TEST(SongApi, NamesAndCounts) {
  xmloop::Song song = Open(LayoutSong());
  EXPECT_EQ(song.Title(), "layout song");
  EXPECT_EQ(song.Tracker(), "api test");
  const xmloop_song_info info = song.Info();
  EXPECT_EQ(info.channels, 4);
  EXPECT_EQ(info.song_length, 3);
  EXPECT_EQ(info.patterns, 2);
  EXPECT_EQ(info.instruments, 1);
  EXPECT_EQ(info.samples, 1);
  EXPECT_EQ(info.speed, 3);
  EXPECT_EQ(info.tempo, 125);
  EXPECT_EQ(info.missing_bytes, 0u);
  EXPECT_EQ(info.header_complete, 1);
  EXPECT_EQ(song.InstrumentName(0), "saw");
  EXPECT_EQ(song.InstrumentName(1), "");
  const std::optional<xmloop_sample_info> sample = song.SampleInfo(0, 0);
  ASSERT_TRUE(sample);
  EXPECT_STREQ(sample->name, "saw sample");
  EXPECT_EQ(sample->length, 64u);
  EXPECT_EQ(sample->loop_kind, XMLOOP_LOOP_FORWARD);
  EXPECT_EQ(sample->bits, 16);
  EXPECT_FALSE(song.SampleInfo(0, 1));
  EXPECT_EQ(xmloop_order_pattern(song.Handle(), 1), 1);
  EXPECT_EQ(xmloop_order_pattern(song.Handle(), 3), -1);
  EXPECT_EQ(xmloop_pattern_rows(song.Handle(), 1), 32);
  xmloop_cell cell{};
  ASSERT_EQ(xmloop_get_pattern_cell(song.Handle(), 0, 4, 1, &cell), 1);
  EXPECT_EQ(cell.note, 37 + 5 + 4);
  EXPECT_EQ(cell.instrument, 1);
  EXPECT_EQ(cell.effect, 8);
  EXPECT_EQ(xmloop_get_pattern_cell(song.Handle(), 0, 16, 0, &cell), 0);
  EXPECT_STREQ(xmloop_version(), XMLOOP_VERSION_STRING);
}

TEST(SongApi, RefusalsAndDamageSayWhy) {
  struct Case {
    std::vector<uint8_t> bytes;
    const char* reason;  // null: opens
  };
  std::vector<uint8_t> whole = LayoutSong();
  std::vector<uint8_t> cut(whole.begin(), whole.end() - 100);
  std::vector<uint8_t> header(whole.begin(), whole.begin() + 100);
  const Case cases[] = {
      {{'M', 'T', 'h', 'd'}, "not an XM module (it does not begin with \"Exte\")"},
      {{}, "not an XM module (it does not begin with \"Exte\")"},
      {cut, nullptr},
      {header, nullptr},
  };
  for (const Case& c : cases) {
    char reason[XMLOOP_REASON_SIZE] = "unchanged";
    xmloop_song* song = xmloop_open_memory(c.bytes.data(), c.bytes.size(), nullptr, reason, sizeof reason);
    if (c.reason != nullptr) {
      EXPECT_EQ(song, nullptr);
      EXPECT_STREQ(reason, c.reason);
    } else {
      ASSERT_NE(song, nullptr) << reason;
    }
    xmloop_close(song);
  }
  xmloop::Song cutSong = Open(cut);
  EXPECT_EQ(cutSong.Info().missing_bytes, 100u);
  EXPECT_EQ(cutSong.Info().header_complete, 1);
  xmloop::Song headerSong = Open(header);
  EXPECT_EQ(headerSong.Info().header_complete, 0);
  // At least the rest of the header; what its lost sizes held is unknown.
  EXPECT_GT(headerSong.Info().missing_bytes, 336u - 100u);

  xmloop::Song missing = xmloop::Song::FromFile("/nonexistent/song.xm");
  EXPECT_FALSE(missing);
  EXPECT_EQ(missing.Reason(), "No such file or directory");
  xmloop::Song folder = xmloop::Song::FromFile("/tmp");
  EXPECT_EQ(folder.Reason(), "is a directory");
  // A short reason buffer gets a cut, terminated reason.
  char small[8];
  EXPECT_EQ(xmloop_open_memory("MThd", 4, nullptr, small, sizeof small), nullptr);
  EXPECT_STREQ(small, "not an ");
}

TEST(SongApi, CorpusSongsLoseNoBytesAndReadTheirNames) {
  XMLOOP_REQUIRE_CORPUS();
  for (const std::string& path : CorpusSongs()) {
    xmloop::Song song = xmloop::Song::FromFile(path);
    ASSERT_TRUE(song) << path << ": " << song.Reason();
    EXPECT_EQ(song.Info().missing_bytes, 0u) << path;
    EXPECT_EQ(song.Info().header_complete, 1) << path;
    EXPECT_GT(song.DurationFrames(), 0u) << path;
  }
}

}  // namespace
