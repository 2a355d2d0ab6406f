#include "mixer/Mixer.h"

#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "module/Module.h"

namespace xmloop {

namespace {

constexpr float kGainScale = 0.003921569f;   // 1/255: side volume to gain
constexpr float kWeightScale = 0x1p-31f;     // halved 32-bit fraction to weight
constexpr float kRampScale = 3.0637257e-5f;  // 1/(255 * 128): ramp per volume unit
constexpr uint32_t kZeroStepUnits = 97391;   // a 256 Hz step in 2^-24 frame
constexpr uint64_t kCountedFrames = uint64_t{1} << 24;
constexpr int64_t kOne = int64_t{1} << 32;   // one frame in 32.32

// The gains of one stretch: constant, or growing by the steps after each frame.
struct Gains {
  float left;
  float right;
  float leftStep;
  float rightStep;
};

// A frame read at a 32.32 position: linear interpolation toward the next
// frame (the guard frame or the zero slack past a boundary).
inline float Interpolate(const int16_t* data, uint64_t position) {
  const int32_t index = static_cast<int32_t>(static_cast<uint32_t>(position >> 32));
  const float weight = static_cast<float>(static_cast<int32_t>(static_cast<uint32_t>(position) >> 1)) * kWeightScale;
  const int32_t s0 = data[index];
  const int32_t s1 = data[index + 1];
  return static_cast<float>(s0) + weight * static_cast<float>(s1 - s0);
}

inline void AddFrame(float* out, float x, float left, float right) {
  out[0] += x * left;
  out[1] += x * right;
}

// One frame at a time, the steps exactly as they are described: read, add,
// clear the position's lowest bit, advance, grow the gains.
struct PlainRun {
  template <bool kAdd, bool kRamp>
  static void Run(const int16_t* data, uint64_t& position, uint64_t step, bool backward, float* out,
                  uint32_t count, Gains& g) {
    for (uint32_t i = 0; i < count; ++i) {
      if (kAdd) AddFrame(out + 2 * i, Interpolate(data, position), g.left, g.right);
      position &= ~uint64_t{1};
      position = backward ? position - step : position + step;
      if (kRamp) {
        g.left += g.leftStep;
        g.right += g.rightStep;
      }
    }
  }
};

// Frames at a steady gain from position q moving by delta; returns the
// position after them. Each frame's arithmetic is the plain one's, in the
// same order, so the sums are the same bits whatever the width.
#if defined(__SSE2__)
inline uint64_t MixSteady(const int16_t* data, uint64_t q, uint64_t delta, float* out, uint32_t count, float left,
                          float right) {
  const __m128 gains = _mm_setr_ps(left, right, left, right);
  const __m128 weightScale = _mm_set1_ps(kWeightScale);
  uint32_t i = count;
  for (; i >= 4; i -= 4, out += 8) {
    const uint64_t q1 = q + delta;
    const uint64_t q2 = q1 + delta;
    const uint64_t q3 = q2 + delta;
    // Each frame and its successor in one 32-bit read: low half S[i], high
    // half S[i + 1].
    int32_t pairs[4];
    std::memcpy(&pairs[0], data + static_cast<int32_t>(static_cast<uint32_t>(q >> 32)), 4);
    std::memcpy(&pairs[1], data + static_cast<int32_t>(static_cast<uint32_t>(q1 >> 32)), 4);
    std::memcpy(&pairs[2], data + static_cast<int32_t>(static_cast<uint32_t>(q2 >> 32)), 4);
    std::memcpy(&pairs[3], data + static_cast<int32_t>(static_cast<uint32_t>(q3 >> 32)), 4);
    const __m128i both = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pairs));
    const __m128i s0 = _mm_srai_epi32(_mm_slli_epi32(both, 16), 16);
    const __m128i s1 = _mm_srai_epi32(both, 16);
    const __m128i fractions = _mm_setr_epi32(static_cast<int32_t>(static_cast<uint32_t>(q)),
                                             static_cast<int32_t>(static_cast<uint32_t>(q1)),
                                             static_cast<int32_t>(static_cast<uint32_t>(q2)),
                                             static_cast<int32_t>(static_cast<uint32_t>(q3)));
    const __m128 weights = _mm_mul_ps(_mm_cvtepi32_ps(_mm_srli_epi32(fractions, 1)), weightScale);
    const __m128 x = _mm_add_ps(_mm_cvtepi32_ps(s0), _mm_mul_ps(weights, _mm_cvtepi32_ps(_mm_sub_epi32(s1, s0))));
    const __m128 low = _mm_mul_ps(_mm_unpacklo_ps(x, x), gains);
    const __m128 high = _mm_mul_ps(_mm_unpackhi_ps(x, x), gains);
    _mm_storeu_ps(out, _mm_add_ps(_mm_loadu_ps(out), low));
    _mm_storeu_ps(out + 4, _mm_add_ps(_mm_loadu_ps(out + 4), high));
    q = q3 + delta;
  }
  for (; i != 0; --i, q += delta, out += 2) AddFrame(out, Interpolate(data, q), left, right);
  return q;
}
#else
inline uint64_t MixSteady(const int16_t* data, uint64_t q, uint64_t delta, float* out, uint32_t count, float left,
                          float right) {
  uint32_t i = count;
  for (; i >= 2; i -= 2, q += 2 * delta, out += 4) {
    const float x0 = Interpolate(data, q);
    const float x1 = Interpolate(data, q + delta);
    AddFrame(out, x0, left, right);
    AddFrame(out + 2, x1, left, right);
  }
  if (i != 0) {
    AddFrame(out, Interpolate(data, q), left, right);
    q += delta;
  }
  return q;
}
#endif

