#include "mixer/Mixer.h"

#include <cmath>
#include <cstdint>
#include <type_traits>

#include "mixer/MixKernels.h"
#include "mixer/Reciprocal.h"
#include "module/Module.h"

namespace xmloop::engine {

namespace {

constexpr float kGainScale = 0.003921569f;   // 1/255: side volume to gain
constexpr uint32_t kZeroStepUnits = 97391;   // a 256 Hz step in 2^-24 frame
constexpr uint64_t kCountedFrames = uint64_t{1} << 24;
constexpr int64_t kOne = int64_t{1} << 32;   // one frame in 32.32

// The gains of one stretch: constant, or growing by the steps after each frame.
using Gains = kernels::RampGains;

using kernels::AddFrame;

// The reference form, one frame at a time: read, add, clear the position's
// lowest bit, advance, grow the gains.
//
// Why the lowest bit goes: the weight is made from the fraction halved (31
// bits, so that it converts to float as a non-negative signed integer), and
// the position is carried on in that halved precision, 2^-31 frame, from one
// frame to the next. The bit is never heard on its own, but with an odd step
// keeping it would move the position one unit per frame away from where this
// player has always put it, and over a long note that changes which frames
// are read and with what weight: songs' frames depend on it, so it stays.
// Cubic and sinc read frames before the position's; the others do not.
constexpr bool ReadsBefore(Interpolation kind) { return kind == Interpolation::Cubic || kind == Interpolation::Sinc; }

// Cubic and sinc, chosen for fidelity, carry a ramp's exact gains across a
// boundary. None and linear round them to whole volume units there, as the
// player always has: stored renders at those kinds rely on it (a short loop
// at a high step then stalls a fade and snaps it at the ramp's end).
constexpr bool ExactRamps(Interpolation kind) { return ReadsBefore(kind); }

template <Interpolation kKind>
struct PlainRun {
  static constexpr bool readsBefore = ReadsBefore(kKind);
  static constexpr bool exactRamps = ExactRamps(kKind);

  template <bool kAdd, bool kRamp>
  void Run(const int16_t* data, uint32_t /*readable*/, uint64_t& position, uint64_t step, bool backward, float* out,
           uint32_t count, Gains& g) const {
    // The sinc's kernel follows the step as the mix moves the voice.
    const kernels::SincKernel sinc = kKind == Interpolation::Sinc
                                         ? kernels::SincKernelFor(backward ? (step + 1) & ~uint64_t{1} : step & ~uint64_t{1})
                                         : kernels::SincKernel{};
    for (uint32_t i = 0; i < count; ++i) {
      if (kAdd) AddFrame(out + 2 * i, kernels::Read<kKind>(data, position, sinc), g.left, g.right);
      position &= ~uint64_t{1};
      position = backward ? position - step : position + step;
      if (kRamp) {
        g.left += g.leftStep;
        g.right += g.rightStep;
      }
    }
  }
};

// The same frames with the position in closed form, through the chosen
// instruction set's loops. Clearing the lowest bit before every advance makes
// the position move by the step with its lowest bit cleared (forward) or
// rounded up to even (backward), and end one unit higher when the step is
// odd; the bit itself never reaches a read (the weight drops it).
struct FastRun {
  kernels::SteadyFunction steady;
  kernels::RampFunction ramp;
  bool readsBefore;
  bool exactRamps;

  // The path's loops for the kind, or the plain ones where it has none.
  FastRun(const kernels::Kernels& loops, Interpolation kind)
      : readsBefore(ReadsBefore(kind)), exactRamps(ExactRamps(kind)) {
    const int k = static_cast<int>(kind);
    steady = loops.steady[k] != nullptr ? loops.steady[k] : kernels::kPlainKernels.steady[k];
    ramp = loops.ramp[k] != nullptr ? loops.ramp[k] : kernels::kPlainKernels.ramp[k];
  }

