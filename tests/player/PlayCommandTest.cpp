// xmloop-cli play, run as a program.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tests/player/Songs.h"
#include "tests/support/Corpus.h"

// Runs the command-line player as a child process and judges it from outside, by exit code,
// standard error and running time. RunPlay builds the arguments and environment, spawns the child,
// interrupts it if asked, waits for it and returns a CliRun. The tests choose the SDL driver, so
// the dummy one lets them run without sound hardware.
extern char** environ;

namespace xmloop {
namespace {

const std::string kCli = XMLOOP_BINARY_DIR "/cli/xmloop-cli";

struct CliRun {
  // Stays -1 when the child could not be spawned, a value neither an exit status nor a signal can
  // give.
  int exitCode = -1;
  std::string errors;  // standard error
};

// Starts the CLI with SDL_AUDIODRIVER set; `interruptAfter` > 0 sends SIGINT
// after that many milliseconds.
CliRun RunPlay(const std::vector<std::string>& args, const char* driver, int interruptAfter = 0) {
  CliRun run;
  const std::string errorsPath = test::WriteTempFile("xmloop-play-stderr", {});
  std::vector<std::string> argv{kCli, "play"};
  argv.insert(argv.end(), args.begin(), args.end());
  // These pointers lead into the strings of argv, which must not change or go away before the
  // spawn. The list ends with a null pointer, as posix_spawn requires.
  std::vector<char*> cargv;
  for (std::string& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  std::vector<std::string> env{std::string("SDL_AUDIODRIVER=") + driver};
  for (char** e = environ; *e != nullptr; ++e) {
    // An inherited setting is left out, so the child finds just the driver chosen above.
    if (std::string(*e).rfind("SDL_AUDIODRIVER=", 0) != 0) env.emplace_back(*e);
  }
  std::vector<char*> cenv;
  for (std::string& e : env) cenv.push_back(e.data());
  cenv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The file already exists, so no O_CREAT is needed and the mode 0 has no effect. Unlike a pipe,
  // a file cannot fill up and block the child while the parent waits.
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorsPath.c_str(), O_WRONLY | O_TRUNC, 0);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, kCli.c_str(), &actions, nullptr, cargv.data(), cenv.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns an error number instead of setting errno; without a child there is nothing
  // to wait for.
  if (spawned != 0) return run;
  if (interruptAfter > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(interruptAfter));
    kill(pid, SIGINT);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // Death by a signal is reported as shells do: SIGINT, signal 2, gives 130, so it cannot pass for
  // a normal exit with 0.
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  const std::vector<uint8_t> errors = test::ReadFileBytes(errorsPath);
  run.errors.assign(errors.begin(), errors.end());
  std::remove(errorsPath.c_str());
  return run;
}

TEST(PlayCommand, PlaysForItsSecondsAndExits0) {
  const std::string song = test::WriteTempFile("xmloop-play-song", test::PlayerSong());
  const auto start = std::chrono::steady_clock::now();
  const CliRun run = RunPlay({song, "--seconds", "1"}, "dummy");
  const auto elapsed = std::chrono::steady_clock::now() - start;
  std::remove(song.c_str());
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  // Only a lower bound, since startup and a busy machine can make the run longer.
  EXPECT_GE(elapsed, std::chrono::seconds(1));
}

TEST(PlayCommand, CtrlCStopsCleanlyAndExits0) {
  const std::string song = test::WriteTempFile("xmloop-play-song", test::PlayerSong());
  // No --seconds here: the interrupt after 1.5 seconds has to end the run.
  const CliRun run = RunPlay({song}, "dummy", 1500);
  std::remove(song.c_str());
  EXPECT_EQ(run.exitCode, 0) << run.errors;
}

TEST(PlayCommand, FailuresPrintOneLineAndExit1) {
  std::vector<uint8_t> bytes = test::PlayerSong();
  const std::string song = test::WriteTempFile("xmloop-play-song", bytes);
  bytes[0] = 'X';
  const std::string notXm = test::WriteTempFile("xmloop-play-not-xm", bytes);
  const std::string missing = song + "-missing";
  const struct {
    std::string file;
    const char* driver;
    std::string prefix;
  } cases[] = {
      {missing, "dummy", "xmloop-cli: " + missing + ": No such file or directory\n"},
      {notXm, "dummy", "xmloop-cli: " + notXm + ": "},
      {song, "no-such-driver", "xmloop-cli: no audio output device (SDL: "},
  };
  // The missing file's prefix includes the newline and so fixes the whole line; the other two
  // leave the end of the message open. Finding the prefix at 0 means the output begins with it,
  // and the newline count rules out further lines.
  for (const auto& c : cases) {
    const CliRun run = RunPlay({c.file, "--seconds", "1"}, c.driver);
    EXPECT_EQ(run.exitCode, 1) << c.file;
    EXPECT_EQ(run.errors.rfind(c.prefix, 0), 0u) << run.errors;
    EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
  }
  std::remove(song.c_str());
  std::remove(notXm.c_str());
}

TEST(PlayCommand, PlaysACorpusSong) {
  XMLOOP_REQUIRE_CORPUS();
  const std::vector<std::string> songs = test::CorpusSongs();
  ASSERT_FALSE(songs.empty());
  const CliRun run = RunPlay({songs.front(), "--seconds", "1"}, "dummy");
  EXPECT_EQ(run.exitCode, 0) << run.errors;
}

}  // namespace
}  // namespace xmloop
