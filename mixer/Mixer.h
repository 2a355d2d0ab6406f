// Adds the sounding voices into the floating-point mixing area.
#pragma once

#include <cstdint>

#include "mixer/Voice.h"

namespace xmloop {

constexpr int kRampFrames = 128;

// Adds frameCount (1..884) stereo frames of every voice whose bit is set in
// voiceMask (all voices by default), in voice order, into area (left, right
// interleaved). Voices left out of the mask advance exactly as if they were
// heard but add nothing: muting must leave the song's processing untouched.
void MixVoices(VoiceTable& voices, float* area, uint32_t frameCount, uint64_t voiceMask = ~uint64_t{0});

// The same mix, one frame at a time in the plainest form: the reference the
// fast path above must match bit for bit (tests compare the two).
void MixVoicesPlain(VoiceTable& voices, float* area, uint32_t frameCount, uint64_t voiceMask = ~uint64_t{0});

}  // namespace xmloop
