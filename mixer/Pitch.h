// Notes to periods and periods to playback frequencies and 32.32 steps, in
// the linear and the Amiga frequency modes.
#pragma once

#include <cstdint>

namespace xmloop {

// The song's own clock: its time is counted in 44,100ths of a second, the
// frames of the default output rate, whatever rate it is rendered at.
constexpr uint32_t kSongRate = 44100;

// The rate a song is rendered at unless it is given another: its own clock's.
constexpr uint32_t kDefaultOutputRate = kSongRate;

// Output rates a song can be rendered at, in frames per second.
constexpr uint32_t kLowestOutputRate = 8000;
constexpr uint32_t kHighestOutputRate = 192000;

// Frequencies are kept in [kLowestFrequency, kHighestFrequency]. The upper
// limit keeps the step below 256 sample frames per output frame at 44,100
// Hz, the most the mixer's frame counting (32-bit steps in units of 2^-24
// frame) can hold; only runaway portamentos or an Amiga period near 1 ever
// reach it. Lower rates lower it further (HighestFrequency).
constexpr int32_t kLowestFrequency = 100;
constexpr int32_t kHighestFrequency = 256 * static_cast<int32_t>(kSongRate) - 1;

// Amiga frequency = clock / period. An XM's clock; and a MOD's, four times
// the PAL Amiga's 3,546,895 Hz that ProTracker's periods were tuned to (an
// XM's periods are four times ProTracker's).
constexpr int64_t kAmigaClock = 14317056;
constexpr int64_t kProTrackerClock = 4 * 3546895;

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
int32_t PeriodFrequency(int32_t period, int32_t periodDelta, bool linear, int64_t amigaClock = kAmigaClock);

// The highest frequency a voice plays at the output rate (frames per
// second): kHighestFrequency, or less where the step would reach 256 frames.
int32_t HighestFrequency(uint32_t outputRate);

// The 32.32 step of a frequency (kLowestFrequency..kHighestFrequency) at the
// output rate, the frequency first limited to HighestFrequency(outputRate).
Step FrequencyStep(int32_t frequency, uint32_t outputRate = kSongRate);

// A double rounded to nearest, ties to even, saturated to the int32 range
// (a NaN gives 0), so that no conversion is ever out of range.
int32_t RoundToInt32(double value);

}  // namespace xmloop
