// The operating-system layer of xmloop-cli on POSIX systems.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>

#include "cli/Os.h"

namespace xmloop::cli::os {

namespace {

// 0 until a stop signal arrives, then that signal's number.
std::atomic<int> receivedSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

extern "C" void RecordSignal(int signal) {
  int none = 0;
  // Stores only over 0, so the first signal wins: SIGTERM after SIGINT leaves SIGINT recorded. A
  // lock-free atomic is one of the few things a handler may touch.
  receivedSignal.compare_exchange_strong(none, signal);
}

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
// Entry i belongs to kStopSignals[i]; both arrays and the loops over them must keep the same
// length.
struct sigaction savedActions[3];
int guards = 0;

// A bare name such as "song.wav" has an empty parent, which stands for the current folder.
std::string FolderOf(const std::string& path) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  return parent.empty() ? std::string(".") : parent.string();
}

// The file a chain of symbolic links ends at (which need not exist yet).
bool ResolveLinks(const std::string& path, std::string* resolved, std::string* reason) {
  std::string current = path;
  // The limit on hops ends a circle of links, reported as ELOOP.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat status {};
    // A path that lstat cannot find ends the chain too, so a link to a file not yet made resolves
    // to that file's name.
    if (lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
      *resolved = current;
      return true;
    }
    char target[PATH_MAX];
    // readlink adds no terminator, so one byte is held back for it.
    const ssize_t length = readlink(current.c_str(), target, sizeof target - 1);
    if (length < 0) {
      *reason = LastErrorText();
      return false;
    }
    target[length] = '\0';
    if (target[0] == '/') {
      current = target;
    } else {
      // A relative link counts from the folder holding the link, not from the current one:
      // out/a.wav pointing to ../b.wav gives out/../b.wav.
      current = (std::filesystem::path(FolderOf(current)) / target).string();
    }
  }
  *reason = ErrorText(ELOOP);
  return false;
}

}  // namespace

StopSignals::StopSignals() {
  // Only the first of nested objects installs the handlers. A second round would save RecordSignal
  // itself as the action to restore, and the original would be lost.
  if (guards++ > 0) return;
  struct sigaction action {};
  action.sa_handler = RecordSignal;
  // The flags stay zero, without SA_RESTART, so a blocking call comes back with EINTR and the
  // command can look at Received.
  sigemptyset(&action.sa_mask);
  for (int i = 0; i < 3; ++i) sigaction(kStopSignals[i], &action, &savedActions[i]);
}

StopSignals::~StopSignals() {
  if (--guards > 0) return;
  for (int i = 0; i < 3; ++i) sigaction(kStopSignals[i], &savedActions[i], nullptr);
}

int StopSignals::Received() { return receivedSignal.load(); }

int ExitCodeForSignal(int signal) { return 128 + signal; }

bool InForeground(Stream stream) {
  const int fd = stream == Stream::In ? STDIN_FILENO : stream == Stream::Out ? STDOUT_FILENO : STDERR_FILENO;
  const pid_t group = tcgetpgrp(fd);
  return group < 0 || group == getpgrp();
}

int TerminalWidth(Stream stream) {
  const int fd = stream == Stream::In ? STDIN_FILENO : stream == Stream::Out ? STDOUT_FILENO : STDERR_FILENO;
  winsize size {};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

bool IsTerminal(Stream stream) {
  const int fd = stream == Stream::In ? STDIN_FILENO : stream == Stream::Out ? STDOUT_FILENO : STDERR_FILENO;
  return isatty(fd) != 0;
}

void SetBinary(std::FILE*) {}

PathKind KindOfPath(const std::string& path) {
  struct stat status {};
  // stat follows links, so a link whose target does not exist is Missing as well.
  if (stat(path.c_str(), &status) != 0) return PathKind::Missing;
  if (S_ISREG(status.st_mode)) return PathKind::Regular;
  if (S_ISDIR(status.st_mode)) return PathKind::Directory;
  return PathKind::Other;
}

std::string FileIdentity(const std::string& path) {
  struct stat status {};
  // Hard links and different spellings of a path share device and inode, so they give one key.
  if (stat(path.c_str(), &status) == 0) {
    return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
  }
  std::string resolved = path;
  std::string ignored;
  ResolveLinks(path, &resolved, &ignored);
  std::error_code error;
  // Resolves the part of the path that exists and tidies the rest as text, so two spellings of a
  // file not yet made can still match.
  const std::filesystem::path absolute = std::filesystem::weakly_canonical(resolved, error);
  return error ? resolved : absolute.string();
}

bool MakeFolders(const std::string& path, std::string* reason) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  if (!error) return true;
  *reason = error.message();
  return false;
}

