// The looping output ring and the block renderer that fills it.
#pragma once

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

// Computes block nextBlock of the ring from the engine's song and advances
// nextBlock. Allocates nothing.
void RenderBlock(Engine& engine, RenderState& render);

}  // namespace xmloop
