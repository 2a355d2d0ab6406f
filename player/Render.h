// The looping output ring and the block renderer that fills it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mixer/Convert.h"  // ConvertSample, ConvertBlock
#include "replay/Engine.h"

namespace xmloop {

constexpr int32_t kRingBlocks = 100;
constexpr int32_t kBlockFrames = 884;
constexpr int32_t kRingFrames = kRingBlocks * kBlockFrames;  // 88,400
constexpr uint32_t kRingBytes = kRingFrames * 4;              // 353,600
constexpr uint32_t kMixBufferBytes = 707456;                  // area + alignment slack
constexpr uint32_t kMixAreaValues = kRingFrames * 2;

struct RenderState {
  int16_t* ring;      // kRingFrames stereo frames; block b at ring + b * 884 * 2
  float* mixArea;     // kRingFrames stereo float frames, 16-byte aligned
  int32_t nextBlock;  // 0..99
};

// Called at every tick boundary once the tick has started (AdvanceTick has
// run, its frames are not mixed yet), with the frame of the call where the
// tick begins: a place to watch the song or to change which voices are heard.
struct NoTickHook {
  void operator()(Engine&, uint32_t) const {}
};

// Clears frameCount (at most kBlockFrames) stereo frames of area and mixes
// the song into them, cut at tick boundaries, with mix (MixVoices or a
// function of the same form), reading the samples as engine.interpolation
// says. The tick's length (AdvanceTick's frames at the engine's rate) is read
// before its effects run: a tempo change takes effect from the following
// tick. The mixer rounds
// its ramps at the end of every call, so the frames depend on where calls are
// cut: the player cuts at ticks and at its 884-frame blocks, and whoever wants
// its frames must cut in the same places. Allocates nothing.
template <typename Mix, typename TickHook = NoTickHook>
void MixFrames(Engine& engine, float* area, uint32_t frameCount, Mix mix, TickHook atTick = TickHook{}) {
  for (uint32_t i = 0; i < frameCount * 2; ++i) area[i] = 0.0f;
  SongPosition& position = engine.module->position;
  uint32_t left = position.framesLeft;
  uint32_t done = 0;
  while (done < frameCount) {
    if (left == 0) {
      left = AdvanceTick(engine);
      atTick(engine, done);
    }
    const uint32_t piece = left < frameCount - done ? left : frameCount - done;
    mix(engine.voices, area + static_cast<size_t>(done) * 2, piece, engine.voiceMask, engine.interpolation);
    done += piece;
    left -= piece;
  }
  position.framesLeft = left;
}

// The mixer the player uses.
struct FastMix {
  void operator()(VoiceTable& voices, float* area, uint32_t frames, uint64_t mask,
                  Interpolation kind = Interpolation::Linear) const;
};

// 16-bit samples of count mixing values (ConvertBlock, several at a time).
void ConvertFrames(const float* area, int16_t* out, size_t count);

// Computes block nextBlock of the ring from the engine's song and advances
// nextBlock. Allocates nothing.
void RenderBlock(Engine& engine, RenderState& render);

}  // namespace xmloop
