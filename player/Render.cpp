#include "player/Render.h"

#include <algorithm>

#include "mixer/Convert.h"
#include "mixer/Mixer.h"

namespace xmloop {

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
  ConvertBlock(area, out, kBlockFrames * 2);

  render.nextBlock = block == kRingBlocks - 1 ? 0 : block + 1;
}

}  // namespace xmloop
