// The 64 mixer voices.
#pragma once

#include <array>
#include <cstdint>

namespace xmloop::engine {

struct Sample;

constexpr int kVoiceCount = 64;
constexpr int kRampFrames = 128;  // a volume change's ramp at 44,100 Hz

struct Voice {
  int32_t index;        // 0..63, never changes
  int32_t volume;       // 0..128 (up to 508 with effect C volumes)
  int32_t panning;      // 0..255
  uint32_t startOffset; // frame where the next trigger starts
  const Sample* sample; // null: silent, skipped by the mixer
  int32_t leftVolume;   // target: volume * (255 - panning) / 255
  int32_t rightVolume;  // target: volume * panning / 255
  int32_t position;     // integer part of the play position
  uint32_t fraction;    // 2^-32 frame
  uint32_t stepFraction;
  uint32_t step;
  uint32_t backward;    // ping-pong direction
  // 1 once the voice has wrapped or turned in its loop: until then the
  // frames before the loop's start are the attack's, after it the loop's
  // end as it repeats (the loop head).
  uint32_t wrapped;
  int32_t lastLeftTarget;
  int32_t lastRightTarget;
  int32_t currentLeft;
  int32_t currentRight;
  float leftRampStep;   // 1/255 units per output frame
  float rightRampStep;
  int32_t rampFramesLeft;
  // The running ramp's gains after its last mixed frame, unrounded: the
  // kinds chosen for fidelity (cubic, sinc) go on from them where a ramp
  // spans a boundary, the others from the rounded currentLeft and
  // currentRight.
  float leftGain;
  float rightGain;
  // What the output rate makes of the voice (SetVoicesRate): the frequency
  // its step was worked out from (0 before its first pitch), so that a new
  // rate can work it out again, and how long its volume ramps last.
  int32_t frequency;    // kLowestFrequency..kHighestFrequency, or 0
  // The channel's period and period offset the frequency was worked out
  // from, and the rate of the step (while frequency is not 0): a pitch that
  // has not moved since keeps its frequency and step without working them
  // out again (most ticks of most notes).
  int32_t pitchPeriod;
  int32_t pitchDelta;
  uint32_t pitchRate;
  int32_t rampLength;   // frames
  float rampScale;      // 1/(255 * rampLength): ramp per volume unit
  // 1: a note its channel left for a new one on the partner voice (the
  // channel never comes back to it: its next note is a copy on it). Once it
  // has faded to silence it is stopped, since nothing of it is ever heard.
  int32_t fadingOut;
};

using VoiceTable = std::array<Voice, kVoiceCount>;
constexpr int kPartnerVoiceOffset = kVoiceCount / 2;  // channel c sounds through voice c or c + 32

// Zeroes every voice, then gives each its number, a step of 1.0 and the
// ramps of the default rate (44,100 frames per second).
void ResetVoices(VoiceTable& voices);

// A volume change is spread over a ramp of kRampFrames (128) frames at
// 44,100 Hz, about 2.9 ms, and over round(128 * outputRate / 44,100) frames
// at other rates.
int32_t RampFrames(uint32_t outputRate);

// 1/(255 * rampFrames) in single precision: the ramp's gain step per volume
// unit.
constexpr float RampScale(int32_t rampFrames) { return static_cast<float>(1.0 / (255.0 * rampFrames)); }

// Gives every voice the ramps of the output rate (frames per second) and
// works its step out again at that rate.
void SetVoicesRate(VoiceTable& voices, uint32_t outputRate);

// The voices heard when the channels whose bits are set are muted: channel c
// sounds through voices c and c + 32, so both leave the mask.
uint64_t HeardVoices(uint32_t mutedChannels);

}  // namespace xmloop::engine
