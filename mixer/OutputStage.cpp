/*
 * Turns two integer settings into a stage once, then runs interleaved stereo frames through it,
 * its gain coming from a hand-written exponential.
 */
#include "mixer/OutputStage.h"

namespace xmloop::engine {

namespace {

constexpr double kLn10 = 2.302585092994045684;

// e^x for |x| below 4, as (e^(x / 256))^256: the series of the small power
// converges in a few terms, and eight squarings bring it back.
double Exp(double x) {
  const double y = x / 256.0;
  double term = 1.0;
  double sum = 1.0;
  for (int n = 1; n < 12; ++n) {
    term = term * y / n;
    sum += term;
  }
  // Each squaring doubles the exponent, so eight undo the division by 256.
  for (int i = 0; i < 8; ++i) sum *= sum;
  return sum;
}

}  // namespace

float MillibelFactor(int32_t millibel) {
  if (millibel == 0) return 1.0f;
  return static_cast<float>(Exp(static_cast<double>(millibel) / 2000.0 * kLn10));
}

OutputStage MakeOutputStage(int32_t separation, int32_t millibel) {
  OutputStage stage;
  // Both flags test the integer settings, so a default skips its arithmetic and rounding.
  stage.separate = separation != 100;
  stage.amplify = millibel != 0;
  stage.width = static_cast<float>(separation) / 100.0f;
  stage.gain = MillibelFactor(millibel);
  return stage;
}

void ApplyOutputStage(const OutputStage& stage, const float* in, float* out, uint32_t frameCount) {
  for (uint32_t i = 0; i < frameCount; ++i) {
    // Both sides are read before either is written, as out may be in.
    float left = in[2 * i];
    float right = in[2 * i + 1];
    if (stage.separate) {
      const float mean = (left + right) * 0.5f;
      // At width 2, a frame (1, 0) has mean 0.5 and half 1, giving (1.5, -0.5).
      const float half = (left - right) * 0.5f * stage.width;
      left = mean + half;
      right = mean - half;
    }
    if (stage.amplify) {
      left *= stage.gain;
      right *= stage.gain;
    }
    out[2 * i] = left;
    out[2 * i + 1] = right;
  }
}

}  // namespace xmloop::engine
