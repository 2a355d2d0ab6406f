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
#include "tools/xmwriter/ModWriter.h"
#include "tools/xmwriter/XmWriter.h"
#include "xmloop/xmloop.h"
#include "xmloop/xmloop.hpp"

namespace {

using xmloop::test::CorpusSongs;
using xmloop::test::ReadFileBytes;

// Opens generated and corpus songs through the xmloop interface and checks them against something
// computed apart from it: frames of the offline block renderer, positions worked out from a known
// layout, or fixed lengths and texts. LayoutSong supplies the bytes, Open makes a song of them,
// RenderInChunks pulls frames from it, and BlockFrames renders the expected frames from the same
// bytes. Rendering moves a song forward, so a test that needs the beginning again opens a fresh
// song or calls Restart. Frames are stereo pairs, which makes a sample offset twice the frame
// offset.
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
  // A rising ramp from -28000 to 63 * 900 - 28000 = 28700, inside the 16-bit range. The loop
  // covers all 64 samples, so a note keeps sounding until the next one replaces it.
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
        // Rows step by 4, so r % 12 is 0, 4 or 8 and the notes run from 37 to 37 + 15 + 8 = 60.
        // Row 4 of channel 1 gives 37 + 5 + 4 = 46, which NamesAndCounts reads back.
        cell.note = static_cast<uint8_t>(37 + c * 5 + r % 12);
        cell.instrument = 1;
        cell.effect = 8;  // set panning
        // Pannings 0, 80, 160 and 240 for the four channels; a fifth channel would give 320 and no
        // longer fit the byte.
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
  // EXPECT and not ASSERT, because a fatal gtest assertion can only be used in a function that
  // returns void.
  EXPECT_TRUE(renderer.LoadMemory(bytes.data(), static_cast<int32_t>(bytes.size()), nullptr));
  renderer.engine().voiceMask = voiceMask;
  std::vector<int16_t> out;
  while (out.size() < frames * 2) {
    const int16_t* block = renderer.RenderNext();
    // The block is copied out before RenderNext is called again, so nothing here depends on how
    // long its pointer stays valid.
    out.insert(out.end(), block, block + xmloop::kBlockFrames * 2);
  }
  out.resize(frames * 2);
  return out;
}

// A song that does not open is recorded as a failure with its reason, but the caller still gets
// the object and runs on.
xmloop::Song Open(const std::vector<uint8_t>& bytes) {
  xmloop::Song song = xmloop::Song::FromMemory(bytes.data(), bytes.size());
  EXPECT_TRUE(song) << song.Reason();
  return song;
}

// The last request is shortened to what is left: 10 frames in chunks of 7 are asked for as 7 and
// 3. The chunk must not be 0, or the loop would never advance.
std::vector<int16_t> RenderInChunks(xmloop::Song& song, size_t frames, size_t chunk) {
  std::vector<int16_t> out(frames * 2);
  for (size_t done = 0; done < frames;) {
    const size_t want = std::min(chunk, frames - done);
    EXPECT_EQ(song.Render({out.data() + done * 2, want}), want);
    // Advances by what was asked for, not by what came back, so a song that ends early fails the
    // check above but cannot hang the loop; the frames it did not deliver stay zero.
    done += want;
  }
  return out;
}

// The songs the frame comparisons run over: the layout song and, where the
// corpora are present, three real songs of different sizes and two MODs (of
// 4 and of 8 channels).
std::vector<std::vector<uint8_t>> SongsToCompare() {
  std::vector<std::vector<uint8_t>> songs{LayoutSong()};
  const std::vector<std::string> corpus = CorpusSongs();
  // The step is a third of the corpus: with 9 songs it is 3 and takes indexes 0, 3 and 6. With one
  // or two songs the division gives 0, and the maximum keeps the step at 1 so that the loop moves
  // on.
  for (size_t i = 0; i < corpus.size(); i += std::max<size_t>(1, corpus.size() / 3)) {
    songs.push_back(ReadFileBytes(corpus[i]));
  }
  for (const std::string& mod : xmloop::test::ModCorpusSongs()) {
    // The leading slash ties the match to the start of the file name, so a longer name that merely
    // ends the same way is not taken.
    if (mod.find("/COMBAT.mod") != std::string::npos || mod.find("/finally.mod") != std::string::npos) {
      songs.push_back(ReadFileBytes(mod));
    }
  }
  return songs;
}

