// xmloop-cli play, run as a program on SDL's dummy driver (no sound) and its
// disk driver (which writes what the device was given), in compressed time:
// both take their buffers kTimeScale times faster than a sound card would,
// and the times the tests give and measure are the song's over kTimeScale.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/cli/CliRunner.h"
#include "tests/cli/CliSongs.h"
#include "tests/support/Corpus.h"

namespace xmloop::test {
namespace {

// Twice as fast as real time: on a busy machine the refill thread keeps its
// lead on the device, as the frames compared need.
constexpr int kTimeScale = 2;

// A time of the song as it passes for the test.
std::chrono::milliseconds Compressed(std::chrono::milliseconds songTime) { return songTime / kTimeScale; }

CliResult Play(std::vector<std::string> args, const std::string& driver, int signalAfterMs = 0,
               int signal = SIGINT, std::vector<std::string> env = {}) {
  CliCall call;
  call.args = {"play"};
  call.args.insert(call.args.end(), args.begin(), args.end());
  call.env = std::move(env);
  call.env.push_back("SDL_AUDIODRIVER=" + driver);
  call.signalAfterMs = signalAfterMs;
  call.signal = signal;
  call.timeScale = kTimeScale;
  return RunCli(call);
}

// From the first sound on: the disk driver writes silence while the device
// is held, before the song begins.
std::vector<int16_t> FromFirstSound(const std::vector<int16_t>& samples) {
  const auto first = std::find_if(samples.begin(), samples.end(), [](int16_t s) { return s != 0; });
  return std::vector<int16_t>(first - (first - samples.begin()) % 2, samples.end());
}

// What the disk driver wrote (in real time, as a sound card takes it): the
// frames the device was given.
std::vector<int16_t> PlayToDisk(const TempFolder& folder, std::vector<std::string> args) {
  const std::string disk = folder.Path("device.raw");
  const CliResult run = Play(std::move(args), "disk", 0, SIGINT, {"SDL_DISKAUDIOFILE=" + disk});
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  return FromFirstSound(FromMachineOrder(ReadText(disk)));
}

TEST(PlayCommand, PlaysForItsSecondsOrItsPassesAndExits0) {
  TempFolder folder;
  const std::string song = folder.Write("song.xm", FourChannelSong());
  struct Case {
    std::vector<std::string> args;
    std::chrono::milliseconds atLeast;
  };
  const Case cases[] = {
      {{"--seconds", "1"}, std::chrono::milliseconds(1000)},
      // One pass is 1.92 s; with both, whichever ends first.
      // (the device takes its frames a little ahead of time).
      {{"--loops", "1"}, std::chrono::milliseconds(1800)},
      {{"--loops", "3", "--seconds", "0.5"}, std::chrono::milliseconds(500)},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{song};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto start = std::chrono::steady_clock::now();
    const CliResult run = Play(args, "dummy");
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(run.exitCode, 0) << c.args[0] << ": " << run.errors;
    EXPECT_EQ(run.errors, "") << c.args[0];
    EXPECT_GE(elapsed, Compressed(c.atLeast)) << c.args[0];
    EXPECT_LT(elapsed, c.atLeast + std::chrono::seconds(10)) << c.args[0] << ": it did not stop";
  }
}

// Ctrl-C, a termination request or the terminal closing stop the song
// cleanly: stopping is how play ends.
TEST(PlayCommand, SignalsStopItCleanly) {
  TempFolder folder;
  const std::string song = folder.Write("song.xm", FourChannelSong());
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    const CliResult run = Play({song}, "dummy", 800, signal);
    EXPECT_EQ(run.exitCode, 0) << signal << ": " << run.errors;
    EXPECT_EQ(run.errors, "") << signal;
  }
}

TEST(PlayCommand, TheSongsOwnErrorComesBeforeTheDevices) {
  TempFolder folder;
  const std::string song = folder.Write("song.xm", FourChannelSong());
  const std::string missing = folder.Path("missing.xm");
  const std::string passwd = folder.Write("passwd", "root:x:0:0:root:/root:/bin/bash\n");
  struct Case {
    std::string file;
    std::string prefix;
  };
  const Case cases[] = {
      {missing, "xmloop-cli: " + missing + ": No such file or directory\n"},
      {passwd, "xmloop-cli: " + passwd + ": not an XM or MOD module"},
      {song, "xmloop-cli: no audio output device ("},
  };
  for (const Case& c : cases) {
    const CliResult run = Play({c.file, "--seconds", "1"}, "no-such-driver");
    EXPECT_EQ(run.exitCode, 1) << c.file;
    EXPECT_EQ(run.errors.rfind(c.prefix, 0), 0u) << run.errors;
    EXPECT_EQ(run.ErrorLines().size(), 1u) << run.errors;
  }
}

// The device is given exactly the frames render writes, channels left out
// and settings as asked.
TEST(PlayCommand, TheDeviceGetsTheFramesRenderWrites) {
  TempFolder folder;
  const std::vector<uint8_t> bytes = FourChannelSong();
  const std::string song = folder.Write("song.xm", bytes);
  for (const std::vector<std::string>& hearing :
       std::vector<std::vector<std::string>>{{}, {"--solo", "2"}, {"--mute", "1,4"},
                                             {"--samplerate", "48000", "--interpolation", "cubic", "--gain", "-3"}}) {
    std::vector<std::string> args{song, "--loops", "1"};
    args.insert(args.end(), hearing.begin(), hearing.end());
    const std::vector<int16_t> played = PlayToDisk(folder, args);
    std::vector<std::string> renderArgs{"render", song, "-o", "-"};
    renderArgs.insert(renderArgs.end(), hearing.begin(), hearing.end());
    const std::vector<int16_t> rendered = FromFirstSound(FromLittleEndian(RunCli(renderArgs).out));
    ASSERT_GE(played.size(), rendered.size()) << (hearing.empty() ? "" : hearing[1]);
    EXPECT_TRUE(std::equal(rendered.begin(), rendered.end(), played.begin())) << (hearing.empty() ? "" : hearing[1]);
  }
}

// From --start on, the device gets exactly the frames render writes from
// that order: the song runs silently up to it, its voices moving on as they
// would, channels left out as asked.
TEST(PlayCommand, StartingAtAnOrderPlaysTheSongFromThere) {
  TempFolder folder;
  const std::string song = folder.Write("song.xm", FourOrderSong());
  for (const std::vector<std::string>& hearing : std::vector<std::vector<std::string>>{{}, {"--mute", "1"}}) {
    std::vector<std::string> playArgs{song, "--start", "2", "--seconds", "1"};
    playArgs.insert(playArgs.end(), hearing.begin(), hearing.end());
    const std::vector<int16_t> played = PlayToDisk(folder, playArgs);
    std::vector<std::string> renderArgs{"render", song, "-o", "-", "--start", "2", "--seconds", "1"};
    renderArgs.insert(renderArgs.end(), hearing.begin(), hearing.end());
    const std::vector<int16_t> rendered = FromFirstSound(FromLittleEndian(RunCli(renderArgs).out));
    ASSERT_FALSE(rendered.empty());
    ASSERT_GE(played.size(), rendered.size());
    EXPECT_TRUE(std::equal(rendered.begin(), rendered.end(), played.begin())) << (hearing.empty() ? "" : hearing[1]);
  }
  const std::vector<int16_t> played = PlayToDisk(folder, {song, "--start", "2", "--seconds", "1"});
  const std::vector<int16_t> fromStart = FromFirstSound(FromLittleEndian(RunCli({"render", song, "-o", "-"}).out));
  EXPECT_FALSE(std::equal(played.begin(), played.begin() + 20000, fromStart.begin()));
}

// --loops: the song handed to the player ends itself after its passes; play
// stops once the device has played the last frame (no signal here), and
// the device was given render's frames, then silence only.
TEST(PlayCommand, PassesEndPlayingWithRendersFrames) {
  TempFolder folder;
  const std::string song = folder.Write("song.xm", FourOrderSong());
  for (const std::vector<std::string>& asked : std::vector<std::vector<std::string>>{
           {"--loops", "2"}, {"--loops", "1", "--seek", "2.5"}, {"--loops", "1", "--start", "3", "--mute", "2"}}) {
    SCOPED_TRACE(asked[1] + " " + asked.back());
    std::vector<std::string> playArgs{song};
    playArgs.insert(playArgs.end(), asked.begin(), asked.end());
    const std::vector<int16_t> played = PlayToDisk(folder, playArgs);
    std::vector<std::string> renderArgs{"render", song, "-o", "-"};
    renderArgs.insert(renderArgs.end(), asked.begin(), asked.end());
    const std::vector<int16_t> rendered = FromFirstSound(FromLittleEndian(RunCli(renderArgs).out));
    ASSERT_FALSE(rendered.empty());
    ASSERT_GE(played.size(), rendered.size());
    EXPECT_TRUE(std::equal(rendered.begin(), rendered.end(), played.begin()));
    EXPECT_TRUE(std::all_of(played.begin() + static_cast<std::ptrdiff_t>(rendered.size()), played.end(),
                            [](int16_t s) { return s == 0; }))
        << "after the song's end: silence only";
  }
}

// --seek: exactly the frames render --seek writes from there, channels left
// out as asked; it says where to begin, as --start does, and not both.
TEST(PlayCommand, SeekingPlaysRendersFramesFromThatTime) {
  TempFolder folder;
  const std::string song = folder.Write("song.xm", FourOrderSong());
  for (const std::vector<std::string>& asked : std::vector<std::vector<std::string>>{
           {"--seek", "1.5"}, {"--seek", "0:02.25", "--mute", "1"}, {"--seek", "0.3", "--samplerate", "48000"}}) {
    SCOPED_TRACE(asked[1]);
    std::vector<std::string> playArgs{song, "--seconds", "1"};
    playArgs.insert(playArgs.end(), asked.begin(), asked.end());
    const std::vector<int16_t> played = PlayToDisk(folder, playArgs);
    std::vector<std::string> renderArgs{"render", song, "-o", "-", "--seconds", "1"};
    renderArgs.insert(renderArgs.end(), asked.begin(), asked.end());
    const std::vector<int16_t> rendered = FromFirstSound(FromLittleEndian(RunCli(renderArgs).out));
    ASSERT_FALSE(rendered.empty());
    ASSERT_GE(played.size(), rendered.size());
    EXPECT_TRUE(std::equal(rendered.begin(), rendered.end(), played.begin()));
  }
  const std::vector<int16_t> fromStart = FromFirstSound(FromLittleEndian(RunCli({"render", song, "-o", "-"}).out));
  const std::vector<int16_t> sought = PlayToDisk(folder, {song, "--seek", "1.5", "--seconds", "0.5"});
  ASSERT_GE(sought.size(), 20000u);
  EXPECT_FALSE(std::equal(sought.begin(), sought.begin() + 20000, fromStart.begin()));

  const CliResult both = Play({song, "--seek", "1", "--start", "1"}, "dummy");
  EXPECT_EQ(both.exitCode, 2);
  EXPECT_EQ(both.ErrorLines().at(0), "xmloop-cli: --seek and --start both say where to begin: give one");
}

// A jump moves the song where it plays: the device was given the song from
// its start, then, without a gap or a frame twice, exactly what render
// writes from the order jumped to, the channels heard as asked.
TEST(PlayCommand, AJumpIsRendersFramesFromTheOrderWithoutAGap) {
  TempFolder folder;
  const std::string song = folder.Write("song.xm", FourOrderSong());
  const std::string disk = folder.Path("device.raw");
  CliCall call;
  call.args = {"play", song, "--mute", "1"};
  call.env = {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + disk};
  call.onTerminal = true;
  call.keys = {{500, "\033[C"}, {2500, "q"}};
  call.timeScale = kTimeScale;
  const CliResult run = RunCli(call);
  ASSERT_EQ(run.exitCode, 0) << run.out;
  const std::vector<int16_t> played = FromFirstSound(FromLittleEndian(ReadText(disk)));
  const std::vector<int16_t> fromStart =
      FromFirstSound(FromLittleEndian(RunCli({"render", song, "-o", "-", "--mute", "1"}).out));
  const std::vector<int16_t> fromOrder1 = FromLittleEndian(
      RunCli({"render", song, "-o", "-", "--mute", "1", "--start", "1", "--seconds", "1"}).out);
  ASSERT_GT(fromOrder1.size(), 20000u);
  const auto jump = std::search(played.begin(), played.end(), fromOrder1.begin(), fromOrder1.begin() + 4000);
  ASSERT_NE(jump, played.end()) << "order 1 from its start is never heard";
  const size_t at = static_cast<size_t>(jump - played.begin());
  ASSERT_GT(at, 0u);
  ASSERT_LE(at, fromStart.size());
  EXPECT_TRUE(std::equal(played.begin(), jump, fromStart.begin())) << "before the jump: the song from its start";
  ASSERT_GE(played.size() - at, fromOrder1.size());
  EXPECT_TRUE(std::equal(fromOrder1.begin(), fromOrder1.end(), jump)) << "after it: render from order 1";
}

// On a terminal: a status line, and keys. Each order of the song lasts
// about a second.
TEST(PlayCommand, KeysOnATerminalPauseQuitAndJumpOrders) {
  TempFolder folder;
  const std::string song = folder.Write("song.xm", FourOrderSong());
  const auto onTerminal = [&](std::vector<std::string> args, std::vector<std::pair<int, std::string>> keys) {
    CliCall call;
    call.args = {"play", song};
    call.args.insert(call.args.end(), args.begin(), args.end());
    call.env = {"SDL_AUDIODRIVER=dummy"};
    call.onTerminal = true;
    call.keys = std::move(keys);
    // Real time here: the jumps are read from status lines a few hundred
    // milliseconds apart, which a busy machine (or the sanitizer build) can
    // stretch past the gaps between the keys when the song runs faster.
    const auto start = std::chrono::steady_clock::now();
    CliResult run = RunCli(call);
    EXPECT_EQ(run.exitCode, 0) << run.out;
    return std::make_pair(run.out, std::chrono::steady_clock::now() - start);
  };

  // q quits at once.
  const auto [quit, quitTime] = onTerminal({}, {{600, "q"}});
  EXPECT_LT(quitTime, std::chrono::seconds(5));
  EXPECT_NE(quit.find("order 0/4, pattern 0, row "), std::string::npos) << quit;

  // Held time does not count: one second of music, held for two.
  const auto [held, heldTime] = onTerminal({"--seconds", "1"}, {{300, " "}, {2300, " "}});
  EXPECT_GE(heldTime, std::chrono::milliseconds(2900));
  EXPECT_NE(held.find("(paused)"), std::string::npos) << held;

  // None before the first order; three orders forward, typed faster than
  // they are taken; one back.
  const auto [jumped, jumpTime] =
      onTerminal({}, {{200, "\033[D"}, {400, "\033[C\033[C\033[C"}, {1200, "\033[D"}, {1800, "q"}});
  const size_t third = jumped.find("order 3/4, pattern 1, row ");
  EXPECT_NE(third, std::string::npos) << jumped;
  EXPECT_NE(jumped.find("order 2/4, pattern 2, row ", third), std::string::npos) << jumped;

  // + and - in steps of 3 dB, never above 0 dB.
  const auto [louder, louderTime] = onTerminal({}, {{300, "+"}, {500, "-"}, {700, "-"}, {900, "+"}, {1300, "q"}});
  const size_t full = louder.find("volume 0 dB");
  const size_t lower = louder.find("volume -3 dB", full);
  const size_t lowest = louder.find("volume -6 dB", lower);
  EXPECT_NE(full, std::string::npos) << louder;
  EXPECT_NE(lowest, std::string::npos) << louder;
  EXPECT_NE(louder.find("volume -3 dB", lowest), std::string::npos) << louder;
  EXPECT_EQ(louder.find("volume 3 dB"), std::string::npos) << louder;
}

// Several songs are a playlist: each plays a pass (or what --loops and
// --seconds ask), the status line shows which of the list plays, its title
// and its time of the total; n and p go to the next and previous song.
TEST(PlayCommand, SeveralSongsAreAPlaylist) {
  TempFolder folder;
  const std::string first = folder.Write("first.xm", FourChannelSong());  // a pass of 1.92 s
  const std::string second = folder.Write("second.xm", DescribedSong());  // 23.04 s
  const auto start = std::chrono::steady_clock::now();
  const CliResult both = Play({first, first, "--seconds", "0.5"}, "dummy");
  EXPECT_EQ(both.exitCode, 0) << both.errors;
  EXPECT_GE(std::chrono::steady_clock::now() - start, Compressed(std::chrono::milliseconds(1000)));

  CliCall call;
  call.args = {"play", first, second};
  call.env = {"SDL_AUDIODRIVER=dummy"};
  call.onTerminal = true;
  // The first plays to its end; in the second, back to the first, on to the
  // second again, and quit.
  call.keys = {{3500, "p"}, {4500, "n"}, {5500, "q"}};
  call.timeScale = kTimeScale;
  const CliResult run = RunCli(call);
  EXPECT_EQ(run.exitCode, 0) << run.out;
  const size_t one = run.out.find("[1/2] (no name)  0:");
  const size_t two = run.out.find("[2/2] A \"q\" \\ \xC3\xA9  0:", one);
  const size_t back = run.out.find("[1/2]", two);
  ASSERT_NE(one, std::string::npos) << run.out;
  ASSERT_NE(two, std::string::npos) << run.out;
  ASSERT_NE(back, std::string::npos) << run.out;
  EXPECT_NE(run.out.find("[2/2]", back), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(" / 0:23.0  order "), std::string::npos) << run.out;
}

TEST(PlayCommand, PlaysACorpusSong) {
  XMLOOP_REQUIRE_CORPUS();
  const std::vector<std::string> songs = CorpusSongs();
  ASSERT_FALSE(songs.empty());
  const CliResult run = Play({songs.front(), "--seconds", "1"}, "dummy");
  EXPECT_EQ(run.exitCode, 0) << run.errors;
}

}  // namespace
}  // namespace xmloop::test
