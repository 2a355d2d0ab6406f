// Mixing values to the 16-bit samples of the output.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mixer/MixerTerms.h"

namespace xmloop {

// A mixing value as a 16-bit sample: nearest, ties to even, then clamped
// (a NaN gives -32768).
int16_t ConvertSample(float value);

// ConvertSample over samples values, several at a time on the active path.
void ConvertBlock(const float* area, int16_t* out, size_t samples);

// The same through an available path, whichever path is active.
void ConvertBlockOnPath(MixerPath path, const float* area, int16_t* out, size_t samples);

}  // namespace xmloop
