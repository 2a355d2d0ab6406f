// What xmloop-cli needs from the operating system, behind one small
// interface: the signals that end a long command, terminals and keys, the
// kinds of paths, and the replacement of an output file in one step.
// OsPosix.cpp and OsWindows.cpp each give it for their systems; everything
// else in cli/ is portable C++.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace xmloop::cli::os {

// While one exists, Ctrl-C, a termination request and the terminal closing
// (SIGHUP) no longer end the process: they are recorded, and the command
// ends itself cleanly (removing what it has not finished).
class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // The first signal received since, or 0.
  static int Received();
};

// The exit code shells give a process ended by the signal: 128 + its number.
int ExitCodeForSignal(int signal);

enum class Stream { In, Out, Err };
bool IsTerminal(Stream stream);
// Whether the process may write to the terminal the stream is (its group
// is the terminal's foreground, or the stream is no terminal of its jobs):
// a background job that writes there may be stopped (SIGTTOU).
bool InForeground(Stream stream);
// The columns of the terminal a stream writes to, asked anew at each call
// (it follows a resize); 0 when it is no terminal or will not say.
int TerminalWidth(Stream stream);
// Standard input and output carry bytes, never translated text.
void SetBinary(std::FILE* stream);

enum class PathKind { Missing, Regular, Directory, Other };
// Other: a pipe, a FIFO, a device (read whole, never seeked).
PathKind KindOfPath(const std::string& path);

// A key for the file a path names, the same for every path to it: its
// device and inode (or the system's file number) when it exists, the path
// with its links and folders resolved when it does not yet.
std::string FileIdentity(const std::string& path);

// Makes the folder and those above it as needed. False with a reason.
bool MakeFolders(const std::string& path, std::string* reason);

// Runs the program of this name in this program's own folder in place of
// this process, with the same arguments. Returns only when that fails: the
// system's reason.
std::string RunProgramBeside(const char* program, char** argv);

// The system's reason for the last failed call, as strerror gives it
// ("No such file or directory").
std::string LastErrorText();
std::string ErrorText(int error);

// An output written under a temporary name beside its target and put in
// its place in one step when complete. A symbolic link is followed: the
// file it names is replaced, in its own folder. The new file keeps the old
// one's mode (and its owner where the user may give it); a new file gets
// the usual mode. Until Commit the target is untouched, whatever happens.
class ReplacingFile {
 public:
  ReplacingFile() = default;
  ~ReplacingFile();
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  // Checks that the target can be written before anything is rendered: its
  // folder exists and can take a new file, it is not a folder itself, and an
  // existing file is one the user may write. False with a reason.
  bool Check(const std::string& target, std::string* reason);
  // Creates the temporary file (after Check).
  bool Create(std::string* reason);
  std::FILE* stream() const { return stream_; }
  // Takes the room for a file of about this many bytes at once (after
  // Create), where the system can: the file system then finds the blocks
  // once rather than block by block as the frames come. Only a hint: where
  // it cannot, the file grows as it is written, and what the file does not
  // fill is given back at Commit.
  void Reserve(uint64_t bytes);
  // Closes the file and renames it over the target.
  bool Commit(std::string* reason);
  // Removes the unfinished file; the target stays as it was.
  void Discard();

 private:
  std::string target_;     // the link resolved
  std::string temporary_;  // "" when none exists
  // Shared by both systems (ReplacingFile.cpp): a large buffer for the new
  // stream, and the stream flushed and closed (false with a reason, the
  // unfinished file removed).
  void BufferStream();
  bool CloseStream(std::string* reason);

  std::FILE* stream_ = nullptr;
  // The stream's buffer: the system takes a large file best in large pieces.
  std::unique_ptr<char[]> buffer_;
  bool reserved_ = false;  // Reserve took room that Commit gives back if unused
  bool existed_ = false;
  uint32_t mode_ = 0;
  uint32_t owner_ = 0;
  uint32_t group_ = 0;
};

// Keys as KeyReader gives them: a character typed (ASCII) as itself, the
// keys that have none as these.
namespace keys {
constexpr int kNone = 0;
constexpr int kLeft = 0x101;
constexpr int kRight = 0x102;
constexpr int kUp = 0x103;
constexpr int kDown = 0x104;
constexpr int kPageUp = 0x105;
constexpr int kPageDown = 0x106;
}  // namespace keys

// Single keys from the terminal while playing: standard input when it is a
// terminal, otherwise the process's terminal itself (/dev/tty, the console),
// so that a song from standard input can still be steered; active() says
// whether there is one. Keys are read only while the process is in the
// terminal's foreground (a job started with & or sent to the background
// plays on untouched and takes them up when brought back). The terminal's
// own settings are restored when it ends or leaves the foreground.
class KeyReader {
 public:
  KeyReader();
  ~KeyReader();
  KeyReader(const KeyReader&) = delete;
  KeyReader& operator=(const KeyReader&) = delete;

  bool active() const { return active_; }
  // The next key typed, waiting up to the given time for one; keys::kNone
  // when there was none.
  int Wait(int milliseconds);

 private:
  int TakeKey();
  // Keys one at a time, unechoed, while in the foreground; the terminal's
  // settings back otherwise. False while in the background.
  bool TakeTerminal();
  void GiveBackTerminal();

  bool active_ = false;
  bool raw_ = false;              // the terminal is in our mode
  intptr_t terminal_ = -1;        // the descriptor or handle read
  bool opened_ = false;           // opened here (not standard input)
  unsigned char saved_[64] = {};  // the terminal's settings
  // Keys typed faster than they are taken arrive together: kept here and
  // taken one at a time.
  unsigned char pending_[64] = {};
  int pendingCount_ = 0;
};

// Sleeps, returning early on a signal.
void Sleep(int milliseconds);

}  // namespace xmloop::cli::os