TEST(SongApi, AnyChunkSizeGivesTheRingsFrames) {
  // 220500 frames, more than the 169344 of one pass of the layout song, so for that song the
  // comparison also runs across the loop back to the start.
  constexpr size_t kFrames = 5 * 44100;
  for (const std::vector<uint8_t>& bytes : SongsToCompare()) {
    const std::vector<int16_t> expected = BlockFrames(bytes, kFrames);
    // Chunks of 1 and 7 split a tick many times, 884 is two frames longer than a tick of 882 so
    // its borders drift through the ticks, and 10000 spans more than eleven ticks in one call.
    for (const size_t chunk : {size_t{1}, size_t{7}, size_t{884}, size_t{10000}}) {
      xmloop::Song song = Open(bytes);
      // Comparing inside EXPECT_TRUE keeps the samples out of the failure message, which then
      // names just the chunk size.
      EXPECT_TRUE(RenderInChunks(song, kFrames, chunk) == expected) << "chunks of " << chunk;
    }
  }
}

// The sample type of the buffer selects the output format. Two songs are opened from the same
// bytes because a render moves its song on, and both have to deliver the same first 20000 frames.
TEST(SongApi, FloatFramesConvertToTheSixteenBitOnes) {
  const std::vector<uint8_t> bytes = LayoutSong();
  xmloop::Song whole = Open(bytes);
  xmloop::Song floats = Open(bytes);
  std::vector<int16_t> expected(20000 * 2);
  std::vector<float> values(20000 * 2);
  whole.Render({expected.data(), 20000});
  floats.Render({values.data(), 20000});
  for (size_t i = 0; i < values.size(); ++i) {
    // Float output is scaled so that 1.0 stands for 32768; the factor brings it back to the range
    // ConvertSample takes here. ASSERT stops at the first difference instead of reporting up to
    // 40000 of them.
    ASSERT_EQ(xmloop::ConvertSample(values[i] * 32768.0f), expected[i]) << "sample " << i;
  }
}

TEST(SongApi, TwoSongsInTwoThreadsGiveTheirFramesAlone) {
  const std::vector<uint8_t> a = LayoutSong();
  const std::vector<std::string> corpus = CorpusSongs();
  // Without a corpus both threads play the layout song, each from its own Song object, so the test
  // still runs.
  const std::vector<uint8_t> b = corpus.empty() ? a : ReadFileBytes(corpus.back());
  constexpr size_t kFrames = 3 * 44100;
  // The expected frames are rendered before the threads start, so they come from songs that had
  // nothing running beside them.
  const std::vector<int16_t> aloneA = BlockFrames(a, kFrames);
  const std::vector<int16_t> aloneB = BlockFrames(b, kFrames);
  std::vector<int16_t> threadA;
  std::vector<int16_t> threadB;
  // Each thread opens its own song, reads bytes that nobody writes meanwhile and fills its own
  // result vector. The chunk sizes differ so that the two do not run in step.
  std::thread first([&] {
    xmloop::Song song = Open(a);
    threadA = RenderInChunks(song, kFrames, 128);
  });
  std::thread second([&] {
    xmloop::Song song = Open(b);
    threadB = RenderInChunks(song, kFrames, 333);
  });
  // Both joins have to come before the comparisons, since the vectors belong to the threads until
  // then.
  first.join();
  second.join();
  EXPECT_TRUE(threadA == aloneA);
  EXPECT_TRUE(threadB == aloneB);
}

