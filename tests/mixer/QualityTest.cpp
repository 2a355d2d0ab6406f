// What each interpolation sounds like on the quality benchmark's probe
// songs, held to its limits: the band-limited sinc keeps a sine clean,
// filters what a fast step would fold back, and keeps the band it plays;
// the wide kinds read an attack into its loop exactly as a written-out copy
// of the sample, and carry a fade over a short loop without a snap. None
// and linear keep their frames, snap included.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "bench/quality/Quality.h"
#include "xmloop/xmloop.h"

namespace xmloop {
namespace {

std::map<std::string, double> FiguresOf(int interpolation) {
  std::map<std::string, double> figures;
  for (const quality::Figure& figure : quality::Measure([interpolation](const quality::Probe& probe) {
         return quality::RenderWithXmloop(probe, interpolation);
       })) {
    figures[figure.measure] = figure.value;
  }
  return figures;
}

TEST(QualityTest, SincMeetsItsLimitsOnTheProbeSongs) {
  std::map<std::string, double> sinc = FiguresOf(XMLOOP_INTERPOLATION_SINC);
  const struct {
    const char* measure;
    double low, high;  // dB
  } limits[] = {
      {"spurious products, sine at 1/8, step 0.8", -400, -83},
      {"saw aliasing, step 1.43", -400, -45},
      {"saw aliasing, step 2.27", -400, -35},
      // No more than 0.2 dB below the 8-tap sinc's -0.10 dB; no gain either.
      {"droop at 1/4", -0.30, 0.01},
      {"droop at 0.44", -3.0, 0.01},
      {"image energy, sine at 0.4, step 0.5", -400, -25},
      {"saw aliasing, step 3.82", -400, -25},
  };
  for (const auto& limit : limits) {
    ASSERT_EQ(sinc.count(limit.measure), 1u) << limit.measure;
    EXPECT_GE(sinc[limit.measure], limit.low) << limit.measure;
    EXPECT_LE(sinc[limit.measure], limit.high) << limit.measure;
  }
}

TEST(QualityTest, WideKindsEnterLoopsAndFadeOverShortOnesCleanly) {
  const struct {
    int kind;
    double snapAtMost;  // dB
  } cases[] = {
      // Linear never reads before the position; its ramp is rounded at each
      // wrap of the 8-frame loop, as it always was, and snaps at its end.
      {XMLOOP_INTERPOLATION_LINEAR, 0},
      {XMLOOP_INTERPOLATION_CUBIC, -41},
      {XMLOOP_INTERPOLATION_SINC, -41},
  };
  for (const auto& c : cases) {
    std::map<std::string, double> figures = FiguresOf(c.kind);
    // The first entry is the written-out sample's, frame for frame.
    const double entry = figures["first entry into a loop, step 0.8"];
    EXPECT_TRUE(std::isinf(entry) && entry < 0) << "kind " << c.kind << ": " << entry << " dB";
    const double snap = figures["ramp snap, 8-frame loop, step 2.27"];
    EXPECT_LE(snap, c.snapAtMost) << "kind " << c.kind;
    if (c.kind == XMLOOP_INTERPOLATION_LINEAR) {
      EXPECT_GT(snap, -25) << "linear's frames changed";
    }
  }
}

}  // namespace
}  // namespace xmloop