std::string RunProgramBeside(const char* program, char** argv) {
  std::string path(PATH_MAX, '\0');
  const ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
  path.resize(length > 0 ? static_cast<size_t>(length) : 0);
  if (path.empty()) path = argv[0];
  // Keeps everything up to the last slash: "/usr/bin/xmloop-cli" leaves "/usr/bin/" for the
  // program's name to follow.
  path = path.substr(0, path.rfind('/') + 1) + program;
  execv(path.c_str(), argv);
  return LastErrorText();
}

std::string LastErrorText() { return ErrorText(errno); }
std::string ErrorText(int error) { return std::strerror(error); }

ReplacingFile::~ReplacingFile() { Discard(); }

bool ReplacingFile::Check(const std::string& target, std::string* reason) {
  // From here on target_ is the resolved file, so the rename in Commit replaces that file and
  // leaves the link standing.
  if (!ResolveLinks(target, &target_, reason)) return false;
  struct stat status {};
  if (stat(target_.c_str(), &status) == 0) {
    if (S_ISDIR(status.st_mode)) {
      *reason = "is a directory";
      return false;
    }
    if (!S_ISREG(status.st_mode)) {
      *reason = "not a regular file: name a file to write, or - for standard output";
      return false;
    }
    if (access(target_.c_str(), W_OK) != 0) {
      *reason = LastErrorText();
      return false;
    }
    existed_ = true;
    // The permission bits with set-id and sticky, but not the file type; Create gives them to the
    // new file.
    mode_ = status.st_mode & 07777;
    owner_ = status.st_uid;
    group_ = status.st_gid;
  } else if (errno != ENOENT) {
    *reason = LastErrorText();
    return false;
  }
  // Checked for an existing target too, because a rename changes the folder and so needs write
  // access there.
  const std::string folder = FolderOf(target_);
  struct stat folderStatus {};
  if (stat(folder.c_str(), &folderStatus) != 0) {
    *reason = "its folder " + folder + ": " + LastErrorText();
    return false;
  }
  if (!S_ISDIR(folderStatus.st_mode)) {
    *reason = "its folder " + folder + ": " + ErrorText(ENOTDIR);
    return false;
  }
  // The new file is made beside the target and renamed over it.
  if (access(folder.c_str(), W_OK | X_OK) != 0) {
    *reason = "cannot create a file in its folder: " + LastErrorText();
    return false;
  }
  return true;
}

bool ReplacingFile::Create(std::string* reason) {
  // A short name of its own: the target's name and more could pass the
  // system's limit on one name.
  std::string pattern = (std::filesystem::path(FolderOf(target_)) / ".xmloop-XXXXXX").string();
  // mkstemp writes the name it chose into pattern and creates the file exclusively, so no existing
  // file is opened.
  const int fd = mkstemp(pattern.data());
  if (fd < 0) {
    *reason = "cannot create a file in its folder: " + LastErrorText();
    return false;
  }
  // Noted as soon as the file exists, so that Discard can remove it if a later step fails.
  temporary_ = pattern;
  if (existed_) {
    // Another user's file stays theirs where the system lets us say so; the
    // mode is set after the owner, which may clear set-id bits.
    if (fchown(fd, owner_, group_) != 0 && fchown(fd, static_cast<uid_t>(-1), group_) != 0) {
      // Not allowed: the file becomes the user's, as any editor's would.
    }
    fchmod(fd, static_cast<mode_t>(mode_));
  } else {
    // mkstemp makes the file private; give it the usual mode.
    const mode_t mask = umask(0);
    // The mask can be read only by setting it, so the old value goes straight back.
    umask(mask);
    // With a mask of 022 this gives 0644.
    fchmod(fd, 0666 & ~mask);
  }
  stream_ = fdopen(fd, "wb");
  if (stream_ == nullptr) {
    *reason = "cannot write it: " + LastErrorText();
    // No stream took over the descriptor, so it must be closed by hand.
    close(fd);
    Discard();
    return false;
  }
  BufferStream();
  return true;
}

void ReplacingFile::Reserve(uint64_t bytes) {
#if defined(__linux__)
  // The room beyond the file's end: its size stays what has been written.
  if (stream_ != nullptr && bytes != 0 &&
      fallocate(fileno(stream_), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes)) == 0) {
    reserved_ = true;
  }
#else
  static_cast<void>(bytes);
#endif
}

