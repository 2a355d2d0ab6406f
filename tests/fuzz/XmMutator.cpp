// A mutator for the play fuzz target that knows where an XM file keeps its
// counts, sizes and cells. Byte-level mutation alone mostly breaks the
// identification text or shifts every later part; changing one field of a
// parsed layout keeps the rest of the file where the loader expects it, so
// the song still loads and the change reaches the sequencer and the mixer.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace {

// Where the fields of one file are, as far as the bytes go.
struct CellField {
  size_t offset;
  uint8_t kind;  // 0 note, 1 instrument, 2 volume, 3 effect, 4 param
};

struct CellStart {
  size_t offset;
  size_t pattern;  // start of its pattern header
};

struct FileLayout {
  std::vector<size_t> patterns;        // pattern header starts
  std::vector<size_t> instruments;     // instrument header starts
  std::vector<size_t> withSamples;     // instrument starts with a sample count of 1..16
  std::vector<size_t> sampleHeaders;   // sample header starts
  std::vector<CellField> cells;        // bytes of stored cells
  std::vector<CellStart> cellStarts;   // first byte of each stored cell
  std::vector<size_t> ends;            // ends of parts: places to cut the file
};

uint32_t Get16(const uint8_t* data, size_t size, size_t at) {
  return at + 2 <= size ? static_cast<uint32_t>(data[at] | data[at + 1] << 8) : 0;
}
uint32_t Get32(const uint8_t* data, size_t size, size_t at) {
  return at + 4 <= size ? Get16(data, size, at) | Get16(data, size, at + 2) << 16 : 0;
}
void Set16(uint8_t* data, size_t size, size_t at, uint32_t value) {
  if (at + 2 > size) return;
  data[at] = static_cast<uint8_t>(value);
  data[at + 1] = static_cast<uint8_t>(value >> 8);
}
void Set32(uint8_t* data, size_t size, size_t at, uint32_t value) {
  Set16(data, size, at, value & 0xFFFF);
  Set16(data, size, at + 2, value >> 16);
}

void ParseCells(const uint8_t* data, size_t pattern, size_t end, size_t cellCount, FileLayout& layout) {
  size_t at = pattern + 9;
  for (size_t i = 0; i < cellCount && at < end; ++i) {
    layout.cellStarts.push_back({at, pattern});
    const uint8_t first = data[at];
    if (first & 0x80) {
      ++at;
      for (uint8_t kind = 0; kind < 5; ++kind) {
        if ((first & (1u << kind)) && at < end) layout.cells.push_back({at++, kind});
      }
    } else {
      for (uint8_t kind = 0; kind < 5 && at < end; ++kind) layout.cells.push_back({at++, kind});
    }
  }
}

// Follows the file the way the loader reads it; stops where the bytes end.
FileLayout Parse(const uint8_t* data, size_t size) {
  FileLayout layout;
  if (size < 80) return layout;
  const uint32_t channels = Get16(data, size, 68);
  const uint32_t patternCount = std::min<uint32_t>(Get16(data, size, 70), 256);
  const uint32_t instrumentCount = std::min<uint32_t>(Get16(data, size, 72), 128);
  size_t at = 60 + static_cast<size_t>(Get32(data, size, 60));
  layout.ends.push_back(std::min(at, size));
  for (uint32_t p = 0; p < patternCount && at + 9 <= size; ++p) {
    layout.patterns.push_back(at);
    uint32_t rows = Get16(data, size, at + 5);
    if (rows == 0) rows = 64;
    const size_t packed = Get16(data, size, at + 7);
    const size_t end = std::min(size, at + 9 + packed);
    ParseCells(data, at, end, static_cast<size_t>(std::min<uint32_t>(rows, 256)) * channels, layout);
    at += 9 + packed;
    layout.ends.push_back(std::min(at, size));
  }
  for (uint32_t i = 0; i < instrumentCount && at + 29 <= size; ++i) {
    layout.instruments.push_back(at);
    const size_t headerSize = Get32(data, size, at);
    const uint32_t samples = Get16(data, size, at + 27);
    if (samples > 16) break;
    const size_t start = at;
    at += headerSize;
    if (samples == 0) {
      layout.ends.push_back(std::min(at, size));
      continue;
    }
    layout.withSamples.push_back(start);
    uint64_t dataBytes = 0;
    for (uint32_t s = 0; s < samples && at + 40 <= size; ++s) {
      layout.sampleHeaders.push_back(at);
      dataBytes += Get32(data, size, at);
      at += 40;
    }
    layout.ends.push_back(std::min(at, size));
    if (dataBytes > size) break;
    at += static_cast<size_t>(dataBytes);
    layout.ends.push_back(std::min(at, size));
  }
  return layout;
}

