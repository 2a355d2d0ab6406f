#include "player/Render.h"

#include <cmath>

#include "mixer/Mixer.h"

namespace xmloop {

int16_t ConvertSample(float value) {
  // nearbyint rounds in the default mode: to nearest, ties to even.
  const float rounded = std::nearbyint(value);
  if (rounded >= 32767.0f) return 32767;
  if (!(rounded > -32768.0f)) return -32768;  // also catches a NaN
  return static_cast<int16_t>(rounded);
}

void FastMix::operator()(VoiceTable& voices, float* area, uint32_t frames, uint64_t mask) const {
  MixVoices(voices, area, frames, mask);
}

void ConvertFrames(const float* area, int16_t* out, size_t count) {
  for (size_t i = 0; i < count; ++i) out[i] = ConvertSample(area[i]);
}

void RenderBlock(Engine& engine, RenderState& render) {
  const int32_t block = render.nextBlock;
  const size_t offset = static_cast<size_t>(block) * kBlockFrames * 2;
  MixFrames(engine, render.mixArea + offset, kBlockFrames, FastMix{});
  ConvertFrames(render.mixArea + offset, render.ring + offset, kBlockFrames * 2);
  render.nextBlock = block == kRingBlocks - 1 ? 0 : block + 1;
}

}  // namespace xmloop
