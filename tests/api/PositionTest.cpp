// Moving a song: seeking by time and to an order and row gives exactly the
// frames of a render from the start; the repeat count, the position between
// blocks, subsongs; probing and opening from files, streams and callbacks.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/Corpus.h"
#include "tools/xmwriter/XmWriter.h"
#include "xmloop/xmloop.h"

namespace {

using xmloop::engine::test::CorpusSongs;
using xmloop::engine::test::ReadFileBytes;

struct SongCloser {
  void operator()(xmloop_song* song) const { xmloop_close(song); }
};
using SongPtr = std::unique_ptr<xmloop_song, SongCloser>;

SongPtr Open(const std::vector<uint8_t>& bytes) {
  char reason[XMLOOP_REASON_SIZE] = "";
  SongPtr song(xmloop_open_memory(bytes.data(), bytes.size(), nullptr, reason, sizeof reason));
  EXPECT_NE(song, nullptr) << reason;
  return song;
}

xmwriter::InstrumentDesc Saw() {
  xmwriter::InstrumentDesc instrument;
  xmwriter::SampleDesc sample;
  for (int i = 0; i < 100; ++i) sample.data.push_back(static_cast<int16_t>(i * 500 - 25000));
  sample.loop = xmwriter::Loop::PingPong;
  sample.loopStart = 10;
  sample.loopLength = 90;
  instrument.samples.push_back(sample);
  return instrument;
}

// A song of `orders.size()` orders, each its own pattern of `rows` rows, with
// notes and volume ramps on every channel so that any wrong voice state
// shows in the frames.
xmwriter::SongDesc Busy(int orders, int rows = 8, int channels = 4) {
  xmwriter::SongDesc song;
  song.channels = static_cast<uint16_t>(channels);
  song.speed = 3;
  song.instruments.push_back(Saw());
  song.orders.clear();
  for (int o = 0; o < orders; ++o) {
    song.orders.push_back(static_cast<uint8_t>(o));
    xmwriter::PatternDesc pattern;
    pattern.rows = rows;
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < channels; ++c) {
        xmwriter::Cell& cell = pattern.At(r, c, channels);
        if ((r + c) % 3 == 0) {
          cell.note = static_cast<uint8_t>(30 + (o * 7 + r * 5 + c * 11) % 50);
          cell.instrument = 1;
        }
        cell.effect = 10;  // volume slide
        cell.param = (r % 2) != 0 ? 0x04 : 0x20;
      }
    }
    song.patterns.push_back(pattern);
  }
  return song;
}

xmwriter::Cell& CellAt(xmwriter::SongDesc& song, int pattern, int row, int channel) {
  return song.patterns[static_cast<size_t>(pattern)].At(row, channel, song.channels);
}

// The frames of a render from the start.
std::vector<int16_t> Whole(const std::vector<uint8_t>& bytes, size_t frames, int32_t rate = 44100) {
  SongPtr song = Open(bytes);
  EXPECT_EQ(xmloop_set_param(song.get(), XMLOOP_PARAM_SAMPLE_RATE, rate), 1);
  std::vector<int16_t> out(frames * 2);
  EXPECT_EQ(xmloop_render(song.get(), out.data(), frames), frames);
  return out;
}

std::vector<int16_t> Next(xmloop_song* song, size_t frames) {
  std::vector<int16_t> out(frames * 2);
  EXPECT_EQ(xmloop_render(song, out.data(), frames), frames);
  return out;
}

std::vector<int16_t> Slice(const std::vector<int16_t>& frames, uint64_t from, size_t count) {
  return std::vector<int16_t>(frames.begin() + static_cast<long>(from * 2),
                              frames.begin() + static_cast<long>((from + count) * 2));
}

size_t RenderToEnd(xmloop_song* song) {
  std::vector<int16_t> chunk(2 * 4000);
  size_t total = 0;
  for (size_t got; (got = xmloop_render(song, chunk.data(), 4000)) != 0;) total += got;
  return total;
}

TEST(Position, SeekGivesTheFramesOfAWholeRender) {
  std::vector<std::vector<uint8_t>> songs{xmwriter::WriteXm(Busy(3))};
  const std::vector<std::string> corpus = CorpusSongs();
  if (!corpus.empty()) songs.push_back(ReadFileBytes(corpus.front()));
  // A MOD too: one that restarts at an order other than 0.
  for (const std::string& mod : xmloop::engine::test::ModCorpusSongs()) {
    if (mod.find("/SCAVENG.mod") != std::string::npos) songs.push_back(ReadFileBytes(mod));
  }
  constexpr size_t kCheck = 3000;
  for (const std::vector<uint8_t>& bytes : songs) {
    for (const int32_t rate : {44100, 48000, 22050}) {
      const std::vector<int16_t> whole = Whole(bytes, 31 * static_cast<size_t>(rate) + kCheck, rate);
      SongPtr song = Open(bytes);
      ASSERT_EQ(xmloop_set_param(song.get(), XMLOOP_PARAM_SAMPLE_RATE, rate), 1);
      // Forward, backward, within a block, on block boundaries, on past the
      // song's first pass, and half way between two frames (0.25 s and
      // 12.25 s at 22,050 Hz; 0.5 / 44,100 s at every rate): each lands on
      // the whole render's frames, a tie on the later frame.
      for (const double seconds :
           {30.0, 0.5, 0.5 + 100.0 / rate, 884.0 / rate, 0.0, 12.25, 30.0, 29.0, 0.25, 0.5 / rate}) {
        ASSERT_EQ(xmloop_set_position_seconds(song.get(), seconds), 1) << seconds;
        const uint64_t frame = static_cast<uint64_t>(std::floor(seconds * rate + 0.5));
        xmloop_position position{};
        position.struct_size = sizeof position;
        xmloop_get_position(song.get(), &position);
        EXPECT_EQ(position.frame, frame);
        EXPECT_DOUBLE_EQ(position.seconds, static_cast<double>(frame) / rate);
        EXPECT_TRUE(Next(song.get(), kCheck) == Slice(whole, frame, kCheck)) << seconds << " s at " << rate;
      }
    }
  }
}

TEST(Position, SeekRefusesWhatNoPassAllows) {
  const std::vector<uint8_t> bytes = xmwriter::WriteXm(Busy(2));
  SongPtr song = Open(bytes);
  const double pass = xmloop_duration_seconds(song.get());
  ASSERT_GT(pass, 0.5);
  std::vector<int16_t> some = Next(song.get(), 1000);
  xmloop_set_repeat_count(song.get(), 1);  // two passes, then the end
  struct Case {
    double seconds;
    int accepted;
  };
  const Case cases[] = {{-0.1, 0}, {NAN, 0}, {INFINITY, 0}, {1e300, 0}, {2.5 * pass, 0},
                        {1.5 * pass, 1},   {2 * pass, 1}, {0.25, 1}};
  for (const Case& c : cases) {
    xmloop_position before{};
    before.struct_size = sizeof before;
    xmloop_get_position(song.get(), &before);
    EXPECT_EQ(xmloop_set_position_seconds(song.get(), c.seconds), c.accepted) << c.seconds;
    xmloop_position after{};
    after.struct_size = sizeof after;
    xmloop_get_position(song.get(), &after);
    if (c.accepted == 0) {
      EXPECT_EQ(after.frame, before.frame) << "a refused seek moved the song";
    }
  }
  // At the end of the second pass nothing is left to render.
  ASSERT_EQ(xmloop_set_position_seconds(song.get(), 1.5 * pass), 1);
  const uint64_t end = 2 * xmloop_duration_frames(song.get());
  EXPECT_EQ(RenderToEnd(song.get()), end - static_cast<uint64_t>(std::nearbyint(1.5 * pass * 44100)));
  // Endless: any time.
  xmloop_set_repeat_count(song.get(), -1);
  EXPECT_EQ(xmloop_set_position_seconds(song.get(), 5 * pass), 1);
}