  template <bool kAdd, bool kRamp>
  void Run(const int16_t* data, uint32_t readable, uint64_t& position, uint64_t step, bool backward, float* out,
           uint32_t count, Gains& g) const {
    if (count == 0) return;
    const uint64_t delta = backward ? uint64_t{0} - ((step + 1) & ~uint64_t{1}) : step & ~uint64_t{1};
    uint64_t q = position & ~uint64_t{1};
    if (kAdd && kRamp) {
      q = ramp(data, readable, q, delta, out, count, g);
    } else if (kAdd && !(g.left == 0.0f && g.right == 0.0f)) {
      q = steady(data, readable, q, delta, out, count, g.left, g.right);
    } else {
      // Unheard, or heard at gain 0 without a ramp: adding the zeros would
      // change nothing (the area never holds a negative zero), so the voice
      // only moves on.
      q += delta * count;
      if (kRamp) {
        for (uint32_t i = 0; i < count; ++i) {
          g.left += g.leftStep;
          g.right += g.rightStep;
        }
      }
    }
    position = q + (step & 1);
  }
};

// The step in 2^-24 frame, as the frame counting divides by it.
uint32_t StepUnits(const Voice& v) {
  return static_cast<uint32_t>((static_cast<uint64_t>(v.step) << 24) + (v.stepFraction >> 8));
}

// The same, a step too small to count standing in for no step, so that a
// count always ends.
uint32_t CountingStepUnits(const Voice& v) {
  const uint32_t units = StepUnits(v);
  return units == 0 ? kZeroStepUnits : units;
}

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
  const uint32_t stepUnits = CountingStepUnits(v);
  // More than count frames away exactly when the distance exceeds count
  // steps: most calls end before the boundary and need no division.
  if (units > static_cast<uint64_t>(count) * stepUnits) return false;
  uint64_t n = (units + stepUnits - 1) / stepUnits;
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

// Sets up a new ramp unless the running one still heads for the same
// targets; true when the running one goes on.
bool SetUpRamp(Voice& v) {
  if (v.rampFramesLeft != 0 && v.leftVolume == v.lastLeftTarget && v.rightVolume == v.lastRightTarget) return true;
  v.lastLeftTarget = v.leftVolume;
  v.lastRightTarget = v.rightVolume;
  v.leftRampStep =
      v.leftVolume != v.currentLeft ? static_cast<float>(v.leftVolume - v.currentLeft) * v.rampScale : 0.0f;
  v.rightRampStep =
      v.rightVolume != v.currentRight ? static_cast<float>(v.rightVolume - v.currentRight) * v.rampScale : 0.0f;
  v.rampFramesLeft = (v.leftVolume != v.currentLeft || v.rightVolume != v.currentRight) ? v.rampLength : 0;
  return false;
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

// The frame a forward loop's wrap takes a voice at `frame`, past the loop's
// end, to: back by whole loop lengths until inside the loop.
int64_t WrappedFrame(const Sample& s, int64_t frame) {
  const int64_t loopEnd = static_cast<int64_t>(s.loopStart) + s.loopLength;
  frame -= s.loopLength;
  if (frame >= loopEnd) frame -= s.loopLength * ((frame - loopEnd) / s.loopLength + 1);
  return frame;
}

void WrapForward(Voice& v) { SetPosition(v, WrappedFrame(*v.sample, v.position) * kOne + v.fraction); }

void TurnPingPong(Voice& v) {
  const Sample& s = *v.sample;
  const int64_t start = static_cast<int64_t>(s.loopStart) * kOne;
  const int64_t end = (static_cast<int64_t>(s.loopStart) + s.loopLength) * kOne;
  bool backward = v.backward != 0;
  const int64_t position = ReflectPingPong(static_cast<int64_t>(v.position) * kOne + v.fraction, start, end, backward);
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
      v.wrapped = 1;
      return true;
    case kLoopPingPong:
      TurnPingPong(v);
      v.wrapped = 1;
      return true;
    default:
      StopVoice(v);
      return false;
  }
}

// One segment: heard or not, ramped or not.
template <class Runner>
void RunSegment(const Runner& run, bool heard, bool ramp, const int16_t* data, uint32_t readable, uint64_t& position,
                uint64_t step, bool backward, float* out, uint32_t count, Gains& g) {
  if (ramp) {
    heard ? run.template Run<true, true>(data, readable, position, step, backward, out, count, g)
          : run.template Run<false, true>(data, readable, position, step, backward, out, count, g);
  } else {
    heard ? run.template Run<true, false>(data, readable, position, step, backward, out, count, g)
          : run.template Run<false, false>(data, readable, position, step, backward, out, count, g);
  }
}

// How many of count frames, read at q + k delta (q the position with its
// lowest bit cleared, delta as the mix moves it: the step with its lowest
// bit cleared forward, minus the step rounded up to even backward), read at
// a frame below limit (32.32): the first ones moving forward, the last ones
// moving backward. Forward: the frames before the first at or above limit;
// backward: the frames from the first below it on, given as count minus
// those above.
uint32_t FramesBelow(int64_t q, int64_t delta, bool backward, int64_t limit, uint32_t count) {
  if (!backward) {
    if (q >= limit) return 0;
    if (delta == 0) return count;
    const uint64_t n = (static_cast<uint64_t>(limit - q) + static_cast<uint64_t>(delta) - 1) / static_cast<uint64_t>(delta);
    return n < count ? static_cast<uint32_t>(n) : count;
  }
  if (q < limit) return count;
  const int64_t stride = -delta;
  if (stride == 0) return 0;
  const uint64_t above = static_cast<uint64_t>(q - limit) / static_cast<uint64_t>(stride) + 1;
  return above < count ? count - static_cast<uint32_t>(above) : 0;
}

// One segment, and for the reads that reach before the position (cubic,
// sinc) in a looped sample the voice has wrapped or turned in: the frames
// whose reads fall at the loop's first few frames take the frames before
// the loop's start from the loop head (what precedes the start as the loop
// repeats), not from the sample, so that every repeat of the loop plays on
// without a seam. Before its first wrap the voice comes from the attack,
// and the sample's own frames are what precedes it. The voice's positions
// and gains go on exactly as in one run.
template <class Runner>
void RunReads(const Runner& run, bool heard, bool ramp, const Sample& sample, bool wrapped, uint32_t readable,
              uint64_t& position, uint64_t step, bool backward, float* out, uint32_t count, Gains& g) {
  const bool looped = (sample.loopKind == kLoopForward || sample.loopKind == kLoopPingPong) && sample.loopLength != 0;
  if (!run.readsBefore || !looped || !wrapped || count == 0) {
    RunSegment(run, heard, ramp, sample.data, readable, position, step, backward, out, count, g);
    return;
  }
  // Frames read at kReach frames from the loop's start or less reach before it.
  constexpr int64_t kReach = kSincTapsBefore;
  static_assert(kLoopHeadBefore >= kReach && kLoopHeadBefore + kReach + kSincTaps - kSincTapsBefore <= kLoopHeadFrames,
                "the loop head holds every frame the reads near a loop's start take");
  static_assert(kSampleLeadFrames >= kSincTapsBefore && kLoopTailFrames >= kSincTaps - kSincTapsBefore - 1,
                "the lead and the loop's tail hold every frame the reads around them take");
  const int64_t q = static_cast<int64_t>(position & ~uint64_t{1});
  const int64_t delta = backward ? -static_cast<int64_t>((step + 1) & ~uint64_t{1}) : static_cast<int64_t>(step & ~uint64_t{1});
  const int64_t start = static_cast<int64_t>(sample.loopStart) * kOne;
  uint32_t below = FramesBelow(q, delta, backward, start, count);
  uint32_t near = FramesBelow(q, delta, backward, start + kReach * kOne, count);
  // The frames in order: forward, those below the start, then the near ones,
  // then the rest; backward, the rest, then the near ones, then those below.
  const uint32_t first = backward ? count - near : below;
  const uint32_t nearCount = near - below;
  const uint32_t last = count - first - nearCount;
  const uint64_t base = static_cast<uint64_t>(static_cast<int64_t>(sample.loopStart) - kLoopHeadBefore) << 32;
  RunSegment(run, heard, ramp, sample.data, readable, position, step, backward, out, first, g);
  if (nearCount != 0) {
    position -= base;
    RunSegment(run, heard, ramp, LoopHead(sample), kLoopHeadFrames, position, step, backward, out + 2 * size_t{first},
               nearCount, g);
    position += base;
  }
  RunSegment(run, heard, ramp, sample.data, readable, position, step, backward, out + 2 * size_t{first + nearCount},
             last, g);
}

// The position after count frames, exactly as FastRun moves it unheard
// (in pieces or at once, the same): no change for no frames.
void AdvanceUnheard(Voice& v, uint32_t count) {
  if (count == 0) return;
  const uint64_t step = (static_cast<uint64_t>(v.step) << 32) | v.stepFraction;
  const uint64_t delta = v.backward != 0 ? uint64_t{0} - ((step + 1) & ~uint64_t{1}) : step & ~uint64_t{1};
  const uint64_t position = (static_cast<uint64_t>(static_cast<uint32_t>(v.position)) << 32) | v.fraction;
  const uint64_t moved = (position & ~uint64_t{1}) + delta * count + (step & 1);
  v.position = static_cast<int32_t>(static_cast<uint32_t>(moved >> 32));
  v.fraction = static_cast<uint32_t>(moved);
}

// The wraps of a steady voice on a forward loop as one rotation. Just after
// a wrap the voice lies r (32.32) before the loop's end, and the frames to
// the end are counted as FramesToBoundary counts them, N(r) = ceil(floor(r /
// 256) / stepUnits): N(r) <= m exactly when r < T = m * stepUnits * 256 +
// 256. Each wrap moves the voice N(r) steps of delta (the step with its
// lowest bit cleared) and back one loop length, so r becomes r + length -
// N(r) * delta. With m = floor(length / delta) and c = length - m * delta,
// on the window [T + c - delta, T + c) that is y -> (y + c) mod delta with y
// = r - (T + c - delta), N being m + 1 exactly when y carries: the window
// maps onto itself when c lies between e = delta - stepUnits * 256 (under
// 256) and stepUnits * 256. Then K wraps take K m + floor((y + K c) / delta)
// frames, and the voice's place after any number of frames follows in
// closed form, bit for bit what the wraps one after another give. Not for
// a loop whose wraps could land before frame 0 (SetPosition's clamp) or
// whose length or step FramesToBoundary does not count: those wrap one by
// one.
WrapRotation RotationOf(const Sample& s, uint64_t step, uint32_t stepUnits, const Reciprocal& byDelta) {
  WrapRotation w{};
  if (stepUnits == 0 || s.loopLength >= kCountedFrames - 1) return w;
  w.end = (static_cast<int64_t>(s.loopStart) + s.loopLength) * kOne;
  w.length = static_cast<int64_t>(s.loopLength) * kOne;
  w.delta = step & ~uint64_t{1};
  w.wholeSteps = Quotient(byDelta, static_cast<uint64_t>(w.length), &w.rest);
  if (w.wholeSteps == 0) return w;  // more than a loop per frame: several lengths back at once
  const uint64_t counted = uint64_t{stepUnits} << 8;
  w.counted = counted;
  const uint64_t lost = w.delta - counted;
  if (w.rest < lost || w.rest > counted) return w;
  const int64_t high = static_cast<int64_t>(w.wholeSteps * counted + 256 + w.rest);
  if (high - 1 > w.end) return w;  // r up to high - 1 would lie before frame 0
  w.low = high - static_cast<int64_t>(w.delta);
  w.valid = true;
  return w;
}

// The place after `frames` frames of a voice that wrapped at window offset
// y (the last wrap's offset and the frames since it are also given back).
int64_t Rotate(const WrapRotation& w, const Reciprocal& byDelta, const Reciprocal& byLoop, uint64_t y, uint32_t frames,
               uint64_t* lastWrap, uint32_t* since) {
  // The most wraps K with K m + floor((y + K c) / delta) <= frames, that is
  // with y + K length < (frames + 1) delta.
  // (Of the dividend's high half alone: its part below 2^32 cannot make
  // another length.)
  const uint64_t below = (uint64_t{frames} + 1) * w.delta - y - 1;
  const uint64_t wraps = Quotient(byLoop, below >> 32);
  const uint64_t turned = y + wraps * w.rest;
  uint64_t within;
  const uint64_t used = wraps * w.wholeSteps + Quotient(byDelta, turned, &within);
  *lastWrap = within;
  *since = frames - static_cast<uint32_t>(used);
  const int64_t last = w.end - (w.low + static_cast<int64_t>(within));
  // The frames after the last wrap: the lowest bit is the step's already.
  return last + static_cast<int64_t>(uint64_t{*since} * w.delta);
}

// Moves a voice that has just wrapped on from position (32.32) through
// `frames` frames in closed form, and keeps where it is left in the
// rotation; false, and no change, when it does not lie in the rotation's
// window (or has lost the step's lowest bit to the clamp at frame 0).
bool SkipWraps(Voice& v, const Reciprocal& byDelta, const Reciprocal& byLoop, int64_t& position, uint64_t step,
               uint32_t frames) {
  const WrapRotation& w = v.rotation;
  if (frames > (1u << 20)) return false;  // keeps (frames + 1) * delta within 64 bits
  const int64_t r = w.end - position;
  if (r < w.low || r >= w.low + static_cast<int64_t>(w.delta) || (static_cast<uint64_t>(position) & 1) != (step & 1)) {
    return false;
  }
  position = Rotate(w, byDelta, byLoop, static_cast<uint64_t>(r - w.low), frames, &v.rotationWrap, &v.rotationSince);
  v.rotationPosition = position;
  v.rotationKept = 1;
  return true;
}

// A voice that an unheard run left in its rotation, still there with the
// same step, goes on in closed form through `frames` more frames when the
// cut between the runs changes nothing. The run that starts mid-way between
// two wraps counts its frames to the loop's end afresh, from the distance d
// = r - k delta (r the distance just after the last wrap, k the frames since
// it), and N(r - k delta) = N(r - k e) - k with e = delta - stepUnits * 256,
// the step's part the count drops: the count is the one the whole run goes
// on with exactly when r - k e still lies at or above T' = (N(r) - 1) *
// stepUnits * 256 + 256, where N(r) would drop. Then the runs one after
// another are the whole run; else (rarely: within k e of T') the run counts
// afresh. False, and no change, when it does not go on.
bool ContinueRotation(Voice& v, const Sample& s, uint64_t step, int64_t& position, uint32_t frames) {
  const WrapRotation& w = v.rotation;
  // (A voice rewound or started anew since has not wrapped.)
  if (!w.valid || v.rotationKept == 0 || v.wrapped == 0 || v.rotationPosition != position || v.rotationStep != step ||
      w.end != (static_cast<int64_t>(s.loopStart) + s.loopLength) * kOne ||
      w.length != static_cast<int64_t>(s.loopLength) * kOne) {
    return false;
  }
  const uint32_t since = v.rotationSince;
  if (uint64_t{frames} + since > (1u << 20)) return false;
  const uint64_t y = v.rotationWrap;
  if (since != 0) {
    const uint64_t count = w.wholeSteps + (y >= w.delta - w.rest ? 1 : 0);  // N(r)
    const int64_t r = w.low + static_cast<int64_t>(y);
    const int64_t drop = static_cast<int64_t>((count - 1) * w.counted + 256);
    if (r - static_cast<int64_t>(uint64_t{since} * (w.delta - w.counted)) < drop) return false;
  }
  const Reciprocal& byDelta = ReciprocalFor(v.deltaReciprocal, w.delta);
  const Reciprocal& byLoop = ReciprocalFor(v.loopReciprocal, s.loopLength);
  position = Rotate(w, byDelta, byLoop, y, frames + since, &v.rotationWrap, &v.rotationSince);
  v.rotationPosition = position;
  return true;
}

// The position (32.32) as a voice holds it: its integer part in 32 bits.
int64_t AsHeld(int64_t position) {
  return static_cast<int64_t>(static_cast<int32_t>(static_cast<uint64_t>(position) >> 32)) * kOne +
         static_cast<uint32_t>(position);
}

// An unheard, steady voice on a forward loop through `frames` frames: the
// boundaries FramesToBoundary finds and the wraps CrossBoundary makes, one
// after another in one loop over the position held as one 32.32 number,
// moving exactly as AdvanceUnheard and WrapForward move the voice (a voice
// on a short loop crosses its end every few frames); the rest at once when
// they form a rotation. Every quotient is taken by the voice's reciprocals,
// worked out again only when its step or loop changes.
void WrapUnheard(Voice& v, uint32_t frames) {
  const Sample& s = *v.sample;
  const int32_t loopEnd = static_cast<int32_t>(s.loopStart + s.loopLength);
  const uint64_t step = (static_cast<uint64_t>(v.step) << 32) | v.stepFraction;
  const int64_t forward = static_cast<int64_t>(step & ~uint64_t{1});  // as the mix moves up
  const int64_t odd = static_cast<int64_t>(step & 1);
  const uint32_t countedUnits = StepUnits(v);
  const uint32_t stepUnits = CountingStepUnits(v);
  const Reciprocal& byStepUnits = ReciprocalFor(v.stepUnitsReciprocal, stepUnits);
  int64_t p = static_cast<int64_t>(v.position) * kOne + v.fraction;
  if (ContinueRotation(v, s, step, p, frames)) {
    v.position = static_cast<int32_t>(static_cast<uint64_t>(p) >> 32);
    v.fraction = static_cast<uint32_t>(p);
    return;
  }
  // Worked out at the first wrap: most calls on a long loop make none.
  const Reciprocal* byDelta = nullptr;
  bool rotationKnown = false;
  bool wrapped = false;
  uint32_t remaining = frames;
  while (remaining != 0) {
    const int32_t end = static_cast<int32_t>(p >> 32) > loopEnd ? static_cast<int32_t>(s.length) : loopEnd;
    int64_t distance = static_cast<int64_t>(static_cast<uint32_t>(end)) * kOne - p;
    if (distance < 0) distance = 0;
    const uint64_t units = static_cast<uint64_t>(distance) >> 8;
    if ((static_cast<uint64_t>(distance) >> 32) >= kCountedFrames ||
        units > static_cast<uint64_t>(remaining) * stepUnits) {
      p = (p & ~int64_t{1}) + forward * static_cast<int64_t>(remaining) + odd;
      break;
    }
    // ceil(units / stepUnits): units is below 2^48, so the sum cannot carry.
    const uint64_t n = Quotient(byStepUnits, units + stepUnits - 1);
    if (n != 0) {
      p = AsHeld((p & ~int64_t{1}) + forward * static_cast<int64_t>(n) + odd);
      remaining -= static_cast<uint32_t>(n);
    }
    // The wrap: back by whole loop lengths until inside the loop.
    p = WrappedFrame(s, p >> 32) * kOne + static_cast<uint32_t>(p);
    if (p < 0) p = 0;
    p = AsHeld(p);
    wrapped = true;
    if (!rotationKnown) {
      rotationKnown = true;
      v.rotation.valid = false;
      v.rotationKept = 0;
      if (countedUnits != 0) {  // else no rotation, and the step as the mix moves it may be 0
        byDelta = &ReciprocalFor(v.deltaReciprocal, step & ~uint64_t{1});
        v.rotation = RotationOf(s, step, countedUnits, *byDelta);
        v.rotationStep = step;
      }
    }
    if (v.rotation.valid &&
        SkipWraps(v, *byDelta, ReciprocalFor(v.loopReciprocal, s.loopLength), p, step, remaining)) {
      break;
    }
  }
  v.position = static_cast<int32_t>(static_cast<uint64_t>(p) >> 32);
  v.fraction = static_cast<uint32_t>(p);
  if (wrapped) v.wrapped = 1;
}

// An unheard, steady voice on a ping-pong loop through `frames` frames:
// FramesToBoundary's counts and TurnPingPong's turns one after another in
// one loop over the position held as one 32.32 number, each moving exactly
// as AdvanceUnheard, ReflectPingPong and SetPosition move the voice. A short
// loop's legs are mostly of one length each way: the range of distances
// that give each direction's last count is kept, so that a leg of the same
// count needs two comparisons and no quotient.
void TurnUnheard(Voice& v, uint32_t frames) {
  const Sample& s = *v.sample;
  const int64_t start = static_cast<int64_t>(s.loopStart) * kOne;
  const int64_t end = (static_cast<int64_t>(s.loopStart) + s.loopLength) * kOne;
  const int32_t loopEnd = static_cast<int32_t>(s.loopStart + s.loopLength);
  const uint32_t stepUnits = CountingStepUnits(v);
  const Reciprocal& byStepUnits = ReciprocalFor(v.stepUnitsReciprocal, stepUnits);
  const uint64_t step = (static_cast<uint64_t>(v.step) << 32) | v.stepFraction;
  const int64_t forward = static_cast<int64_t>(step & ~uint64_t{1});        // as the mix moves up
  const int64_t stride = static_cast<int64_t>((step + 1) & ~uint64_t{1});  // as the mix moves down
  const int64_t odd = static_cast<int64_t>(step & 1);
  // For each direction (forward, backward): the count of its last leg, and
  // the distances in 2^-24 frame that give it, from low to high.
  uint64_t lastCount[2] = {0, 0};
  uint64_t low[2] = {1, 1};
  uint64_t high[2] = {0, 0};
  int64_t p = static_cast<int64_t>(v.position) * kOne + v.fraction;
  bool backward = v.backward != 0;
  bool turned = false;
  uint32_t remaining = frames;
  while (remaining != 0) {
    int64_t distance;
    if (!backward) {
      distance = (static_cast<int32_t>(p >> 32) > loopEnd ? static_cast<int64_t>(s.length) * kOne : end) - p;
    } else {
      distance = p - start;
    }
    if (distance < 0) distance = 0;
    const uint64_t units = static_cast<uint64_t>(distance) >> 8;
    if ((static_cast<uint64_t>(distance) >> 32) >= kCountedFrames ||
        units > static_cast<uint64_t>(remaining) * stepUnits) {
      // The rest of the call within the leg, as AdvanceUnheard moves it.
      p = (p & ~int64_t{1}) + (backward ? -stride : forward) * static_cast<int64_t>(remaining) + odd;
      remaining = 0;
      break;
    }
    const int way = backward ? 1 : 0;
    if (units < low[way] || units > high[way]) {
      // ceil(units / stepUnits): units is below 2^48, so the sum cannot carry.
      const uint64_t n = Quotient(byStepUnits, units + stepUnits - 1);
      lastCount[way] = n;
      low[way] = n == 0 ? 0 : (n - 1) * stepUnits + 1;
      high[way] = n * stepUnits;
    }
    uint64_t count = lastCount[way];
    if (backward && count != 0) {
      // As FramesToBoundary leaves out a read before frame 0.
      int64_t lastRead = (p & ~int64_t{1}) - static_cast<int64_t>(count - 1) * stride;
      while (count != 0 && lastRead < 0) {
        --count;
        lastRead += stride;
      }
    }
    if (count != 0) {
      p = (p & ~int64_t{1}) + (backward ? -stride : forward) * static_cast<int64_t>(count) + odd;
      remaining -= static_cast<uint32_t>(count);
    }
    // The position as the voice holds it (its integer part in 32 bits), then
    // the turn, clamped at frame 0 as SetPosition clamps it.
    p = ReflectPingPong(AsHeld(p), start, end, backward);
    if (p < 0) p = 0;
    p = AsHeld(p);
    turned = true;
  }
  v.position = static_cast<int32_t>(static_cast<uint64_t>(p) >> 32);
  v.fraction = static_cast<uint32_t>(p);
  if (turned) {
    v.backward = backward ? 1 : 0;
    v.wrapped = 1;
  }
}

// An unheard, steady voice on a loop through `frames` frames, by the loop's
// own unheard run; false for a voice on no loop (or moving down a forward
// one, which only a damaged state reaches), which goes the usual way.
bool MoveOnLoopUnheard(Voice& v, uint32_t frames) {
  const Sample& s = *v.sample;
  if (s.loopLength == 0) return false;
  if (s.loopKind == kLoopForward && v.backward == 0) {
    WrapUnheard(v, frames);
    return true;
  }
  if (s.loopKind == kLoopPingPong) {
    TurnUnheard(v, frames);
    return true;
  }
  return false;
}

// A heard, steady voice inside a short forward loop with an unrolled copy
// (Module.h): the next frames of the call, up to `frames`, that cross the
// loop's end in clean wraps, mixed in one run from the copy; returns how
// many (0: none, the voice goes on the usual way). The wraps are worked out
// as FramesToBoundary counts them and CrossBoundary makes them, and the
// copy's frames lie whole loops after the loop's own, so every frame is
// read at the same place in the loop with the same weight as crossing by
// crossing, and the voice ends where that would leave it. Only wraps that
// land inside the loop go in: one that falls a hair short of the loop's end
// lands before its start (where a loop from frame 0 starts again at frame
// 0, and the plain reads take the attack's frames), and is left to the
// usual way.
template <class Runner>
uint32_t MixUnrolled(const Runner& run, Voice& v, float* out, uint32_t frames, const Gains& gains) {
  static_assert(kUnrolledLead >= kSincTapsBefore && kUnrolledTail >= kSincTaps - kSincTapsBefore,
                "the copy holds every frame the reads around its first and last positions take");
  const Sample& s = *v.sample;
  const int64_t loopStart = static_cast<int64_t>(s.loopStart) * kOne;
  const int64_t loopEnd = (static_cast<int64_t>(s.loopStart) + s.loopLength) * kOne;
  const int64_t start = static_cast<int64_t>(v.position) * kOne + v.fraction;
  if (start < loopStart || start >= loopEnd) return 0;
  // The wide reads take the frames before the loop's start from the attack
  // until the voice has wrapped: the copy holds the loop's end there.
  if (run.readsBefore && v.wrapped == 0 && start < loopStart + kSincTapsBefore * kOne) return 0;

  const uint64_t step = (static_cast<uint64_t>(v.step) << 32) | v.stepFraction;
  const int64_t delta = static_cast<int64_t>(step & ~uint64_t{1});
  const int64_t odd = static_cast<int64_t>(step & 1);
  const uint32_t stepUnits = CountingStepUnits(v);
  // Every frame read lies below the copy's end (its tail holds what the
  // reads past a position take).
  const int64_t copyEnd = loopStart + static_cast<int64_t>(s.unrolledLength) * kOne;

  int64_t position = start;  // where the voice is, inside the loop
  int64_t ahead = 0;         // how far the copy's run is ahead of it: whole loops
  uint32_t done = 0;
  uint64_t n = 0;
  bool wrapped = false;
  while (done < frames) {
    const uint32_t left = frames - done;
    const int64_t q = position & ~int64_t{1};
    const uint64_t units = static_cast<uint64_t>(loopEnd - position) >> 8;
    if (units > static_cast<uint64_t>(left) * stepUnits) {
      // The call ends before the loop does.
      if (q + ahead + static_cast<int64_t>(left - 1) * delta >= copyEnd) break;
      position = q + static_cast<int64_t>(left) * delta + odd;
      done = frames;
      break;
    }
    // n = ceil(units / stepUnits), mostly the last one again.
    if (!(n * stepUnits >= units && (n == 0 || (n - 1) * stepUnits < units))) n = (units + stepUnits - 1) / stepUnits;
    if (n == 0) break;
    const int64_t after = q + static_cast<int64_t>(n) * delta + odd;
    if (after < loopEnd) break;
    if (q + ahead + static_cast<int64_t>(n - 1) * delta >= copyEnd) break;
    // The wrap, as WrapForward makes it.
    const int64_t wrappedTo = WrappedFrame(s, after >> 32) * kOne + (after & 0xFFFFFFFF);
    ahead += after - wrappedTo;
    position = wrappedTo;
    done += static_cast<uint32_t>(n);
    wrapped = true;
  }
  if (done == 0) return 0;

  // The copy's frame k is the loop's frame loopStart - kUnrolledLead + k.
  const uint64_t base = static_cast<uint64_t>(loopStart - int64_t{kUnrolledLead} * kOne);
  uint64_t copyPosition = static_cast<uint64_t>(start) - base;
  Gains g = gains;
  const uint32_t readable = static_cast<uint32_t>(kUnrolledLead) + s.unrolledLength + static_cast<uint32_t>(kUnrolledTail);
  RunSegment(run, true, false, s.unrolledLoop, readable, copyPosition, step, false, out, done, g);
  v.position = static_cast<int32_t>(position >> 32);
  v.fraction = static_cast<uint32_t>(position);
  if (wrapped) v.wrapped = 1;
  return done;
}

template <class Runner>
void MixVoice(const Runner& run, Voice& v, float* out, uint32_t frames, bool heard) {
  uint32_t remaining = frames;
  while (remaining != 0) {
    const bool rampGoesOn = SetUpRamp(v);
    const uint32_t rampFrames = static_cast<uint32_t>(v.rampFramesLeft);
    const bool ramp = rampFrames != 0;
    if (v.fadingOut != 0 && !ramp && v.leftVolume == 0 && v.rightVolume == 0) {
      // Faded out for good: it would only add zeros from here on.
      StopVoice(v);
      return;
    }
    if constexpr (std::is_same_v<Runner, FastRun>) {
      if (heard && !ramp && v.backward == 0 && v.sample->unrolledLength != 0) {
        const Gains steady{static_cast<float>(v.leftVolume) * kGainScale, static_cast<float>(v.rightVolume) * kGainScale,
                           0.0f, 0.0f};
        const uint32_t mixed = MixUnrolled(run, v, out, remaining, steady);
        if (mixed != 0) {
          remaining -= mixed;
          out += 2 * static_cast<size_t>(mixed);
          continue;
        }
      }
      if (!heard && !ramp) {
        // Unheard and steady: only the position moves, to the boundary or
        // the end of the call, as the runner would move it, without setting
        // up gains or reads (songs run unheard to a seek point spend most of
        // their time here, most of it crossing the ends of short loops).
        if (MoveOnLoopUnheard(v, remaining)) return;
      }
    }
    uint32_t count = remaining;
    const bool boundaryReached = FramesToBoundary(v, remaining, &count);
    if constexpr (std::is_same_v<Runner, FastRun>) {
      if (!heard && !ramp) {
        AdvanceUnheard(v, count);
        remaining -= count;
        if (!boundaryReached || !CrossBoundary(v)) return;
        continue;
      }
    }
    bool cutByRamp = false;
    if (ramp && count > rampFrames) {
      count = rampFrames;
      cutByRamp = true;
    }

    uint64_t position = (static_cast<uint64_t>(static_cast<uint32_t>(v.position)) << 32) | v.fraction;
    const uint64_t step = (static_cast<uint64_t>(v.step) << 32) | v.stepFraction;
    const bool exactGains = ramp && rampGoesOn && run.exactRamps;
    Gains g = exactGains ? Gains{v.leftGain, v.rightGain, v.leftRampStep, v.rightRampStep}
              : ramp     ? Gains{static_cast<float>(v.currentLeft) * kGainScale,
                             static_cast<float>(v.currentRight) * kGainScale, v.leftRampStep, v.rightRampStep}
                         : Gains{static_cast<float>(v.leftVolume) * kGainScale,
                           static_cast<float>(v.rightVolume) * kGainScale, 0.0f, 0.0f};
    const Sample& sample = *v.sample;
    const uint32_t readable = sample.length + static_cast<uint32_t>(kSampleSlackFrames);
    // Unheard, a ramp that ends within the segment leaves the volumes at
    // their targets whatever its gains came to: only the position moves
    // (songs run unheard to a seek point ramp on every volume change).
    const bool rampGains = ramp && (heard || count < rampFrames);
    RunReads(run, heard, rampGains, sample, v.wrapped != 0, readable < sample.length ? UINT32_MAX : readable, position, step,
             v.backward != 0, out, count, g);
    if (ramp) {
      v.rampFramesLeft = static_cast<int32_t>(rampFrames - count);
      if (v.rampFramesLeft != 0) {
        v.leftGain = g.left;
        v.rightGain = g.right;
        v.currentLeft = GainToVolume(g.left);
        v.currentRight = GainToVolume(g.right);
      } else {
        v.leftRampStep = 0.0f;
        v.rightRampStep = 0.0f;
        v.currentLeft = v.leftVolume;
        v.currentRight = v.rightVolume;
        // Whatever the gains came to (unheard, they were not run).
        v.leftGain = static_cast<float>(v.leftVolume) * kGainScale;
        v.rightGain = static_cast<float>(v.rightVolume) * kGainScale;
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

// An unheard voice with no ramp to run only moves on: on its loop as the
// loops' unheard runs move it, or, reaching no boundary within the call, at
// once. The commonest case of a song run unheard to a seek point, settled
// before anything else is set up. False, with nothing changed but what
// SetUpRamp would set anyway, when MixVoice has more to do.
bool CoastUnheard(Voice& v, uint32_t frames) {
  if (v.rampFramesLeft != 0 || v.leftVolume != v.currentLeft || v.rightVolume != v.currentRight) return false;
  // What SetUpRamp makes of a voice at its targets.
  v.lastLeftTarget = v.leftVolume;
  v.lastRightTarget = v.rightVolume;
  v.leftRampStep = 0.0f;
  v.rightRampStep = 0.0f;
  if (v.fadingOut != 0 && v.leftVolume == 0 && v.rightVolume == 0) return false;
  if (MoveOnLoopUnheard(v, frames)) return true;
  uint32_t count = frames;
  if (FramesToBoundary(v, frames, &count)) return false;
  AdvanceUnheard(v, frames);
  return true;
}

template <class Runner>
void MixAll(const Runner& run, VoiceTable& voices, float* area, uint32_t frameCount, uint64_t voiceMask) {
  for (int i = 0; i < kVoiceCount; ++i) {
    Voice& v = voices[i];
    if (v.sample == nullptr) continue;
    const bool heard = ((voiceMask >> i) & 1) != 0;
    if constexpr (std::is_same_v<Runner, FastRun>) {
      if (!heard && CoastUnheard(v, frameCount)) continue;
    }
    MixVoice(run, v, area, frameCount, heard);
  }
}

}  // namespace

// Each reflection, u -> 2L - 1 - u about the end and u -> -1 - u about the
// start (u counted from the loop start, L the loop's length, both in units
// of 2^-32), is the same as going on along a line that runs one loop length
// forward and one back, again and again: the voice at distance t along it
// lies at t mod 2L on the way forward, or 2L - 1 - (t mod 2L) on the way
// back. The first reflection always happens (the voice has reached its
// boundary); the ones after it only while the voice lies beyond the end it
// moves toward, so a voice that the first one leaves on the near side of
// the other end stays there, wherever that is.
int64_t ReflectPingPong(int64_t position, int64_t start, int64_t end, bool& backward) {
  const int64_t length = end - start;
  // Distance along the line from the loop start, measured as the voice moves
  // after the first reflection: the first one turns it and leaves it where it
  // is on the line.
  const int64_t t = backward ? -1 - (position - start) : position - start;
  if (t < length) {
    // Inside the loop on the side the turn leaves it on: nothing more.
    backward = !backward;
    return backward ? start + 2 * length - 1 - t : start + t;
  }
  // Mostly within one lap: no division.
  const int64_t lap = t < 2 * length ? t : t % (2 * length);
  backward = lap >= length;
  return backward ? start + 2 * length - 1 - lap : start + lap;
}

namespace {

Interpolation KnownKind(Interpolation kind) {
  return static_cast<int>(kind) < kInterpolationCount ? kind : Interpolation::Linear;
}

}  // namespace

void MixVoices(VoiceTable& voices, float* area, uint32_t frameCount, uint64_t voiceMask, Interpolation kind) {
  MixAll(FastRun{kernels::ActiveKernels(), KnownKind(kind)}, voices, area, frameCount, voiceMask);
}

void MixVoicesOnPath(MixerPath path, VoiceTable& voices, float* area, uint32_t frameCount, uint64_t voiceMask,
                     Interpolation kind) {
  MixAll(FastRun{kernels::PathKernels(path), KnownKind(kind)}, voices, area, frameCount, voiceMask);
}

void MixVoicesPlain(VoiceTable& voices, float* area, uint32_t frameCount, uint64_t voiceMask, Interpolation kind) {
  switch (KnownKind(kind)) {
    case Interpolation::None:
      return MixAll(PlainRun<Interpolation::None>{}, voices, area, frameCount, voiceMask);
    case Interpolation::Linear:
      return MixAll(PlainRun<Interpolation::Linear>{}, voices, area, frameCount, voiceMask);
    case Interpolation::Cubic:
      return MixAll(PlainRun<Interpolation::Cubic>{}, voices, area, frameCount, voiceMask);
    case Interpolation::Sinc:
      return MixAll(PlainRun<Interpolation::Sinc>{}, voices, area, frameCount, voiceMask);
  }
}

}  // namespace xmloop::engine
