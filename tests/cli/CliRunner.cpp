/*
 * Runs the command-line tool as a child process for the tests and gathers its exit status, output
 * and errors. RunCli first settles the arguments and environment, then connects the standard
 * streams to files, a pipe or a pseudo-terminal, and spawns the tool. Helper threads feed or read
 * it while the calling thread sends an optional signal and waits with a time limit. The threads
 * are joined before the result is filled in, since they use the call and local variables.
 * TempFolder gives a test a folder of its own, which goes away with the object.
 */
#include "tests/cli/CliRunner.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace xmloop::engine::test {

namespace fs = std::filesystem;

const char* const kSetpriv = "/usr/bin/setpriv";

namespace {

// Preloads the time compressor before what the call preloads itself. A tool
// built with the address sanitizer then has its runtime behind another
// library, which is harmless here: it is told not to refuse.
void CompressTime(int scale, std::vector<std::string>& env) {
  // The environment has room for one LD_PRELOAD, so an entry from the call is merged behind the
  // compressor and removed. 11 is the length of "LD_PRELOAD=". The loop must stop after erase,
  // which invalidates the iterator.
  std::string preload = XMLOOP_COMPRESSED_TIME;
  for (auto e = env.begin(); e != env.end(); ++e) {
    if (e->rfind("LD_PRELOAD=", 0) == 0) {
      preload += " " + e->substr(11);
      env.erase(e);
      break;
    }
  }
  env.push_back("LD_PRELOAD=" + preload);
  env.push_back("XMLOOP_TEST_TIME_SCALE=" + std::to_string(scale));
  // Extends the options the test itself runs with. RunCli then leaves out the inherited entry of
  // the same name, so the tool sees only the longer one.
  if (const char* asan = std::getenv("ASAN_OPTIONS")) {
    env.push_back(std::string("ASAN_OPTIONS=") + asan + ":verify_asan_link_order=0");
  }
}

}  // namespace

// Changing the user id takes root, and RunCli does it through setpriv.
bool CanRunAsAnotherUser() { return geteuid() == 0 && access(kSetpriv, X_OK) == 0; }

const std::string& CliPath() {
  static const std::string path = XMLOOP_BINARY_DIR "/cli/xmloop-cli";
  return path;
}

// Binary mode keeps the bytes as they are. A file that cannot be opened reads as an empty string,
// just like an empty file.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The settings of CompressTime as one string of assignments separated by spaces. No other
// LD_PRELOAD is merged in here.
std::string CompressedTimeEnvironment(int scale) {
  std::string words = std::string("LD_PRELOAD=") + XMLOOP_COMPRESSED_TIME + " XMLOOP_TEST_TIME_SCALE=" + std::to_string(scale);
  if (const char* asan = std::getenv("ASAN_OPTIONS")) words += std::string(" ASAN_OPTIONS=") + asan + ":verify_asan_link_order=0";
  return words;
}

// Keeps just the lines the tool marks with its own name, so messages from libraries or a wrapper
// drop out.
std::string CliResult::Problems() const {
  std::string problems;
  for (const std::string& line : ErrorLines()) {
    if (line.rfind("xmloop-cli: ", 0) == 0) problems += line + "\n";
  }
  return problems;
}