TEST(Position, OrderAndRowGiveTheFirstTimeThePassStartsThem) {
  // Order 0 breaks to row 4 of order 1 on its row 2; order 1 plays rows 4
  // and 5 twice (a pattern loop); order 2 jumps back to row 0 of order 1,
  // which the pass has not started yet: it plays on until row 4 of order 1
  // comes back.
  xmwriter::SongDesc desc = Busy(3);
  desc.channels = 4;
  CellAt(desc, 0, 2, 3) = {0, 0, 0, 13, 0x04};  // D04
  CellAt(desc, 2, 7, 3) = {0, 0, 0, 11, 1};     // B01
  CellAt(desc, 1, 4, 2) = {0, 0, 0, 14, 0x60};  // E60
  CellAt(desc, 1, 5, 2) = {0, 0, 0, 14, 0x61};  // E61: rows 4 and 5 twice
  const std::vector<uint8_t> bytes = xmwriter::WriteXm(desc);
  constexpr uint64_t kRow = 3 * 882;
  struct Case {
    int order, row;
    uint64_t startRow;  // rows before its first start; 0 with refused
    bool reached;
  };
  const Case cases[] = {
      {0, 0, 0, true},  {0, 2, 2, true},  {1, 4, 3, true},  {1, 5, 4, true},   {1, 6, 7, true},
      {2, 0, 9, true},  {2, 7, 16, true}, {1, 0, 17, true}, {1, 3, 20, true},  {0, 3, 0, false},
      {0, 7, 0, false}, {1, 8, 0, false}, {3, 0, 0, false}, {-1, 0, 0, false}, {0, -1, 0, false},
  };
  for (const uint64_t rate : {44100u, 48000u}) {
    SongPtr song = Open(bytes);
    ASSERT_EQ(xmloop_set_param(song.get(), XMLOOP_PARAM_SAMPLE_RATE, static_cast<int32_t>(rate)), 1);
    // Rows start at the frame their song time (44,100ths) falls on.
    const auto frameOf = [rate](uint64_t time) { return time * rate / 44100; };
    EXPECT_EQ(xmloop_duration_frames(song.get()), frameOf(21 * kRow));
    const std::vector<int16_t> whole = Whole(bytes, frameOf(22 * kRow), static_cast<int32_t>(rate));
    for (const Case& c : cases) {
      std::vector<int16_t> played = Next(song.get(), 10);
      xmloop_position before{};
      before.struct_size = sizeof before;
      xmloop_get_position(song.get(), &before);
      ASSERT_EQ(xmloop_set_position_order_row(song.get(), c.order, c.row), c.reached ? 1 : 0)
          << "order " << c.order << " row " << c.row;
      xmloop_position p{};
      p.struct_size = sizeof p;
      xmloop_get_position(song.get(), &p);
      if (!c.reached) {
        EXPECT_EQ(p.frame, before.frame);
        continue;
      }
      const uint64_t frame = frameOf(c.startRow * kRow);
      EXPECT_EQ(p.frame, frame);
      EXPECT_EQ(p.order, c.order);
      EXPECT_EQ(p.row, c.row);
      EXPECT_EQ(p.passes, 0u);
      EXPECT_TRUE(Next(song.get(), 2000) == Slice(whole, frame, 2000)) << c.order << "/" << c.row << " at " << rate;
    }
  }
}

// A song of one row of one tick: speed 1, tempo 32767, 3 frames a tick.
std::vector<uint8_t> ThreeFramePass() {
  xmwriter::SongDesc desc = Busy(1, 1, 1);
  desc.speed = 1;
  desc.bpm = 32767;
  return xmwriter::WriteXm(desc);
}

TEST(Position, TheRepeatCountCountsPasses) {
  struct Case {
    std::vector<uint8_t> bytes;
    int32_t count;
    uint64_t passFrames;
  };
  const Case cases[] = {
      {xmwriter::WriteXm(Busy(2)), 0, 16 * 3 * 882},
      {xmwriter::WriteXm(Busy(2)), 1, 16 * 3 * 882},
      {ThreeFramePass(), 4, 3},
      {ThreeFramePass(), 0, 3},
      {ThreeFramePass(), 400, 3},
  };
  for (const Case& c : cases) {
    SongPtr song = Open(c.bytes);
    ASSERT_EQ(xmloop_duration_frames(song.get()), c.passFrames);
    xmloop_set_repeat_count(song.get(), c.count);
    EXPECT_EQ(xmloop_get_repeat_count(song.get()), c.count);
    const uint64_t frames = (static_cast<uint64_t>(c.count) + 1) * c.passFrames;
    EXPECT_EQ(RenderToEnd(song.get()), frames) << c.count << " more passes of " << c.passFrames;
    xmloop_position p{};
    p.struct_size = sizeof p;
    xmloop_get_position(song.get(), &p);
    EXPECT_EQ(p.passes, static_cast<uint32_t>(c.count) + 1);
    // The frames are those of the endless song.
    const std::vector<int16_t> whole = Whole(c.bytes, frames);
    xmloop_restart(song.get());
    std::vector<int16_t> again(frames * 2 + 2);
    EXPECT_EQ(xmloop_render(song.get(), again.data(), frames + 1), frames);
    again.resize(frames * 2);
    EXPECT_TRUE(again == whole);
    // Once ended, a count of 0 lets the song into one more pass.
    xmloop_set_repeat_count(song.get(), 0);
    EXPECT_EQ(RenderToEnd(song.get()), c.passFrames);
  }
}

TEST(Position, ATickOnABlockBoundaryIsTheNextFramesPosition) {
  // Tempo 249: ticks of 442 frames, one a row; the third row starts at frame
  // 884, the first frame of the second block.
  xmwriter::SongDesc desc = Busy(1, 16, 1);
  desc.speed = 1;
  desc.bpm = 249;
  SongPtr song = Open(xmwriter::WriteXm(desc));
  struct Case {
    size_t frames;
    int row;
  };
  for (const Case& c : {Case{441, 0}, Case{1, 1}, Case{441, 1}, Case{1, 2}, Case{442, 3}, Case{441, 3}}) {
    Next(song.get(), c.frames);
    xmloop_position p{};
    p.struct_size = sizeof p;
    xmloop_get_position(song.get(), &p);
    EXPECT_EQ(p.row, c.row) << "at frame " << p.frame;
    EXPECT_EQ(p.tempo, 249);
  }
}