bool ReplacingFile::Commit(std::string* reason) {
  if (reserved_ && std::fflush(stream_) == 0) {
    // Cutting the file to its own size gives back the reserved blocks past
    // its end. A failure here leaves the file whole (only the room stays
    // taken); a failed flush is reported as the stream closes.
    struct stat status {};
    if (fstat(fileno(stream_), &status) == 0 && ftruncate(fileno(stream_), status.st_size) != 0) {
      // The frames are all there; nothing to report.
    }
  }
  if (!CloseStream(reason)) return false;
  if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
    *reason = "cannot put it in place: " + LastErrorText();
    Discard();
    return false;
  }
  temporary_.clear();
  return true;
}

KeyReader::KeyReader() {
  static_assert(sizeof(termios) <= sizeof saved_, "room for the terminal's settings");
  int fd = STDIN_FILENO;
  if (isatty(fd) == 0) {
    fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return;
    opened_ = true;
  }
  terminal_ = fd;
  termios settings {};
  if (tcgetattr(fd, &settings) != 0) return;
  std::memcpy(saved_, &settings, sizeof settings);
  active_ = true;
  TakeTerminal();
}

KeyReader::~KeyReader() {
  GiveBackTerminal();
  if (opened_) close(static_cast<int>(terminal_));
}

namespace {

// Whether this process's group is the terminal's foreground: a background
// job that changed the terminal's mode would be stopped (SIGTTOU). A
// terminal that is not the process's controlling one has no jobs.
bool InForeground(int fd) {
  const pid_t group = tcgetpgrp(fd);
  return group < 0 || group == getpgrp();
}

// The terminal's settings changed with SIGTTOU held back: a job sent to the
// background between the test and the change still may give them back.
void SetTerminal(int fd, const termios& settings) {
  sigset_t ttou;
  sigset_t saved;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  pthread_sigmask(SIG_BLOCK, &ttou, &saved);
  tcsetattr(fd, TCSANOW, &settings);
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

}  // namespace

bool KeyReader::TakeTerminal() {
  const int fd = static_cast<int>(terminal_);
  if (!InForeground(fd)) {
    GiveBackTerminal();
    return false;
  }
  if (raw_) return true;
  termios settings {};
  std::memcpy(&settings, saved_, sizeof settings);
  // Keys one at a time, unechoed; Ctrl-C still interrupts.
  settings.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  settings.c_cc[VMIN] = 0;
  settings.c_cc[VTIME] = 0;
  SetTerminal(fd, settings);
  raw_ = true;
  return true;
}

void KeyReader::GiveBackTerminal() {
  if (!raw_) return;
  termios settings {};
  std::memcpy(&settings, saved_, sizeof settings);
  SetTerminal(static_cast<int>(terminal_), settings);
  raw_ = false;
}

int KeyReader::Wait(int milliseconds) {
  if (!active_ || !TakeTerminal()) {
    Sleep(milliseconds);
    return keys::kNone;
  }
  if (pendingCount_ == 0) {
    const int fd = static_cast<int>(terminal_);
    pollfd input{fd, POLLIN, 0};
    if (poll(&input, 1, milliseconds) <= 0 || (input.revents & POLLIN) == 0) return keys::kNone;
    const ssize_t count = read(fd, pending_, sizeof pending_);
    if (count <= 0) return keys::kNone;
    pendingCount_ = static_cast<int>(count);
  }
  return TakeKey();
}

int KeyReader::TakeKey() {
  int used = 1;
  int key = pending_[0] < 0x80 ? pending_[0] : keys::kNone;
  if (pending_[0] == 0x1B && pendingCount_ >= 3 && (pending_[1] == '[' || pending_[1] == 'O')) {
    // The arrows arrive as ESC [ A to D (ESC O A in application mode), the
    // page keys as ESC [ 5 ~ and ESC [ 6 ~.
    used = 3;
    switch (pending_[2]) {
      case 'A': key = keys::kUp; break;
      case 'B': key = keys::kDown; break;
      case 'C': key = keys::kRight; break;
      case 'D': key = keys::kLeft; break;
      case '5':
      case '6':
        key = pending_[2] == '5' ? keys::kPageUp : keys::kPageDown;
        if (pendingCount_ >= 4 && pending_[3] == '~') used = 4;
        break;
      default: key = keys::kNone; break;
    }
  }
  pendingCount_ -= used;
  std::memmove(pending_, pending_ + used, static_cast<size_t>(pendingCount_));
  return key;
}

void Sleep(int milliseconds) {
  // The nanoseconds must stay below one second, hence the split: 1500 becomes 1 s and 500,000,000
  // ns.
  timespec pause{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
  nanosleep(&pause, nullptr);
}

}  // namespace xmloop::cli::os