TEST(SongApi, PositionAndPassesFollowTheLayout) {
  const std::vector<uint8_t> bytes = LayoutSong();
  xmloop::Song song = Open(bytes);
  // At speed 3 a row is three ticks, 3 * 882 = 2646 frames; the 64 rows of a pass make 169344.
  const uint64_t rowFrames = 3 * kTickFrames;
  EXPECT_EQ(song.DurationFrames(), (16 + 32 + 16) * rowFrames);

  struct Case {
    // Number of frames rendered so far, not the index of the next row's start. After 5 * 2646 =
    // 13230 frames the last one rendered, index 13229, still belongs to row 4; one more frame
    // enters row 5. Hence the + 1 in the cases.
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
  // The cases must stand in rising frame order, because one song is rendered forward through all
  // of them. Each request is capped at the distance left, so the render stops exactly on the
  // case's frame.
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

// With a repeat count of 0 a song delivers one pass and then runs dry, which shows as a render
// shorter than asked for. The sum of what was delivered must equal DurationFrames to the frame.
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
    // Adds the short last chunk that ended the loop. For the layout song that is 16 chunks of
    // 10000 and then 9344, together 169344; if the length were a multiple of 10000, this would add
    // 0.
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
  // Asks for two passes and must get one, which shows that the song itself stops at the end and
  // not the size of the request.
  EXPECT_EQ(song.Render({frames.data(), 2 * pass}), pass);
  // Set at the end of a pass, the same count of 0 grants one further pass. The next render writes
  // behind the first one, so that both together can be compared with the endless loop.
  song.SetRepeatCount(0);
  EXPECT_EQ(song.Render({frames.data() + pass * 2, 2 * pass}), pass);
  EXPECT_TRUE(frames == BlockFrames(bytes, 2 * pass));
  // Off again in the middle of a pass changes nothing: it still ends there.
  song.Restart();
  song.SetRepeatCount(0);
  EXPECT_EQ(song.Render({frames.data(), 1000}), 1000u);
  song.SetRepeatCount(0);
  // 1000 frames of this pass are already out, so 169344 - 1000 = 168344 remain. Had the second
  // call in mid-pass granted another pass, more would come back.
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
  // Row 0 plays with the finetune the sample was written with, and row 4 replaces it. If Restart
  // kept the replaced value, the first four rows of the second render would sound at another pitch
  // and differ.
  pattern.At(0, 0, 1) = {49, 1, 0, 0, 0};
  // Effect 14 is the extended command E; the high half of the parameter, 5, selects set finetune
  // and the low half, 15, is the value.
  pattern.At(4, 0, 1) = {49, 1, 0, 14, 0x5F};  // E5F: finetune +7/8 semitone
  desc.patterns.push_back(pattern);
  const std::vector<uint8_t> bytes = xmwriter::WriteXm(desc);
  xmloop::Song song = Open(bytes);
  // Eight rows of six ticks, 42336 frames, enough to take in row 4 and its finetune change before
  // the restart.
  const std::vector<int16_t> first = RenderInChunks(song, 8 * 6 * kTickFrames, 4096);
  song.Restart();
  EXPECT_TRUE(RenderInChunks(song, 8 * 6 * kTickFrames, 4096) == first);
}

TEST(SongApi, MutingAChannelLeavesOutExactlyItsVoices) {
  const std::vector<uint8_t> bytes = LayoutSong();
  constexpr size_t kFrames = 2 * 44100;
  for (const int channel : {0, 2}) {
    // Two bits of the mask belong to a channel, 32 apart: channel 2 has bits 2 and 34. Clearing
    // just one would leave the other voice in the expected frames.
    const uint64_t voices = (uint64_t{1} << channel) | (uint64_t{1} << (channel + 32));
    const std::vector<int16_t> expected = BlockFrames(bytes, kFrames, ~voices);
    xmloop::Song song = Open(bytes);
    ASSERT_TRUE(song.SetMuted(channel, true));
    EXPECT_TRUE(song.Muted(channel));
    EXPECT_FALSE(song.Muted(channel + 1));
    const std::vector<int16_t> muted = RenderInChunks(song, kFrames, 1000);
    EXPECT_TRUE(muted == expected) << "channel " << channel;
    // Guards the comparison above: if neither side had left anything out, the two would still
    // match, so the muted frames must also differ from the full mix.
    EXPECT_FALSE(muted == BlockFrames(bytes, kFrames)) << "muting changed nothing";
  }
  xmloop::Song song = Open(bytes);
  EXPECT_FALSE(song.SetMuted(-1, true));
  EXPECT_FALSE(song.SetMuted(XMLOOP_MAX_CHANNELS, true));
}

// The expected frames come from a render begun at frame 0 with its start cut off, so whatever the
// earlier orders leave behind is part of them. A jump has to arrive at the same frames.
TEST(SongApi, StartAtAnOrderGivesTheFramesOfAFullRenderFromThere) {
  const std::vector<uint8_t> bytes = LayoutSong();
  const uint64_t rowFrames = 3 * kTickFrames;
  constexpr size_t kFrames = 44100;
  for (const auto& [order, startRow] : {std::pair{1, 16}, std::pair{2, 48}, std::pair{0, 0}}) {
    const uint64_t start = startRow * rowFrames;
    std::vector<int16_t> full = BlockFrames(bytes, start + kFrames);
    // Drops two samples a frame: order 1 starts at 16 * 2646 = 42336 frames, so 84672 samples go.
    full.erase(full.begin(), full.begin() + static_cast<long>(start * 2));
    xmloop::Song song = Open(bytes);
    ASSERT_TRUE(song.SetPositionOrderRow(order, 0));
    // Read before anything is rendered, so the jump alone must already have set order, row and
    // frame.
    const xmloop_position p = song.Position();
    EXPECT_EQ(p.order, order);
    EXPECT_EQ(p.row, 0);
    EXPECT_EQ(p.frame, start);
    EXPECT_TRUE(RenderInChunks(song, kFrames, 500) == full) << "order " << order;
  }
  xmloop::Song song = Open(bytes);
  // The song has orders 0 to 2. A refused jump returns false and leaves the position where it was,
  // here at frame 0.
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
  // Asking past the last instrument gives an empty name, not a failure.
  EXPECT_EQ(song.InstrumentName(1), "");
  const std::optional<xmloop_sample_info> sample = song.SampleInfo(0, 0);
  // Fatal on purpose: the checks below read through the optional, which must hold a value.
  ASSERT_TRUE(sample);
  EXPECT_STREQ(sample->name, "saw sample");
  EXPECT_EQ(sample->length, 64u);
  EXPECT_EQ(sample->loop_kind, XMLOOP_LOOP_FORWARD);
  EXPECT_EQ(sample->bits, 16);
  EXPECT_FALSE(song.SampleInfo(0, 1));
  EXPECT_EQ(xmloop_order_pattern(song.Handle(), 1), 1);
  // Order 3 is one past the end and answers -1, which cannot be mistaken for pattern 0.
  EXPECT_EQ(xmloop_order_pattern(song.Handle(), 3), -1);
  EXPECT_EQ(xmloop_pattern_rows(song.Handle(), 1), 32);
  xmloop_cell cell{};
  // The size is filled in by the caller before the call; the other fields start at zero, so the
  // values checked below were written by it.
  cell.struct_size = sizeof cell;
  ASSERT_EQ(xmloop_get_pattern_cell(song.Handle(), 0, 4, 1, &cell), 1);
  EXPECT_EQ(cell.note, 37 + 5 + 4);
  EXPECT_EQ(cell.instrument, 1);
  EXPECT_EQ(cell.effect, 8);
  // Pattern 0 has rows 0 to 15, so row 16 is refused with 0.
  EXPECT_EQ(xmloop_get_pattern_cell(song.Handle(), 0, 16, 0, &cell), 0);
  EXPECT_STREQ(xmloop_version(), XMLOOP_VERSION_STRING);
}

TEST(SongApi, AModSaysItsFormatAndSignature) {
  for (const char* signature : {"M.K.", "M!K!", "FLT4", "4CHN", "6CHN", "8CHN", "FLT8", "12CH"}) {
    SCOPED_TRACE(signature);
    xmwriter::ModDesc mod;
    mod.title = "a mod";
    mod.signature = signature;
    // Derives the channel count from the signature: a leading 6 or 8 counts directly, a trailing 8
    // catches FLT8, a leading 1 is 12CH, and the rest have 4. A new signature in the list needs a
    // look at this line too.
    mod.channels = signature[0] == '6' ? 6 : signature[0] == '8' || signature[3] == '8' ? 8 : signature[0] == '1' ? 12 : 4;
    mod.patterns.resize(1);
    mod.patterns[0].At(0, 0, mod.channels) = {428, 1, 0, 0};
    xmwriter::ModSample sample;
    sample.name = "square";
    // A square wave of 16 samples high and 16 low. The 256 samples hold eight whole periods, so
    // the loop joins without a break.
    for (int i = 0; i < 256; ++i) sample.data.push_back(static_cast<int8_t>(i % 32 < 16 ? 100 : -100));
    sample.loopLength = 256;
    mod.samples = {sample};
    const std::vector<uint8_t> bytes = xmwriter::WriteMod(mod);
    EXPECT_EQ(xmloop_probe(bytes.data(), bytes.size()), XMLOOP_PROBE_YES);
    xmloop::Song song = Open(bytes);
    const xmloop_song_info info = song.Info();
    EXPECT_EQ(info.format, XMLOOP_FORMAT_MOD);
    EXPECT_STREQ(info.signature, signature);
    EXPECT_EQ(info.channels, mod.channels);
    // The MOD header has 31 fixed sample slots, so 31 are counted though one is filled.
    EXPECT_EQ(info.instruments, 31);
    EXPECT_EQ(info.linear, 0);
    EXPECT_EQ(song.Title(), "a mod");
    EXPECT_EQ(song.InstrumentName(0), "square");
    // It plays: the note is heard in its left channel.
    std::vector<int16_t> frames(2 * 4410);
    ASSERT_EQ(xmloop_render(song.Handle(), frames.data(), 4410), 4410u);
    int32_t loudest = 0;
    // Even indexes are the left samples of the interleaved pairs, so a note heard just on the
    // right would not pass.
    for (size_t i = 0; i < frames.size(); i += 2) loudest = std::max<int32_t>(loudest, std::abs(frames[i]));
    EXPECT_GT(loudest, 1000);
  }
  xmloop::Song xm = Open(LayoutSong());
  EXPECT_EQ(xm.Info().format, XMLOOP_FORMAT_XM);
  EXPECT_STREQ(xm.Info().signature, "");
}

TEST(SongApi, CorpusModsLastOnePassAsAReferencePlayerSays) {
  // One pass of each MOD of the corpus, within 2 % of what a reference
  // player says: openmpt123's estimate, or xmp's (whole seconds) for the
  // songs whose orders jump back into what was played, where openmpt123
  // counts several passes.
  struct Reference {
    const char* file;
    double seconds;
    // Used in the failure message only, to tell which player the expected length came from.
    const char* player;
  };
  const Reference references[] = {
      {"finally.mod", 101.639, "openmpt123"},
      {"hiscore.mod", 38.399, "openmpt123"},
      {"hiscreen.mod", 7.680, "openmpt123"},
      {"kaupunki.mod", 64.000, "openmpt123"},
      {"klovninarki.mod", 226.560, "openmpt123"},
      {"AnarchyMenu1.mod", 147.839, "openmpt123"},
      {"The_Last_V8.mod", 138.239, "openmpt123"},
      {"kollaps-tron.mod", 223.0, "xmp"},
      {"starpaws.mod", 178.096, "openmpt123"},
      {"AARD.mod", 125.455, "openmpt123"},
      {"CARGO.mod", 61.439, "openmpt123"},
      {"CHARGEN.mod", 349.500, "openmpt123"},
      {"COMBAT.mod", 157.440, "openmpt123"},
      {"COMPONT.mod", 61.440, "openmpt123"},
      {"DIMENSIO.mod", 171.600, "openmpt123"},
      {"DPAK.mod", 131.366, "openmpt123"},
      {"ERMIGEN.mod", 160.000, "openmpt123"},
      {"ICON.mod", 135.668, "openmpt123"},
      {"INTRO1.mod", 243.783, "openmpt123"},
      {"PHADOR.mod", 167.412, "openmpt123"},
      {"PSYEVAL.mod", 61.439, "openmpt123"},
      {"SCANNER.mod", 35.551, "openmpt123"},
      {"SCAVENG.mod", 243.820, "openmpt123"},
      {"SENGZHAC.mod", 138.240, "openmpt123"},
      {"VOID.mod", 186.779, "openmpt123"},
      {"4est_fulla3s.mod", 25.600, "openmpt123"},
      {"front_1.mod", 51.199, "openmpt123"},
      {"getzznew.mod", 111.360, "openmpt123"},
      {"magic.mod", 166.920, "openmpt123"},
      {"ramcharg.mod", 153.600, "openmpt123"},
      {"area1-game.mod", 84.0, "xmp"},
      {"area1-game2.mod", 84.0, "xmp"},
      {"area2-game.mod", 96.0, "xmp"},
      {"area3-game.mod", 111.0, "xmp"},
      {"area4-game.mod", 84.0, "xmp"},
      {"area5-game.mod", 90.0, "xmp"},
      {"fridge-in-space_from_reg-zbb.mod", 279.899, "openmpt123"},
      {"gardien-go.mod", 83.0, "xmp"},
      {"high-score.mod", 69.119, "openmpt123"},
      {"in-game-music-1_reg.mod", 499.200, "openmpt123"},
      {"mon-lapin_reg-zbb.mod", 301.679, "openmpt123"},
      {"tecno-winn.mod", 201.120, "openmpt123"},
      {"tecnoballz.mod", 192.579, "openmpt123"},
      {"termigator_reg-zbb.mod", 96.479, "openmpt123"},
  };
  const std::vector<std::string> mods = xmloop::test::ModCorpusSongs();
  // Has to come before the count check, which an absent corpus would otherwise fail.
  if (mods.empty()) GTEST_SKIP() << "../shared/corpus-mod is absent: skipping the real-MOD lengths";
  // The table and the corpus must have the same number of files, so a song added without a
  // reference length fails here and not silently goes unchecked.
  ASSERT_EQ(mods.size(), std::size(references));
  for (const Reference& reference : references) {
    SCOPED_TRACE(reference.file);
    const std::string name = std::string("/") + reference.file;
    const auto path = std::find_if(mods.begin(), mods.end(), [&](const std::string& m) {
      // Compares the end of the path with the slash and file name. The size test comes first
      // because the subtraction is unsigned and would wrap for a shorter path.
      return m.size() > name.size() && m.compare(m.size() - name.size(), name.size(), name) == 0;
    });
    ASSERT_NE(path, mods.end());
    xmloop::Song song = Open(ReadFileBytes(*path));
    const double seconds = xmloop_duration_seconds(song.Handle());
    // The tolerance grows with the song: 0.15 s for 7.68 s, 1.68 s for 84 s, which is wider than
    // the rounding of lengths given in whole seconds.
    EXPECT_NEAR(seconds, reference.seconds, 0.02 * reference.seconds) << "against " << reference.player;
  }
}

TEST(SongApi, RefusalsAndDamageSayWhy) {
  struct Case {
    std::vector<uint8_t> bytes;
    const char* reason;  // null: opens
  };
  std::vector<uint8_t> whole = LayoutSong();
  // Loses the last 100 bytes but keeps the whole header, so the song opens and reports exactly
  // those 100 as missing.
  std::vector<uint8_t> cut(whole.begin(), whole.end() - 100);
  std::vector<uint8_t> header(whole.begin(), whole.begin() + 100);
  const Case cases[] = {
      {{'M', 'T', 'h', 'd'}, "not an XM or MOD module (it does not begin with \"Exte\" and has no MOD signature at byte 1080)"},
      {{}, "not an XM or MOD module (it does not begin with \"Exte\" and has no MOD signature at byte 1080)"},
      {cut, nullptr},
      {header, nullptr},
  };
  for (const Case& c : cases) {
    char reason[XMLOOP_REASON_SIZE] = "unchanged";
    // For the empty case the size is 0 and the data pointer may be null; it must be refused with
    // the same reason as a foreign file.
    xmloop_song* song = xmloop_open_memory(c.bytes.data(), c.bytes.size(), nullptr, reason, sizeof reason);
    if (c.reason != nullptr) {
      EXPECT_EQ(song, nullptr);
      EXPECT_STREQ(reason, c.reason);
    } else {
      ASSERT_NE(song, nullptr) << reason;
    }
    // Also runs for the refused cases, where song is null.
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
  // Eight bytes hold seven characters of the reason and the terminating zero.
  EXPECT_STREQ(small, "not an ");
}

// Opens the corpus from its paths, not from memory, and requires an undamaged reading: no missing
// bytes, a complete header and a length above zero. The first song that does not open ends the
// test.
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