class Mutator {
 public:
  Mutator(uint8_t* data, size_t size, unsigned seed) : data_(data), size_(size), random_(seed) {}

  size_t Mutate(size_t maxSize);

 private:
  uint32_t Below(uint32_t n) { return n == 0 ? 0 : static_cast<uint32_t>(random_() % n); }
  bool OneIn(uint32_t n) { return Below(n) == 0; }
  template <typename T>
  const T& Pick(const std::vector<T>& items) { return items[Below(static_cast<uint32_t>(items.size()))]; }

  // A value a count or a size field might hold that a loader gets wrong.
  uint32_t Interesting16(uint32_t current) {
    static const uint32_t values[] = {0, 1, 2, 3, 7, 8, 15, 16, 17, 31, 32, 33, 63, 64, 65, 127, 128, 129,
                                      255, 256, 257, 0x7FFF, 0x8000, 0xFFFF};
    switch (Below(4)) {
      case 0: return values[Below(sizeof values / sizeof values[0])];
      case 1: return (current + 1 + Below(4)) & 0xFFFF;
      case 2: return (current - 1 - Below(4)) & 0xFFFF;
      default: return Below(0x10000);
    }
  }
  uint32_t Interesting32(uint32_t current) {
    switch (Below(5)) {
      case 0: return 0;
      case 1: return 0xFFFFFFFFu - Below(4);
      case 2: return 0x80000000u + Below(4) - 2;
      case 3: return current + Below(64) - 32;
      default: return Interesting16(current & 0xFFFF) << (Below(2) * 8);
    }
  }
  uint8_t InterestingByte() {
    static const uint8_t values[] = {0, 1, 2, 0x0F, 0x10, 0x1F, 0x20, 0x3F, 0x40, 0x41, 0x7F, 0x80, 0xF0, 0xFF};
    return OneIn(2) ? values[Below(sizeof values / sizeof values[0])] : static_cast<uint8_t>(Below(256));
  }

  void MutateHeader();
  void MutatePattern(const FileLayout& layout);
  void MutateInstrument(const FileLayout& layout);
  void MutateSampleHeader(const FileLayout& layout);
  void MutateCell(const FileLayout& layout);
  void MutateMask(const FileLayout& layout);
  size_t InsertCell(const FileLayout& layout, size_t maxSize);

  uint8_t* data_;
  size_t size_;
  std::minstd_rand random_;
};

void Mutator::MutateHeader() {
  static const size_t fields[] = {64, 66, 68, 70, 72, 74, 76, 78};
  if (OneIn(12)) {
    // The song name: the play target takes muted voices from it.
    for (size_t i = 17; i < 37 && i < size_; ++i) data_[i] = static_cast<uint8_t>(OneIn(3) ? Below(256) : data_[i]);
  } else if (OneIn(6)) {
    Set32(data_, size_, 60, Interesting32(Get32(data_, size_, 60)));
  } else if (OneIn(4)) {
    // The order table: one entry, or a run of them.
    const size_t first = 80 + Below(256);
    const size_t count = OneIn(3) ? 1 + Below(16) : 1;
    const uint8_t value = OneIn(2) ? static_cast<uint8_t>(Below(8)) : InterestingByte();
    for (size_t i = first; i < first + count && i < 336 && i < size_; ++i) data_[i] = value;
  } else {
    const size_t field = fields[Below(sizeof fields / sizeof fields[0])];
    uint32_t value = Interesting16(Get16(data_, size_, field));
    if (field == 68 && OneIn(2)) value = Below(34);       // channels near the limit
    if (field == 74 && OneIn(2)) value = Get16(data_, size_, field) ^ 1;  // the other frequency table
    if ((field == 76 || field == 78) && OneIn(2)) value = Below(OneIn(2) ? 32 : 256);
    Set16(data_, size_, field, value);
  }
}