TEST(Position, OrdersNoEarlierPassReachesBeginSubsongs) {
  // Order 0 jumps to itself; order 1 goes on to 2, which jumps back to 1;
  // order 3 plays order 0 and ends there.
  xmwriter::SongDesc desc = Busy(4);
  CellAt(desc, 0, 7, 0) = {0, 0, 0, 11, 0};
  CellAt(desc, 2, 7, 0) = {0, 0, 0, 11, 1};
  CellAt(desc, 3, 7, 0) = {0, 0, 0, 11, 0};
  const std::vector<uint8_t> bytes = xmwriter::WriteXm(desc);
  SongPtr song = Open(bytes);
  constexpr double kRow = 3 * 882 / 44100.0;
  ASSERT_EQ(xmloop_subsong_count(song.get()), 3);
  struct Case {
    int first, orders;
    double seconds;
  };
  const Case cases[] = {{0, 1, 8 * kRow}, {1, 2, 16 * kRow}, {3, 2, 16 * kRow}};
  for (int s = 0; s < 3; ++s) {
    xmloop_subsong_info info{};
    info.struct_size = sizeof info;
    ASSERT_EQ(xmloop_get_subsong_info(song.get(), s, &info), 1);
    EXPECT_EQ(info.first_order, cases[s].first) << "subsong " << s;
    EXPECT_EQ(info.orders, cases[s].orders) << "subsong " << s;
    EXPECT_NEAR(info.duration_seconds, cases[s].seconds, 1e-9) << "subsong " << s;
  }
  xmloop_subsong_info info{};
  info.struct_size = sizeof info;
  EXPECT_EQ(xmloop_get_subsong_info(song.get(), 3, &info), 0);
  EXPECT_EQ(xmloop_select_subsong(song.get(), 3), 0);
  EXPECT_EQ(xmloop_select_subsong(song.get(), -1), 0);

  // The selected subsong: its length, its position, its rows.
  Next(song.get(), 5000);
  ASSERT_EQ(xmloop_select_subsong(song.get(), 1), 1);
  EXPECT_EQ(xmloop_selected_subsong(song.get()), 1);
  EXPECT_NEAR(xmloop_duration_seconds(song.get()), 16 * kRow, 1e-9);
  xmloop_position p{};
  p.struct_size = sizeof p;
  xmloop_get_position(song.get(), &p);
  EXPECT_EQ(p.order, 1);
  EXPECT_EQ(p.frame, 0u);
  EXPECT_EQ(p.subsong, 1);
  EXPECT_EQ(xmloop_set_position_order_row(song.get(), 0, 0), 0) << "order 0 is another subsong's";
  EXPECT_EQ(xmloop_set_position_order_row(song.get(), 2, 3), 1);
  xmloop_get_position(song.get(), &p);
  EXPECT_EQ(p.frame, 11u * 3 * 882);
  // Subsong 3 plays order 3, then order 0 of the first subsong.
  ASSERT_EQ(xmloop_select_subsong(song.get(), 2), 1);
  EXPECT_EQ(xmloop_set_position_order_row(song.get(), 0, 1), 1);
  xmloop_get_position(song.get(), &p);
  EXPECT_EQ(p.frame, 9u * 3 * 882);
  xmloop_set_repeat_count(song.get(), 0);
  xmloop_restart(song.get());
  EXPECT_EQ(RenderToEnd(song.get()), 16u * 3 * 882);
}

TEST(Position, AnOrderNeverReachedIsRefusedAtOnce) {
  // Order 0 jumps to itself: order 1 is never reached, and asking for it
  // runs nothing (a run through two hours of this dense song would take
  // minutes).
  xmwriter::SongDesc desc = Busy(2, 1, 32);
  desc.speed = 1;
  desc.bpm = 32767;
  CellAt(desc, 0, 0, 31) = {0, 0, 0, 11, 0};
  SongPtr song = Open(xmwriter::WriteXm(desc));
  EXPECT_EQ(xmloop_set_position_order_row(song.get(), 1, 0), 0);
  EXPECT_EQ(xmloop_subsong_count(song.get()), 2);
}

TEST(Position, HostileSongsSayTheirLengthIsUnknown) {
  // A pattern loop on every row of a one-tick, 3-frame row: the pass never
  // ends; measuring gives up within its bound of rows.
  xmwriter::SongDesc desc = Busy(4, 64, 32);
  desc.speed = 1;
  desc.bpm = 32767;
  for (int o = 0; o < 4; ++o) {
    for (int r = 0; r < 64; ++r) {
      CellAt(desc, o, r, 0) = {0, 0, 0, 14, 0x60};
      for (int c = 1; c < 32; ++c) CellAt(desc, o, r, c) = {0, 0, 0, 14, static_cast<uint8_t>(0x61 + c % 15)};
    }
  }
  const std::vector<uint8_t> bytes = xmwriter::WriteXm(desc);
  SongPtr song = Open(bytes);
  EXPECT_EQ(xmloop_duration_frames(song.get()), 0u);
  EXPECT_EQ(xmloop_duration_seconds(song.get()), 0.0);
  // It plays on whatever the repeat count.
  xmloop_set_repeat_count(song.get(), 0);
  EXPECT_EQ(Next(song.get(), 20000).size(), 40000u);
}

TEST(Position, MeasuringLeavesThePlayingSongAlone) {
  // Set finetune (E5) on the second row: asking for the length, subsongs or a
  // row in the middle of playing changes no frame.
  xmwriter::SongDesc desc = Busy(2);
  CellAt(desc, 0, 1, 0) = {49, 1, 0, 14, 0x5F};
  CellAt(desc, 1, 1, 1) = {49, 1, 0, 14, 0x53};
  const std::vector<uint8_t> bytes = xmwriter::WriteXm(desc);
  const std::vector<int16_t> whole = Whole(bytes, 60000);
  SongPtr song = Open(bytes);
  std::vector<int16_t> played = Next(song.get(), 20000);
  EXPECT_GT(xmloop_duration_frames(song.get()), 0u);
  EXPECT_EQ(xmloop_subsong_count(song.get()), 1);
  xmloop_sample_info sample{};
  sample.struct_size = sizeof sample;
  xmloop_get_sample_info(song.get(), 0, 0, &sample);
  EXPECT_EQ(sample.finetune, 15) << "the song set it while playing";
  std::vector<int16_t> rest = Next(song.get(), 40000);
  played.insert(played.end(), rest.begin(), rest.end());
  EXPECT_TRUE(played == whole);
  // A seek back to the start puts back the file's finetune.
  ASSERT_EQ(xmloop_set_position_order_row(song.get(), 0, 0), 1);
  xmloop_get_sample_info(song.get(), 0, 0, &sample);
  EXPECT_EQ(sample.finetune, 0);
  EXPECT_TRUE(Next(song.get(), 60000) == whole);
}

TEST(Position, UnknownEffectsAreStoredAndPlayAsNone) {
  xmwriter::SongDesc plain = Busy(1);
  xmwriter::SongDesc odd = plain;
  for (int r = 0; r < 8; r += 2) {
    CellAt(plain, 0, r, 1) = {40, 1, 0, 0, 0};
    CellAt(odd, 0, r, 1) = {40, 1, 0, static_cast<uint8_t>(200 + r), 0x37};
  }
  const std::vector<uint8_t> oddBytes = xmwriter::WriteXm(odd);
  EXPECT_TRUE(Whole(oddBytes, 30000) == Whole(xmwriter::WriteXm(plain), 30000));
  SongPtr song = Open(oddBytes);
  xmloop_cell cell{};
  cell.struct_size = sizeof cell;
  ASSERT_EQ(xmloop_get_pattern_cell(song.get(), 0, 2, 1, &cell), 1);
  EXPECT_EQ(cell.effect, 202);
  EXPECT_EQ(cell.param, 0x37);
}

