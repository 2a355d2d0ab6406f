// A song's render settings as the caller set them, and how they reach the
// engine and the mixed frames at the start of each block.
#pragma once

#include <cstdint>

#include "mixer/OutputStage.h"
#include "replay/Engine.h"

namespace xmloop {

struct RenderSettings {
  int32_t sampleRate = 44100;  // frames per second
  int32_t interpolation = 1;   // XMLOOP_INTERPOLATION_LINEAR
  int32_t separation = 100;    // percent
  int32_t gainMillibel = 0;
  OutputStage stage;  // from separation and gainMillibel
};

// Called before a block is mixed: the engine takes the rate and the
// interpolation as set. The stage (settings.stage) acts later, on the frames
// as they are given to the caller.
void ApplyRenderSettings(const RenderSettings& settings, Engine& engine);

}  // namespace xmloop
