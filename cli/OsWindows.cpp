// The operating-system layer of xmloop-cli on Windows.
#include "cli/Os.h"

#include <atomic>
#include <cctype>
#include <cstdint>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <new>

// After our headers: the system's headers turn many common names into
// macros.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <fcntl.h>
#include <io.h>

namespace xmloop::cli::os {

namespace {

std::atomic<int> receivedSignal{0};
// Set with the first stop request, so that a sleep ends early as it does on
// a signal elsewhere.
HANDLE stopEvent = nullptr;
int guards = 0;

BOOL WINAPI RecordControl(DWORD event) {
  // Ctrl-C and Ctrl-Break read as an interrupt, the console window closing
  // (or the session ending) as a termination request.
  const int signal = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? SIGINT : SIGTERM;
  int none = 0;
  receivedSignal.compare_exchange_strong(none, signal);
  if (stopEvent != nullptr) SetEvent(stopEvent);
  if (signal == SIGTERM) {
    // The process ends when this returns: give the command the time to
    // remove what it has not finished.
    ::Sleep(2000);
  }
  return TRUE;
}

std::string FolderOf(const std::string& path) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  return parent.empty() ? std::string(".") : parent.string();
}

// The system's text for an error of its own calls, without the line break
// it ends with.
std::string SystemErrorText(DWORD error) {
  char* text = nullptr;
  const DWORD length =
      FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string result = length > 0 && text != nullptr ? std::string(text, length) : "error " + std::to_string(error);
  if (text != nullptr) LocalFree(text);
  while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == '.')) {
    result.pop_back();
  }
  return result;
}

// What a path names, by the type of the open file: a disk file, or a
// character device or pipe.
DWORD FileTypeOf(const std::string& path) {
  const HANDLE file = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return FILE_TYPE_UNKNOWN;
  const DWORD type = GetFileType(file);
  CloseHandle(file);
  return type;
}

}  // namespace

StopSignals::StopSignals() {
  if (guards++ > 0) return;
  if (stopEvent == nullptr) stopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(RecordControl, TRUE);
}

StopSignals::~StopSignals() {
  if (--guards > 0) return;
  SetConsoleCtrlHandler(RecordControl, FALSE);
}

int StopSignals::Received() { return receivedSignal.load(); }

int ExitCodeForSignal(int signal) { return 128 + signal; }

// A console has no background jobs.
bool InForeground(Stream) { return true; }

int TerminalWidth(Stream stream) {
  const HANDLE handle = GetStdHandle(stream == Stream::In ? STD_INPUT_HANDLE : stream == Stream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(handle, &info)) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

bool IsTerminal(Stream stream) {
  std::FILE* file = stream == Stream::In ? stdin : stream == Stream::Out ? stdout : stderr;
  return _isatty(_fileno(file)) != 0;
}

void SetBinary(std::FILE* stream) { _setmode(_fileno(stream), _O_BINARY); }

PathKind KindOfPath(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    // Devices ("NUL", "CON") and pipes have no attributes of their own.
    const DWORD type = FileTypeOf(path);
    return type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE ? PathKind::Other : PathKind::Missing;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return PathKind::Directory;
  return FileTypeOf(path) == FILE_TYPE_DISK ? PathKind::Regular : PathKind::Other;
}

std::string FileIdentity(const std::string& path) {
  const HANDLE file = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    BY_HANDLE_FILE_INFORMATION information{};
    const bool known = GetFileInformationByHandle(file, &information) != 0;
    CloseHandle(file);
    if (known) {
      return std::to_string(information.dwVolumeSerialNumber) + ":" +
             std::to_string((uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow);
    }
  }
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::weakly_canonical(path, error);
  std::string key = error ? path : absolute.string();
  // Names differ only in case on the same file.
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return key;
}

bool MakeFolders(const std::string& path, std::string* reason) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  if (!error) return true;
  *reason = error.message();
  return false;
}

std::string RunProgramBeside(const char*, char**) { return ErrorText(ENOSYS); }

// The C library's calls set errno, and its texts are the ones the other
// systems give ("No such file or directory").
std::string LastErrorText() { return ErrorText(errno); }
std::string ErrorText(int error) { return std::strerror(error); }

ReplacingFile::~ReplacingFile() { Discard(); }

bool ReplacingFile::Check(const std::string& target, std::string* reason) {
  target_ = target;
  const DWORD attributes = GetFileAttributesA(target_.c_str());
  const DWORD attributesError = attributes == INVALID_FILE_ATTRIBUTES ? GetLastError() : ERROR_SUCCESS;
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      *reason = "is a directory";
      return false;
    }
    if (FileTypeOf(target_) != FILE_TYPE_DISK) {
      *reason = "not a regular file: name a file to write, or - for standard output";
      return false;
    }
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
      *reason = ErrorText(EACCES);
      return false;
    }
    existed_ = true;
    mode_ = attributes;
  } else if (KindOfPath(target_) == PathKind::Other) {
    *reason = "not a regular file: name a file to write, or - for standard output";
    return false;
  } else if (attributesError != ERROR_FILE_NOT_FOUND && attributesError != ERROR_PATH_NOT_FOUND) {
    *reason = SystemErrorText(attributesError);
    return false;
  }
  const std::string folder = FolderOf(target_);
  const DWORD folderAttributes = GetFileAttributesA(folder.c_str());
  if (folderAttributes == INVALID_FILE_ATTRIBUTES) {
    *reason = "its folder " + folder + ": " + ErrorText(ENOENT);
    return false;
  }
  if ((folderAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    *reason = "its folder " + folder + ": " + ErrorText(ENOTDIR);
    return false;
  }
  return true;
}

