// UpdateVoice: how a channel's update flags reach its voice and its partner.
#include <gtest/gtest.h>

#include "mixer/Mixer.h"
#include "mixer/Pitch.h"
#include "mixer/Voice.h"
#include "module/Module.h"
#include "replay/Channel.h"
#include "replay/VoiceUpdate.h"
#include "tests/mixer/TestSample.h"

namespace xmloop::engine {
namespace {

using test::TestSample;

// Gives each test a fresh voice table and a channel on voice 3 whose factors are all at full or
// centre. Tests change one factor, pass the flags to Update and look at the voices, so a result
// can be traced to the flags and that factor.
class VoiceUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetVoices(voices);
    module.flags = kLinearFrequencies;
    module.position.globalVolume = 64;
    channel = ChannelOn(3);
  }
  Channel ChannelOn(int index) {
    Channel c{};
    c.voice = &voices[index];
    c.period = 4608;
    c.volume = 64;
    c.panning = 128;
    // Envelope 64 and fade-out 65536 are full scale, and 32 is the middle of the panning envelope,
    // which leaves the panning unmoved. Period 4608 plays at 8363 Hz in linear frequencies.
    c.volumeEnvelopeState.output = 64;
    c.panningEnvelopeState.output = 32;
    c.fadeoutVolume = 65536;
    return c;
  }
  void Update(uint8_t flags, const Sample& s) {
    // Replaces the flags of the previous call, so each update applies just the ones named by the
    // test.
    channel.updateFlags = flags;
    UpdateVoice(channel, s, module, voices, kSongRate);
  }

  VoiceTable voices;
  Module module{};
  Channel channel{};
  // The loop covers the whole sample, which makes 4096 the first offset outside it.
  TestSample sample{test::Ramp(4096), kLoopForward, 0, 4096};
  TestSample other{test::Ramp(64)};
};

TEST_F(VoiceUpdate, ResetGivesNumbersAndUnitSteps) {
  // Dirties one voice first, so that the last check proves the reset clears old values.
  voices[5].volume = 99;
  ResetVoices(voices);
  for (int i = 0; i < kVoiceCount; ++i) {
    EXPECT_EQ(voices[i].index, i);
    EXPECT_EQ(voices[i].step, 1u);
    EXPECT_EQ(voices[i].stepFraction, 0u);
    EXPECT_EQ(voices[i].sample, nullptr);
  }
  EXPECT_EQ(voices[5].volume, 0);
}

// A channel owns two voices 32 apart, here 3 and 35. A new note goes to the one not in use while
// the other ramps down, which avoids a click at the change.
TEST_F(VoiceUpdate, NotesAlternateBetweenAChannelsTwoVoices) {
  Update(Trigger | VolumeChanged | PitchChanged, sample.sample);
  EXPECT_EQ(channel.voice, &voices[3]);  // a silent voice takes the note itself
  EXPECT_EQ(voices[3].sample, &sample.sample);
  EXPECT_EQ(voices[3].volume, 128);

  // Marks the old note's place and its current level, to show that these stay on voice 3 and are
  // not carried over to the partner.
  voices[3].position = 777;
  voices[3].currentLeft = 40;
  Update(Trigger | VolumeChanged, other.sample);
  ASSERT_EQ(channel.voice, &voices[35]);
  // The old note keeps playing on voice 3, heading for silence.
  EXPECT_EQ(voices[3].sample, &sample.sample);
  EXPECT_EQ(voices[3].position, 777);
  EXPECT_EQ(voices[3].volume, 0);
  EXPECT_EQ(voices[3].leftVolume, 0);
  EXPECT_EQ(voices[3].rightVolume, 0);
  EXPECT_EQ(voices[3].currentLeft, 40);
  // The new one starts on the partner from silence, with its own number.
  EXPECT_EQ(voices[35].index, 35);
  EXPECT_EQ(voices[35].sample, &other.sample);
  EXPECT_EQ(voices[35].position, 0);
  EXPECT_EQ(voices[35].currentLeft, 0);
  EXPECT_EQ(voices[35].rampFramesLeft, 0);
  EXPECT_EQ(voices[35].volume, 128);
  EXPECT_EQ(voices[35].step, voices[3].step);  // copied: no PitchChanged this time

  Update(Trigger, sample.sample);
  EXPECT_EQ(channel.voice, &voices[3]);
  EXPECT_EQ(voices[3].index, 3);
  EXPECT_EQ(voices[35].volume, 0);
}

