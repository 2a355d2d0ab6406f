// Notes to periods and periods to playback frequencies and 32.32 steps, in
// the linear and the Amiga frequency modes.
#pragma once

#include <cstdint>

namespace xmloop {

constexpr uint32_t kOutputRate = 44100;

// Frequencies are kept in [kLowestFrequency, kHighestFrequency]. The upper
// limit keeps the step below 256 sample frames per output frame, the most
// the mixer's frame counting (32-bit steps in units of 2^-24 frame) can hold;
// only runaway portamentos or an Amiga period near 1 ever reach it.
constexpr int32_t kLowestFrequency = 100;
constexpr int32_t kHighestFrequency = 256 * static_cast<int32_t>(kOutputRate) - 1;

// 13.375 * 2^(x / 12), the exponent in single-precision twelfths.
double PowerOfTwoWithBase(double x);

// Amiga period of a note index (0..255, more for the arpeggio) with finetune.
int32_t NotePeriod(int32_t note, int32_t finetune);

// Linear-mode period of a note: 7680 - 64 * note - finetune / 2.
int32_t LinearNotePeriod(int32_t note, int32_t finetune);

struct Step {
  uint32_t integer;
  uint32_t fraction;
};

// Frequency in Hz of period + periodDelta in the given mode, limited to
// kLowestFrequency..kHighestFrequency. The caller never passes
// period + periodDelta == 0 in Amiga mode; if it does, the result is the
// highest frequency (the limit of clock / p as p falls to 0).
int32_t PeriodFrequency(int32_t period, int32_t periodDelta, bool linear);

// The 32.32 step of a frequency (kLowestFrequency..kHighestFrequency) at the
// output rate.
Step FrequencyStep(int32_t frequency);

// A double rounded to nearest, ties to even, saturated to the int32 range
// (a NaN gives 0), so that no conversion is ever out of range.
int32_t RoundToInt32(double value);

}  // namespace xmloop
