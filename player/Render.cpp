/*
 * Renders the ring one block at a time: the song is mixed as floats into mixArea, then converted
 * to 16-bit samples at the same offset in ring.
 */
#include "player/Render.h"

#include "mixer/Convert.h"
#include "mixer/Mixer.h"

namespace xmloop {

void FastMix::operator()(VoiceTable& voices, float* area, uint32_t frames, uint64_t mask, Interpolation kind) const {
  MixVoices(voices, area, frames, mask, kind);
}

void ConvertFrames(const float* area, int16_t* out, size_t count) {
  ConvertBlock(area, out, count);
}

void RenderBlock(Engine& engine, RenderState& render) {
  const int32_t block = render.nextBlock;
  // In samples, two per frame: block 3 starts at 3 * 884 * 2 = 5,304.
  const size_t offset = static_cast<size_t>(block) * kBlockFrames * 2;
  MixFrames(engine, render.mixArea + offset, kBlockFrames, FastMix{});
  // Takes a count of values, not frames: 1,768 for a block.
  ConvertFrames(render.mixArea + offset, render.ring + offset, kBlockFrames * 2);
  render.nextBlock = block == kRingBlocks - 1 ? 0 : block + 1;
}

}  // namespace xmloop
