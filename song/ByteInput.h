// The one way a song's bytes come in: a stream (a file, a pipe, the caller's
// callbacks) read whole, within the size limit, before the song is loaded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "xmloop/xmloop.h"

namespace xmloop {

// Bigger than any song the format can sensibly hold; a file is read whole.
constexpr size_t kLargestFile = XMLOOP_LARGEST_FILE;

struct SongBytes {
  std::unique_ptr<uint8_t, decltype(&std::free)> data{nullptr, &std::free};
  size_t size = 0;
};

// Why bytes could not be read: an XMLOOP_ERROR_* code and the reason.
struct InputFailure {
  int code;
  const char* reason;
};

// Bytes read one piece after another.
struct ByteStream {
  int64_t (*read)(void* user, void* buffer, size_t size);  // bytes read, 0 at the end, -1 on failure
  void* user;
  int64_t knownSize;                   // bytes left to read, or -1 when not known
  const char* (*failure)(void* user);  // why the last read failed
};

// Reads a stream whole. Its first bytes are read alone, and what does not
// begin as an XM module is given as those bytes only, for the loader to
// refuse in its words; the rest is read within the size limit, never holding
// more than one byte beyond it. False with the failure otherwise.
bool ReadStream(const ByteStream& stream, SongBytes* bytes, InputFailure* failure);

// The same for a file given by name (a regular file, a pipe, a device).
bool ReadFileBytes(const char* path, SongBytes* bytes, InputFailure* failure);

// The same for the caller's callbacks.
bool ReadCallbackBytes(const xmloop_io& io, void* user, SongBytes* bytes, InputFailure* failure);

// What larger bytes are refused with, wherever they come from.
InputFailure TooLarge();

}  // namespace xmloop