std::vector<uint8_t> Bytes(const char* text) { return std::vector<uint8_t>(text, text + std::strlen(text)); }

// The probe's whole look: text from the start, the four bytes at 1080.
std::vector<uint8_t> WithModSignature(const char* text, const char* signature) {
  std::vector<uint8_t> bytes = Bytes(text);
  bytes.resize(XMLOOP_PROBE_SIZE, 0);
  std::memcpy(bytes.data() + 1080, signature, 4);
  return bytes;
}

TEST(Opening, ProbeLooksAtTheHeaderAlone) {
  const std::vector<uint8_t> song = xmwriter::WriteXm(Busy(1));
  struct Case {
    std::vector<uint8_t> bytes;
    int result;
  };
  const Case cases[] = {
      {{}, XMLOOP_PROBE_NEED_MORE},
      {{'E', 'x', 't'}, XMLOOP_PROBE_NEED_MORE},
      // Any bytes can begin a MOD, whose signature comes at byte 1080.
      {{'E', 'x', 'x'}, XMLOOP_PROBE_NEED_MORE},
      {std::vector<uint8_t>(song.begin(), song.begin() + 16), XMLOOP_PROBE_NEED_MORE},
      {Bytes("extended module: and more"), XMLOOP_PROBE_YES},
      {Bytes("Extended Modulo: and more"), XMLOOP_PROBE_NEED_MORE},
      {WithModSignature("Extended Modulo: and more", "    "), XMLOOP_PROBE_NO},
      {WithModSignature("MThd", "M.K."), XMLOOP_PROBE_YES},
      {WithModSignature("", "32CH"), XMLOOP_PROBE_YES},
      {WithModSignature("", "33CH"), XMLOOP_PROBE_NO},
      {std::vector<uint8_t>(song.begin(), song.begin() + 17), XMLOOP_PROBE_YES},
      {std::vector<uint8_t>(song.begin(), song.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(song.size(), XMLOOP_PROBE_SIZE))), XMLOOP_PROBE_YES},
      {song, XMLOOP_PROBE_YES},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(xmloop_probe(c.bytes.data(), c.bytes.size()), c.result) << c.bytes.size() << " bytes";
  }
  EXPECT_EQ(xmloop_probe(nullptr, 4), XMLOOP_PROBE_NO);
}

// Callbacks over bytes in memory, counting what is read.
struct Stream {
  const std::vector<uint8_t>* bytes;  // null: zeros without end
  size_t at = 0;
  size_t readBytes = 0;
  bool failRead = false;
  int64_t claimedSize = -1;  // what seeking to the end says, when not -1
};

int64_t StreamRead(void* user, void* buffer, size_t size) {
  Stream& s = *static_cast<Stream*>(user);
  if (s.failRead) return -1;
  size_t n = std::min<size_t>(size, 1000);  // a stream gives what it has
  if (s.bytes != nullptr) n = std::min(n, s.bytes->size() - s.at);
  if (s.bytes != nullptr) {
    std::memcpy(buffer, s.bytes->data() + s.at, n);
  } else {
    std::memset(buffer, 0, n);
  }
  s.at += n;
  s.readBytes += n;
  return static_cast<int64_t>(n);
}

int StreamSeek(void* user, int64_t offset, int whence) {
  Stream& s = *static_cast<Stream*>(user);
  const int64_t end = s.claimedSize >= 0 ? s.claimedSize : static_cast<int64_t>(s.bytes->size());
  const int64_t base = whence == 0 ? 0 : whence == 1 ? static_cast<int64_t>(s.at) : end;
  s.at = static_cast<size_t>(base + offset);
  return 0;
}

int64_t StreamTell(void* user) { return static_cast<int64_t>(static_cast<Stream*>(user)->at); }

TEST(Opening, CallbacksWithAndWithoutSeeking) {
  const std::vector<uint8_t> bytes = xmwriter::WriteXm(Busy(2));
  const std::vector<int16_t> whole = Whole(bytes, 10000);
  const xmloop_io withSeek{sizeof(xmloop_io), StreamRead, StreamSeek, StreamTell};
  const xmloop_io streamOnly{sizeof(xmloop_io), StreamRead, nullptr, nullptr};
  for (const xmloop_io* io : {&withSeek, &streamOnly}) {
    Stream stream{&bytes};
    int error = -1;
    SongPtr song(xmloop_open_io(io, &stream, &error, nullptr, 0));
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(error, XMLOOP_OK);
    EXPECT_EQ(stream.readBytes, bytes.size());
    EXPECT_TRUE(Next(song.get(), 10000) == whole);
  }
  struct Refusal {
    const xmloop_io* io;
    Stream stream;
    int error;
    const char* reason;
  };
  const xmloop_io noRead{sizeof(xmloop_io), nullptr, StreamSeek, StreamTell};
  const std::vector<uint8_t> text{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '!', '!', '!', '!', '!', '!'};
  Refusal refusals[] = {
      {&streamOnly, Stream{nullptr}, XMLOOP_ERROR_NOT_XM, "not an XM or MOD module (it does not begin with \"Exte\" and has no MOD signature at byte 1080)"},
      {&withSeek, Stream{&text}, XMLOOP_ERROR_NOT_XM, "not an XM or MOD module (it does not begin with \"Exte\" and has no MOD signature at byte 1080)"},
      {&streamOnly, Stream{&bytes, 0, 0, true}, XMLOOP_ERROR_IO, "the read callback failed"},
      {&withSeek, Stream{&bytes, 0, 0, false, int64_t{300} << 20}, XMLOOP_ERROR_TOO_LARGE,
       "the file is larger than 256 MB: not an XM song"},
      {&noRead, Stream{&bytes}, XMLOOP_ERROR_ARGUMENT, "no read callback"},
      {nullptr, Stream{&bytes}, XMLOOP_ERROR_ARGUMENT, "no read callback"},
  };
  for (Refusal& r : refusals) {
    int error = -1;
    char reason[XMLOOP_REASON_SIZE] = "";
    EXPECT_EQ(xmloop_open_io(r.io, &r.stream, &error, reason, sizeof reason), nullptr);
    EXPECT_EQ(error, r.error);
    EXPECT_STREQ(reason, r.reason);
    EXPECT_LE(r.stream.readBytes, size_t{XMLOOP_PROBE_SIZE}) << "refused after its first bytes";
  }
}

