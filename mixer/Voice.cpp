#include "mixer/Voice.h"

#include "mixer/Pitch.h"

namespace xmloop::engine {

// At 128 frames the ramps are those the mixer has always made.
static_assert(RampScale(kRampFrames) == 3.0637257e-5f, "the ramps of 44,100 Hz stay as they were");

int32_t RampFrames(uint32_t outputRate) {
  // Rounded to nearest in integers; 128 * rate / 44,100 never ends in a half.
  const uint64_t twice = uint64_t{2} * kRampFrames * outputRate;
  return static_cast<int32_t>((twice + kSongRate) / (2 * kSongRate));
}

uint64_t HeardVoices(uint32_t mutedChannels) {
  const uint64_t muted = mutedChannels;
  return ~(muted | muted << 32);
}

void ResetVoices(VoiceTable& voices) {
  for (int i = 0; i < kVoiceCount; ++i) {
    voices[i] = Voice{};
    voices[i].index = i;
    voices[i].step = 1;
    voices[i].rampLength = kRampFrames;
    voices[i].rampScale = RampScale(kRampFrames);
  }
}

void SetVoicesRate(VoiceTable& voices, uint32_t outputRate) {
  const int32_t rampLength = RampFrames(outputRate);
  for (Voice& v : voices) {
    v.rampLength = rampLength;
    v.rampScale = RampScale(rampLength);
    if (v.frequency == 0) continue;
    const Step step = FrequencyStep(v.frequency, outputRate);
    v.step = step.integer;
    v.stepFraction = step.fraction;
    v.pitchRate = outputRate;
  }
}

}  // namespace xmloop::engine
