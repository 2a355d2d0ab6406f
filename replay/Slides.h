// What the first tick of a row and the ticks after it share: the halves of
// an effect's parameter and the slides of volume, panning and period.
#pragma once

#include <algorithm>
#include <cstdint>

#include "replay/Channel.h"

namespace xmloop::engine {

// x and y of an effect parameter; the kind and the value of a volume-column
// byte.
inline uint8_t HighNibble(uint8_t value) { return value >> 4; }
inline uint8_t LowNibble(uint8_t value) { return value & 0x0F; }

// Periods and pannings that slides can move without limit are kept within
// +-2^30: far beyond anything audible (the frequency is clamped long
// before), and period + periodDelta or |panning - 128| can never overflow.
constexpr int32_t kRunawayLimit = int32_t{1} << 30;

inline int32_t SlideUnlimited(int32_t value, int32_t by) {
  const int64_t moved = static_cast<int64_t>(value) + by;
  return static_cast<int32_t>(std::clamp<int64_t>(moved, -kRunawayLimit, kRunawayLimit));
}

// Volume slides stop at 64 on the way up and at 0 on the way down.
inline void SlideVolumeUp(Channel& channel, int32_t by) {
  channel.volume = std::min(channel.volume + by, 64);
  channel.updateFlags |= VolumeChanged;
}

inline void SlideVolumeDown(Channel& channel, int32_t by) {
  channel.volume = std::max(channel.volume - by, 0);
  channel.updateFlags |= VolumeChanged;
}

// The slide of A, H and P by a remembered parameter: x moves the value up,
// to top at most; only when x is 0 does y move it down, to 0 at least.
inline int32_t SlideUpElseDown(int32_t value, uint8_t param, int32_t top) {
  const int32_t x = HighNibble(param);
  const int32_t y = LowNibble(param);
  if (x != 0) return std::min(value + x, top);
  if (y != 0) return std::max(value - y, 0);
  return value;
}

}  // namespace xmloop::engine
