// xmloop-cli render, run as a program: lengths, formats and contents of what
// it writes, the channel lists, starting at an order, and the names it
// gives its files.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/cli/CliRunner.h"
#include "tests/cli/CliSongs.h"
#include "tests/support/Corpus.h"
#include "tools/xmwriter/XmWriter.h"
#include "xmloop/xmloop.h"

namespace xmloop::engine::test {
namespace {

// Most tests here follow one path: a song goes into the test's folder, the tool runs on it through
// Render, and what it wrote is compared with frames the library renders in this process from the
// same bytes. Equality is exact for lossless output, so the library is the standard and no
// reference audio is stored. GoogleTest builds a new fixture for each test, so a file left by one
// test's folder member is not shared with the next. Exit code 1 is expected when an existing file
// would be replaced, and 2 when an argument does not fit the song or the format.
class RenderCommand : public ::testing::Test {
 protected:
  // The bytes are kept as well as written, so that the library and the tool work from identical
  // input.
  void SetUp() override {
    bytes_ = FourChannelSong();
    song_ = folder_.Write("song.xm", bytes_);
  }
  // The list is taken by value because the subcommand is put in front of it; callers pass just
  // what follows "render".
  CliResult Render(std::vector<std::string> args) {
    args.insert(args.begin(), "render");
    return RunCli(args);
  }
  // Files in the folder other than the song.
  std::vector<std::string> Others() const {
    // Sorting out song.xm leaves what a run created, so an empty list means that it wrote no file
    // at all.
    std::vector<std::string> names = folder_.Names();
    names.erase(std::remove(names.begin(), names.end(), "song.xm"), names.end());
    return names;
  }