void Mutator::MutatePattern(const FileLayout& layout) {
  const size_t at = Pick(layout.patterns);
  switch (Below(4)) {
    case 0: Set32(data_, size_, at, Interesting32(Get32(data_, size_, at))); break;  // header length
    case 1: case 2: Set16(data_, size_, at + 5, OneIn(2) ? 1 + Below(256) : Interesting16(Get16(data_, size_, at + 5))); break;
    default: Set16(data_, size_, at + 7, Interesting16(Get16(data_, size_, at + 7))); break;
  }
}

void Mutator::MutateInstrument(const FileLayout& layout) {
  if (layout.withSamples.empty() || OneIn(5)) {
    const size_t at = Pick(layout.instruments);
    if (OneIn(2)) {
      Set32(data_, size_, at, OneIn(2) ? Interesting32(Get32(data_, size_, at)) : 29 + Below(300));
    } else {
      Set16(data_, size_, at + 27, OneIn(2) ? Below(18) : Interesting16(Get16(data_, size_, at + 27)));
    }
    return;
  }
  const size_t at = Pick(layout.withSamples);
  switch (Below(7)) {
    case 0: {  // the sample slot of some notes
      const size_t first = at + 33 + Below(96);
      const uint8_t slot = static_cast<uint8_t>(OneIn(3) ? InterestingByte() : Below(17));
      for (size_t i = first; i < first + 1 + Below(24) && i < at + 129 && i < size_; ++i) data_[i] = slot;
      break;
    }
    case 1: case 2: {  // an envelope point's tick or value
      const size_t point = at + 129 + 4 * Below(24);
      const size_t field = point + 2 * Below(2);
      Set16(data_, size_, field, OneIn(2) ? Below(80) : Interesting16(Get16(data_, size_, field)));
      break;
    }
    case 3: case 4: {  // point counts, sustain and loop points, envelope flags
      const size_t field = at + 225 + Below(10);
      if (field < size_) data_[field] = OneIn(2) ? static_cast<uint8_t>(Below(14)) : InterestingByte();
      break;
    }
    case 5: {  // auto-vibrato
      const size_t field = at + 235 + Below(4);
      if (field < size_) data_[field] = OneIn(2) ? static_cast<uint8_t>(Below(5)) : InterestingByte();
      break;
    }
    default:  // fade-out
      Set16(data_, size_, at + 239, Interesting16(Get16(data_, size_, at + 239)));
      break;
  }
}

void Mutator::MutateSampleHeader(const FileLayout& layout) {
  const size_t at = Pick(layout.sampleHeaders);
  switch (Below(6)) {
    case 0: case 1: case 2: {  // length, loop start, loop length
      const size_t field = at + 4 * Below(3);
      const uint32_t length = Get32(data_, size_, at);
      uint32_t value = Interesting32(Get32(data_, size_, field));
      if (OneIn(2) && length > 0) value = Below(length + 4);
      Set32(data_, size_, field, value);
      break;
    }
    case 3:  // type: loop kind and width
      if (at + 14 < size_) data_[at + 14] = OneIn(2) ? static_cast<uint8_t>(Below(4) | (OneIn(2) ? 0x10 : 0)) : InterestingByte();
      break;
    default: {  // volume, finetune, panning, relative note
      static const size_t fields[] = {12, 13, 15, 16};
      const size_t field = at + fields[Below(4)];
      if (field < size_) data_[field] = InterestingByte();
      break;
    }
  }
}

