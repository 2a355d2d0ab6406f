// Runs the built xmloop-cli as a user runs it: arguments, standard input
// from a pipe, standard output and error captured, a signal sent when a
// condition holds. The one runner of every CLI test.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace xmloop::engine::test {

// The built tool.
const std::string& CliPath();

struct CliCall {
  std::vector<std::string> args;  // after the program's name
  bool pipeInput = false;         // feed `input` through a pipe; otherwise standard input is /dev/null
  std::string input;
  std::string outputPath;         // where standard output goes; "" captures it
  std::string workDir;            // "" : the test's own
  std::vector<std::string> env;   // NAME=value, replacing the same names
  // Sends `signal` once `signalWhen` returns true (polled every 2 ms, for at
  // most a minute) or after `signalAfterMs`.
  std::function<bool()> signalWhen;
  int signalAfterMs = 0;
  int signal = 2;  // SIGINT
  // Run as this user and group (through setpriv) instead of the test's own:
  // a test run as root can still see what an ordinary user may not do.
  int asUser = -1;
  // A program the tool is started through (its arguments then the tool's),
  // such as prlimit with a limit.
  std::vector<std::string> wrapper;
  // Standard input, output and error on a terminal of their own (a pty):
  // `keys` are typed on it, each that many milliseconds after the tool first
  // shows something there, and what the terminal shows comes back as `out`.
  bool onTerminal = false;
  std::vector<std::pair<int, std::string>> keys;
  int columns = 0;  // the terminal's width (0: as a new one is)
  // Above 1: the tool's sleeps and waits take 1/timeScale of their time
  // (tests/support/CompressedTime.c, preloaded), and the signal and the keys above come
  // that many times sooner: a test of play on SDL's dummy or disk driver
  // hears its seconds of music in a fraction of the time.
  int timeScale = 1;
  // A tool still running after this long is killed and counts as hung (a
  // test failure): a fault must not hang the test suite.
  int timeoutSeconds = 120;
};

// The environment (NAME=value words for a shell) that gives a tool started
// some other way than RunCli compressed time, as timeScale does.
std::string CompressedTimeEnvironment(int scale);

// Whether asUser works here (setpriv is there and the test may use it).
bool CanRunAsAnotherUser();

struct CliResult {
  int exitCode = -1;  // -1: ended by a signal (see killedBy) or not started
  int killedBy = 0;
  std::string out;
  std::string errors;
  // The lines of standard error.
  std::vector<std::string> ErrorLines() const;
  // Standard error without the lines play says of each song it begins
  // (they do not begin with "xmloop-cli: " as every error and warning does).
  std::string Problems() const;
};

CliResult RunCli(const CliCall& call);
inline CliResult RunCli(std::vector<std::string> args) {
  CliCall call;
  call.args = std::move(args);
  return RunCli(call);
}

// A fresh folder for one test, removed by the destructor.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  const std::string& dir() const { return dir_; }
  // Writes a file in the folder and returns its path.
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const;
  std::string Write(const std::string& name, const std::string& text) const;
  // Names in the folder, sorted.
  std::vector<std::string> Names() const;

 private:
  std::string dir_;
};

std::string ReadText(const std::string& path);

}  // namespace xmloop::engine::test
