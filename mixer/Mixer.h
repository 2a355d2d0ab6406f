// Adds the sounding voices into the floating-point mixing area.
#pragma once

#include <cstdint>

#include "mixer/MixerTerms.h"
#include "mixer/Voice.h"

namespace xmloop::engine {

// Adds frameCount (1..884) stereo frames of every voice whose bit is set in
// voiceMask (all voices by default), in voice order, into area (left, right
// interleaved). Voices left out of the mask advance exactly as if they were
// heard but add nothing: muting must leave the song's processing untouched.
// The sample is read as kind says; the voices move on the same whatever it is.
void MixVoices(VoiceTable& voices, float* area, uint32_t frameCount, uint64_t voiceMask = ~uint64_t{0},
               Interpolation kind = Interpolation::Linear);

// The same mix, one frame at a time in the plainest form: the reference the
// fast path above must match bit for bit (tests compare the two).
void MixVoicesPlain(VoiceTable& voices, float* area, uint32_t frameCount, uint64_t voiceMask = ~uint64_t{0},
                    Interpolation kind = Interpolation::Linear);

// Where a ping-pong voice that has reached the boundary it moves toward goes
// on: position (32.32) reflected about the loop's start and end (32.32), one
// unit of 2^-32 less each time, until it lies inside the loop on the side it
// moves away from; backward is its direction before and after. In closed
// form: a voice many loop lengths past its end costs no more than one just
// past it.
int64_t ReflectPingPong(int64_t position, int64_t start, int64_t end, bool& backward);

// Of the instruction sets (MixerTerms.h) the widest one the CPU has is used,
// unless UseMixerPath chooses another.

const char* MixerPathName(MixerPath path);
// The path of a name ("plain", "sse2", "avx2", "avx512", "neon", "simd128");
// false for none.
bool MixerPathNamed(const char* name, MixerPath* path);
// Built into this program and supported by this CPU.
bool MixerPathAvailable(MixerPath path);
// Makes the path the one MixVoices and ConvertBlock use from now on; false,
// and no change, when it is not available.
bool UseMixerPath(MixerPath path);
MixerPath ActiveMixerPath();

// MixVoices through an available path's loops, whichever path is active.
void MixVoicesOnPath(MixerPath path, VoiceTable& voices, float* area, uint32_t frameCount,
                     uint64_t voiceMask = ~uint64_t{0}, Interpolation kind = Interpolation::Linear);

}  // namespace xmloop::engine
