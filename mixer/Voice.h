// The 64 mixer voices and how a channel's changes reach its voice.
#pragma once

#include <array>
#include <cstdint>

namespace xmloop {

struct Sample;
struct Channel;
struct Module;

constexpr int kVoiceCount = 64;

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
  int32_t lastLeftTarget;
  int32_t lastRightTarget;
  int32_t currentLeft;
  int32_t currentRight;
  float leftRampStep;   // 1/255 units per output frame
  float rightRampStep;
  int32_t rampFramesLeft;
};

using VoiceTable = std::array<Voice, kVoiceCount>;
constexpr int kPartnerVoiceOffset = kVoiceCount / 2;  // channel c sounds through voice c or c + 32

// Zeroes every voice, then gives each its number and a step of 1.0.
void ResetVoices(VoiceTable& voices);

// The voices heard when the channels whose bits are set are muted: channel c
// sounds through voices c and c + 32, so both leave the mask.
uint64_t HeardVoices(uint32_t mutedChannels);

// Carries the channel's updateFlags into its voice (partner hand-over on a
// trigger, volumes, panning, step, offset past the end).
void UpdateVoice(Channel& channel, const Sample& sample, const Module& module, VoiceTable& voices);

}  // namespace xmloop
