#include "song/ByteInput.h"

#include <algorithm>
#include <cstring>

#include "module/ModSignature.h"
#include "system/FileInput.h"

namespace xmloop {

namespace {

// The bytes that tell whether a file is an XM or a MOD, read before anything
// else of a file or a stream: a MOD's signature ends them.
constexpr size_t kHeadBytes = kModHeaderBytes;

// What the loader takes for an XM module; fewer bytes than it looks at
// could still begin one.
bool CouldBeginXm(const uint8_t* bytes, size_t size) {
  static const char kBegins[] = "Exte";
  return size >= 4 && std::memcmp(bytes, kBegins, 4) == 0;
}

// What the loader takes for a MOD: a signature of the family at byte 1080.
bool IsModHead(const uint8_t* bytes, size_t size) {
  return size >= kHeadBytes && ReadModSignature(bytes + kModSignatureOffset).channels != 0;
}

// Reads until count bytes or the end; -1 on failure.
int64_t ReadFully(const ByteStream& stream, uint8_t* buffer, size_t count) {
  size_t used = 0;
  while (used < count) {
    const int64_t got = stream.read(stream.user, buffer + used, count - used);
    if (got < 0) return -1;
    if (got == 0) break;
    used += static_cast<size_t>(std::min<int64_t>(got, static_cast<int64_t>(count - used)));
  }
  return static_cast<int64_t>(used);
}

bool Fail(InputFailure* failure, int code, const char* reason) {
  *failure = InputFailure{code, reason};
  return false;
}

bool NoMemory(InputFailure* failure) { return Fail(failure, XMLOOP_ERROR_NO_MEMORY, "not enough memory to load the song"); }

bool Keep(const uint8_t* head, size_t size, SongBytes* bytes, InputFailure* failure) {
  bytes->data.reset(static_cast<uint8_t*>(std::malloc(std::max<size_t>(size, 1))));
  if (bytes->data == nullptr) return NoMemory(failure);
  if (size != 0) std::memcpy(bytes->data.get(), head, size);
  bytes->size = size;
  return true;
}

struct FileReading {
  InputFile* file;
  const char* reason;  // of the failed read
};

int64_t ReadFromFile(void* user, void* buffer, size_t size) {
  FileReading& reading = *static_cast<FileReading*>(user);
  return ReadInputFile(reading.file, buffer, size, &reading.reason);
}

const char* FileFailure(void* user) { return static_cast<FileReading*>(user)->reason; }

struct CallbackReading {
  const xmloop_io* io;
  void* user;
};

int64_t ReadFromCallback(void* user, void* buffer, size_t size) {
  const CallbackReading& reading = *static_cast<CallbackReading*>(user);
  const int64_t got = reading.io->read(reading.user, buffer, size);
  return got < 0 ? -1 : std::min<int64_t>(got, static_cast<int64_t>(size));
}

const char* CallbackFailure(void*) { return "the read callback failed"; }

// Bytes left from the position the callbacks stand at, or -1 when they
// cannot tell; false when they lost the position.
bool CallbackSize(const xmloop_io& io, void* user, int64_t* size) {
  *size = -1;
  if (io.seek == nullptr || io.tell == nullptr) return true;
  const int64_t here = io.tell(user);
  if (here < 0 || io.seek(user, 0, XMLOOP_SEEK_END) != 0) return true;
  const int64_t end = io.tell(user);
  if (io.seek(user, here, XMLOOP_SEEK_SET) != 0) return false;
  if (end >= here) *size = end - here;
  return true;
}

}  // namespace

InputFailure TooLarge() { return InputFailure{XMLOOP_ERROR_TOO_LARGE, "the file is larger than 256 MB: not an XM song"}; }

bool ReadStream(const ByteStream& stream, SongBytes* bytes, InputFailure* failure) {
  uint8_t head[kHeadBytes];
  const int64_t headBytes = ReadFully(stream, head, sizeof head);
  if (headBytes < 0) return Fail(failure, XMLOOP_ERROR_IO, stream.failure(stream.user));
  const size_t headSize = static_cast<size_t>(headBytes);
  if (!CouldBeginXm(head, headSize) && !IsModHead(head, headSize)) return Keep(head, headSize, bytes, failure);
  if (stream.knownSize >= 0 && static_cast<uint64_t>(stream.knownSize) > kLargestFile) {
    *failure = TooLarge();
    return false;
  }
  // One byte more than the size, to see the end; a stream of unknown size
  // grows the buffer, but never past the limit and one byte.
  size_t capacity = stream.knownSize >= 0 ? static_cast<size_t>(stream.knownSize) + 1 : size_t{1} << 16;
  capacity = std::clamp(capacity, sizeof head + 1, kLargestFile + 1);
  bytes->data.reset(static_cast<uint8_t*>(std::malloc(capacity)));
  size_t used = static_cast<size_t>(headBytes);
  if (bytes->data != nullptr) std::memcpy(bytes->data.get(), head, used);
  while (bytes->data != nullptr) {
    const int64_t got = ReadFully(stream, bytes->data.get() + used, capacity - used);
    if (got < 0) return Fail(failure, XMLOOP_ERROR_IO, stream.failure(stream.user));
    used += static_cast<size_t>(got);
    if (used < capacity) break;
    if (used > kLargestFile) {
      *failure = TooLarge();
      return false;
    }
    const size_t grown = std::min(capacity * 2, kLargestFile + 1);
    uint8_t* larger = static_cast<uint8_t*>(std::realloc(bytes->data.get(), grown));
    if (larger == nullptr) break;
    bytes->data.release();
    bytes->data.reset(larger);
    capacity = grown;
  }
  if (bytes->data == nullptr || used == capacity) return NoMemory(failure);
  bytes->size = used;
  return true;
}

bool ReadFileBytes(const char* path, SongBytes* bytes, InputFailure* failure) {
  FileReading reading{nullptr, ""};
  reading.file = OpenInputFile(path, &reading.reason);
  if (reading.file == nullptr) return Fail(failure, XMLOOP_ERROR_IO, reading.reason);
  // A regular file says its size; a pipe or a device is read to its end.
  const ByteStream stream{ReadFromFile, &reading, InputFileSize(reading.file), FileFailure};
  const bool read = ReadStream(stream, bytes, failure);
  CloseInputFile(reading.file);
  return read;
}

bool ReadCallbackBytes(const xmloop_io& io, void* user, SongBytes* bytes, InputFailure* failure) {
  CallbackReading reading{&io, user};
  ByteStream stream{ReadFromCallback, &reading, -1, CallbackFailure};
  if (!CallbackSize(io, user, &stream.knownSize)) {
    return Fail(failure, XMLOOP_ERROR_IO, "the seek callback cannot go back to where it started");
  }
  return ReadStream(stream, bytes, failure);
}

}  // namespace xmloop
