#include <gtest/gtest.h>

#include <climits>

#include "mixer/Pitch.h"

namespace xmloop::engine {
namespace {

TEST(PitchTest, PowerOfTwoWithBaseDoublesPerTwelve) {
  EXPECT_DOUBLE_EQ(PowerOfTwoWithBase(0), 13.375);
  EXPECT_NEAR(PowerOfTwoWithBase(84), 1712.0, 1e-3);  // 13.375 * 2^7
  EXPECT_NEAR(PowerOfTwoWithBase(-12), 6.6875, 1e-6);
}

TEST(PitchTest, NotePeriods) {
  struct Case {
    int32_t note, finetune, period;
  };
  const Case cases[] = {
      {48, 0, 1712}, {60, 0, 856}, {36, 0, 3424},
      {48, 127, 1616},   // a finetune of 127 nearly reaches note 49
      {48, -128, 1814},  // and -128 the period of note 47
      {0, 0, 27392},
      {0, -5, 27452},  // note 0 leans on note 1 even with a negative finetune
      {255, 0, 0},     // far above the table the period rounds to 0
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NotePeriod(c.note, c.finetune), c.period) << "note " << c.note << " finetune " << c.finetune;
  }
}

TEST(PitchTest, FrequenciesInBothModes) {
  struct Case {
    int32_t period, delta;
    bool linear;
    int32_t frequency;
  };
  const Case cases[] = {
      {4608, 0, true, 8363},  {3840, 0, true, 16726}, {5376, 0, true, 4182}, {7680, 0, true, 523},
      {4608, 768, true, 16726},  // a positive delta raises a linear pitch
      {428, 0, false, 33451}, {856, 0, false, 16725}, {1712, 0, false, 8362},
      {856, 856, false, 8362},  // and lowers an Amiga one
      {200000, 0, false, 100},  // 71 Hz is raised to the lowest frequency
      {-5000, 0, false, 100},   // a period slid below 0 gives a negative quotient
      {30000, 0, true, 100},    // linear: 8363 * 2^(-33 octaves) is far below 100 Hz
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PeriodFrequency(c.period, c.delta, c.linear), c.frequency)
        << "period " << c.period << " delta " << c.delta << (c.linear ? " linear" : " amiga");
  }
}

TEST(PitchTest, RunawayPeriodsStayWhereTheStepFitsTheMixer) {
  struct Case {
    int32_t period, delta;
    bool linear;
    int32_t frequency;
  };
  const Case cases[] = {
      {1, 0, false, kHighestFrequency},  // 14.3 MHz from an Amiga period of 1
      {0, 0, false, kHighestFrequency},  // never passed by UpdateVoice; still defined
      {INT32_MIN, INT32_MAX, false, 100},
      {INT32_MAX, INT32_MAX, false, 100},
      {INT32_MIN, INT32_MAX, true, kHighestFrequency},  // e near 2^32: an infinite power
      {INT32_MIN, 0, true, kHighestFrequency},
      {INT32_MAX, INT32_MIN, true, 100},
      {-4000, 0, true, kHighestFrequency},  // 8363 * 2^(8608/768) = 19.9 MHz
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PeriodFrequency(c.period, c.delta, c.linear), c.frequency)
        << "period " << c.period << " delta " << c.delta << (c.linear ? " linear" : " amiga");
  }
  const Step top = FrequencyStep(kHighestFrequency);
  EXPECT_EQ(top.integer, 255u);
}

TEST(PitchTest, Steps) {
  struct Case {
    int32_t frequency;
    uint32_t integer, fraction;
  };
  const Case cases[] = {
      {44100, 1, 0},
      {22050, 0, 2147483648u},
      {100, 0, 9739154},
      {8363, 0, 814485521},
      // The integer part in the dividend's low bits adds one unit here:
      // (19,401 * 2^32 + 4) / 44,100 rather than 331,228,656.
      {179801, 4, 331228657},
  };
  for (const Case& c : cases) {
    const Step s = FrequencyStep(c.frequency);
    EXPECT_EQ(s.integer, c.integer) << c.frequency << " Hz";
    EXPECT_EQ(s.fraction, c.fraction) << c.frequency << " Hz";
  }
}

TEST(PitchTest, RoundingIsToNearestEven) {
  EXPECT_EQ(RoundToInt32(2.5), 2);
  EXPECT_EQ(RoundToInt32(3.5), 4);
  EXPECT_EQ(RoundToInt32(-2.5), -2);
  EXPECT_EQ(RoundToInt32(1e300), INT32_MAX);
  EXPECT_EQ(RoundToInt32(-1e300), INT32_MIN);
  EXPECT_EQ(RoundToInt32(__builtin_nan("")), 0);
}

}  // namespace
}  // namespace xmloop::engine