// The same frames with the position in closed form. Clearing the lowest bit
// before every advance makes the position move by the step with its lowest
// bit cleared (forward) or rounded up to even (backward), and end one unit
// higher when the step is odd; the bit itself never reaches a read (the
// weight drops it). Frames without a ramp go several per pass.
struct FastRun {
  template <bool kAdd, bool kRamp>
  static void Run(const int16_t* data, uint64_t& position, uint64_t step, bool backward, float* out,
                  uint32_t count, Gains& g) {
    if (count == 0) return;
    const uint64_t delta = backward ? uint64_t{0} - ((step + 1) & ~uint64_t{1}) : step & ~uint64_t{1};
    uint64_t q = position & ~uint64_t{1};
    if (!kAdd) {
      q += delta * count;
      if (kRamp) {
        for (uint32_t i = 0; i < count; ++i) {
          g.left += g.leftStep;
          g.right += g.rightStep;
        }
      }
    } else if (kRamp) {
      for (uint32_t i = 0; i < count; ++i, q += delta, out += 2) {
        AddFrame(out, Interpolate(data, q), g.left, g.right);
        g.left += g.leftStep;
        g.right += g.rightStep;
      }
    } else {
      q = MixSteady(data, q, delta, out, count, g.left, g.right);
    }
    position = q + (step & 1);
  }
};