TEST(Opening, FilesAndDevicesAreReadThroughOneReader) {
  const std::vector<uint8_t> bytes = xmwriter::WriteXm(Busy(2));
  const std::string path = ::testing::TempDir() + "position-test.xm";
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  int error = -1;
  SongPtr song(xmloop_open_file(path.c_str(), &error, nullptr, 0));
  ASSERT_NE(song, nullptr);
  EXPECT_TRUE(Next(song.get(), 10000) == Whole(bytes, 10000));
  std::remove(path.c_str());

  // /dev/zero never ends: it is refused after its first bytes.
  char reason[XMLOOP_REASON_SIZE] = "";
  EXPECT_EQ(xmloop_open_file("/dev/zero", &error, reason, sizeof reason), nullptr);
  EXPECT_EQ(error, XMLOOP_ERROR_NOT_XM);
  EXPECT_STREQ(reason, "not an XM or MOD module (it does not begin with \"Exte\" and has no MOD signature at byte 1080)");
  EXPECT_EQ(xmloop_open_file("/nonexistent/x.xm", &error, reason, sizeof reason), nullptr);
  EXPECT_EQ(error, XMLOOP_ERROR_IO);
  EXPECT_EQ(xmloop_open_file("/tmp", &error, reason, sizeof reason), nullptr);
  EXPECT_EQ(error, XMLOOP_ERROR_IO);
  EXPECT_STREQ(reason, "is a directory");
}

}  // namespace

// ---- Seeking from the states kept on the way, and the passes ------------

// Busy's song, about 58 seconds a pass, with set finetune (E5) on the way:
// a seek that starts from a kept state must put the finetunes back too.
std::vector<uint8_t> LongBusy(xmwriter::Loop loop = xmwriter::Loop::PingPong) {
  xmwriter::SongDesc desc = Busy(60, 16, 4);
  if (loop == xmwriter::Loop::Forward) {
    // Short forward loops, from frame 0 and from within: the voices cross
    // their ends every few frames, unheard as heard.
    xmwriter::InstrumentDesc second = Saw();
    xmwriter::SampleDesc& sample = desc.instruments[0].samples[0];
    sample.loop = xmwriter::Loop::Forward;
    sample.loopStart = 0;
    sample.loopLength = 7;
    second.samples[0].loop = xmwriter::Loop::Forward;
    second.samples[0].loopStart = 33;
    second.samples[0].loopLength = 13;
    desc.instruments.push_back(second);
    for (int o = 0; o < 60; ++o) {
      for (int r = 0; r < 16; r += 3) CellAt(desc, o, r, 3) = {static_cast<uint8_t>(20 + (o * 5 + r) % 70), 2, 0, 0, 0};
    }
  }
  for (int o = 0; o < 60; o += 7) CellAt(desc, o, 4, 1) = {40, 1, 0, 14, static_cast<uint8_t>(0x50 + o % 16)};
  return xmwriter::WriteXm(desc);
}

TEST(Seeking, FromKeptStatesGivesTheFramesOfAWholeRender) {
  constexpr size_t kCheck = 2000;
  struct Case {
    int32_t rate;
    int32_t interpolation;
    xmwriter::Loop loop;
  };
  for (const Case c : {Case{44100, XMLOOP_INTERPOLATION_LINEAR, xmwriter::Loop::PingPong},
                       Case{48000, XMLOOP_INTERPOLATION_SINC, xmwriter::Loop::PingPong},
                       Case{22050, XMLOOP_INTERPOLATION_CUBIC, xmwriter::Loop::PingPong},
                       Case{44100, XMLOOP_INTERPOLATION_LINEAR, xmwriter::Loop::Forward},
                       Case{96000, XMLOOP_INTERPOLATION_SINC, xmwriter::Loop::Forward}}) {
    const std::vector<uint8_t> bytes = LongBusy(c.loop);
    SongPtr whole = Open(bytes);
    xmloop_set_param(whole.get(), XMLOOP_PARAM_SAMPLE_RATE, c.rate);
    xmloop_set_param(whole.get(), XMLOOP_PARAM_INTERPOLATION, c.interpolation);
    const std::vector<int16_t> frames = Next(whole.get(), 56 * static_cast<size_t>(c.rate) + kCheck);
    SongPtr song = Open(bytes);
    xmloop_set_param(song.get(), XMLOOP_PARAM_SAMPLE_RATE, c.rate);
    xmloop_set_param(song.get(), XMLOOP_PARAM_INTERPOLATION, c.interpolation);
    // Far ahead (states kept on the way), back between them, onto one, ahead
    // again past the last one kept, and back to the start.
    for (const double seconds : {55.0, 12.5, 31.0, 20.0, 9.99, 40.0, 54.0, 0.25, 44.0}) {
      ASSERT_EQ(xmloop_set_position_seconds(song.get(), seconds), 1) << seconds;
      const uint64_t frame = static_cast<uint64_t>(std::floor(seconds * c.rate + 0.5));
      EXPECT_TRUE(Next(song.get(), kCheck) == Slice(frames, frame, kCheck)) << seconds << " s at " << c.rate;
    }
  }
}

// The shape of an attack on seeking, shortened: 32 channels, a note in every
// cell, speed 31 and tempo 32 (ticks of several blocks), loops of 64 frames
// from frame 0 and of 13 from within: the voices cross their loops' ends a
// thousand times a tick, unheard as heard, and the partners fade out on
// every row. A seek must give a whole render's frames at every interpolation.
std::vector<uint8_t> EveryCellSlow() {
  xmwriter::SongDesc song;
  song.channels = 32;
  song.speed = 31;
  song.bpm = 32;
  for (const auto& [start, length] : {std::pair{0u, 64u}, std::pair{33u, 13u}}) {
    xmwriter::InstrumentDesc instrument;
    xmwriter::SampleDesc sample;
    for (uint32_t i = 0; i < start + length; ++i) sample.data.push_back(static_cast<int16_t>((i % 16) * 2000 - 16000 + i));
    sample.loop = xmwriter::Loop::Forward;
    sample.loopStart = start;
    sample.loopLength = length;
    instrument.samples.push_back(sample);
    song.instruments.push_back(instrument);
  }
  song.orders.assign(1, 0);
  xmwriter::PatternDesc pattern;
  pattern.rows = 24;
  for (int r = 0; r < 24; ++r) {
    for (int c = 0; c < 32; ++c) {
      pattern.At(r, c, 32) = {static_cast<uint8_t>(1 + (r * 7 + c * 3) % 96), static_cast<uint8_t>(1 + (r + c) % 2), 0, 0, 0};
    }
  }
  song.patterns.push_back(pattern);
  return xmwriter::WriteXm(song);
}

// One test for each rate and interpolation, so that they run side by side:
// every kind at 44,100, the sinc at 48,000 too.
struct DenseCase {
  int32_t rate;
  int32_t kind;
};
class DenseSeeking : public ::testing::TestWithParam<DenseCase> {};

TEST_P(DenseSeeking, ADenseSongGivesAWholeRendersFramesAtEveryInterpolation) {
  const std::vector<uint8_t> bytes = EveryCellSlow();
  constexpr size_t kCheck = 3000;
  const auto [rate, kind] = GetParam();
  SongPtr whole = Open(bytes);
  xmloop_set_param(whole.get(), XMLOOP_PARAM_SAMPLE_RATE, rate);
  xmloop_set_param(whole.get(), XMLOOP_PARAM_INTERPOLATION, kind);
  const double pass = xmloop_duration_seconds(whole.get());
  const std::vector<int16_t> frames = Next(whole.get(), static_cast<size_t>(pass * rate));
  SongPtr song = Open(bytes);
  xmloop_set_param(song.get(), XMLOOP_PARAM_SAMPLE_RATE, rate);
  xmloop_set_param(song.get(), XMLOOP_PARAM_INTERPOLATION, kind);
  for (const double seconds : {pass - 1, 17.3, pass / 2, 2.5}) {
    ASSERT_EQ(xmloop_set_position_seconds(song.get(), seconds), 1) << seconds;
    const uint64_t frame = static_cast<uint64_t>(std::floor(seconds * rate + 0.5));
    EXPECT_TRUE(Next(song.get(), kCheck) == Slice(frames, frame, kCheck))
        << seconds << " s at " << rate << ", interpolation " << kind;
  }
}