TEST_F(VoiceUpdate, TriggerTakesTheStartOffsetWithinTheLoop) {
  struct Case {
    uint32_t offset;
    int32_t position;
  };
  const Case cases[] = {{0, 0}, {4095, 4095}, {4096, 0}, {5000, 0}};
  for (const Case& c : cases) {
    ResetVoices(voices);
    // The last case may have left the channel on another voice or a voice sounding. Starting over
    // each time keeps the trigger on voice 3.
    channel = ChannelOn(3);
    voices[3].startOffset = c.offset;
    voices[3].backward = 1;
    voices[3].fraction = 123;
    Update(Trigger, sample.sample);
    EXPECT_EQ(voices[3].position, c.position) << "offset " << c.offset;
    EXPECT_EQ(voices[3].fraction, 0u);
    EXPECT_EQ(voices[3].backward, 0u);
    EXPECT_EQ(voices[3].startOffset, 0u);
  }
  // On a sounding voice the offset travels with the copy to the new note.
  voices[3].startOffset = 1000;
  Update(Trigger, sample.sample);
  EXPECT_EQ(channel.voice, &voices[35]);
  EXPECT_EQ(voices[35].position, 1000);
}

TEST_F(VoiceUpdate, VolumeProduct) {
  struct Case {
    int32_t volume, delta, envelope, fadeout, global, expected;
  };
  // The result is volume plus delta, times 255 / 128, scaled by envelope / 64, fade-out / 65536
  // and global volume / 64, then rounded to the nearest integer. For 64, 32, 32768 and 64 that is
  // 127.5 / 4 = 31.875, so 32. The product has no upper limit: volume 255 gives 508.
  const Case cases[] = {
      {64, 0, 64, 65536, 64, 128},  // 127.5 rounds to the even 128
      {64, 0, 64, 65536, 32, 64},
      {32, 0, 64, 65536, 64, 64},
      {40, -8, 64, 65536, 64, 64},
      {64, 0, 32, 32768, 64, 32},
      {64, 0, 64, 0, 64, 0},           // before any instrument: fade-out 0
      {255, 0, 64, 65536, 64, 508},    // effect C volumes
      {1, 0, 64, 65536, 64, 2},        // 1.99
      {3, 0, 21, 65536, 64, 2},        // 1.96875 * ... = 1.9609
  };
  for (const Case& c : cases) {
    channel.volume = c.volume;
    channel.volumeDelta = c.delta;
    channel.volumeEnvelopeState.output = c.envelope;
    channel.fadeoutVolume = c.fadeout;
    module.position.globalVolume = c.global;
    Update(VolumeChanged, sample.sample);
    EXPECT_EQ(voices[3].volume, c.expected) << c.volume << "+" << c.delta << " env " << c.envelope << " fade "
                                            << c.fadeout << " global " << c.global;
  }
}

TEST_F(VoiceUpdate, PanningLawAndSideSplit) {
  struct Case {
    int32_t panning, envelope, volume;  // volume: channel volume 0..64
    int32_t pan, left, right;
  };
  // The envelope adds (envelope - 32) * k, where k is (128 - |panning - 128|) / 32 cut to an
  // integer. For panning 200 and envelope 40, k = 56 / 32 = 1 and the result is 208. The sides are
  // volume * (255 - pan) / 255 and volume * pan / 255, each cut to an integer: 128 * 47 / 255 = 23
  // and 128 * 208 / 255 = 104. The two can therefore add up to one less than the volume.
  const Case cases[] = {
      {128, 0, 64, 0, 128, 0},    // the envelope swings the centre fully
      {128, 64, 64, 255, 0, 128}, // 256, limited
      {128, 32, 64, 128, 63, 64}, // 128 * 127 / 255 and 128 * 128 / 255
      {20, 0, 64, 20, 117, 10},   // k = 0 near a side: the envelope is ignored
      {200, 40, 64, 208, 23, 104},
      {0, 32, 64, 0, 128, 0},
      {255, 32, 64, 255, 0, 128},
      {300, 0, 64, 255, 0, 128},  // a slide beyond the range: k = -1, limited
      {-20, 64, 64, 0, 128, 0},
  };
  for (const Case& c : cases) {
    channel.panning = c.panning;
    channel.panningEnvelopeState.output = c.envelope;
    channel.volume = c.volume;
    Update(VolumeChanged | PanningChanged, sample.sample);
    EXPECT_EQ(voices[3].panning, c.pan) << "panning " << c.panning << " envelope " << c.envelope;
    EXPECT_EQ(voices[3].leftVolume, c.left) << "panning " << c.panning;
    EXPECT_EQ(voices[3].rightVolume, c.right) << "panning " << c.panning;
  }
  // Panning alone splits the volume already there.
  voices[3].volume = 100;
  channel.panning = 0;
  channel.panningEnvelopeState.output = 32;
  Update(PanningChanged, sample.sample);
  // The channel's own volume would have given 128, so 100 shows that the product was not worked
  // out again.
  EXPECT_EQ(voices[3].leftVolume, 100);
  EXPECT_EQ(voices[3].rightVolume, 0);
}