// Effects 0..35 with their parameters, the volume column, notes and
// instrument numbers: what the row start and the tick effects act on.
void Mutator::MutateCell(const FileLayout& layout) {
  const int count = OneIn(4) ? 1 + static_cast<int>(Below(16)) : 1;
  for (int i = 0; i < count; ++i) {
    const CellField& field = Pick(layout.cells);
    uint8_t& byte = data_[field.offset];
    switch (field.kind) {
      case 0:  // note; a note byte of an unmasked cell must keep bit 7 clear
        byte = static_cast<uint8_t>(OneIn(8) ? 97 : 1 + Below(OneIn(8) ? 127 : 96));
        break;
      case 1: byte = static_cast<uint8_t>(OneIn(4) ? InterestingByte() : Below(8)); break;
      case 2: byte = static_cast<uint8_t>(OneIn(4) ? InterestingByte() : 0x10 + Below(0xF0)); break;
      case 3: byte = static_cast<uint8_t>(OneIn(8) ? InterestingByte() : Below(36)); break;
      default:
        if (OneIn(3)) {
          byte = static_cast<uint8_t>(Below(16) << 4 | (OneIn(2) ? Below(16) : (OneIn(2) ? 0 : 15)));
        } else {
          byte = InterestingByte();
        }
        break;
    }
  }
}

// Switches fields of a masked cell on or off: the bytes after it are read
// differently, within the same pattern.
void Mutator::MutateMask(const FileLayout& layout) {
  const CellStart& cell = Pick(layout.cellStarts);
  uint8_t& first = data_[cell.offset];
  if (first & 0x80) {
    first = static_cast<uint8_t>(first ^ (1u << Below(5)));
  } else {
    first = static_cast<uint8_t>(0x80 | Below(32));
  }
}

// Puts a full cell with an effect in front of a stored cell, and counts its
// five bytes in the pattern's packed size; the pattern's last cell drops out.
size_t Mutator::InsertCell(const FileLayout& layout, size_t maxSize) {
  const CellStart& cell = Pick(layout.cellStarts);
  const uint32_t packed = Get16(data_, size_, cell.pattern + 7);
  if (size_ + 5 > maxSize || packed + 5 > 0xFFFF) return size_;
  std::memmove(data_ + cell.offset + 5, data_ + cell.offset, size_ - cell.offset);
  data_[cell.offset] = static_cast<uint8_t>(1 + Below(97));
  data_[cell.offset + 1] = static_cast<uint8_t>(1 + Below(OneIn(4) ? 128 : 4));
  data_[cell.offset + 2] = static_cast<uint8_t>(OneIn(3) ? 0 : 0x10 + Below(0xF0));
  data_[cell.offset + 3] = static_cast<uint8_t>(Below(36));
  data_[cell.offset + 4] = InterestingByte();
  Set16(data_, size_ + 5, cell.pattern + 7, packed + 5);
  return size_ + 5;
}

size_t Mutator::Mutate(size_t maxSize) {
  const FileLayout layout = Parse(data_, size_);
  const uint32_t choice = Below(100);
  if (size_ < 80 || choice < 15) {
    size_ = LLVMFuzzerMutate(data_, size_, maxSize);
  } else if (choice < 30) {
    MutateHeader();
  } else if (choice < 40 && !layout.patterns.empty()) {
    MutatePattern(layout);
  } else if (choice < 50 && !layout.instruments.empty()) {
    MutateInstrument(layout);
  } else if (choice < 60 && !layout.sampleHeaders.empty()) {
    MutateSampleHeader(layout);
  } else if (choice < 82 && !layout.cells.empty()) {
    MutateCell(layout);
  } else if (choice < 86 && !layout.cellStarts.empty()) {
    MutateMask(layout);
  } else if (choice < 90 && !layout.cellStarts.empty()) {
    size_ = InsertCell(layout, maxSize);
  } else if (choice < 93 && !layout.ends.empty()) {
    // Cut the file at the end of a part, or just before or after it.
    const size_t end = Pick(layout.ends);
    const size_t cut = std::min(size_, end + Below(5) - std::min<size_t>(end, 2));
    if (cut >= 4) size_ = cut;
  } else {
    size_ = LLVMFuzzerMutate(data_, size_, maxSize);
  }
  // Most inputs keep the identification bytes, so that they reach the player.
  if (size_ >= 4 && !OneIn(20)) std::memcpy(data_, "Exte", 4);
  return size_;
}

}  // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed) {
  if (size == 0) return LLVMFuzzerMutate(data, size, maxSize);
  Mutator mutator(data, size, seed);
  return mutator.Mutate(maxSize);
}
