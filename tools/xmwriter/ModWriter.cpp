/*
 * Builds a MOD image in memory, in file order. The zero-filled header region is patched at fixed
 * offsets, then pattern cells and sample bytes are appended. Because those parts only grow the
 * buffer, its size just before each append is the offset recorded in the optional layout.
 */
#include "tools/xmwriter/ModWriter.h"

#include <algorithm>

namespace xmwriter {

namespace {

constexpr int kRows = 64;
constexpr int kSamples = 31;

void PutBig16(std::vector<uint8_t>& file, size_t offset, uint32_t value) {
  file[offset] = static_cast<uint8_t>(value >> 8);
  file[offset + 1] = static_cast<uint8_t>(value);
}

// Cuts longer text at size; shorter text keeps the zeros already in the buffer as padding.
void PutText(std::vector<uint8_t>& file, size_t offset, const std::string& text, size_t size) {
  std::copy_n(text.begin(), std::min(text.size(), size), file.begin() + static_cast<std::ptrdiff_t>(offset));
}

// The sample number is split across two bytes: sample 31, period 428 (0x1AC), effect 12, param 64
// gives 11 AC FC 40.
void PutCell(std::vector<uint8_t>& file, const ModCell& cell) {
  file.push_back(static_cast<uint8_t>((cell.sample & 0xF0) | ((cell.period >> 8) & 0x0F)));
  file.push_back(static_cast<uint8_t>(cell.period));
  file.push_back(static_cast<uint8_t>((cell.sample & 0x0F) << 4 | (cell.effect & 0x0F)));
  file.push_back(cell.param);
}

}  // namespace

// Resizes on every call, so pass the same channel count each time; a resize that reallocates
// invalidates earlier references.
ModCell& ModPattern::At(int row, int channel, int channels) {
  cells.resize(static_cast<size_t>(kRows * channels));
  return cells[static_cast<size_t>(row * channels + channel)];
}

std::vector<uint8_t> WriteMod(const ModDesc& song, ModLayout* layout) {
  const bool paired = song.signature == "FLT8";
  std::vector<uint8_t> file(kModPatternsOffset, 0);
  PutText(file, 0, song.title, 20);
  for (size_t i = 0; i < song.samples.size() && i < kSamples; ++i) {
    const ModSample& s = song.samples[i];
    const size_t at = kModSampleHeader + i * kModSampleHeaderBytes;
    PutText(file, at, s.name, 22);
    PutBig16(file, at + 22, static_cast<uint32_t>(s.data.size() / 2));
    file[at + 24] = static_cast<uint8_t>(s.finetune & 0x0F);
    file[at + 25] = s.volume;
    PutBig16(file, at + 26, s.loopStart / 2);
    PutBig16(file, at + 28, s.loopLength == 0 ? 1 : s.loopLength / 2);
  }
  for (size_t i = song.samples.size(); i < kSamples; ++i) {
    PutBig16(file, kModSampleHeader + i * kModSampleHeaderBytes + 28, 1);
  }
  file[kModSongLengthOffset] = static_cast<uint8_t>(song.orders.size());
  file[kModRestartOffset] = song.restart;
  for (size_t o = 0; o < song.orders.size() && o < 128; ++o) {
    // Order 3 becomes 6 when paired, since pattern 3 is stored as 6 and 7.
    file[kModSongLengthOffset + 2 + o] = static_cast<uint8_t>(paired ? 2 * song.orders[o] : song.orders[o]);
  }
  PutText(file, kModSignatureOffset, song.signature, 4);

  for (const ModPattern& desc : song.patterns) {
    // Copied because At resizes the cells and the song is const.
    ModPattern pattern = desc;
    pattern.At(0, 0, song.channels);
    const int halves = paired ? 2 : 1;
    const int width = song.channels / halves;
    for (int half = 0; half < halves; ++half) {
      if (layout != nullptr) layout->patterns.push_back(file.size());
      for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < width; ++c) PutCell(file, pattern.cells[static_cast<size_t>(r * song.channels + half * width + c)]);
      }
    }
  }
  for (size_t i = 0; i < kSamples; ++i) {
    // Recorded before the skip, so absent samples get an offset too.
    if (layout != nullptr) layout->sampleData.push_back(file.size());
    if (i >= song.samples.size()) continue;
    for (const int8_t value : song.samples[i].data) file.push_back(static_cast<uint8_t>(value));
  }
  return file;
}

}  // namespace xmwriter