TEST_F(VoiceUpdate, StepFollowsThePeriod) {
  // 3840 is 768 below 4608, that is 12 semitones of 64, so the rate doubles from 8363 to 16726.
  channel.period = 3840;
  Update(PitchChanged, sample.sample);
  const Step octave = FrequencyStep(16726);
  EXPECT_EQ(voices[3].step, octave.integer);
  EXPECT_EQ(voices[3].stepFraction, octave.fraction);

  // In linear frequencies the delta is subtracted from the period: 3840 + 768 = 4608.
  channel.periodDelta = -768;  // the delta of this tick: back down an octave
  Update(PitchChanged, sample.sample);
  EXPECT_EQ(voices[3].stepFraction, FrequencyStep(8363).fraction);
}

TEST_F(VoiceUpdate, AZeroAmigaPeriodLeavesTheStep) {
  module.flags = 0;
  channel.period = 856;
  Update(PitchChanged, sample.sample);
  const uint32_t fraction = voices[3].stepFraction;
  EXPECT_EQ(fraction, FrequencyStep(16725).fraction);
  channel.period = 0;
  Update(PitchChanged, sample.sample);
  EXPECT_EQ(voices[3].stepFraction, fraction);
  channel.period = 100;
  // The delta is added to Amiga periods, so the sum is 0 although the period is not. The zero
  // check has to cover the sum, or the division would fail.
  channel.periodDelta = -100;
  Update(PitchChanged, sample.sample);
  EXPECT_EQ(voices[3].stepFraction, fraction);
  channel.period = 1;  // 14.3 MHz: limited below 256 frames per output frame
  channel.periodDelta = 0;
  Update(PitchChanged, sample.sample);
  EXPECT_EQ(voices[3].step, 255u);
}

TEST_F(VoiceUpdate, OffsetPastEndRewindsWhatPlays) {
  Update(Trigger, sample.sample);
  voices[3].position = 2000;
  voices[3].fraction = 99;
  voices[3].startOffset = 3000;
  voices[3].backward = 1;
  // Another sample is passed on purpose: without Trigger the voice must keep the one it plays. The
  // pending offset is dropped, so it cannot affect a later note.
  Update(OffsetPastEnd, other.sample);
  EXPECT_EQ(channel.voice, &voices[3]);
  EXPECT_EQ(voices[3].sample, &sample.sample);  // no trigger: the old note again
  EXPECT_EQ(voices[3].position, 0);
  EXPECT_EQ(voices[3].fraction, 0u);
  EXPECT_EQ(voices[3].startOffset, 0u);
  EXPECT_EQ(voices[3].backward, 0u);  // from its first frame, forward
}

TEST_F(VoiceUpdate, FlagsApplyInOrderOnOneTick) {
  // The trigger sees the new sample before this tick's volume and step.
  Update(Trigger, other.sample);
  // The trigger has to come first because it switches the channel to voice 35. The other flags
  // then reach the new note; applied earlier, they would change the old one.
  Update(Trigger | VolumeChanged | PanningChanged | PitchChanged, sample.sample);
  EXPECT_EQ(channel.voice, &voices[35]);
  EXPECT_EQ(voices[35].volume, 128);
  EXPECT_EQ(voices[35].panning, 128);
  EXPECT_EQ(voices[35].stepFraction, FrequencyStep(8363).fraction);
  EXPECT_EQ(voices[3].volume, 0);
  EXPECT_EQ(voices[3].stepFraction, 0u);  // the fading note keeps its old step
}

TEST_F(VoiceUpdate, AChannelWithoutAVoiceIsLeftAlone) {
  // A value-initialised channel has a null voice pointer, which UpdateVoice must check before it
  // touches any flag.
  Channel spare{};
  spare.updateFlags = Trigger | VolumeChanged;
  UpdateVoice(spare, sample.sample, module, voices, kSongRate);
  for (const Voice& v : voices) EXPECT_EQ(v.sample, nullptr);
}

TEST_F(VoiceUpdate, EmptySampleStopsAtOnce) {
  Update(Trigger | VolumeChanged, emptySample);
  EXPECT_EQ(voices[3].sample, &emptySample);
  float area[8] = {};
  // UpdateVoice puts even an empty sample on the voice; the mixer is what takes it off, writing
  // only silence. The area holds 4 frames of two sides each.
  MixVoices(voices, area, 4);
  EXPECT_EQ(voices[3].sample, nullptr);
  for (float value : area) EXPECT_EQ(value, 0.0f);
}

}  // namespace
}  // namespace xmloop::engine