// Frames until the next boundary (loop end, sample end or loop start moving
// backward), counted in units of 2^-24 frame; false when it lies beyond
// `count` frames or too far to count.
bool FramesToBoundary(const Voice& v, uint32_t count, uint32_t* frames) {
  const Sample& s = *v.sample;
  const uint32_t loopEnd = s.loopStart + s.loopLength;
  const int64_t position = static_cast<int64_t>(v.position) * kOne + v.fraction;
  int64_t distance;
  if (v.backward == 0) {
    const uint32_t end = v.position > static_cast<int32_t>(loopEnd) ? s.length : loopEnd;
    distance = static_cast<int64_t>(end) * kOne - position;
  } else {
    distance = position - static_cast<int64_t>(s.loopStart) * kOne;
  }
  // Already past the boundary (a state the song cannot normally reach): turn
  // or stop here rather than run on out of the sample.
  if (distance < 0) distance = 0;
  if ((static_cast<uint64_t>(distance) >> 32) >= kCountedFrames) return false;
  const uint64_t units = static_cast<uint64_t>(distance) >> 8;
  uint32_t stepUnits = static_cast<uint32_t>((static_cast<uint64_t>(v.step) << 24) + (v.stepFraction >> 8));
  if (stepUnits == 0) stepUnits = kZeroStepUnits;
  uint64_t n = (units + stepUnits - 1) / stepUnits;
  if (n > count) return false;
  if (v.backward != 0 && n != 0) {
    // Both the distance and the step lose their low bits to the count, which
    // can therefore come out a frame too many. Moving down to a loop that
    // starts at frame 0, that frame would be read a hair before the sample:
    // it is left out, and the turn comes where exact counting puts it.
    const uint64_t step = static_cast<uint64_t>(v.step) << 32 | v.stepFraction;
    const int64_t stride = static_cast<int64_t>((step + 1) & ~uint64_t{1});  // as the mix moves down
    int64_t lastRead = (position & ~int64_t{1}) - static_cast<int64_t>(n - 1) * stride;
    while (n != 0 && lastRead < 0) {
      --n;
      lastRead += stride;
    }
  }
  *frames = static_cast<uint32_t>(n);
  return true;
}

// Sets up a new ramp unless the running one still heads for the same targets.
void SetUpRamp(Voice& v) {
  if (v.rampFramesLeft != 0 && v.leftVolume == v.lastLeftTarget && v.rightVolume == v.lastRightTarget) return;
  v.lastLeftTarget = v.leftVolume;
  v.lastRightTarget = v.rightVolume;
  v.leftRampStep = v.leftVolume != v.currentLeft ? static_cast<float>(v.leftVolume - v.currentLeft) * kRampScale : 0.0f;
  v.rightRampStep =
      v.rightVolume != v.currentRight ? static_cast<float>(v.rightVolume - v.currentRight) * kRampScale : 0.0f;
  v.rampFramesLeft = (v.leftVolume != v.currentLeft || v.rightVolume != v.currentRight) ? kRampFrames : 0;
}

int32_t GainToVolume(float gain) { return static_cast<int32_t>(std::nearbyint(gain * 255.0f)); }

void StopVoice(Voice& v) {
  v.sample = nullptr;
  v.position = 0;
  v.fraction = 0;
}

void SetPosition(Voice& v, int64_t position) {
  // The frame counting can stop a hair short of a boundary, so a wrap or a
  // turn at a loop that starts at frame 0 can land just before it: start at
  // frame 0 instead of reading the frame before the sample.
  if (position < 0) position = 0;
  v.position = static_cast<int32_t>(position >> 32);
  v.fraction = static_cast<uint32_t>(position);
}

// Past the loop end: back by whole loop lengths until inside the loop.
void WrapForward(Voice& v) {
  const Sample& s = *v.sample;
  const int64_t loopEnd = static_cast<int64_t>(s.loopStart) + s.loopLength;
  int64_t frame = static_cast<int64_t>(v.position) - s.loopLength;
  if (frame >= loopEnd) frame -= s.loopLength * ((frame - loopEnd) / s.loopLength + 1);
  SetPosition(v, frame * kOne + v.fraction);
}

// Reflects the position about the loop's ends, one unit of 2^-32 less each
// time, until it lies inside the loop on the side it moves away from.
void TurnPingPong(Voice& v) {
  const Sample& s = *v.sample;
  const int64_t start = static_cast<int64_t>(s.loopStart) * kOne;
  const int64_t end = (static_cast<int64_t>(s.loopStart) + s.loopLength) * kOne;
  int64_t position = static_cast<int64_t>(v.position) * kOne + v.fraction;
  bool backward = v.backward != 0;
  position = (backward ? 2 * start : 2 * end) - position - 1;
  backward = !backward;
  for (;;) {
    if (backward && position < start) {
      position = 2 * start - position - 1;
      backward = false;
    } else if (!backward && position >= end) {
      position = 2 * end - position - 1;
      backward = true;
    } else {
      break;
    }
  }
  v.backward = backward ? 1 : 0;
  SetPosition(v, position);
}

