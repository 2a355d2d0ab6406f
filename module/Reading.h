// What both loaders read the module through: a reader that yields zeros
// past the end of the file and keeps positions between its start and its
// end, the record of what a cut file loses, and the refusal with a reason.
#pragma once

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>

#include "module/Loader.h"
#include "module/Module.h"
#include "module/ModuleSource.h"

namespace xmloop {
namespace loading {

inline bool Refuse(LoadError* error, LoadFailure failure, const char* format, ...) {
  if (error != nullptr) {
    error->failure = failure;
    va_list args;
    va_start(args, format);
    std::vsnprintf(error->reason, sizeof error->reason, format, args);
    va_end(args);
  }
  return false;
}

inline bool OutOfMemory(LoadError* error) { return Refuse(error, LoadFailure::NoMemory, "not enough memory to load the song"); }

inline uint16_t Little16(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }

// Every read of the module goes through here: the destination is zeroed
// first, so bytes the file does not have read as 0, and positions are worked
// out in 64 bits and kept between the start and the end of the module before
// the source sees them.
class ModuleReader {
 public:
  explicit ModuleReader(const SourceReader& source) : source_(source) {}

  void MeasureSize() {
    size_ = source_.Seek(std::numeric_limits<int32_t>::max(), 0);
    if (size_ < 0) size_ = 0;
    measured_ = true;
    offset_ = size_;
  }

  void Read(void* destination, int64_t count) {
    if (count <= 0) return;
    std::memset(destination, 0, static_cast<size_t>(count));
    source_.Read(destination, static_cast<int32_t>(count));
    MoveTo(offset_ + count);
  }
  // A name field: the bytes as they are, NUL-terminated, without the
  // spaces that pad it.
  template <size_t N>
  void Name(std::array<char, N>& name) {
    Read(name.data(), N - 1);
    name[N - 1] = '\0';
    for (size_t i = std::strlen(name.data()); i > 0 && name[i - 1] == ' '; --i) name[i - 1] = '\0';
  }
  uint8_t U8() {
    uint8_t value;
    Read(&value, 1);
    return value;
  }
  uint16_t U16() {
    uint8_t bytes[2];
    Read(bytes, 2);
    return Little16(bytes);
  }
  uint32_t U32() {
    uint8_t bytes[4];
    Read(bytes, 4);
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
  }
  // A size or count that says how many bytes follow: one that the file does
  // not wholly hold makes the missing bytes a lower bound.
  uint16_t Size16() {
    const uint16_t value = U16();
    NoteSizeField();
    return value;
  }
  uint32_t Size32() {
    const uint32_t value = U32();
    NoteSizeField();
    return value;
  }
  bool SizesBeyondEnd() const { return sizesBeyondEnd_; }

  // A part of the song (a pattern, an instrument's headers, its sample
  // data) is whole when nothing read or passed over for it lies beyond the
  // end of the file.
  void BeginPart() {
    partStart_ = offset_;
    partReached_ = offset_;
  }
  int64_t PartStart() const { return partStart_; }
  bool PartWhole() const { return !measured_ || partReached_ <= size_; }

  // Where the source is: never beyond the end of the file.
  int64_t Position() const { return std::min(offset_, size_); }
  // Where the song's own sizes have led, which can be beyond the end.
  int64_t Offset() const { return offset_; }
  void SeekTo(int64_t target) {
    if (target < 0) target = 0;
    MoveTo(target);
    source_.Seek(static_cast<int32_t>(std::min(target, size_)), 0);
  }
  void Skip(int64_t count) { SeekTo(offset_ + count); }
  int64_t BytesLeft() const { return size_ - Position(); }
  int64_t Size() const { return size_; }
  // How far beyond the end of the file the song's own sizes reached.
  uint64_t MissingBytes() const { return reached_ > size_ ? static_cast<uint64_t>(reached_ - size_) : 0; }

 private:
  // The offset follows the source without asking it (a source tells its
  // position only by seeking). Only offsets after the size is known count as reached.
  void MoveTo(int64_t offset) {
    offset_ = offset;
    if (measured_ && offset_ > reached_) reached_ = offset_;
    if (offset_ > partReached_) partReached_ = offset_;
  }
  void NoteSizeField() {
    if (measured_ && offset_ > size_) sizesBeyondEnd_ = true;
  }

  const SourceReader& source_;
  int64_t size_ = 0;
  int64_t offset_ = 0;
  int64_t reached_ = 0;
  int64_t partStart_ = 0;
  int64_t partReached_ = 0;
  bool measured_ = false;
  bool sizesBeyondEnd_ = false;
};

// Records, part by part in file order, the first parts the file does not
// wholly hold, and where the file's end falls.
class CutRecorder {
 public:
  explicit CutRecorder(Module& module) : module_(module) {
    module_.cutIn = FileCut::None;
    module_.firstIncompletePattern = -1;
    module_.firstIncompleteInstrument = -1;
    module_.firstIncompleteSamples = -1;
  }

  void HeaderCut() { module_.cutIn = FileCut::Header; }
  void Pattern(const ModuleReader& in, int32_t pattern) {
    if (in.PartWhole() || module_.firstIncompletePattern >= 0) return;
    module_.firstIncompletePattern = pattern;
    Note(in, FileCut::Pattern);
  }
  // An instrument whose headers are cut has unknown samples: they count as
  // cut too.
  void InstrumentHeaders(const ModuleReader& in, int32_t instrument) {
    if (in.PartWhole() || module_.firstIncompleteInstrument >= 0) return;
    module_.firstIncompleteInstrument = instrument;
    if (module_.firstIncompleteSamples < 0) module_.firstIncompleteSamples = instrument;
    Note(in, FileCut::Instrument);
  }
  void SampleData(const ModuleReader& in, int32_t instrument) {
    if (in.PartWhole() || module_.firstIncompleteSamples >= 0) return;
    module_.firstIncompleteSamples = instrument;
    Note(in, FileCut::Samples);
  }

 private:
  void Note(const ModuleReader& in, FileCut inside) {
    if (module_.cutIn != FileCut::None) return;
    module_.cutIn = in.PartStart() < in.Size() ? inside : FileCut::Between;
  }

  Module& module_;
};


}  // namespace loading
}  // namespace xmloop
