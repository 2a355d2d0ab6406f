// Notes to periods and periods to playback frequencies and 32.32 steps, in
// the linear and the Amiga frequency modes.
#pragma once

#include <cstdint>

namespace xmloop {

constexpr uint32_t kOutputRate = 44100;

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

// Frequency in Hz of period + periodDelta in the given mode, at least 100 Hz.
// The caller never passes period + periodDelta == 0 in Amiga mode.
int32_t PeriodFrequency(int32_t period, int32_t periodDelta, bool linear);

// The 32.32 step of a frequency at the output rate.
Step FrequencyStep(int32_t frequency);

}  // namespace xmloop
