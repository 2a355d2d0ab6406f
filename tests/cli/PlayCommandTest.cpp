// xmloop-cli play, run as a program on SDL's dummy driver (no sound) and its
// disk driver (which writes what the device was given), mostly in
// compressed time: both take their buffers kTimeScale times faster than a
// sound card would, and the times the tests give and measure are the
// song's over kTimeScale. Tests of keys read from the status line run in
// real time.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <thread>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/cli/CliRunner.h"
#include "tests/cli/CliSongs.h"
#include "tests/support/Corpus.h"

namespace xmloop::engine::test {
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
      // A song alone plays its pass and play ends.
      {{}, std::chrono::milliseconds(1800)},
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
    const std::string what = c.args.empty() ? "one pass" : c.args[0];
    EXPECT_EQ(run.exitCode, 0) << what << ": " << run.errors;
    EXPECT_EQ(run.Problems(), "") << what;
    EXPECT_GE(elapsed, Compressed(c.atLeast)) << what;
    EXPECT_LT(elapsed, c.atLeast + std::chrono::seconds(10)) << what << ": it did not stop";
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
    EXPECT_EQ(run.Problems(), "") << signal;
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
      {passwd, "xmloop-cli: " + passwd + ": a text file, not an XM or MOD module"},
      {song, "song (" + song + ")\nxmloop-cli: no audio output device ("},
  };
  for (const Case& c : cases) {
    const CliResult run = Play({c.file, "--seconds", "1"}, "no-such-driver");
    EXPECT_EQ(run.exitCode, 1) << c.file;
    EXPECT_EQ(run.errors.rfind(c.prefix, 0), 0u) << run.errors;
    EXPECT_EQ(run.ErrorLines().size(), c.file == song ? 2u : 1u) << run.errors;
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
  EXPECT_NE(quit.find("order 0/4  pattern 0, row "), std::string::npos) << quit;

  // Held time does not count: one second of music, held for two.
  const auto [held, heldTime] = onTerminal({"--seconds", "1"}, {{300, " "}, {2300, " "}});
  EXPECT_GE(heldTime, std::chrono::milliseconds(2900));
  EXPECT_NE(held.find("(paused)"), std::string::npos) << held;

  // None before the first order; three orders forward, typed faster than
  // they are taken; one back.
  const auto [jumped, jumpTime] =
      onTerminal({}, {{200, "\033[D"}, {400, "\033[C\033[C\033[C"}, {1200, "\033[D"}, {1800, "q"}});
  const size_t third = jumped.find("order 3/4  pattern 1, row ");
  EXPECT_NE(third, std::string::npos) << jumped;
  EXPECT_NE(jumped.find("order 2/4  pattern 2, row ", third), std::string::npos) << jumped;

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

// The keys players have, one row each: what is typed when, and what the
// status line shows afterwards, in that order.
TEST(PlayCommand, TheKeysInATable) {
  TempFolder folder;
  const std::string song = folder.Write("song.xm", FourOrderSong());  // 3.84 s a pass
  const std::string two = folder.Write("two.xm", TwoSubsongSong());
  struct Case {
    const char* what;
    std::string file;
    std::vector<std::string> args;
    std::vector<std::pair<int, std::string>> keys;
    std::vector<std::string> shown;  // in this order
  };
  const Case cases[] = {
      {"5 s forward, then back", song, {"--loops", "4"}, {{400, "."}, {1400, ","}, {2600, "q"}}, {"0:05.", "0:01."}},
      {"30 s forward", song, {"--loops", "10"}, {{400, ">"}, {2400, "q"}}, {"song  0:3"}},
      {"an arrow while paused stays paused", song, {}, {{400, " "}, {700, "\033[C"}, {1900, "q"}},
       {"(paused)", "(paused)  order 1/4"}},
      {"a channel muted and heard again", song, {}, {{400, "2"}, {1200, "2"}, {2200, "q"}},
       {"muted 2  order ", "  order "}},
      {"the song looped, and 30 s on past its pass", song, {}, {{400, "l"}, {1000, ">"}, {2600, "q"}},
       {"(looping)", "song  0:3"}},
      {"the next subsong", two, {}, {{400, "]"}, {1800, "q"}}, {"subsong 0", "subsong 1"}},
      {"the list of keys", song, {}, {{400, "?"}, {800, "q"}}, {"Keys:", "this list"}},
      {"the passes counted", song, {"--loops", "2"}, {{4400, "q"}}, {"pass 1/2", "pass 2/2"}},
  };
  for (const Case& c : cases) {
    CliCall call;
    call.args = {"play", c.file};
    call.args.insert(call.args.end(), c.args.begin(), c.args.end());
    call.env = {"SDL_AUDIODRIVER=dummy"};
    call.onTerminal = true;
    call.keys = c.keys;  // in real time, as the test above
    const CliResult run = RunCli(call);
    EXPECT_EQ(run.exitCode, 0) << c.what << "\n" << run.out;
    size_t at = 0;
    for (const std::string& shown : c.shown) {
      at = run.out.find(shown, at);
      ASSERT_NE(at, std::string::npos) << c.what << ": " << shown << "\n" << run.out;
    }
  }
}

// In an 80-column terminal a playlist of long titles keeps one status line:
// never wider than the terminal, drawn again only when it changes.
TEST(PlayCommand, TheStatusLineFitsTheTerminal) {
  TempFolder folder;
  const std::string first = folder.Write("a.xm", FourChannelSong("A title of twenty ch"));
  const std::string second = folder.Write("b.xm", FourChannelSong("\xC3\xA9t\xC3\xA9 \xC3\xA9t\xC3\xA9 \xC3\xA9t\xC3\xA9 \xC3\xA9t\xC3\xA9"));
  for (const int columns : {80, 40}) {
    CliCall call;
    call.args = {"play", first, second, "--loops", "1", "--mute", "1,3"};
    call.env = {"SDL_AUDIODRIVER=dummy"};
    call.onTerminal = true;
    call.columns = columns;
    call.keys = {{300, " "}, {900, " "}};
    const CliResult run = RunCli(call);
    ASSERT_EQ(run.exitCode, 0) << run.out;
    // Each drawing begins with a carriage return and ends by clearing the
    // rest of the line.
    std::vector<std::string> drawn;
    for (size_t at = run.out.find('\r'); at != std::string::npos; at = run.out.find('\r', at + 1)) {
      const size_t end = run.out.find("\033[K", at);
      if (end == std::string::npos) break;
      // The terminal ends each line of its own with "\r\n": no drawing.
      if (run.out.compare(at, 2, "\r\n") == 0) continue;
      drawn.push_back(run.out.substr(at + 1, end - at - 1));
    }
    ASSERT_GT(drawn.size(), 10u) << run.out;
    size_t paused = 0;
    for (size_t i = 0; i < drawn.size(); ++i) {
      size_t width = 0;
      for (const char ch : drawn[i]) width += (static_cast<uint8_t>(ch) & 0xC0) != 0x80 ? 1 : 0;
      EXPECT_LT(width, static_cast<size_t>(columns)) << drawn[i];
      if (i > 0) {
        EXPECT_NE(drawn[i], drawn[i - 1]) << "drawn again unchanged";
      }
      paused += drawn[i].find("(paused)") != std::string::npos ? 1 : 0;
    }
    // Held for 0.6 s at ten redraws a second: drawn once, or twice where a
    // loaded machine's device still played a little after the pause was
    // asked for and the clock moved on with it.
    EXPECT_GE(paused, 1u) << run.out;
    EXPECT_LE(paused, 2u) << run.out;
    EXPECT_NE(run.out.find("[2/2] \xC3\xA9t\xC3\xA9"), std::string::npos) << run.out;
  }
}

// In an 80-column tmux, a playlist of long titles and long file names
// leaves one status line for each song, none wrapped.
TEST(PlayCommand, AnEightyColumnTerminalKeepsOneStatusLineASong) {
  if (std::system("command -v tmux > /dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  TempFolder folder;
  std::string list;
  const std::string name = "a-file-name-as-long-as-those-of-a-collection-of-tracker-music";
  for (const char* title : {"The longest of titles", "Second of the titles!", "Third, and as long:)"}) {
    list += folder.Write(name + "-" + title[0] + ".xm", FourChannelSong(title)) + "\n";
  }
  const std::string playlist = folder.Write("list.m3u", list);
  const std::string done = folder.Path("done");
  const std::string session = "xmloop-cli-80-" + std::to_string(getpid());
  const std::string shell = CompressedTimeEnvironment(kTimeScale) + " SDL_AUDIODRIVER=dummy " + CliPath() + " play " +
                            playlist + " --mute 2; touch " + done + "; sleep 60";
  ASSERT_EQ(std::system(("tmux new-session -d -s " + session + " -x 80 -y 24 \"" + shell + "\"").c_str()), 0);
  const auto start = std::chrono::steady_clock::now();
  while (!std::filesystem::exists(done) && std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const std::string screen = folder.Path("screen");
  std::system(("tmux capture-pane -p -t " + session + " > " + screen + "; tmux kill-session -t " + session).c_str());
  ASSERT_TRUE(std::filesystem::exists(done));
  const std::string shown = ReadText(screen);
  size_t statusLines = 0;
  for (size_t at = 0; at < shown.size();) {
    const size_t end = std::min(shown.find('\n', at), shown.size());
    const std::string line = shown.substr(at, end - at);
    if (line.find(" / 0:01.9  ") != std::string::npos) ++statusLines;
    at = end + 1;
  }
  EXPECT_EQ(statusLines, 3u) << shown;
}

// Started with & from a shell with job control, play keeps running (it
// neither sets the terminal's mode nor draws on it from the background,
// either of which would stop it) and ends by itself.
TEST(PlayCommand, PlaysOnInTheBackground) {
  if (std::system("command -v tmux > /dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  TempFolder folder;
  const std::string song = folder.Write("song.xm", FourChannelSong());
  const std::string done = folder.Path("done");
  const std::string session = "xmloop-cli-bg-" + std::to_string(getpid());
  const std::string shell = "stty tostop; SDL_AUDIODRIVER=dummy " + CliPath() + " play " + song +
                            " --seconds 1 & wait $!; echo $? > " + done + "; sleep 60";
  ASSERT_EQ(std::system(("tmux new-session -d -s " + session + " -x 80 -y 24 \"bash --norc -i -c '" + shell + "'\"").c_str()), 0);
  const auto start = std::chrono::steady_clock::now();
  while (!std::filesystem::exists(done) && std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::system(("tmux kill-session -t " + session + " 2>/dev/null").c_str());
  ASSERT_TRUE(std::filesystem::exists(done)) << "play stopped in the background";
  EXPECT_EQ(ReadText(done), "0\n");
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
  const size_t one = run.out.find("[1/2] first  0:");
  const size_t two = run.out.find("[2/2] A \"q\" \\ \xC3\xA9  0:", one);
  const size_t back = run.out.find("[1/2]", two);
  ASSERT_NE(one, std::string::npos) << run.out;
  ASSERT_NE(two, std::string::npos) << run.out;
  ASSERT_NE(back, std::string::npos) << run.out;
  EXPECT_NE(run.out.find("[2/2]", back), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(" / 0:23.0  order "), std::string::npos) << run.out;
}

// --shuffle orders the list anew for each round of --repeat; off a
// terminal each song is one line, "[n/N] title (file)".
TEST(PlayCommand, ShuffleReshufflesEachRound) {
  TempFolder folder;
  std::vector<std::string> args{"play"};
  for (int i = 0; i < 6; ++i) args.push_back(folder.Write("s" + std::to_string(i) + ".xm", FourChannelSong()));
  args.insert(args.end(), {"--seconds", "0.05", "--shuffle", "--repeat"});
  CliCall call;
  call.args = args;
  call.env = {"SDL_AUDIODRIVER=dummy"};
  call.signalAfterMs = 6000;
  call.timeScale = kTimeScale;
  const CliResult run = RunCli(call);
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  std::vector<std::string> rounds;
  for (const std::string& line : run.ErrorLines()) {
    if (line.rfind("[1/6] ", 0) == 0) rounds.emplace_back();
    if (!rounds.empty() && line.size() > 8) rounds.back() += line.substr(6, 2);
  }
  ASSERT_GE(rounds.size(), 3u) << run.errors;
  rounds.pop_back();  // the last may be cut by the signal
  bool differ = false;
  for (size_t i = 1; i < rounds.size(); ++i) differ = differ || rounds[i] != rounds[0];
  EXPECT_TRUE(differ) << run.errors;
}

TEST(PlayCommand, PlaysACorpusSong) {
  XMLOOP_REQUIRE_CORPUS();
  const std::vector<std::string> songs = CorpusSongs();
  ASSERT_FALSE(songs.empty());
  const CliResult run = Play({songs.front(), "--seconds", "1"}, "dummy");
  EXPECT_EQ(run.exitCode, 0) << run.errors;
}

}  // namespace
}  // namespace xmloop::engine::test
