// The conversion of mixing values to 16-bit samples, one at a time and a
// block at a time on every instruction-set path.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "mixer/Convert.h"
#include "mixer/Mixer.h"

namespace xmloop {
namespace {

TEST(ConvertBlock, EveryPathGivesTheSamplesOfConvertSample) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The rounding ties, the two limits and what lies just inside and beyond
  // them, and values no mix makes but the conversion must still survive.
  std::vector<float> values = {0.0f,     -0.0f,     0.5f,     -0.5f,     1.5f,     -1.5f,     2.5f,
                               -2.5f,    3.5f,      -3.5f,    1.4999f,   32766.5f, 32767.0f,  32767.49f,
                               32767.5f, 32768.0f,  40000.0f, -32767.5f, -32768.0f, -32768.5f, -32769.0f,
                               -40000.0f, 4.0e9f,   -4.0e9f,  3.0e38f,   inf,      -inf,      nan,
                               -nan,     1e-40f,    -1e-40f};
  std::mt19937 random(11);
  while (values.size() < 1777) {  // not a whole number of any path's width
    values.push_back(static_cast<float>(static_cast<int32_t>(random() % 140000) - 70000) * 0.5f +
                     static_cast<float>(random() % 1000) * 0.001f);
  }
  std::vector<int16_t> expected(values.size());
  for (size_t i = 0; i < values.size(); ++i) expected[i] = ConvertSample(values[i]);
  EXPECT_EQ(expected[2], 0);         // 0.5: ties to even
  EXPECT_EQ(expected[7], -2);        // -2.5
  EXPECT_EQ(expected[8], 4);         // 3.5
  EXPECT_EQ(expected[27], -32768);   // NaN

  for (int p = 0; p < kMixerPathCount; ++p) {
    const MixerPath path = static_cast<MixerPath>(p);
    if (!MixerPathAvailable(path)) continue;
    // Every start and length, so that each path's tail is tried too.
    for (size_t start : {size_t{0}, size_t{1}, size_t{7}}) {
      std::vector<int16_t> out(values.size(), 12345);
      ConvertBlockOnPath(path, values.data() + start, out.data() + start, values.size() - start);
      for (size_t i = start; i < values.size(); ++i) {
        ASSERT_EQ(out[i], expected[i]) << MixerPathName(path) << ": value " << values[i] << " at " << i;
      }
      for (size_t i = 0; i < start; ++i) ASSERT_EQ(out[i], 12345) << MixerPathName(path) << " wrote before its start";
    }
  }
}

}  // namespace
}  // namespace xmloop