// What a voice does at a boundary; false when it stopped.
bool CrossBoundary(Voice& v) {
  const Sample& s = *v.sample;
  // A loop of no frames cannot be played (the loader never makes one).
  const uint8_t kind = s.loopLength == 0 ? kLoopNone : s.loopKind;
  switch (kind) {
    case kLoopForward:
      WrapForward(v);
      return true;
    case kLoopPingPong:
      TurnPingPong(v);
      return true;
    default:
      StopVoice(v);
      return false;
  }
}

template <class Runner>
void MixVoice(Voice& v, float* out, uint32_t frames, bool heard) {
  uint32_t remaining = frames;
  while (remaining != 0) {
    uint32_t count = remaining;
    const bool boundaryReached = FramesToBoundary(v, remaining, &count);

    SetUpRamp(v);
    const uint32_t rampFrames = static_cast<uint32_t>(v.rampFramesLeft);
    bool cutByRamp = false;
    if (rampFrames != 0 && count > rampFrames) {
      count = rampFrames;
      cutByRamp = true;
    }

    const int16_t* data = v.sample->data;
    uint64_t position = (static_cast<uint64_t>(static_cast<uint32_t>(v.position)) << 32) | v.fraction;
    const uint64_t step = (static_cast<uint64_t>(v.step) << 32) | v.stepFraction;
    const bool backward = v.backward != 0;
    if (rampFrames != 0) {
      Gains g{static_cast<float>(v.currentLeft) * kGainScale, static_cast<float>(v.currentRight) * kGainScale,
              v.leftRampStep, v.rightRampStep};
      if (heard) {
        Runner::template Run<true, true>(data, position, step, backward, out, count, g);
      } else {
        Runner::template Run<false, true>(data, position, step, backward, out, count, g);
      }
      v.currentLeft = GainToVolume(g.left);
      v.currentRight = GainToVolume(g.right);
      v.rampFramesLeft = static_cast<int32_t>(rampFrames - count);
      if (v.rampFramesLeft == 0) {
        v.leftRampStep = 0.0f;
        v.rightRampStep = 0.0f;
        v.currentLeft = v.leftVolume;
        v.currentRight = v.rightVolume;
      }
    } else {
      Gains g{static_cast<float>(v.leftVolume) * kGainScale, static_cast<float>(v.rightVolume) * kGainScale, 0.0f,
              0.0f};
      if (heard) {
        Runner::template Run<true, false>(data, position, step, backward, out, count, g);
      } else {
        Runner::template Run<false, false>(data, position, step, backward, out, count, g);
      }
    }
    v.position = static_cast<int32_t>(static_cast<uint32_t>(position >> 32));
    v.fraction = static_cast<uint32_t>(position);
    remaining -= count;
    out += 2 * static_cast<size_t>(count);

    if (cutByRamp) continue;
    if (!boundaryReached) return;
    if (!CrossBoundary(v)) return;
  }
}

template <class Runner>
void MixAll(VoiceTable& voices, float* area, uint32_t frameCount, uint64_t voiceMask) {
  for (int i = 0; i < kVoiceCount; ++i) {
    Voice& v = voices[i];
    if (v.sample == nullptr) continue;
    MixVoice<Runner>(v, area, frameCount, ((voiceMask >> i) & 1) != 0);
  }
}

}  // namespace

void MixVoices(VoiceTable& voices, float* area, uint32_t frameCount, uint64_t voiceMask) {
  MixAll<FastRun>(voices, area, frameCount, voiceMask);
}

void MixVoicesPlain(VoiceTable& voices, float* area, uint32_t frameCount, uint64_t voiceMask) {
  MixAll<PlainRun>(voices, area, frameCount, voiceMask);
}

}  // namespace xmloop
