// Stereo separation and gain over the mixed frames, before their conversion.
#pragma once

#include <cstdint>

namespace xmloop::engine {

// What the stage does, worked out once when a setting changes. At 100 %
// and 0 mB it does nothing at all, so the default frames are the mix's own.
struct OutputStage {
  bool separate = false;  // the width is not 1
  bool amplify = false;   // the gain is not 1
  float width = 1.0f;     // separation / 100: the factor of (left - right) / 2
  float gain = 1.0f;      // 10^(millibel / 2000)
};

// separation 0..200 percent, millibel -6000..1200.
OutputStage MakeOutputStage(int32_t separation, int32_t millibel);

// 10^(millibel / 2000) in single precision, worked out with the four
// operations only, so that it is the same on every platform.
float MillibelFactor(int32_t millibel);

// Writes frameCount stereo frames of in (left, right interleaved) to out,
// through the stage: each frame's mean is kept and its half difference
// scaled by the width, then both sides are multiplied by the gain. Frame by
// frame, so that any stretch of frames gives the same values; in and out
// may be the same.
void ApplyOutputStage(const OutputStage& stage, const float* in, float* out, uint32_t frameCount);

}  // namespace xmloop::engine
