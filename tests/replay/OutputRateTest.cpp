// Ticks at other output rates: each ends at the frame its song time falls
// on, so a tick lasts the same time at every rate within one frame, and a
// change of rate while the song plays cuts the tick being played.
#include <gtest/gtest.h>

#include <cmath>

#include "mixer/Mixer.h"
#include "mixer/Pitch.h"
#include "tests/replay/SongFixture.h"

namespace xmloop::test {
namespace {

TEST(OutputRateTest, TicksEndWhereTheirSongTimeFalls) {
  for (const uint32_t rate : {8000u, 22050u, 44100u, 48000u, 96000u, 192000u}) {
    for (const uint16_t bpm : {32, 125, 126, 255}) {
      xmwriter::SongDesc song = BasicSong(1, 16);
      song.bpm = bpm;
      SongRun run(song);
      SetOutputRate(run.engine(), rate);
      uint64_t time = 0;
      uint64_t frames = 0;
      for (int tick = 0; tick < 200; ++tick) {
        const uint32_t tickTime = run.position().framesPerTick;
        const uint32_t tickFrames = AdvanceTick(run.engine());
        time += tickTime;
        frames += tickFrames;
        ASSERT_LT(std::fabs(tickFrames - tickTime * static_cast<double>(rate) / 44100), 1.0)
            << rate << " Hz, " << bpm << " BPM, tick " << tick;
        ASSERT_EQ(frames, time * rate / 44100) << rate << " Hz, " << bpm << " BPM, tick " << tick;
        if (rate == 44100) {
          ASSERT_EQ(tickFrames, tickTime);
        }
      }
      EXPECT_EQ(run.engine().elapsedTime, time);  // song time, whatever the rate
    }
  }
}

TEST(OutputRateTest, AChangeCutsTheTickBeingPlayedAndCountsOnFromItsEnd) {
  xmwriter::SongDesc song = BasicSong(1, 16);
  CellAt(song, 0, 0) = xmwriter::Cell{49, 1, 0, 0, 0};
  SongRun run(song);
  Engine& engine = run.engine();
  run.position().framesLeft = AdvanceTick(engine);
  EXPECT_EQ(run.position().framesLeft, 882u);
  const Voice& voice = *engine.channels[0].voice;
  ASSERT_NE(voice.frequency, 0);
  EXPECT_EQ(voice.step, FrequencyStep(voice.frequency, 44100).integer);
  EXPECT_EQ(voice.rampLength, 128);

  run.position().framesLeft = 500;  // as if 382 frames of the tick were mixed
  SetOutputRate(engine, 48000);
  EXPECT_EQ(run.position().framesLeft, 544u);  // 500 * 48000 / 44100 = 544.2
  EXPECT_EQ(voice.step, FrequencyStep(voice.frequency, 48000).integer);
  EXPECT_EQ(voice.stepFraction, FrequencyStep(voice.frequency, 48000).fraction);
  EXPECT_EQ(voice.rampLength, RampFrames(48000));
  // 882 of the song's 44,100ths are 960 frames at 48,000, from the cut tick's end on.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(AdvanceTick(engine), 960u);

  SetOutputRate(engine, 44100);
  EXPECT_EQ(AdvanceTick(engine), 882u);
  EXPECT_EQ(voice.stepFraction, FrequencyStep(voice.frequency, 44100).fraction);
  EXPECT_EQ(voice.rampLength, kRampFrames);
}

}  // namespace
}  // namespace xmloop::test
