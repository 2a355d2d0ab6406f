#include "player/Volume.h"

#include <cmath>

#include "mixer/OutputStage.h"

namespace xmloop::engine {

uint32_t VolumeOfMillibel(int32_t millibel) {
  if (millibel >= 0) return kFullVolume;
  // The song's gain works out the same power with the four operations only:
  // the same factor everywhere, and the rounding of a float times a power of
  // two is exact.
  return static_cast<uint32_t>(std::lround(static_cast<double>(MillibelFactor(millibel)) * kFullVolume));
}

void ScaleSamples(const int16_t* from, int16_t* to, size_t count, uint32_t volume) {
  for (size_t i = 0; i < count; ++i) to[i] = ScaleSample(from[i], volume);
}

}  // namespace xmloop::engine
