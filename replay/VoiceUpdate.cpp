// The hand-over from a channel to its voice, once per tick: what the
// channel processing changed reaches the mixer's voice here, so that the
// mixer knows nothing of channels or effects.
#include "replay/VoiceUpdate.h"

#include <cstdlib>

#include "mixer/Pitch.h"
#include "module/Module.h"
#include "replay/Channel.h"

namespace xmloop::engine {

namespace {

constexpr float kVolumeScale = 7.4214768e-9f;  // 255 / 2^35, exact in single precision

int32_t PartnerIndex(int32_t index) { return index < kPartnerVoiceOffset ? index + kPartnerVoiceOffset : index - kPartnerVoiceOffset; }

// Channel volume times envelope, fade-out and global volume, on the voice's
// 0..128 scale.
int32_t VoiceVolume(const Channel& channel, const Module& module) {
  const double product = static_cast<double>(static_cast<int64_t>(channel.volume) + channel.volumeDelta) *
                         channel.volumeEnvelopeState.output * channel.fadeoutVolume *
                         module.position.globalVolume * static_cast<double>(kVolumeScale);
  return RoundToInt32(product);
}

int32_t VoicePanning(const Channel& channel) {
  const int64_t p = channel.panning;
  // The envelope swings the panning less the nearer it sits to a side.
  const int64_t k = (128 - std::llabs(p - 128)) / 32;
  const int64_t pan = p + k * (channel.panningEnvelopeState.output - 32);
  return static_cast<int32_t>(pan < 0 ? 0 : pan > 255 ? 255 : pan);
}

void SplitVolume(Voice& v) {
  // 64-bit products: the effect-C volumes and any panning stay exact.
  v.leftVolume = static_cast<int32_t>(static_cast<int64_t>(v.volume) * (255 - v.panning) / 255);
  v.rightVolume = static_cast<int32_t>(static_cast<int64_t>(v.volume) * v.panning / 255);
}

void StartSample(Voice& v, const Sample& sample) {
  v.sample = &sample;
  if (v.startOffset >= sample.loopStart + sample.loopLength) v.startOffset = 0;
  v.position = static_cast<int32_t>(v.startOffset);
  v.fraction = 0;
  v.backward = 0;
  v.wrapped = 0;
  v.startOffset = 0;
  // From silence: the mixer ramps the new note up.
  v.currentLeft = 0;
  v.currentRight = 0;
  v.rampFramesLeft = 0;
}

// Whether the voice's frequency and step are already those of the
// channel's pitch: both follow from the period and its offset alone (the
// song's kind of periods and clock never change), the step from the rate.
bool SamePitch(const Voice& v, const Channel& channel, uint32_t outputRate) {
  return v.frequency != 0 && v.pitchPeriod == channel.period && v.pitchDelta == channel.periodDelta &&
         v.pitchRate == outputRate;
}

}  // namespace

void UpdateVoice(Channel& channel, const Sample& sample, const Module& module, VoiceTable& voices,
                 uint32_t outputRate) {
  if (channel.voice == nullptr) return;  // a channel beyond the song's count has no voice
  Voice* v = channel.voice;
  uint8_t flags = channel.updateFlags;
  const int64_t period = static_cast<int64_t>(channel.period) + channel.periodDelta;
  if (period == 0) flags &= static_cast<uint8_t>(~PitchChanged);

  if (flags & Trigger) {
    if (v->sample != nullptr) {
      // The sounding note stays on this voice and fades out (target 0); the
      // new note starts on the partner, a copy that keeps the step, panning
      // and start offset the channel has set.
      Voice& partner = voices[PartnerIndex(v->index)];
      const int32_t partnerIndex = partner.index;
      partner = *v;
      partner.index = partnerIndex;
      v->volume = 0;
      v->leftVolume = 0;
      v->rightVolume = 0;
      v->fadingOut = 1;
      channel.voice = &partner;
      v = &partner;
    }
    StartSample(*v, (flags & TriggerSilent) != 0 ? emptySample : sample);
  }
  if (flags & VolumeChanged) {
    v->volume = VoiceVolume(channel, module);
    SplitVolume(*v);
  }
  if (flags & PanningChanged) {
    v->panning = VoicePanning(channel);
    SplitVolume(*v);
  }
  if ((flags & PitchChanged) && !SamePitch(*v, channel, outputRate)) {
    v->frequency = PeriodFrequency(channel.period, channel.periodDelta, IsLinear(module),
                                   IsProTracker(module) ? kProTrackerClock : kAmigaClock);
    const Step step = FrequencyStep(v->frequency, outputRate);
    v->step = step.integer;
    v->stepFraction = step.fraction;
    v->pitchPeriod = channel.period;
    v->pitchDelta = channel.periodDelta;
    v->pitchRate = outputRate;
  }
  if (flags & OffsetPastEnd) {
    // Rewinds whatever the voice plays to its first frame, and plays it
    // forward: a ping-pong voice caught moving backward would otherwise run
    // from frame 0 toward the loop start and out of its sample.
    v->position = 0;
    v->fraction = 0;
    v->startOffset = 0;
    v->backward = 0;
    v->wrapped = 0;
  }
}

}  // namespace xmloop::engine