  TempFolder folder_;
  // The content of song.xm, for rendering the expected frames in memory.
  std::vector<uint8_t> bytes_;
  // The path of song.xm as Write returned it, which is what the tool is given.
  std::string song_;
};

TEST_F(RenderCommand, WritesWavAndFlacOfTheRequestedLength) {
  // The cases also bound the pass: it is shorter than 10 seconds, since --loops 1 wins there, and
  // two passes last longer than one second, since --seconds 1 wins in the last case.
  constexpr uint64_t kPass = kFourChannelPassFrames;
  struct Case {
    std::vector<std::string> length;
    uint64_t frames;
  };
  // At the default 44,100 frames per second, 1.5 seconds is 66,150 frames. A length below one
  // frame still gives one frame rather than an empty file.
  const Case cases[] = {
      {{}, kPass},  // one pass of the song
      {{"--seconds", "1.5"}, 66150},
      {{"--seconds", "0:01.5"}, 66150},  // minutes and seconds
      {{"--seconds", "0.00002"}, 1},  // 0.882 frames: one
      {{"--loops", "3"}, 3 * kPass},
      {{"--seconds", "10", "--loops", "1"}, kPass},  // whichever comes first
      {{"--seconds", "1", "--loops", "2"}, 44100},
  };
  // Three passes is the longest length asked for, so one reference serves every case: a shorter
  // render must be a prefix of it.
  const std::vector<int16_t> reference = LibraryFrames(bytes_, 3 * kPass);
  for (const char* extension : {".wav", ".flac"}) {
    for (const Case& c : cases) {
      const std::string out = folder_.Path(std::string("out") + extension);
      std::vector<std::string> args{song_, "-o", out};
      args.insert(args.end(), c.length.begin(), c.length.end());
      std::string what = extension;
      for (const std::string& a : c.length) what += " " + a;
      const CliResult run = Render(args);
      ASSERT_EQ(run.exitCode, 0) << what << ": " << run.errors;
      EXPECT_EQ(run.errors, "") << what;
      const Audio audio = ReadAudio(out);
      // libsndfile's format is the container's bits joined with those of the sample encoding, so
      // one comparison checks both.
      EXPECT_EQ(audio.format, (extension == std::string(".wav") ? SF_FORMAT_WAV : SF_FORMAT_FLAC) | SF_FORMAT_PCM_16)
          << what;
      EXPECT_EQ(audio.channels, 2) << what;
      EXPECT_EQ(audio.rate, 44100) << what;
      // This has to be an assertion that stops the test: the comparison below takes its length
      // from the audio and would read past the reference if the file were too long.
      ASSERT_EQ(audio.frames(), c.frames) << what;
      EXPECT_TRUE(std::equal(audio.samples.begin(), audio.samples.end(), reference.begin()))
          << what << ": not the library's frames";
      // The output must be the sole new file, which also catches a temporary file left behind.
      EXPECT_EQ(Others(), std::vector<std::string>{"out" + std::string(extension)}) << what;
      // Without this the last .wav would still be there in the first .flac case and Others would
      // list two files.
      std::remove(out.c_str());
    }
  }
}

// Reads one text tag through libsndfile. A file that cannot be opened gives "(unreadable)" and a
// missing tag gives an empty string, so a failed comparison tells the two apart.
std::string Tag(const std::string& path, int kind) {
  // libsndfile wants the format field zero when it opens a file for reading, apart from headerless
  // files.
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) return "(unreadable)";
  const char* text = sf_get_string(file, kind);
  // The text belongs to the open file, so it is copied before sf_close.
  std::string tag = text != nullptr ? text : "";
  sf_close(file);
  return tag;
}

// A WAV file holds exactly the bytes of the raw output as its data, then
// the tags in a LIST INFO chunk, as a reader of WAV files finds them.
TEST_F(RenderCommand, WavHoldsTheRawFramesAndTheTags) {
  const CliResult raw = Render({song_, "-o", "-", "--seconds", "0.5"});
  ASSERT_EQ(raw.exitCode, 0) << raw.errors;
  // A frame is two channels of two bytes, so half a second is 22,050 * 4 = 88,200 bytes, with no
  // header before them.
  ASSERT_EQ(raw.out.size(), 22050u * 4);
  EXPECT_EQ(FromLittleEndian(raw.out), LibraryFrames(bytes_, 22050));
  // With "-" as the output, nothing may appear in the folder.
  EXPECT_EQ(Others(), std::vector<std::string>{});

  const std::string out = folder_.Path("out.wav");
  ASSERT_EQ(Render({song_, "-o", out, "--seconds", "0.5"}).exitCode, 0);
  const std::string wav = ReadText(out);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  // The size is little-endian. Each byte goes through uint8_t because char may be signed and would
  // spread its sign over the higher bits; the top byte is widened to uint32_t so that the shift by
  // 24 cannot reach an int's sign bit.
  const uint32_t riffSize = static_cast<uint8_t>(wav[4]) | static_cast<uint8_t>(wav[5]) << 8 |
                            static_cast<uint8_t>(wav[6]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(wav[7])) << 24;
  // RIFF counts what follows its own eight-byte header, so a total that was not updated after the
  // tags were added would show here.
  EXPECT_EQ(riffSize, wav.size() - 8);
  const size_t data = wav.find("data");
  ASSERT_NE(data, std::string::npos);
  // The samples start 8 bytes after the chunk's name: four for the name and four for the chunk's
  // length.
  EXPECT_TRUE(wav.compare(data + 8, raw.out.size(), raw.out) == 0);
  EXPECT_NE(wav.find("LIST"), std::string::npos);
  EXPECT_NE(wav.find("INFO"), std::string::npos);
  const Audio audio = ReadAudio(out);
  EXPECT_EQ(audio.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  EXPECT_EQ(audio.samples, FromLittleEndian(raw.out));
  // rfind with position 0 matches at the start alone, so this is a prefix test and text after the
  // version is allowed.
  EXPECT_EQ(Tag(out, SF_STR_SOFTWARE).rfind(std::string("xmloop ") + xmloop_version(), 0), 0u);
}

TEST_F(RenderCommand, MuteAndSoloOnlyKeepChannelsOutOfTheMix) {
  struct Case {
    std::vector<std::string> args;
    // A bit mask with channel 1 of the command line at bit 0. For example --solo 2 keeps bit 1
    // clear and sets the other three, 0b1101.
    uint32_t muted;  // channels from 0
  };
  // The first two cases name the same mix in opposite ways. In the third, solo 1-3 silences
  // channel 4 and mute 2 adds channel 2, giving bits 3 and 1. The fourth has spaces around its
  // numbers and its channels out of order.
  const Case cases[] = {
      {{"--solo", "2"}, 0b1101},
      {{"--mute", "1,3-4"}, 0b1101},
      {{"--solo", "1-3", "--mute", "2"}, 0b1010},  // solo, then mute within it
      {{"--mute", " 4 , 1 "}, 0b1001},
      {{"--solo", "1-4"}, 0},
  };
  const std::vector<int16_t> full = LibraryFrames(bytes_, kFourChannelPassFrames);
  for (const Case& c : cases) {
    std::vector<std::string> args{song_, "-o", "-"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CliResult run = Render(args);
    ASSERT_EQ(run.exitCode, 0) << c.args[1] << ": " << run.errors;
    const std::vector<int16_t> heard = FromLittleEndian(run.out);
    EXPECT_EQ(heard, LibraryFrames(bytes_, kFourChannelPassFrames, c.muted)) << c.args[0] << " " << c.args[1];
    // This guards the test itself: if the muted channels were silent in the song, the comparison
    // above would pass even with the option ignored. Soloing all four must change nothing.
    EXPECT_EQ(heard == full, c.muted == 0) << c.args[0] << " " << c.args[1];
  }
}

// From --start on, the frames are those of a whole render from that order's
// first row: the song's state (slides, positions) is what playing up to it
// leaves.
TEST_F(RenderCommand, StartAtAnOrderGivesTheWholeRendersFramesFromThere) {
  const std::vector<uint8_t> bytes = FourOrderSong();
  const std::string song = folder_.Write("orders.xm", bytes);
  // Four orders of eight rows each.
  const uint64_t pass = 32 * kFourOrderRowFrames;
  const std::vector<int16_t> whole = LibraryFrames(bytes, pass);
  for (const int order : {1, 2, 3}) {
    const CliResult run = Render({song, "-o", "-", "--start", std::to_string(order)});
    ASSERT_EQ(run.exitCode, 0) << order << ": " << run.errors;
    const std::vector<int16_t> frames = FromLittleEndian(run.out);
    // An index into interleaved samples, hence the final factor 2. Order 2 begins at row 16, so
    // its index is 32 times the frames of a row and half of the pass remains.
    const size_t from = static_cast<size_t>(order * 8 * kFourOrderRowFrames * 2);
    // One pass from there: to the pass's end.
    EXPECT_EQ(frames, std::vector<int16_t>(whole.begin() + static_cast<long>(from), whole.end())) << order;
  }
  // Orders count from 0, so 4 is the first one past the end of this song.
  const CliResult beyond = Render({song, "-o", "-", "--start", "4"});
  EXPECT_EQ(beyond.exitCode, 2);
  EXPECT_EQ(beyond.errors, "xmloop-cli: " + song + ": --start 4: the song has orders 0 to 3\n");
  EXPECT_EQ(beyond.out, "");
}

TEST_F(RenderCommand, WithoutOutputItWritesTheSongsNameHereAndReplacesOnlyWithForce) {
  CliCall call;
  // The program runs inside the folder, so the relative name song.xm is found and the output can
  // be looked for next to it.
  call.workDir = folder_.dir();
  call.args = {"render", "song.xm", "--seconds", "0.1"};
  CliResult run = RunCli(call);
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_EQ(ReadAudio(folder_.Path("song.wav")).frames(), 4410u);

  // Plain text stands in for the earlier file, so even a partly written render would be noticed
  // when it is read back.
  folder_.Write("song.wav", "an earlier render");
  run = RunCli(call);
  EXPECT_EQ(run.exitCode, 1);
  // The message has the name as the tool formed it, relative to its working folder, not a full
  // path.
  EXPECT_EQ(run.errors, "xmloop-cli: song.wav: exists already: give --force to replace it, or name the output with -o\n");
  EXPECT_EQ(ReadText(folder_.Path("song.wav")), "an earlier render");

  call.args = {"render", "song.xm", "--seconds", "0.1", "--force", "--format", "flac"};
  ASSERT_EQ(RunCli(call).exitCode, 0);
  EXPECT_EQ(ReadAudio(folder_.Path("song.flac")).format, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
  call.args = {"render", "song.xm", "--seconds", "0.1", "--force"};
  ASSERT_EQ(RunCli(call).exitCode, 0);
  EXPECT_EQ(ReadAudio(folder_.Path("song.wav")).frames(), 4410u);
  // With -o the named file is replaced, as before.
  ASSERT_EQ(Render({song_, "-o", folder_.Path("song.wav"), "--seconds", "0.2"}).exitCode, 0);
  // Twice the earlier length, so the 4,410 frames of the previous render cannot pass for this one.
  EXPECT_EQ(ReadAudio(folder_.Path("song.wav")).frames(), 8820u);
}


// The format follows the file's name; every file has the frames asked for
// and, where the format has room, the song's title, its tracker as the
// comment and the tool as the software.
TEST_F(RenderCommand, WritesEveryFormatWithTheSongsTags) {
  const std::vector<uint8_t> bytes = DescribedSong();
  const std::string song = folder_.Write("described.xm", bytes);
  const std::vector<int16_t> reference = LibraryFrames(bytes, 44100);
  struct Case {
    const char* name;
    int format;
    // Vorbis and MP3 are lossy, so for them the length, rate and tags are checked but not the
    // samples.
    bool exact;     // lossless: the library's frames
    bool software;  // the format keeps that tag
  };
  // The upper-case name shows that the extension is matched without regard to case.
  const Case cases[] = {
      {"out.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, true, true},
      {"OUT.FLAC", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, true, true},
      {"out.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, false, true},
      {"out.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, false, false},
  };
  for (const Case& c : cases) {
    const std::string out = folder_.Path(c.name);
    const CliResult run = Render({song, "-o", out, "--seconds", "1"});
    ASSERT_EQ(run.exitCode, 0) << c.name << ": " << run.errors;
    const Audio audio = ReadAudio(out);
    EXPECT_EQ(audio.format, c.format) << c.name;
    EXPECT_EQ(audio.rate, 44100) << c.name;
    EXPECT_EQ(audio.frames(), 44100u) << c.name;
    if (c.exact) {
      EXPECT_EQ(audio.samples, reference) << c.name;
    }
    // MP3's ID3v2 texts are declared Latin-1, and are so.
    EXPECT_EQ(Tag(out, SF_STR_TITLE), c.format == (SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III) ? "A \"q\" \\ \xE9"
                                                                                             : "A \"q\" \\ \xC3\xA9")
        << c.name;
    if (c.format == (SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III)) {
      // As a tag reader reads it: an ID3v2 frame's encoding byte (0,
      // Latin-1) then its text, or the ID3v1 tag's Latin-1 title.
      const std::string file = ReadText(out);
      const size_t title = file.find("TIT2");
      const std::string latin1 = "A \"q\" \\ \xE9";
      if (title != std::string::npos) {
        EXPECT_EQ(file.substr(title + 10, 9), '\0' + latin1);
      } else {
        ASSERT_GE(file.size(), 128u);
        // An ID3v1 tag is the last 128 bytes of a file: the letters TAG, then the title.
        EXPECT_EQ(file.substr(file.size() - 128, 3 + latin1.size()), "TAG" + latin1);
      }
    }
    EXPECT_EQ(Tag(out, SF_STR_COMMENT), "xmloop xmwriter") << c.name;
    if (c.software) {
      EXPECT_EQ(Tag(out, SF_STR_SOFTWARE).rfind(std::string("xmloop ") + xmloop_version(), 0), 0u) << c.name;
    }
  }
  // Raw frames in a file, as on standard output.
  ASSERT_EQ(Render({song, "-o", folder_.Path("out.raw"), "--seconds", "1"}).exitCode, 0);
  EXPECT_EQ(FromLittleEndian(ReadText(folder_.Path("out.raw"))), reference);
  // --format names the files named after the songs.
  ASSERT_EQ(Render({song, "-o", folder_.Path("songs/"), "--format", "ogg", "--seconds", "0.5"}).exitCode, 0);
  // The trailing slash made songs/ a folder, though it did not exist before, and the file took the
  // song's name with the extension of the format.
  EXPECT_EQ(ReadAudio(folder_.Path("songs/described.ogg")).frames(), 22050u);
}

// The settings reach the library as they are asked; Opus, which cannot take
// the default rate, is rendered at 48,000 frames per second.
TEST_F(RenderCommand, SettingsAreTheLibrarysSettings) {
  struct Case {
    std::vector<std::string> args;
    // What the library is told directly, to be matched by what the tool makes of the options.
    std::vector<std::pair<int, int32_t>> params;
    int rate;
  };
  // Gain is given in decibels and set in hundredths of one, so -6.5 becomes -650. The rates cover
  // one above and one below the default.
  const Case cases[] = {
      {{"--samplerate", "48000"}, {{XMLOOP_PARAM_SAMPLE_RATE, 48000}}, 48000},
      {{"--samplerate", "8000", "--interpolation", "none"},
       {{XMLOOP_PARAM_SAMPLE_RATE, 8000}, {XMLOOP_PARAM_INTERPOLATION, XMLOOP_INTERPOLATION_NONE}},
       8000},
      {{"--interpolation", "cubic", "--stereo", "0"},
       {{XMLOOP_PARAM_INTERPOLATION, XMLOOP_INTERPOLATION_CUBIC}, {XMLOOP_PARAM_STEREO_SEPARATION, 0}},
       44100},
      {{"--interpolation", "sinc", "--stereo", "200", "--gain", "-6.5"},
       {{XMLOOP_PARAM_INTERPOLATION, XMLOOP_INTERPOLATION_SINC},
        {XMLOOP_PARAM_STEREO_SEPARATION, 200},
        {XMLOOP_PARAM_GAIN_MILLIBEL, -650}},
       44100},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{song_, "-o", folder_.Path("out.flac"), "--seconds", "0.5"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CliResult run = Render(args);
    ASSERT_EQ(run.exitCode, 0) << c.args[0] << ": " << run.errors;
    char reason[XMLOOP_REASON_SIZE];
    xmloop_song* song = xmloop_open_memory(bytes_.data(), bytes_.size(), nullptr, reason, sizeof reason);
    for (const auto& [param, value] : c.params) ASSERT_EQ(xmloop_set_param(song, param, value), 1);
    // Half a second is rate / 2 frames and each has two samples, so the count equals the rate: at
    // 8,000 that is 4,000 frames and 8,000 samples.
    std::vector<int16_t> expected(static_cast<size_t>(c.rate));  // half a second, two channels
    // The render call returns frames, so the buffer is cut to twice that number and a short render
    // shows as a difference in size.
    expected.resize(2 * xmloop_render(song, expected.data(), expected.size() / 2));
    xmloop_close(song);
    const Audio audio = ReadAudio(folder_.Path("out.flac"));
    EXPECT_EQ(audio.rate, c.rate) << c.args[1];
    EXPECT_EQ(audio.samples, expected) << c.args[1];
  }
  // No rate is given here, which lets the tool choose one that Opus accepts.
  const CliResult opus = Render({song_, "-o", folder_.Path("out.opus"), "--seconds", "1"});
  ASSERT_EQ(opus.exitCode, 0) << opus.errors;
  const Audio decoded = ReadAudio(folder_.Path("out.opus"));
  EXPECT_EQ(decoded.format, SF_FORMAT_OGG | SF_FORMAT_OPUS);
  EXPECT_EQ(decoded.rate, 48000);
  EXPECT_EQ(decoded.frames(), 48000u);
  // The same 44,100 that is quietly passed over as a default is an error when it is asked for by
  // name.
  const CliResult opus44 = Render({song_, "-o", folder_.Path("out.opus"), "--samplerate", "44100"});
  EXPECT_EQ(opus44.exitCode, 2);
  EXPECT_EQ(opus44.ErrorLines().at(0), "xmloop-cli: -o " + folder_.Path("out.opus") +
                                           ": Opus takes 8,000, 12,000, 16,000, 24,000 or 48,000 frames per second, not 44100");
}

// --seek gives exactly the frames a whole render has from that time, at any
// rate; --subsong renders the subsong the library names so.
TEST_F(RenderCommand, SeekAndSubsongAreTheLibrarys) {
  const std::vector<uint8_t> bytes = DescribedSong();  // 23.04 s
  const std::string song = folder_.Write("described.xm", bytes);
  for (const char* rate : {"44100", "48000"}) {
    const CliResult whole = Render({song, "-o", "-", "--seconds", "12", "--samplerate", rate});
    ASSERT_EQ(whole.exitCode, 0) << whole.errors;
    // A byte offset: ten seconds of frames at four bytes each, 1,764,000 at 44,100 frames per
    // second.
    const size_t from = static_cast<size_t>(10 * std::stoi(rate)) * 4;
    // The last spelling falls short of ten seconds by less than a hundredth of a frame at either
    // rate, so it must land on the same frame instead of the one before.
    for (const char* at : {"10", "0:10", "0:09.9999999"}) {
      const CliResult seeked = Render({song, "-o", "-", "--seek", at, "--seconds", "2", "--samplerate", rate});
      ASSERT_EQ(seeked.exitCode, 0) << at << ": " << seeked.errors;
      // The whole render is 12 seconds and the sought one starts at 10 and lasts 2, so both the
      // content and the end must agree.
      EXPECT_TRUE(seeked.out == whole.out.substr(from)) << rate << " " << at;
    }
  }
  // Past the first pass, into the song's loop, when the passes or the
  // length ask for it: the same. Beyond them, refused at once.
  const CliResult looped = Render({song, "-o", "-", "--seconds", "51"});
  // At 23.04 seconds a pass, three passes reach 69.12 seconds, and 47 seconds runs past the end of
  // the second pass at 46.08.
  for (const std::vector<std::string>& asked :
       std::vector<std::vector<std::string>>{{"--seconds", "1", "--loops", "3"}, {"--seconds", "47"}}) {
    std::vector<std::string> args{song, "-o", "-", "--seek", "50"};
    args.insert(args.end(), asked.begin(), asked.end());
    const CliResult later = Render(args);
    ASSERT_EQ(later.exitCode, 0) << later.errors;
    // The reference ends at 51 seconds, so it has one second left after 50; the later render may
    // be longer and is cut to that.
    EXPECT_TRUE(later.out.substr(0, 44100 * 4) == looped.out.substr(50 * 44100 * 4)) << asked[0] << " " << asked[1];
  }
  // One second asks for no more than the first pass, so 50 lies beyond it. The huge value comes to
  // over 10^12 frames, more than 32 bits hold, and 24 is just past the end at 23.04.
  for (const std::vector<std::string>& beyond : std::vector<std::vector<std::string>>{
           {"--seek", "50", "--seconds", "1"}, {"--seek", "25000000", "--seconds", "0.1"}, {"--seek", "24"}}) {
    std::vector<std::string> args{song, "-o", "-"};
    args.insert(args.end(), beyond.begin(), beyond.end());
    const CliResult refused = Render(args);
    EXPECT_EQ(refused.exitCode, 2) << beyond[1];
    EXPECT_EQ(refused.errors.rfind("xmloop-cli: " + song + ": --seek ", 0), 0u) << refused.errors;
    EXPECT_NE(refused.errors.find(": the song's pass ends at 0:23.0 (--loops for more)\n"), std::string::npos)
        << refused.errors;
    EXPECT_EQ(refused.out, "");
  }

  // Order 0 loops on itself: order 1 begins a second subsong.
  xmwriter::SongDesc desc;
  desc.channels = 2;
  desc.orders = {0, 1};
  desc.patterns.resize(2);
  for (int p = 0; p < 2; ++p) {
    desc.patterns[p].rows = 4;
    // Notes 40 and 52 are an octave apart, so a render of the wrong subsong cannot equal the right
    // one.
    desc.patterns[p].At(0, 0, 2) = xmwriter::Cell{static_cast<uint8_t>(40 + 12 * p), 1, 0, 0, 0};
  }
  // Effect 0x0B is the position jump, here to order 0. It stands on the pattern's last row, so
  // play from order 0 does not get to order 1.
  desc.patterns[0].At(3, 1, 2) = xmwriter::Cell{0, 0, 0, 0x0B, 0};
  xmwriter::InstrumentDesc instrument;
  xmwriter::SampleDesc sample;
  // A ramp from -16,000 to 14,000 that repeats every 16 samples; the loop of 64 holds four whole
  // periods, so the note sounds on without a break.
  for (int i = 0; i < 64; ++i) sample.data.push_back(static_cast<int16_t>((i % 16) * 2000 - 16000));
  sample.loop = xmwriter::Loop::Forward;
  sample.loopLength = 64;
  instrument.samples.push_back(sample);
  desc.instruments.push_back(instrument);
  const std::vector<uint8_t> two = xmwriter::WriteXm(desc);
  const std::string twoSongs = folder_.Write("two.xm", two);
  char reason[XMLOOP_REASON_SIZE];
  xmloop_song* opened = xmloop_open_memory(two.data(), two.size(), nullptr, reason, sizeof reason);
  ASSERT_NE(opened, nullptr) << reason;
  ASSERT_EQ(xmloop_subsong_count(opened), 2);
  ASSERT_EQ(xmloop_select_subsong(opened, 1), 1);
  // Two channels, four rows, six ticks a row and 882 frames a tick: 21,168 frames, which is
  // exactly the 0.48 seconds asked of the tool below.
  std::vector<int16_t> expected(2 * 4 * 6 * 882);
  expected.resize(2 * xmloop_render(opened, expected.data(), expected.size() / 2));
  xmloop_close(opened);
  const CliResult second = Render({twoSongs, "-o", "-", "--subsong", "1", "--seconds", "0.48"});
  ASSERT_EQ(second.exitCode, 0) << second.errors;
  EXPECT_EQ(FromLittleEndian(second.out), expected);
  // info names them.
  const CliResult info = RunCli({"info", twoSongs});
  // Times are shown to a tenth of a second, so the 0.48 seconds of order 0 appear as 0:00.5.
  EXPECT_NE(info.out.find("subsongs:         2: 0 from order 0 (0:00.5), 1 from order 1 (0:01.0)\n"),
            std::string::npos)
      << info.out;
  const CliResult third = Render({twoSongs, "-o", "-", "--subsong", "2"});
  EXPECT_EQ(third.exitCode, 2);
  EXPECT_EQ(third.errors, "xmloop-cli: " + twoSongs + ": --subsong 2: the song has subsongs 0 to 1\n");
}

// --fade: the last seconds of a render go linearly to silence; what comes
// before is untouched.
TEST_F(RenderCommand, FadeEndsTheRenderInSilence) {
  const std::vector<int16_t> reference = LibraryFrames(bytes_, kFourChannelPassFrames);
  // The end that the fade counts back from is set once by a time and once by the song's pass.
  for (const std::vector<std::string>& length :
       std::vector<std::vector<std::string>>{{"--seconds", "1"}, {"--loops", "1"}}) {
    const uint64_t total = length[0] == "--seconds" ? 44100 : kFourChannelPassFrames;
    std::vector<std::string> args{song_, "-o", "-", "--fade", "0:00.5"};
    args.insert(args.end(), length.begin(), length.end());
    const CliResult run = Render(args);
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const std::vector<int16_t> faded = FromLittleEndian(run.out);
    ASSERT_EQ(faded.size(), 2 * total) << length[0];
    // The first sample of the fade, 22,050 frames before the end; everything ahead of it must
    // match to the bit.
    const size_t start = 2 * (total - 22050);
    EXPECT_TRUE(std::equal(faded.begin(), faded.begin() + static_cast<long>(start), reference.begin())) << length[0];
    // Halfway through, half as loud; at the end, nearly silent.
    const size_t middle = start + 2 * 11025;
    // After 11,025 of 22,050 frames the linear gain is one half. Both channels of that frame are
    // checked, with a little room for rounding.
    for (const size_t at : {middle, middle + 1}) EXPECT_NEAR(faded[at], reference[at] * 0.5, 2.0) << length[0];
    // The last two samples are the two channels of the final frame.
    for (size_t at = faded.size() - 2; at < faded.size(); ++at) EXPECT_LE(std::abs(faded[at]), 1) << length[0];
  }
  const CliResult tooLong = Render({song_, "-o", "-", "--seconds", "1", "--fade", "2"});
  EXPECT_EQ(tooLong.exitCode, 2);
  EXPECT_EQ(tooLong.ErrorLines().at(0), "xmloop-cli: --fade is longer than --seconds");
}

// --float: the mix before its conversion, unclipped, as 32-bit floats in a
// WAV file (with its fact chunk) or raw.
TEST_F(RenderCommand, FloatWritesTheMixBeforeItsConversion) {
  char reason[XMLOOP_REASON_SIZE];
  xmloop_song* opened = xmloop_open_memory(bytes_.data(), bytes_.size(), nullptr, reason, sizeof reason);
  ASSERT_NE(opened, nullptr) << reason;
  std::vector<float> expected(2 * 22050);
  ASSERT_EQ(xmloop_render_float(opened, expected.data(), 22050), 22050u);
  xmloop_close(opened);
  // Four bytes a float, so the files can be compared as bytes and no tolerance is needed.
  std::string expectedBytes(expected.size() * 4, '\0');
  std::memcpy(expectedBytes.data(), expected.data(), expectedBytes.size());  // little-endian machines

  ASSERT_EQ(Render({song_, "-o", folder_.Path("float.wav"), "--float", "--seconds", "0.5"}).exitCode, 0);
  const std::string wav = ReadText(folder_.Path("float.wav"));
  const size_t data = wav.find("data");
  ASSERT_NE(data, std::string::npos);
  // Makes sure that the whole block of samples is there before it is compared.
  ASSERT_GE(wav.size(), data + 8 + expectedBytes.size());
  // The format code sits at byte 20, after the 12-byte RIFF header and the 8-byte header of the
  // fmt chunk. The length is given because a zero byte would otherwise end the literal early.
  EXPECT_EQ(wav.substr(20, 2), std::string("\x03\x00", 2));  // IEEE float
  EXPECT_NE(wav.find("fact"), std::string::npos);
  EXPECT_TRUE(wav.compare(data + 8, expectedBytes.size(), expectedBytes) == 0);
  EXPECT_EQ(ReadAudio(folder_.Path("float.wav")).frames(), 22050u);

  const CliResult raw = Render({song_, "-o", "-", "--float", "--seconds", "0.5"});
  ASSERT_EQ(raw.exitCode, 0) << raw.errors;
  EXPECT_TRUE(raw.out == expectedBytes);

  const CliResult flac = Render({song_, "-o", folder_.Path("float.flac"), "--float"});
  EXPECT_EQ(flac.exitCode, 2);
  EXPECT_EQ(flac.ErrorLines().at(0),
            "xmloop-cli: -o " + folder_.Path("float.flac") + ": --float writes a .wav file (or raw frames), not flac");
}

// One rule: a file named with -o is replaced; a file the tool names itself
// is never replaced without --force, and the refusal comes before anything
// is rendered. A folder that is missing is made; one that exists is a
// folder with or without its slash.
TEST_F(RenderCommand, ReplacesWhatWasNamedAndNothingElseWithoutForce) {
  const std::string other = folder_.Write("other.xm", FourOrderSong());
  std::filesystem::create_directory(folder_.Path("out"));
  // Just the second song's output exists, so the first could be written if the tool checked each
  // name as it came to it.
  folder_.Write("out/other.wav", "an earlier render");
  for (const char* out : {"out/", "out"}) {
    const CliResult refused = Render({song_, other, "-o", folder_.Path(out), "--seconds", "0.1"});
    EXPECT_EQ(refused.exitCode, 1) << out;
    EXPECT_EQ(refused.errors, "xmloop-cli: " + folder_.Path("out/other.wav") +
                                  ": exists already: give --force to replace it, or --skip-existing to pass over "
                                  "those that exist\n")
        << out;
    EXPECT_EQ(ReadText(folder_.Path("out/other.wav")), "an earlier render");
    // song.xm comes first in the arguments, so its missing output shows that all names were
    // checked before any rendering.
    EXPECT_FALSE(std::filesystem::exists(folder_.Path("out/song.wav"))) << out << ": rendered before the refusal";
  }
  // One song into an existing folder named without its slash.
  ASSERT_EQ(Render({song_, "-o", folder_.Path("out"), "--seconds", "0.1"}).exitCode, 0);
  EXPECT_EQ(ReadAudio(folder_.Path("out/song.wav")).frames(), 4410u);
  ASSERT_EQ(Render({song_, other, "-o", folder_.Path("out"), "--seconds", "0.1", "--force"}).exitCode, 0);
  // The old content was text that is no audio, so a readable file of 4,410 frames proves the
  // replacement.
  EXPECT_EQ(ReadAudio(folder_.Path("out/other.wav")).frames(), 4410u);
  // A missing folder, however deep, is made.
  ASSERT_EQ(Render({song_, "-o", folder_.Path("new/deeper/"), "--seconds", "0.1"}).exitCode, 0);
  EXPECT_EQ(ReadAudio(folder_.Path("new/deeper/song.wav")).frames(), 4410u);
}

TEST_F(RenderCommand, EverySongOfTheCorpusRendersOnePassAndAFlacExcerpt) {
  XMLOOP_REQUIRE_CORPUS();
  for (const std::string& song : CorpusSongs()) {
    char reason[XMLOOP_REASON_SIZE];
    xmloop_song* opened = xmloop_open_file(song.c_str(), nullptr, reason, sizeof reason);
    ASSERT_NE(opened, nullptr) << song << ": " << reason;
    // The library's own length for a pass, at its default settings, is what the tool must write
    // when no length is given.
    const uint64_t pass = xmloop_duration_frames(opened);
    xmloop_close(opened);

    const CliResult wav = Render({song, "-o", folder_.Path("pass.wav")});
    ASSERT_EQ(wav.exitCode, 0) << song << ": " << wav.errors;
    const Audio onePass = ReadAudio(folder_.Path("pass.wav"));
    EXPECT_EQ(onePass.frames(), pass) << song;

    const CliResult flac = Render({song, "-o", folder_.Path("part.flac"), "--seconds", "5"});
    ASSERT_EQ(flac.exitCode, 0) << song << ": " << flac.errors;
    const Audio excerpt = ReadAudio(folder_.Path("part.flac"));
    // Five seconds are expected even of a song whose pass is shorter, which then goes on into its
    // loop.
    ASSERT_EQ(excerpt.frames(), 5 * 44100u) << song;
    // Either file may be the longer one, so the comparison covers their shared beginning: with a
    // pass of 3 seconds that is 264,600 samples.
    const size_t common = std::min(excerpt.samples.size(), onePass.samples.size());
    EXPECT_TRUE(std::equal(excerpt.samples.begin(), excerpt.samples.begin() + static_cast<long>(common),
                           onePass.samples.begin()))
        << song;
  }
}

}  // namespace
}  // namespace xmloop::engine::test
