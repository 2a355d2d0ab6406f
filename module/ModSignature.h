// The signatures of the ProTracker family of modules, four bytes at byte
// 1080 of the file, and the channels each one says the song has.
#pragma once

#include <cstdint>

namespace xmloop {

constexpr int32_t kModSignatureOffset = 1080;
constexpr int32_t kModHeaderBytes = kModSignatureOffset + 4;  // the patterns follow

struct ModSignature {
  int32_t channels;  // 0: not a signature of the family
  bool pairedPatterns;  // FLT8: each pattern stored as two of four channels
};

namespace modsignature {
inline bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }
inline bool Is(const uint8_t* bytes, const char* text) {
  for (int i = 0; i < 4; ++i) {
    if (bytes[i] != static_cast<uint8_t>(text[i])) return false;
  }
  return true;
}
}  // namespace modsignature

// "M.K.", "M!K!", "FLT4", "4CHN": 4 channels; "6CHN"; "8CHN" and "FLT8": 8;
// "nCHN" with another digit n: n; "xxCH": the two digits, 10 and more (a
// count above 32 is returned as it is, for the loader to refuse).
inline ModSignature ReadModSignature(const uint8_t* bytes) {
  using modsignature::Is;
  using modsignature::IsDigit;
  if (Is(bytes, "M.K.") || Is(bytes, "M!K!") || Is(bytes, "FLT4")) return {4, false};
  if (Is(bytes, "FLT8")) return {8, true};
  if (IsDigit(bytes[0]) && bytes[0] != '0' && bytes[1] == 'C' && bytes[2] == 'H' && bytes[3] == 'N') {
    return {bytes[0] - '0', false};
  }
  if (IsDigit(bytes[0]) && IsDigit(bytes[1]) && bytes[2] == 'C' && bytes[3] == 'H') {
    const int32_t channels = (bytes[0] - '0') * 10 + (bytes[1] - '0');
    if (channels >= 10) return {channels, false};
  }
  return {0, false};
}

}  // namespace xmloop
