#include "mixer/Pitch.h"

#include <cmath>

namespace xmloop {

namespace {

constexpr double kPeriodBase = 13.375;
constexpr float kSemitoneFactor = 0.0833333358168602f;  // 1/12 as stored
constexpr double kLinearCentre = 4608.0;
constexpr double kLinearStep = 0.015625;  // 1/64
constexpr float kBaseFrequencyFactor = 625.2710571289062f;

}  // namespace

int32_t RoundToInt32(double value) {
  if (!(value == value)) return 0;
  if (value >= 2147483647.0) return INT32_MAX;
  if (value <= -2147483648.0) return INT32_MIN;
  // nearbyint rounds in the default mode: to nearest, ties to even.
  return static_cast<int32_t>(std::nearbyint(value));
}

double PowerOfTwoWithBase(double x) {
  const double y = x * static_cast<double>(kSemitoneFactor);
  const double n = std::nearbyint(y);
  const double r = y - n;  // -0.5..0.5
  // exp2 of the small rest carries the precision; 2^n only scales exactly.
  return kPeriodBase * std::exp2(r) * std::exp2(n);
}

int32_t NotePeriod(int32_t note, int32_t finetune) {
  const int64_t p0 = RoundToInt32(PowerOfTwoWithBase(132.0 - note));
  int64_t result;
  if (finetune < 0 && note != 0) {
    const int64_t p1 = RoundToInt32(PowerOfTwoWithBase(133.0 - note));
    result = p0 + ((finetune * (p0 - p1)) >> 7);
  } else {
    // Note 0 has no lower neighbour in the table: it always leans on note 1.
    const int64_t p1 = RoundToInt32(PowerOfTwoWithBase(131.0 - note));
    result = p0 + ((finetune * (p1 - p0)) >> 7);
  }
  if (result > INT32_MAX) return INT32_MAX;
  if (result < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(result);
}

int32_t LinearNotePeriod(int32_t note, int32_t finetune) { return 7680 - 64 * note - finetune / 2; }

int32_t PeriodFrequency(int32_t period, int32_t periodDelta, bool linear, int64_t amigaClock) {
  double f;
  if (linear) {
    // In 64 bits: portamentos can drive the period far beyond int32 sums.
    const int64_t e = static_cast<int64_t>(kLinearCentre) - period + static_cast<int64_t>(periodDelta);
    f = static_cast<double>(kBaseFrequencyFactor) * PowerOfTwoWithBase(static_cast<double>(e) * kLinearStep);
  } else {
    const int64_t p = static_cast<int64_t>(period) + periodDelta;
    if (p == 0) return kHighestFrequency;
    f = static_cast<double>(amigaClock / p);
  }
  // Limited before the conversion, which then stays in range (an infinite
  // power of two included).
  if (!(f < kHighestFrequency)) return kHighestFrequency;
  const int32_t frequency = RoundToInt32(f);
  if (frequency < kLowestFrequency) return kLowestFrequency;
  if (frequency > kHighestFrequency) return kHighestFrequency;
  return frequency;
}

int32_t HighestFrequency(uint32_t outputRate) {
  const int64_t limit = int64_t{256} * outputRate - 1;
  return limit < kHighestFrequency ? static_cast<int32_t>(limit) : kHighestFrequency;
}

Step FrequencyStep(int32_t frequency, uint32_t outputRate) {
  const int32_t highest = HighestFrequency(outputRate);
  const uint32_t f = static_cast<uint32_t>(frequency < highest ? frequency : highest);
  const uint32_t integer = f / outputRate;
  // The dividend's low 32 bits hold the integer part: from one step per
  // frame on it can make the fraction one unit larger (kept at every rate,
  // as 44,100 Hz has always had it).
  const uint64_t dividend = (static_cast<uint64_t>(f % outputRate) << 32) + integer;
  return Step{integer, static_cast<uint32_t>(dividend / outputRate)};
}

}  // namespace xmloop
