// The project's own song, banner and icon: the committed files are what the
// tools make, and they are what the window program expects.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/support/Corpus.h"
#include "tests/support/LoadXm.h"
#include "tools/make-song/NoteText.h"
#include "tools/make-song/Song.h"

#ifdef XMLOOP_TEST_HAVE_PIXBUF
#include <gdk-pixbuf/gdk-pixbuf.h>
#endif

namespace xmloop::engine {
namespace {

using test::ReadFileBytes;

// The path starts at the source folder given by the build, so the tests read the committed assets
// from whatever folder they are run in.
const std::string kAssets = std::string(XMLOOP_SOURCE_DIR) + "/assets/";

// Joins two little-endian bytes, low one first: 0xD4 0x01 gives 212 + 256 = 468. Nothing here
// checks bounds, so each test asserts the file's size before it reads at fixed offsets.
uint32_t Read16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint32_t>(b[at] | (b[at + 1] << 8));
}
// The low half comes first. Read16 returns an unsigned value, so shifting the high half by 16
// cannot overflow into a sign bit.
uint32_t Read32(const std::vector<uint8_t>& b, size_t at) { return Read16(b, at) | (Read16(b, at + 2) << 16); }
// For fields whose sign has a meaning, such as a bitmap's height.
int32_t ReadSigned32(const std::vector<uint8_t>& b, size_t at) { return static_cast<int32_t>(Read32(b, at)); }

// Builds the song's description afresh for each caller. It uses EXPECT because gtest's ASSERT
// macros only work in functions returning void; after a failed build the test is marked failed but
// goes on with whatever the song holds.
xmwriter::SongDesc Song() {
  xmwriter::SongDesc song;
  std::string error;
  EXPECT_TRUE(songgen::BuildSong(song, &error)) << error;
  return song;
}

TEST(SongTest, GeneratorRebuildsTheCommittedFile) {
  std::string error;
  const std::vector<uint8_t> made = songgen::SongFile(&error);
  ASSERT_FALSE(made.empty()) << error;
  const std::vector<uint8_t> committed = ReadFileBytes(kAssets + "xmloop.xm");
  ASSERT_FALSE(committed.empty()) << "assets/xmloop.xm is missing";
  ASSERT_EQ(made.size(), committed.size()) << "the score changed: run make-song and commit assets/xmloop.xm";
  // Comparing inside EXPECT_TRUE makes a mismatch print the advice instead of bytes from both
  // files.
  EXPECT_TRUE(made == committed) << "the score changed: run make-song and commit assets/xmloop.xm";
  EXPECT_LT(made.size(), 200u * 1024u);
}

// Seconds from the start to the end of the order table, row by row, with the
// speed and tempo the effects set on the way.
double SecondsBeforeRepeat(const xmwriter::SongDesc& song) {
  double seconds = 0.0;
  // Speed and tempo live outside the loops because a change stays in force over the following rows
  // and patterns until the next one.
  int speed = song.speed;
  int bpm = song.bpm;
  // A pattern listed several times in the order table counts each time. Every row of it is added,
  // and effect 15 is the only one looked at.
  for (uint8_t order : song.orders) {
    xmwriter::PatternDesc pattern = song.patterns[order];  // At() wants a mutable pattern
    for (int row = 0; row < pattern.rows; ++row) {
      // The whole row is scanned before its time is added, so a change already counts for its own
      // row, and with two in one row the higher channel wins.
      for (int c = 0; c < song.channels; ++c) {
        const xmwriter::Cell& cell = pattern.At(row, c, song.channels);
        // Effect 15 has two meanings: 1 to 31 set the speed in ticks per row, 32 and up the tempo.
        // A parameter of 0 changes neither.
        if (cell.effect == 15 && cell.param > 0 && cell.param < 32) speed = cell.param;
        if (cell.effect == 15 && cell.param >= 32) bpm = cell.param;
      }
      // A tick is 110250 / bpm frames at 44100 Hz, rounded down by the integer division. At tempo
      // 125 that is 882 frames or 20 ms, so a row at speed 6 lasts 0.12 s.
      seconds += speed * (110250 / bpm) / 44100.0;
    }
  }
  return seconds;
}

TEST(SongTest, PlaysOverAMinuteOnAtLeastEightChannelsBeforeItRepeats) {
  const xmwriter::SongDesc song = Song();
  EXPECT_GE(song.channels, 8);
  // The restart position is an index into the order table, so it must be below the table's length.
  EXPECT_LT(song.restart, song.orders.size());
  EXPECT_TRUE(song.linear);
  const double seconds = SecondsBeforeRepeat(song);
  EXPECT_GE(seconds, 70.0);
  EXPECT_LE(seconds, 100.0);

  // Every channel plays notes somewhere.
  std::set<size_t> sounding;
  // Cells lie row by row with one per channel, so the index modulo the channel count is the
  // channel: with 8 channels, cell 19 is row 2, channel 3. Only the pitched notes 1 to 96 count;
  // 97 is a key off.
  for (const xmwriter::PatternDesc& p : song.patterns)
    for (size_t at = 0; at < p.cells.size(); ++at)
      if (p.cells[at].note >= 1 && p.cells[at].note <= 96) sounding.insert(at % song.channels);
  EXPECT_EQ(sounding.size(), static_cast<size_t>(song.channels));
}

// Collects the name of each feature met in the instruments and patterns, then asks for every name
// on the list. The set keeps one copy however often a feature occurs, so a count is 0 or 1.
TEST(SongTest, ShowsOffTheFormatsFeatures) {
  const xmwriter::SongDesc song = Song();
  std::set<std::string> found;
  for (const xmwriter::InstrumentDesc& ins : song.instruments) {
    // Bit 1 switches the envelope on, 2 gives it a sustain point and 4 a loop. The last two matter
    // only together with the first.
    const uint8_t volume = ins.volumeEnvelope.flags;
    if ((volume & 1) && (volume & 2)) found.insert("volume envelope with sustain");
    if ((volume & 1) && (volume & 4)) found.insert("volume envelope with loop");
    if (ins.panningEnvelope.flags & 1) found.insert("panning envelope");
    if (ins.fadeout) found.insert("fade-out");
    if (ins.vibratoDepth && ins.vibratoRate) found.insert("auto-vibrato");
    for (const xmwriter::SampleDesc& s : ins.samples) {
      if (s.loop == xmwriter::Loop::PingPong) found.insert("ping-pong loop");
      if (s.loop == xmwriter::Loop::Forward) found.insert("forward loop");
    }
  }
  for (const xmwriter::PatternDesc& p : song.patterns)
    for (const xmwriter::Cell& cell : p.cells) {
      // Effect 0 with parameter 0 is simply an empty effect column, so the parameter must be set
      // too.
      if (cell.effect == 0 && cell.param) found.insert("arpeggio");
      if (cell.effect == 1) found.insert("portamento up");
      if (cell.effect == 2) found.insert("portamento down");
      if (cell.effect == 3) found.insert("tone portamento");
      if (cell.effect == 4) found.insert("vibrato");
      // Panning can come from effect 8 or from the volume column, where 0xC0 to 0xCF set it.
      if (cell.effect == 8 || (cell.volume >= 0xC0 && cell.volume <= 0xCF)) found.insert("panning");
      if (cell.effect == 15 && cell.param < 32) found.insert("speed");
      if (cell.effect == 15 && cell.param >= 32) found.insert("tempo");
      // These volume column values stand for volumes 0 to 64, stored with 0x10 added.
      if (cell.volume >= 0x10 && cell.volume <= 0x50) found.insert("volume column");
      if (cell.note == songgen::kKeyOff) found.insert("key off");
    }
  // The names must match the strings inserted above letter for letter, or the check fails although
  // the song uses the feature.
  for (const char* feature :
       {"volume envelope with sustain", "volume envelope with loop", "panning envelope", "fade-out", "auto-vibrato",
        "ping-pong loop", "forward loop", "arpeggio", "portamento up", "portamento down", "tone portamento",
        "vibrato", "panning", "speed", "tempo", "volume column", "key off"})
    EXPECT_EQ(found.count(feature), 1u) << "the song no longer uses: " << feature;
}

// Loads the committed bytes and compares them with a freshly built description, so a field that
// the writer and the loader understand differently shows up here.
TEST(SongTest, OurLoaderTakesItAsWritten) {
  const std::vector<uint8_t> bytes = ReadFileBytes(kAssets + "xmloop.xm");
  ASSERT_FALSE(bytes.empty());
  LoadError error{};
  test::ModulePtr module = test::LoadXmBytes(bytes, &error);
  ASSERT_TRUE(module) << error.reason;
  const xmwriter::SongDesc song = Song();
  EXPECT_EQ(module->channelCount, song.channels);
  EXPECT_EQ(module->songLength, static_cast<int>(song.orders.size()));
  EXPECT_EQ(module->restartPosition, song.restart);
  EXPECT_EQ(module->patternCount, static_cast<int>(song.patterns.size()));
  EXPECT_EQ(module->instrumentCount, static_cast<int>(song.instruments.size()));
  // The lowest flag bit selects linear frequencies, the counterpart of the description's linear
  // field.
  EXPECT_EQ(module->flags & 1, 1);
}

TEST(NoteTextTest, ReadsEachKindOfToken) {
  struct Case {
    const char* text;
    xmwriter::Cell cell;
  };
  // Cells list note, instrument, volume, effect and parameter. A note is octave * 12 + semitone +
  // 1, so G#5 is 60 + 8 + 1 = 69. Volumes are hexadecimal with 0x10 added: v20 becomes 0x30. The 7
  // is the default instrument passed to ParseTrack, which i04 overrides.
  const Case cases[] = {
      {"C-0", {1, 7, 0, 0, 0}},
      {"C-4", {49, 7, 0, 0, 0}},
      {"G#5", {69, 7, 0, 0, 0}},
      {"B-7", {96, 7, 0, 0, 0}},
      {".", {0, 0, 0, 0, 0}},
      {"^", {97, 0, 0, 0, 0}},
      {"~", {0, 0, 0, 4, 0}},
      {"A-4v20", {58, 7, 0x30, 0, 0}},
      {"A-4v40:037", {58, 7, 0x50, 0, 0x37}},
      {"A-3p4", {46, 7, 0xC4, 0, 0}},
      {"C-4i04", {49, 4, 0, 0, 0}},
      {".:F78", {0, 0, 0, 15, 0x78}},
      {"E-5:306", {65, 0, 0, 3, 0x06}},  // a glide keeps the sounding instrument
      {".:442", {0, 0, 0, 4, 0x42}},
  };
  for (const Case& c : cases) {
    std::vector<xmwriter::Cell> rows;
    std::string error;
    ASSERT_TRUE(songgen::ParseTrack(c.text, 7, rows, &error)) << c.text << ": " << error;
    ASSERT_EQ(rows.size(), 1u) << c.text;
    const xmwriter::Cell& got = rows[0];
    EXPECT_EQ(got.note, c.cell.note) << c.text;
    EXPECT_EQ(got.instrument, c.cell.instrument) << c.text;
    EXPECT_EQ(got.volume, c.cell.volume) << c.text;
    EXPECT_EQ(got.effect, c.cell.effect) << c.text;
    EXPECT_EQ(got.param, c.cell.param) << c.text;
  }
}

TEST(NoteTextTest, NamesTheRowOfATokenItCannotRead) {
  // In turn: an unknown letter, an octave above 7, a volume above 0x40, an effect one digit short,
  // a stray letter, two volumes, and an effect with wrong digits.
  for (const char* bad : {"H-4", "C-8", "C-4v41", "C-4:3", "C-4x", "C-4v10v20", "C-4:3ZZ"}) {
    std::vector<xmwriter::Cell> rows;
    std::string error;
    EXPECT_FALSE(songgen::ParseTrack(std::string(". | . ") + bad, 1, rows, &error)) << bad;
    // Rows count from 0 and the bar takes none, so after two dots the bad token is row 2.
    EXPECT_NE(error.find("row 2"), std::string::npos) << bad << ": " << error;
  }
}

TEST(ArtTest, BannerIsA468By233TwentyFourBitBottomUpBitmap) {
  const std::vector<uint8_t> b = ReadFileBytes(kAssets + "banner.bmp");
  // 54 bytes are the 14-byte file header and the 40-byte info header, which cover every field read
  // below.
  ASSERT_GE(b.size(), 54u) << "assets/banner.bmp is missing";
  EXPECT_EQ(b[0], 'B');
  EXPECT_EQ(b[1], 'M');
  // Bitmap rows are padded to a multiple of 4 bytes. Here 468 * 3 = 1404 already is one, so no
  // padding is added.
  const uint32_t rowBytes = (468 * 3 + 3) / 4 * 4;
  EXPECT_EQ(Read32(b, 2), b.size());
  EXPECT_EQ(Read32(b, 14), 40u);          // the plain info header
  EXPECT_EQ(ReadSigned32(b, 18), 468);    // width
  EXPECT_EQ(ReadSigned32(b, 22), 233);    // height; positive: bottom-up rows
  EXPECT_EQ(Read16(b, 26), 1u);           // planes
  EXPECT_EQ(Read16(b, 28), 24u);          // bits per pixel
  EXPECT_EQ(Read32(b, 30), 0u);           // uncompressed
  // Byte 10 holds the offset of the pixels; they must run exactly to the end of the file.
  EXPECT_EQ(b.size(), Read32(b, 10) + rowBytes * 233);
}

TEST(ArtTest, IconHoldsOne64By64ImageWithAlpha) {
  const std::vector<uint8_t> b = ReadFileBytes(kAssets + "icon.ico");
  // 22 bytes are the 6-byte icon header and one 16-byte directory entry.
  ASSERT_GE(b.size(), 22u) << "assets/icon.ico is missing";
  EXPECT_EQ(Read16(b, 0), 0u);
  EXPECT_EQ(Read16(b, 2), 1u);  // an icon
  ASSERT_EQ(Read16(b, 4), 1u);  // one image
  EXPECT_EQ(b[6], 64);
  EXPECT_EQ(b[7], 64);
  EXPECT_EQ(Read16(b, 12), 32u);
  const uint32_t size = Read32(b, 14);
  const uint32_t offset = Read32(b, 18);
  // The sum is made in size_t so that large values cannot wrap at 32 bits. Together with the
  // minimum of 40 below, it keeps the reads from offset onwards inside the file.
  ASSERT_EQ(static_cast<size_t>(offset) + size, b.size());
  // The image itself: a 32-bit bitmap of twice the height (colour, then the
  // transparency mask).
  ASSERT_GE(size, 40u);
  EXPECT_EQ(Read32(b, offset), 40u);
  EXPECT_EQ(ReadSigned32(b, offset + 4), 64);
  EXPECT_EQ(ReadSigned32(b, offset + 8), 128);
  EXPECT_EQ(Read16(b, offset + 14), 32u);
}

#ifdef XMLOOP_TEST_HAVE_PIXBUF
TEST(ArtTest, GdkPixbufReadsBothPictures) {
  GError* error = nullptr;
  GdkPixbuf* banner = gdk_pixbuf_new_from_file((kAssets + "banner.bmp").c_str(), &error);
  ASSERT_TRUE(banner) << (error ? error->message : "");
  EXPECT_EQ(gdk_pixbuf_get_width(banner), 468);
  EXPECT_EQ(gdk_pixbuf_get_height(banner), 233);
  g_object_unref(banner);

  // The error pointer can be used again because it is still null: a failed banner load would have
  // ended the test above.
  GdkPixbuf* icon = gdk_pixbuf_new_from_file((kAssets + "icon.ico").c_str(), &error);
  ASSERT_TRUE(icon) << (error ? error->message : "");
  EXPECT_EQ(gdk_pixbuf_get_width(icon), 64);
  EXPECT_EQ(gdk_pixbuf_get_height(icon), 64);
  EXPECT_TRUE(gdk_pixbuf_get_has_alpha(icon));
  // The corners are see-through and the middle is not.
  const guchar* pixels = gdk_pixbuf_get_pixels(icon);
  // Rows may be padded, so a row is found by the stride, not by width * 4.
  const int stride = gdk_pixbuf_get_rowstride(icon);
  EXPECT_EQ(pixels[3], 0);
  // Row 32, column 32, with four bytes per pixel and alpha as the last of them. The check above
  // reads the same byte of the top-left pixel.
  EXPECT_EQ(pixels[32 * stride + 32 * 4 + 3], 255);
  g_object_unref(icon);
}
#endif

}  // namespace
}  // namespace xmloop::engine