std::string DenseCaseName(const ::testing::TestParamInfo<DenseCase>& info) {
  static const char* const kinds[] = {"none", "linear", "cubic", "sinc"};
  return std::string(kinds[info.param.kind]) + "_" + std::to_string(info.param.rate);
}
INSTANTIATE_TEST_SUITE_P(Seeking, DenseSeeking,
                         ::testing::Values(DenseCase{44100, XMLOOP_INTERPOLATION_NONE},
                                           DenseCase{44100, XMLOOP_INTERPOLATION_LINEAR},
                                           DenseCase{44100, XMLOOP_INTERPOLATION_CUBIC},
                                           DenseCase{44100, XMLOOP_INTERPOLATION_SINC},
                                           DenseCase{48000, XMLOOP_INTERPOLATION_SINC}),
                         DenseCaseName);

TEST(Seeking, StatesKeptAtOneRateOrSubsongAreNotUsedAtAnother) {
  const std::vector<uint8_t> bytes = LongBusy();
  constexpr size_t kCheck = 2000;
  SongPtr song = Open(bytes);
  ASSERT_EQ(xmloop_set_position_seconds(song.get(), 50.0), 1);  // keeps states at 44,100
  xmloop_set_param(song.get(), XMLOOP_PARAM_SAMPLE_RATE, 32000);
  ASSERT_EQ(xmloop_set_position_seconds(song.get(), 35.0), 1);
  const std::vector<int16_t> whole = Whole(bytes, 35 * 32000 + kCheck, 32000);
  EXPECT_TRUE(Next(song.get(), kCheck) == Slice(whole, 35 * 32000, kCheck));
  // Muting does not change what is kept: the frames are those of the muted song.
  xmloop_set_param(song.get(), XMLOOP_PARAM_SAMPLE_RATE, 44100);
  ASSERT_EQ(xmloop_set_position_seconds(song.get(), 50.0), 1);
  ASSERT_EQ(xmloop_set_channel_muted(song.get(), 2, 1), 1);
  ASSERT_EQ(xmloop_set_position_seconds(song.get(), 33.0), 1);
  SongPtr muted = Open(bytes);
  ASSERT_EQ(xmloop_set_channel_muted(muted.get(), 2, 1), 1);
  const std::vector<int16_t> mutedWhole = Next(muted.get(), 33 * 44100 + kCheck);
  EXPECT_TRUE(Next(song.get(), kCheck) == Slice(mutedWhole, 33 * 44100, kCheck));
}

// The states are the engine's whatever the interpolation: kept at one, a
// seek at another gives that one's frames.
TEST(Seeking, StatesKeptAtOneInterpolationServeAnother) {
  const std::vector<uint8_t> bytes = LongBusy();
  constexpr size_t kCheck = 2000;
  SongPtr song = Open(bytes);
  ASSERT_EQ(xmloop_prepare_seeking(song.get()), 1);  // at linear
  for (const int32_t kind : {XMLOOP_INTERPOLATION_CUBIC, XMLOOP_INTERPOLATION_SINC, XMLOOP_INTERPOLATION_NONE}) {
    SongPtr whole = Open(bytes);
    xmloop_set_param(whole.get(), XMLOOP_PARAM_INTERPOLATION, kind);
    const std::vector<int16_t> frames = Next(whole.get(), 56 * 44100 + kCheck);
    xmloop_set_param(song.get(), XMLOOP_PARAM_INTERPOLATION, kind);
    for (const double seconds : {52.5, 21.0, 33.3, 10.0}) {
      ASSERT_EQ(xmloop_set_position_seconds(song.get(), seconds), 1);
      const uint64_t frame = static_cast<uint64_t>(std::floor(seconds * 44100 + 0.5));
      EXPECT_TRUE(Next(song.get(), kCheck) == Slice(frames, frame, kCheck)) << seconds << " s, interpolation " << kind;
    }
  }
}

// The callback of a test that stops a seek after `allowed` questions.
struct Stopper {
  int asked = 0;
  int allowed = 0;
};
int StopAfter(void* user) {
  Stopper& stopper = *static_cast<Stopper*>(user);
  return ++stopper.asked > stopper.allowed ? 1 : 0;
}

TEST(Seeking, ACancelledSeekLeavesTheSongWhereItWas) {
  const std::vector<uint8_t> bytes = LongBusy();
  SongPtr song = Open(bytes);
  const std::vector<int16_t> whole = Whole(bytes, 3 * 44100);
  Next(song.get(), 44100);
  Stopper stopper{0, 5};
  xmloop_set_cancel_callback(song.get(), StopAfter, &stopper);
  EXPECT_EQ(xmloop_set_position_seconds(song.get(), 50.0), 0);
  EXPECT_GT(stopper.asked, stopper.allowed);
  EXPECT_STREQ(xmloop_song_reason(song.get()), "cancelled");
  xmloop_position p{};
  p.struct_size = sizeof p;
  xmloop_get_position(song.get(), &p);
  EXPECT_EQ(p.frame, 44100u);
  EXPECT_TRUE(Next(song.get(), 44100) == Slice(whole, 44100, 44100)) << "the song went on from elsewhere";
  // Without the callback the same seek goes through.
  xmloop_set_cancel_callback(song.get(), nullptr, nullptr);
  EXPECT_EQ(xmloop_set_position_seconds(song.get(), 50.0), 1);
  EXPECT_STREQ(xmloop_song_reason(song.get()), "");
  // An endless song seeked a day ahead stops when asked.
  Stopper soon{0, 100};
  xmloop_set_cancel_callback(song.get(), StopAfter, &soon);
  EXPECT_EQ(xmloop_set_position_seconds(song.get(), 86400.0), 0);
  EXPECT_STREQ(xmloop_song_reason(song.get()), "cancelled");
}

// The cancel callback is asked once every 16 unheard blocks: how often a
// seek asks is how far it ran.
int CountQuestions(void* user) {
  ++*static_cast<int*>(user);
  return 0;
}