// Splits at newlines. Empty lines inside the text are kept, but a final newline adds none:
// "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> CliResult::ErrorLines() const {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < errors.size()) {
    const size_t end = errors.find('\n', start);
    lines.push_back(errors.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// Blocks until the tool has ended. A tool that cannot start or that hangs is reported as a test
// failure, and the caller still gets a result back.
CliResult RunCli(const CliCall& call) {
  // The process id keeps test programs running side by side apart, and the atomic counter keeps
  // the calls within one program apart.
  static std::atomic<int> serial{0};
  const std::string stem = fs::temp_directory_path().string() + "/xmloop-cli-run-" + std::to_string(getpid()) + "-" +
                           std::to_string(serial++);
  // Output sent to a path of the caller's choice is left there: it is neither read into the result
  // nor removed.
  const std::string outPath = call.outputPath.empty() ? stem + ".out" : call.outputPath;
  const std::string errPath = stem + ".err";

  std::vector<std::string> argv{CliPath()};
  std::string program = CliPath();
  if (call.asUser >= 0) {
    const std::string id = std::to_string(call.asUser);
    program = kSetpriv;
    // The "--" ends setpriv's own options, so what follows is taken as the program and its
    // arguments. Clearing the groups drops those the new user would otherwise keep from root.
    argv = {kSetpriv, "--reuid=" + id, "--regid=" + id, "--clear-groups", "--", CliPath()};
  }
  // The wrapper goes outermost: wrapper, then setpriv if used, then the tool. posix_spawn does not
  // search PATH, so the wrapper's first word must be a path.
  if (!call.wrapper.empty()) {
    program = call.wrapper.front();
    argv.insert(argv.begin(), call.wrapper.begin(), call.wrapper.end());
  }
  argv.insert(argv.end(), call.args.begin(), call.args.end());
  // These pointers lead into the strings of argv, which must not change from here until the spawn.
  std::vector<char*> cargv;
  for (std::string& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  std::vector<std::string> env = call.env;
  if (call.timeScale > 1) CompressTime(call.timeScale, env);
  // A copy, because env grows in the loop below and inherited entries should be compared only with
  // those set for this call.
  const std::vector<std::string> given = env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    const std::string name = entry.substr(0, entry.find('='));
    // Comparing with the "=" included stops PATH from matching a longer name such as PATHS.
    const bool replaced = std::any_of(given.begin(), given.end(),
                                      [&](const std::string& mine) { return mine.rfind(name + "=", 0) == 0; });
    if (!replaced) env.push_back(entry);
  }
  // Taken only once env is complete, as a push_back could move the strings the pointers lead to.
  std::vector<char*> cenv;
  for (std::string& e : env) cenv.push_back(e.data());
  cenv.push_back(nullptr);

  int input[2] = {-1, -1};
  int terminal = -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (call.onTerminal) {
    terminal = posix_openpt(O_RDWR | O_NOCTTY);
    // The other side of the terminal can be opened only after grantpt and unlockpt.
    if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0) ADD_FAILURE() << "no terminal";
    const std::string side = ptsname(terminal);
    // The size is set before the spawn, so the tool finds the right width from its first look.
    if (call.columns > 0) {
      winsize size{};
      size.ws_col = static_cast<unsigned short>(call.columns);
      size.ws_row = 24;
      ioctl(terminal, TIOCSWINSZ, &size);
    }
    // Only the child opens this side. The test holds none of it, which is why reading ends when
    // the tool exits.
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
      posix_spawn_file_actions_addopen(&actions, fd, side.c_str(), O_RDWR | O_NOCTTY, 0);
    }
  } else if (call.pipeInput) {
    if (pipe(input) != 0) ADD_FAILURE() << "no pipe";
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_addclose(&actions, input[0]);
    // If the child kept the writing end, its standard input would never reach the end.
    posix_spawn_file_actions_addclose(&actions, input[1]);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  if (!call.onTerminal) {
    // Files need no reader, so the tool cannot stall on a full pipe whatever it prints.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  // File actions run in the order they were added, so a relative output path above is still
  // resolved in the test's own folder.
  if (!call.workDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, call.workDir.c_str());
  pid_t pid = 0;
  CliResult result;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, cargv.data(), cenv.data());
  posix_spawn_file_actions_destroy(&actions);
  // With the test's copy closed, the tool holds the only reading end, and writes fail once it has
  // gone.
  if (call.pipeInput) close(input[0]);
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << CliPath();
    if (call.pipeInput) close(input[1]);
    return result;
  }
  std::thread feeder;
  std::string shown;
  std::thread typist;
  // Set once the terminal has shown something, or has ended.
  std::atomic<bool> up{false};
  if (call.onTerminal) {
    // Reads all the terminal shows (a full terminal would stop the tool)
    // until the tool has gone and the terminal reports its end.
    feeder = std::thread([terminal, &shown, &up] {
      char bytes[4096];
      for (;;) {
        const ssize_t n = read(terminal, bytes, sizeof bytes);
        if (n <= 0) break;
        shown.append(bytes, static_cast<size_t>(n));
        up = true;
      }
      // Also set when nothing was ever shown, or the typist would wait forever.
      up = true;
    });
    // The keys' times count from the tool's first line on the terminal, not
    // from its start: a tool slow to start (a sanitizer build on a loaded
    // machine) gets its keys at the same point of its playing.
    typist = std::thread([terminal, &call, &up] {
      while (!up) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      const auto start = std::chrono::steady_clock::now();
      for (const auto& [at, text] : call.keys) {
        // Times are in the tool's clock: with a scale of 10, a key at 3000 ms is typed after 300
        // ms. Sleeping until a fixed point keeps small delays from adding up.
        std::this_thread::sleep_until(start + std::chrono::milliseconds(at / call.timeScale));
        if (write(terminal, text.data(), text.size()) < 0) break;
      }
    });
  } else if (call.pipeInput) {
    // A reader that stops early must not stop the test with SIGPIPE.
    signal(SIGPIPE, SIG_IGN);
    // A thread does the writing because input larger than the pipe's buffer would block until the
    // tool reads it. A write may take only part of the bytes, hence the loop; the close tells the
    // tool that its input is over.
    feeder = std::thread([fd = input[1], &call] {
      size_t done = 0;
      while (done < call.input.size()) {
        const ssize_t n = write(fd, call.input.data() + done, call.input.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
      close(fd);
    });
  }
  if (call.signalWhen || call.signalAfterMs > 0) {
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::seconds(60);
    const auto due = start + std::chrono::milliseconds(call.signalAfterMs / call.timeScale);
    for (;;) {
      const auto now = std::chrono::steady_clock::now();
      // A condition takes precedence over the delay.
      if (call.signalWhen ? call.signalWhen() : now >= due) break;
      if (now >= deadline) {
        ADD_FAILURE() << "the condition for the signal never held";
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Also sent after the condition timed out. The child has not been waited for yet, so its
    // process id cannot have passed to another process even if it has already ended.
    kill(pid, call.signal);
  }
  int status = 0;
  // The time limit starts after any signal has been sent, so waiting for the condition does not
  // use it up.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(call.timeoutSeconds);
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      // Collects the killed child and its status, so the result shows SIGKILL and an exit code of
      // -1.
      waitpid(pid, &status, 0);
      std::string line;
      for (const std::string& a : call.args) line += " " + a;
      ADD_FAILURE() << "xmloop-cli hung:" << line;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Must come before the terminal is closed, since this thread writes to it.
  if (typist.joinable()) typist.join();
  if (call.onTerminal) {
    // With the tool gone no one holds the other side: reading ends.
    feeder.join();
    close(terminal);
    result.out = shown;
  }
  if (feeder.joinable()) feeder.join();
  // Either the exit code is real and killedBy is 0, or the code is -1 and killedBy names the
  // signal.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.killedBy = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  // On a terminal both streams arrive mixed in out, so errors stays empty and there are no files
  // to read.
  if (call.onTerminal) return result;
  if (call.outputPath.empty()) {
    result.out = ReadText(outPath);
    fs::remove(outPath);
  }
  result.errors = ReadText(errPath);
  fs::remove(errPath);
  return result;
}

TempFolder::TempFolder() {
  static std::atomic<int> serial{0};
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = test != nullptr ? std::string(test->name()) : std::string("x");
  // Names of parameterized tests contain slashes, which would make subfolders.
  std::replace(name.begin(), name.end(), '/', '_');
  dir_ = (fs::temp_directory_path() /
          ("xmloop-cli-" + std::to_string(getpid()) + "-" + name + "-" + std::to_string(serial++)))
             .string();
  // Clears what an earlier process with the same id may have left behind.
  fs::remove_all(dir_);
  fs::create_directories(dir_);
}

TempFolder::~TempFolder() {
  std::error_code ec;
  // A test may have left a folder it made unwritable.
  for (const auto& entry : fs::recursive_directory_iterator(dir_, ec)) {
    // Rights are added when an entry is visited, before the iterator steps into it, so a locked
    // folder is open by the time its contents are listed.
    fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(dir_, ec);
}

std::string TempFolder::Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
  const std::string path = Path(name);
  // Lets a name include subfolders.
  fs::create_directories(fs::path(path).parent_path());
  // The stream is a temporary that closes at the end of the statement, so the file is complete
  // when the path is returned.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
  return path;
}

std::string TempFolder::Write(const std::string& name, const std::string& text) const {
  return Write(name, std::vector<uint8_t>(text.begin(), text.end()));
}

std::vector<std::string> TempFolder::Names() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
  // Directory order is unspecified; sorting lets tests compare the list directly. Subfolders are
  // listed by name but not entered.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace xmloop::engine::test
