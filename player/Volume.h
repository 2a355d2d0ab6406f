// The playback volume: a factor the device scales the ring's samples by as
// it plays them. The ring holds about two seconds of music ahead of what is
// heard, so a volume rendered into it would be heard that much later; the
// device's is heard at once, and the rendered frames stay as they are.
// Worked out in integers, so that every device that scales samples itself
// plays the same samples on every machine.
#pragma once

#include <cstddef>
#include <cstdint>

#include "player/OutputDevice.h"

namespace xmloop::engine {

// The volume of millibel (hundredths of a decibel, at most 0):
// 65,536 * 10^(millibel / 2,000), rounded; kFullVolume at 0.
uint32_t VolumeOfMillibel(int32_t millibel);

// sample * volume / 65,536, rounded to nearest (halves up), limited to the
// 16-bit range.
inline int16_t ScaleSample(int16_t sample, uint32_t volume) {
  // The shift keeps the sign: a floor, so that adding a half first rounds.
  const int64_t scaled = (int64_t{sample} * int64_t{volume} + 32768) >> 16;
  if (scaled > 32767) return 32767;
  if (scaled < -32768) return -32768;
  return static_cast<int16_t>(scaled);
}

// Scales count samples of from into to (which may be from itself).
void ScaleSamples(const int16_t* from, int16_t* to, size_t count, uint32_t volume);

}  // namespace xmloop::engine
