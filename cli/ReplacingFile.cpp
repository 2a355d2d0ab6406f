// The parts of a replacing file that are the same on every system.
#include <cerrno>
#include <cstdio>
#include <new>

#include "cli/Os.h"

namespace xmloop::cli::os {

void ReplacingFile::BufferStream() {
  // A size alone is ignored: the buffer must be given with it.
  constexpr size_t kBufferBytes = 256 * 1024;
  buffer_.reset(new (std::nothrow) char[kBufferBytes]);
  if (buffer_ != nullptr) std::setvbuf(stream_, buffer_.get(), _IOFBF, kBufferBytes);
}

void ReplacingFile::Discard() {
  if (stream_ != nullptr) {
    std::fclose(stream_);
    stream_ = nullptr;
  }
  if (!temporary_.empty()) {
    std::remove(temporary_.c_str());
    temporary_.clear();
  }
}

bool ReplacingFile::CloseStream(std::string* reason) {
  const bool flushed = std::fflush(stream_) == 0;
  const int flushError = errno;
  const bool closed = std::fclose(stream_) == 0;
  stream_ = nullptr;
  if (!flushed || !closed) {
    *reason = "cannot write it: " + ErrorText(flushed ? errno : flushError);
    Discard();
    return false;
  }
  return true;
}

}  // namespace xmloop::cli::os