TEST(Seeking, APreparedSongRunsLittleToAnyPlaceAndStaysWhereItWas) {
  const std::vector<uint8_t> bytes = LongBusy(xmwriter::Loop::Forward);
  SongPtr song = Open(bytes);
  int questions = 0;
  xmloop_set_cancel_callback(song.get(), CountQuestions, &questions);
  const double pass = xmloop_duration_seconds(song.get());
  const std::vector<int16_t> whole = Whole(bytes, 3 * 44100);
  Next(song.get(), 44100);
  ASSERT_EQ(xmloop_prepare_seeking(song.get()), 1) << xmloop_song_reason(song.get());
  EXPECT_GE(questions, static_cast<int>(pass * 44100 / 884 / 16) - 1) << "the pass was not run through";
  // Where it was, and the frames go on as they would have.
  xmloop_position p{};
  p.struct_size = sizeof p;
  xmloop_get_position(song.get(), &p);
  EXPECT_EQ(p.frame, 44100u);
  EXPECT_TRUE(Next(song.get(), 44100) == Slice(whole, 44100, 44100));
  // Then any seek runs at most about ten seconds (the states' interval).
  const int mostPerSeek = static_cast<int>(10.1 * 44100 / 884 / 16) + 1;
  for (const double seconds : {pass - 0.5, 1.0, pass / 2, 25.0, pass - 11.0}) {
    questions = 0;
    ASSERT_EQ(xmloop_set_position_seconds(song.get(), seconds), 1) << seconds;
    EXPECT_LE(questions, mostPerSeek) << seconds;
  }
  // A song of unknown length has nothing to prepare.
  xmwriter::SongDesc endless = Busy(1, 1, 16);
  for (int c = 1; c < 16; ++c) CellAt(endless, 0, 0, c) = {0, 0, 0, 14, static_cast<uint8_t>(0x60 + c)};
  endless.speed = 31;
  endless.bpm = 32;
  SongPtr unknown = Open(xmwriter::WriteXm(endless));
  EXPECT_EQ(xmloop_prepare_seeking(unknown.get()), 0);
  EXPECT_STREQ(xmloop_song_reason(unknown.get()), "the song's length is not known: nothing to prepare");
}

// The preparation in parts, as a thread that may not wait makes it: each
// part runs no more than it is given and leaves the song where it was, the
// parts go on from one another, and the seeks after them run little and
// give the frames of a whole render.
TEST(Seeking, APreparationInPartsRunsOnFromPartToPart) {
  const std::vector<uint8_t> bytes = LongBusy(xmwriter::Loop::Forward);
  SongPtr song = Open(bytes);
  int questions = 0;
  xmloop_set_cancel_callback(song.get(), CountQuestions, &questions);
  const uint64_t pass = xmloop_duration_frames(song.get());
  const std::vector<int16_t> whole = Whole(bytes, pass);
  Next(song.get(), 30000);
  EXPECT_EQ(xmloop_prepared_frames(song.get()), 0u);
  uint64_t prepared = 0;
  int parts = 0;
  while (prepared < pass) {
    ASSERT_EQ(xmloop_prepare_seeking_part(song.get(), 37), 1) << xmloop_song_reason(song.get());
    const uint64_t now = xmloop_prepared_frames(song.get());
    ASSERT_TRUE(now == pass || now == prepared + 37 * 884) << "part " << parts << ": " << prepared << " to " << now;
    prepared = now;
    ASSERT_LT(++parts, 1000);
  }
  EXPECT_EQ(parts, static_cast<int>((pass / 884 + 36) / 37));
  EXPECT_EQ(questions, 0) << "a part is never asked to stop";
  EXPECT_EQ(xmloop_prepare_seeking_part(song.get(), 37), 1);  // nothing left: at once
  EXPECT_EQ(xmloop_prepared_frames(song.get()), pass);
  EXPECT_TRUE(Next(song.get(), 20000) == Slice(whole, 30000, 20000)) << "the parts moved the song";
  const int mostPerSeek = static_cast<int>(10.1 * 44100 / 884 / 16) + 1;
  for (const double seconds : {55.0, 3.0, 31.0, 12.25}) {
    questions = 0;
    ASSERT_EQ(xmloop_set_position_seconds(song.get(), seconds), 1);
    EXPECT_LE(questions, mostPerSeek) << seconds;
    const uint64_t frame = static_cast<uint64_t>(std::floor(seconds * 44100 + 0.5));
    EXPECT_TRUE(Next(song.get(), 2000) == Slice(whole, frame, 2000)) << seconds;
  }
  // At another rate nothing is prepared yet; a seek far in counts as far as it ran.
  xmloop_set_param(song.get(), XMLOOP_PARAM_SAMPLE_RATE, 48000);
  EXPECT_EQ(xmloop_prepared_frames(song.get()), 0u);
  ASSERT_EQ(xmloop_set_position_seconds(song.get(), 40.0), 1);
  EXPECT_GT(xmloop_prepared_frames(song.get()), 30u * 48000);
  EXPECT_LE(xmloop_prepared_frames(song.get()), 40u * 48000);
  // Refusals.
  EXPECT_EQ(xmloop_prepare_seeking_part(song.get(), 0), 0);
  EXPECT_EQ(xmloop_song_error(song.get()), XMLOOP_ERROR_RANGE);
  xmwriter::SongDesc endless = Busy(1, 1, 16);
  for (int c = 1; c < 16; ++c) CellAt(endless, 0, 0, c) = {0, 0, 0, 14, static_cast<uint8_t>(0x60 + c)};
  SongPtr unknown = Open(xmwriter::WriteXm(endless));
  EXPECT_EQ(xmloop_prepare_seeking_part(unknown.get(), 10), 0);
  EXPECT_STREQ(xmloop_song_reason(unknown.get()), "the song's length is not known: nothing to prepare");
  EXPECT_EQ(xmloop_prepared_frames(unknown.get()), 0u);
  EXPECT_EQ(xmloop_prepared_frames(nullptr), 0u);
}

TEST(Seeking, RefusalsSayWhy) {
  SongPtr song = Open(xmwriter::WriteXm(Busy(2)));
  const double pass = xmloop_duration_seconds(song.get());
  xmloop_set_repeat_count(song.get(), 0);
  struct Case {
    int accepted;
    const char* reason;
  };
  const auto seek = [&](double seconds) { return xmloop_set_position_seconds(song.get(), seconds); };
  const std::pair<int, const char*> results[] = {
      {seek(1.5 * pass), "the time lies beyond the passes the repeat count allows"},
      {seek(-1.0), "not a time: a seek takes a number of seconds from 0 on"},
      {xmloop_set_position_order_row(song.get(), 2, 0), "no such order or row in the song"},
      {xmloop_select_subsong(song.get(), 1), "no such subsong: the song has 1"},
  };
  for (const auto& [accepted, reason] : results) {
    EXPECT_EQ(accepted, 0) << reason;
  }
  // Each reason as its call left it.
  EXPECT_EQ(seek(1.5 * pass), 0);
  EXPECT_STREQ(xmloop_song_reason(song.get()), results[0].second);
  EXPECT_EQ(seek(-1.0), 0);
  EXPECT_STREQ(xmloop_song_reason(song.get()), results[1].second);
  EXPECT_EQ(xmloop_set_position_order_row(song.get(), 2, 0), 0);
  EXPECT_STREQ(xmloop_song_reason(song.get()), results[2].second);
  EXPECT_EQ(xmloop_select_subsong(song.get(), 1), 0);
  EXPECT_STREQ(xmloop_song_reason(song.get()), results[3].second);
  EXPECT_EQ(seek(0.5 * pass), 1);
  EXPECT_STREQ(xmloop_song_reason(song.get()), "");
}

