// render at its edges: where a fade falls, where a render begins, and the
// targets it never writes.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <signal.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/cli/CliRunner.h"
#include "tests/cli/CliSongs.h"

namespace xmloop::engine::test {
namespace {

std::vector<int16_t> RawOf(std::vector<std::string> args) {
  args.insert(args.begin(), "render");
  args.insert(args.end(), {"-o", "-"});
  const CliResult run = RunCli(args);
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  return FromLittleEndian(run.out);
}

// --fade scales the last frames of what is really written, whatever the
// start and however long the later passes: the render without the fade,
// its last second scaled down to silence.
TEST(RenderEdges, AFadeEndsWhatIsReallyWritten) {
  TempFolder folder;
  // Loops back to order 2: a later pass is half as long as the first.
  const std::string song = folder.Write("restart.xm", FourOrderSong(2));
  const std::vector<std::vector<std::string>> cases{
      {"--seek", "1.5"}, {"--start", "2"}, {"--loops", "3"}, {"--loops", "2", "--seek", "3"}, {"--seconds", "2.5"}};
  for (const std::vector<std::string>& asked : cases) {
    std::vector<std::string> args{song};
    args.insert(args.end(), asked.begin(), asked.end());
    const std::vector<int16_t> plain = RawOf(args);
    args.insert(args.end(), {"--fade", "1"});
    const std::vector<int16_t> faded = RawOf(args);
    ASSERT_EQ(faded.size(), plain.size()) << asked[0];
    const size_t frames = plain.size() / 2;
    ASSERT_GT(frames, 44100u) << asked[0];
    const size_t start = frames - 44100;
    bool same = true;
    for (size_t i = 0; i < frames && same; ++i) {
      const double gain = i < start ? 1.0 : static_cast<double>(frames - i) / 44101.0;
      for (int c = 0; c < 2; ++c) {
        same = same && faded[2 * i + c] == static_cast<int16_t>(std::lrint(plain[2 * i + c] * gain));
      }
    }
    EXPECT_TRUE(same) << asked[0] << " " << asked[1];
  }
  // Longer than the render: all of it fades, and that is said.
  const CliResult longer = RunCli({"render", song, "-o", folder.Path("x.wav"), "--seek", "3", "--fade", "5"});
  EXPECT_EQ(longer.exitCode, 0) << longer.errors;
  EXPECT_EQ(longer.errors, "xmloop-cli: " + folder.Path("x.wav") +
                               ": warning: --fade 0:05.0 is longer than the render (0:00.8): all of it fades\n");
}

// --seek 0 is the start: the whole song.
TEST(RenderEdges, SeekingToZeroRendersTheWholeSong) {
  TempFolder folder;
  const std::string song = folder.Write("song.xm", FourOrderSong());
  const std::vector<int16_t> whole = RawOf({song});
  ASSERT_EQ(whole.size(), 32 * kFourOrderRowFrames * 2);
  for (const char* start : {"0", "0:00", "0.00001"}) EXPECT_EQ(RawOf({song, "--seek", start}), whole) << start;
}

// A song is never the target of its own render, whatever --force says; a
// folder that is a file is said to be one.
TEST(RenderEdges, TargetsItNeverWrites) {
  TempFolder folder;
  const std::vector<uint8_t> bytes = FourChannelSong();
  // A song whose name ends in .wav: the file named after it is itself.
  const std::string named = folder.Write("song.wav", bytes);
  CliCall call;
  call.workDir = folder.dir();
  call.args = {"render", "song.wav", "--force"};
  const CliResult forced = RunCli(call);
  EXPECT_EQ(forced.exitCode, 1);
  EXPECT_EQ(forced.errors, "xmloop-cli: song.wav: is the song song.wav itself: it is never replaced by its render\n");
  // Named with -o, by another path to it.
  const CliResult other = RunCli({"render", named, "-o", folder.dir() + "/./song.wav"});
  EXPECT_EQ(other.exitCode, 1);
  EXPECT_EQ(ReadText(named), std::string(bytes.begin(), bytes.end()));

  const std::string file = folder.Write("notdir", "a file");
  const CliResult notFolder = RunCli({"render", named, "-o", file + "/"});
  EXPECT_EQ(notFolder.exitCode, 1);
  EXPECT_EQ(notFolder.errors, "xmloop-cli: " + file + "/: " + file + " is a file, not a folder\n");
}

// Ctrl-C ends a long seek at once (the library's seek is cancelled), and
// nothing is left behind.
TEST(RenderEdges, ASignalEndsALongSeek) {
  TempFolder folder;
  const std::string song = folder.Write("song.xm", DescribedSong());  // 23.04 s a pass
  CliCall call;
  call.args = {"render", song, "-o", folder.Path("out.wav"), "--loops", "1000000", "--seek", "10000000"};
  call.signalAfterMs = 300;
  const auto start = std::chrono::steady_clock::now();
  const CliResult run = RunCli(call);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(run.exitCode, 130) << run.errors;
  EXPECT_EQ(run.errors, "xmloop-cli: " + folder.Path("out.wav") + ": interrupted: nothing written\n");
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"song.xm"});
}

// A song without a title is named in its files by its file's name.
TEST(RenderEdges, AnUntitledSongIsTaggedWithItsFilesName) {
  TempFolder folder;
  const std::string song = folder.Write("Night Drive.xm", FourChannelSong());
  const std::string out = folder.Path("out.flac");
  ASSERT_EQ(RunCli({"render", song, "-o", out, "--seconds", "0.1"}).exitCode, 0);
  SF_INFO info{};
  SNDFILE* file = sf_open(out.c_str(), SFM_READ, &info);
  ASSERT_NE(file, nullptr);
  const char* title = sf_get_string(file, SF_STR_TITLE);
  EXPECT_STREQ(title != nullptr ? title : "", "Night Drive");
  sf_close(file);
}

}  // namespace
}  // namespace xmloop::engine::test