bool ReplacingFile::Create(std::string* reason) {
  // A short name of its own: the target's name and more could pass the
  // system's limit on one name.
  const std::string stem = (std::filesystem::path(FolderOf(target_)) / ".xmloop-").string();
  HANDLE file = INVALID_HANDLE_VALUE;
  DWORD error = ERROR_FILE_EXISTS;
  for (unsigned attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE && error == ERROR_FILE_EXISTS; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "%lx%02x", GetCurrentProcessId(), attempt);
    const std::string name = stem + suffix;
    // Hidden while unfinished, as the leading dot hides it elsewhere.
    file = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      temporary_ = name;
    } else {
      error = GetLastError();
    }
  }
  if (file == INVALID_HANDLE_VALUE) {
    *reason = "cannot create a file in its folder: " + SystemErrorText(error);
    return false;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_BINARY | _O_WRONLY);
  stream_ = fd >= 0 ? _fdopen(fd, "wb") : nullptr;
  if (stream_ == nullptr) {
    *reason = "cannot write it: " + LastErrorText();
    if (fd >= 0) {
      _close(fd);
    } else {
      CloseHandle(file);
    }
    Discard();
    return false;
  }
  BufferStream();
  return true;
}

// Windows takes the file as it comes.
void ReplacingFile::Reserve(uint64_t /*bytes*/) {}

bool ReplacingFile::Commit(std::string* reason) {
  if (!CloseStream(reason)) return false;
  // The finished file shows as the replaced one did (a new one as a plain
  // file), then takes its place in one step.
  SetFileAttributesA(temporary_.c_str(), existed_ ? (mode_ & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY))
                                                  : FILE_ATTRIBUTE_NORMAL);
  if (!MoveFileExA(temporary_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    *reason = "cannot put it in place: " + SystemErrorText(GetLastError());
    Discard();
    return false;
  }
  temporary_.clear();
  return true;
}

KeyReader::KeyReader() {
  static_assert(sizeof(DWORD) <= sizeof saved_, "room for the console's mode");
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (input == INVALID_HANDLE_VALUE || input == nullptr || !GetConsoleMode(input, &mode)) {
    // Standard input is a file or a pipe: the console itself.
    input = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, 0, nullptr);
    if (input == INVALID_HANDLE_VALUE) return;
    opened_ = true;
    if (!GetConsoleMode(input, &mode)) {
      CloseHandle(input);
      opened_ = false;
      return;
    }
  }
  terminal_ = reinterpret_cast<intptr_t>(input);
  std::memcpy(saved_, &mode, sizeof mode);
  // Keys one at a time, unechoed; Ctrl-C still interrupts.
  const DWORD keyMode = (mode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT)) | ENABLE_PROCESSED_INPUT;
  active_ = SetConsoleMode(input, keyMode) != 0;
  raw_ = active_;
}

// A console has no background jobs: it is ours while we run.
bool KeyReader::TakeTerminal() { return active_; }
void KeyReader::GiveBackTerminal() {}

KeyReader::~KeyReader() {
  const HANDLE input = reinterpret_cast<HANDLE>(terminal_);
  if (active_) {
    DWORD mode = 0;
    std::memcpy(&mode, saved_, sizeof mode);
    SetConsoleMode(input, mode);
  }
  if (opened_) CloseHandle(input);
}

int KeyReader::Wait(int milliseconds) {
  if (!active_) {
    Sleep(milliseconds);
    return keys::kNone;
  }
  const HANDLE input = reinterpret_cast<HANDLE>(terminal_);
  if (WaitForSingleObject(input, static_cast<DWORD>(milliseconds)) != WAIT_OBJECT_0) return keys::kNone;
  // One event at a time: keys typed faster than they are taken stay in the
  // console's queue for the next calls. Events that are no key presses
  // (releases, the mouse, focus) are passed over.
  DWORD waiting = 0;
  while (GetNumberOfConsoleInputEvents(input, &waiting) && waiting > 0) {
    INPUT_RECORD record{};
    DWORD count = 0;
    if (!ReadConsoleInputA(input, &record, 1, &count) || count == 0) break;
    if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) continue;
    switch (record.Event.KeyEvent.wVirtualKeyCode) {
      case VK_LEFT: return keys::kLeft;
      case VK_RIGHT: return keys::kRight;
      case VK_UP: return keys::kUp;
      case VK_DOWN: return keys::kDown;
      case VK_PRIOR: return keys::kPageUp;
      case VK_NEXT: return keys::kPageDown;
      default: break;
    }
    const unsigned char typed = static_cast<unsigned char>(record.Event.KeyEvent.uChar.AsciiChar);
    return typed < 0x80 ? typed : keys::kNone;
  }
  return keys::kNone;
}

int KeyReader::TakeKey() { return keys::kNone; }

void Sleep(int milliseconds) {
  if (milliseconds <= 0) return;
  if (stopEvent != nullptr) {
    WaitForSingleObject(stopEvent, static_cast<DWORD>(milliseconds));
  } else {
    ::Sleep(static_cast<DWORD>(milliseconds));
  }
}

}  // namespace xmloop::cli::os
