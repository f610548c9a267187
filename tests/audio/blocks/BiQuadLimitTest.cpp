// The biquad's own frequency limit (Adjust Highs) against the cap every biquad has.
#include <gtest/gtest.h>

#include "audio/framework/BiQuadFilter.h"

namespace {

// EXPECT_FLOAT_EQ allows four units in the last place, so the two designs may differ in rounding
// but not in corner, gain or type.
void ExpectCoefficients(const BiquadCoefficients& a, const BiquadCoefficients& b) {
  EXPECT_FLOAT_EQ(a.b0, b.b0);
  EXPECT_FLOAT_EQ(a.b1, b.b1);
  EXPECT_FLOAT_EQ(a.b2, b.b2);
  EXPECT_FLOAT_EQ(a.a1, b.a1);
  EXPECT_FLOAT_EQ(a.a2, b.a2);
}

// Limit, rate and parameters are set before the coefficients are read. The 0.978 has to select the
// high shelf and the 0.875 has to mean the 30.0 passed to DesignBiquad below.
BiquadCoefficients HighShelfAtTheTop(int rate, bool limit) {
  CBiQuadFilter f;
  f.SetFrequencyLimit(limit);
  f.SetSampleRate(rate);
  f.SetParameter(CBiQuadFilter::kFilter, 0.978f);
  f.SetParameter(CBiQuadFilter::kGain, 0.875f);
  f.SetParameter(CBiQuadFilter::kFrequency, 1.0f);  // 23940.1 Hz
  return f.GetCoefficients();
}

}  // namespace

TEST(BiQuadFrequencyLimit, AtFortyEightKilohertzOnlyTheLimitedFilterMovesItsCorner) {
  const double f0 = CBiQuadFilter::FrequencyOf(1.0f);
  // 48000 / 2.01 is 23880.6 Hz, just under the requested 23940.1, so the limit pulls the corner
  // down.
  ExpectCoefficients(HighShelfAtTheTop(48000, true),                     DesignBiquad(kHighShelf, 48000.0 / 2.01, 1.0, 30.0, 48000.0));
  // Half of 48000 is 24000, still above 23940.1, so without the limit the requested corner stands.
  ExpectCoefficients(HighShelfAtTheTop(48000, false),                     DesignBiquad(kHighShelf, f0, 1.0, 30.0, 48000.0));
}

TEST(BiQuadFrequencyLimit, AtFortyFourKilohertzBothLandOnTheSameCorner) {
  // 23940 Hz lies above half of 44100: the cap every biquad has moves it to 21940.3 Hz, the
  // frequency the limit gives.
  const double corner = 44100.0 / 2.01;
  EXPECT_NEAR(corner, 21940.3, 0.05);
  const BiquadCoefficients expected = DesignBiquad(kHighShelf, corner, 1.0, 30.0, 44100.0);
  ExpectCoefficients(HighShelfAtTheTop(44100, true), expected);
  ExpectCoefficients(HighShelfAtTheTop(44100, false), expected);
}

TEST(BiQuadFrequencyLimit, ACloneKeepsTheLimitAndTheGuardSetting) {
  CBiQuadFilter f;
  f.SetFrequencyLimit(true);
  f.SetRunawayGuard(false);
  // Clone hands back the interface, so the cast is needed to reach the two getters. The copy is
  // given up through Release, not delete.
  CFilterInterface* copy = f.Clone();
  auto* biquad = dynamic_cast<CBiQuadFilter*>(copy);
  ASSERT_NE(biquad, nullptr);
  EXPECT_TRUE(biquad->HasFrequencyLimit());
  EXPECT_FALSE(biquad->HasRunawayGuard());
  copy->Release();
}
