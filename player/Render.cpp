#include "player/Render.h"

#include <algorithm>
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

void RenderBlock(Engine& engine, RenderState& render) {
  const int32_t block = render.nextBlock;
  float* area = render.mixArea + static_cast<size_t>(block) * kBlockFrames * 2;
  std::fill(area, area + kBlockFrames * 2, 0.0f);

  SongPosition& position = engine.module->position;
  uint32_t left = position.framesLeft;
  uint32_t done = 0;
  while (done < static_cast<uint32_t>(kBlockFrames)) {
    if (left == 0) {
      // The tick's length is read before its effects run: a tempo change
      // takes effect from the following tick.
      left = position.framesPerTick;
      AdvanceTick(engine);
    }
    const uint32_t piece = std::min(left, static_cast<uint32_t>(kBlockFrames) - done);
    MixVoices(engine.voices, area + static_cast<size_t>(done) * 2, piece, engine.voiceMask);
    done += piece;
    left -= piece;
  }
  position.framesLeft = left;

  int16_t* out = render.ring + static_cast<size_t>(block) * kBlockFrames * 2;
  for (int32_t i = 0; i < kBlockFrames * 2; ++i) out[i] = ConvertSample(area[i]);

  render.nextBlock = block == kRingBlocks - 1 ? 0 : block + 1;
}

}  // namespace xmloop