TEST(Seeking, BackAfterTheRepeatCountWasSetInALaterPassPlaysOn) {
  const std::vector<uint8_t> bytes = xmwriter::WriteXm(Busy(2));
  SongPtr song = Open(bytes);
  const uint64_t pass = xmloop_duration_frames(song.get());
  // Into the third pass, then no more passes after it: the song ends with it.
  Next(song.get(), 2 * pass + 1000);
  xmloop_set_repeat_count(song.get(), 0);
  const std::vector<int16_t> whole = Whole(bytes, 3 * pass);
  struct Case {
    uint64_t frame;  // where the seek goes
  };
  for (const Case c : {Case{pass / 2}, Case{pass + 10}, Case{0}, Case{3 * pass - 100}}) {
    ASSERT_EQ(xmloop_set_position_seconds(song.get(), static_cast<double>(c.frame) / 44100), 1) << c.frame;
    // It plays on to the end of the third pass, the frames of a whole render.
    std::vector<int16_t> rest(2 * (3 * pass - c.frame) + 2);
    EXPECT_EQ(xmloop_render(song.get(), rest.data(), 3 * pass - c.frame + 1), 3 * pass - c.frame) << c.frame;
    rest.resize(2 * (3 * pass - c.frame));
    EXPECT_TRUE(rest == Slice(whole, c.frame, 3 * pass - c.frame)) << c.frame;
  }
  EXPECT_EQ(xmloop_set_position_seconds(song.get(), static_cast<double>(3 * pass + 884) / 44100), 0);
  // A restart counts the passes from the start again, as when just opened.
  xmloop_restart(song.get());
  EXPECT_EQ(RenderToEnd(song.get()), pass);
}

TEST(Seeking, ThePositionReadsTheSongsTimeAfterARateChange) {
  SongPtr song = Open(LongBusy());
  Next(song.get(), 250 * 884);  // whole blocks: the new rate starts with the next one
  struct Case {
    int32_t rate;
    size_t frames;
  };
  double expected = 250 * 884 / 44100.0;
  for (const Case c : {Case{8000, 8000 * 5}, Case{192000, 192000 * 3}, Case{44100, 44100}}) {
    ASSERT_EQ(xmloop_set_param(song.get(), XMLOOP_PARAM_SAMPLE_RATE, c.rate), 1);
    const size_t block = 884;
    const std::vector<int16_t> rest = Next(song.get(), c.frames / block * block);
    expected += static_cast<double>(c.frames / block * block) / c.rate;
    xmloop_position p{};
    p.struct_size = sizeof p;
    xmloop_get_position(song.get(), &p);
    // Within the rounding of the ticks cut at each change: a frame at the
    // lowest rate, each time.
    EXPECT_NEAR(p.seconds, expected, 3.0 / 8000) << c.rate;
  }
}

TEST(Seeking, EndsAreKnownAtTheHighestRateWithTheLargestRepeatCount) {
  // About 58 s a pass: 2^31 passes are some 4,000 years, 2.4e16 frames at
  // 192 kHz, whose product with the rate does not fit 64 bits.
  SongPtr song = Open(LongBusy());
  ASSERT_EQ(xmloop_set_param(song.get(), XMLOOP_PARAM_SAMPLE_RATE, 192000), 1);
  xmloop_set_repeat_count(song.get(), INT32_MAX);
  EXPECT_EQ(xmloop_set_position_seconds(song.get(), 5.0), 1) << xmloop_song_reason(song.get());
  xmloop_position p{};
  p.struct_size = sizeof p;
  xmloop_get_position(song.get(), &p);
  EXPECT_EQ(p.frame, 5u * 192000);
  // 4e10 s lies within the passes (a product that wrapped would put the end
  // below 2.2e9 s): the seek sets out, and is stopped on its way.
  Stopper stopper{0, 0};
  xmloop_set_cancel_callback(song.get(), StopAfter, &stopper);
  EXPECT_EQ(xmloop_set_position_seconds(song.get(), 4e10), 0);
  EXPECT_STREQ(xmloop_song_reason(song.get()), "cancelled");
  // Beyond what any frame count holds: refused at once.
  EXPECT_EQ(xmloop_set_position_seconds(song.get(), 1e11), 0);
  EXPECT_STREQ(xmloop_song_reason(song.get()), "the time lies beyond the passes the repeat count allows");
}

TEST(Measuring, EachSubsongHasItsOwnBudgetAndTheReasonNamesTheBound) {
  // Orders 0 and 1 each loop on themselves for ever, at a tempo no tracker
  // has (ticks of 3 frames), with a pattern loop in every cell: the work
  // bound ends their search. Orders 2 and 3 then play once and end.
  xmwriter::SongDesc endless = Busy(4, 64, 32);
  endless.speed = 1;
  endless.bpm = 32767;
  for (int o = 0; o < 2; ++o) {
    for (int r = 0; r < 64; ++r) {
      for (int c = 0; c < 31; ++c) CellAt(endless, o, r, c) = {0, 0, 0, 14, static_cast<uint8_t>(0x61 + c % 15)};
    }
    CellAt(endless, o, 63, 31) = {0, 0, 0, 11, static_cast<uint8_t>(o)};
  }
  CellAt(endless, 3, 63, 31) = {0, 0, 0, 11, 2};
  // One pattern of 256 rows with a speed effect (F01) in every cell of 32
  // channels, for 256 orders: 22 minutes of a dense but real song.
  xmwriter::SongDesc dense = Busy(1, 256, 32);
  for (int r = 0; r < 256; ++r) {
    for (int c = 0; c < 32; ++c) CellAt(dense, 0, r, c).effect = 15, CellAt(dense, 0, r, c).param = 1;
  }
  dense.orders.assign(256, 0);
  // Slow rows that repeat for ever: a row that 15 channels loop on, each
  // counting its own passes (they run out together only after 720,720), at
  // speed 31 and tempo 32: the two hours run out.
  xmwriter::SongDesc slow = Busy(1, 1, 16);
  slow.speed = 31;
  slow.bpm = 32;
  for (int c = 1; c < 16; ++c) CellAt(slow, 0, 0, c) = {0, 0, 0, 14, static_cast<uint8_t>(0x60 + c)};
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int subsongs;
    int subsong;
    double seconds;  // 0: not known
    const char* reason;
  };
  const Case cases[] = {
      {"endless, first", xmwriter::WriteXm(endless), 3, 0, 0.0, "no end found within the work the search may do"},
      {"endless, second", xmwriter::WriteXm(endless), 3, 1, 0.0, "no end found within the work the search may do"},
      {"plain after two endless", xmwriter::WriteXm(endless), 3, 2, 2 * 64 * 3 / 44100.0, ""},
      {"F01 in every cell", xmwriter::WriteXm(dense), 1, 0, 256 * 256 * 882 / 44100.0, ""},
      {"slow and endless", xmwriter::WriteXm(slow), 1, 0, 0.0, "no end found within 2 hours of audio"},
  };
  for (const Case& c : cases) {
    SongPtr song = Open(c.bytes);
    ASSERT_EQ(xmloop_subsong_count(song.get()), c.subsongs) << c.name;
    ASSERT_EQ(xmloop_select_subsong(song.get(), c.subsong), 1) << c.name;
    EXPECT_NEAR(xmloop_duration_seconds(song.get()), c.seconds, 1e-9) << c.name;
    EXPECT_STREQ(xmloop_duration_unknown_reason(song.get()), c.reason) << c.name;
  }
}
