// A small writer of ProTracker-family MOD files from a description in code,
// for the tests: big-endian words, 31 sample headers, 64-row patterns of
// 4-byte cells, signed 8-bit sample data. The layout it reports says where
// each part landed, for tests that damage the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace xmwriter {

struct ModCell {
  uint16_t period = 0;  // Amiga period as ProTracker writes it (428: C-2), 0: none
  uint8_t sample = 0;   // 0 none, 1..31
  uint8_t effect = 0;   // 0..15
  uint8_t param = 0;
};

struct ModPattern {
  std::vector<ModCell> cells;  // 64 rows x channels, row-major; resized by the writer
  ModCell& At(int row, int channel, int channels);
};

struct ModSample {
  std::string name;
  std::vector<int8_t> data;  // an even number of bytes (the file counts words)
  uint8_t volume = 64;
  int8_t finetune = 0;      // -8..7
  uint32_t loopStart = 0;   // bytes, even
  uint32_t loopLength = 0;  // bytes, even; 0 (or 2): no loop
};

struct ModDesc {
  std::string title;
  std::string signature = "M.K.";  // four bytes at 1080
  int channels = 4;                // what the signature says
  std::vector<uint8_t> orders{0};
  uint8_t restart = 127;
  std::vector<ModPattern> patterns;
  std::vector<ModSample> samples;  // up to 31; the rest are empty
};

struct ModLayout {
  std::vector<size_t> patterns;    // start of each stored pattern
  std::vector<size_t> sampleData;  // start of each of the 31 samples' data
};

// An FLT8 stores each 8-channel pattern as two of 4 channels and names it
// by the first of them in the orders: the writer does so for "FLT8".
std::vector<uint8_t> WriteMod(const ModDesc& song, ModLayout* layout = nullptr);

constexpr size_t kModSongLengthOffset = 950;
constexpr size_t kModRestartOffset = 951;
constexpr size_t kModSignatureOffset = 1080;
constexpr size_t kModPatternsOffset = 1084;
constexpr size_t kModSampleHeader = 20;      // the first of 31 headers of 30 bytes
constexpr size_t kModSampleHeaderBytes = 30;

}  // namespace xmwriter
