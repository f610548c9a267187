// Voice-type weights: the membership rule at its telling values, whole weight sets worked
// out by hand from the breakpoint tables and coefficients, and the frame form.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "voice/analysis/VoiceTypeWeights.h"
#include "voice/model/AnalysisFrame.h"

namespace {

namespace vt = voice_type_weights;

TEST(VoiceTypeWeights, MembershipAtTheTellingValues) {
  const float level[] = {-60.0f, -40.0f, -22.7f, -10.0f};
  const float change[] = {-5.0f, -1.0f, 0.0f, 1.0f, 5.0f};
  struct Case {
    float x;
    const float* T;
    int32_t n;
    std::vector<float> out;
  };
  // A value is shared linearly between the two breakpoints around it: -30 lies 10 above -40 in a
  // gap of 17.3, so -22.7 gets 10 / 17.3 = 0.578 and -40 the remaining 0.422. Values beyond the
  // ends go wholly to the end output. NaN fails a less-than comparison with any breakpoint and
  // lands on the last output.
  const Case cases[] = {
      {-70.0f, level, 4, {1, 0, 0, 0}},
      {-30.0f, level, 4, {0, 0.4220f, 0.5780f, 0}},
      {0.0f, level, 4, {0, 0, 0, 1}},
      {5.0f, change, 5, {0, 0, 0, 0, 1}},  // not below the last breakpoint
      {-5.0f, change, 5, {1, 0, 0, 0, 0}},
      {std::numeric_limits<float>::quiet_NaN(), change, 5, {0, 0, 0, 0, 1}},
      {0.5f, change, 5, {0, 0, 0.5f, 0.5f, 0}},
  };
  for (const Case& c : cases) {
    std::vector<float> out(static_cast<size_t>(c.n), 0.0f);
    vt::FuzzyMembership(c.x, c.T, c.n, out.data());
    for (int32_t i = 0; i < c.n; ++i) EXPECT_NEAR(out[static_cast<size_t>(i)], c.out[static_cast<size_t>(i)], 1e-4) << c.x << " output " << i;
  }
}

// All nine arguments are floats, so a swapped pair compiles unnoticed; the order is that of the
// assignments below.
vt::Measures Make(float level, float zcr, float noisiness, float voicing, float tilt, float lowBand, float deviation,
                  float change, float pitch) {
  vt::Measures m;
  m.level = level;
  m.zeroCrossingRate = zcr;
  m.noisiness = noisiness;
  m.voicingScore = voicing;
  m.spectralTilt = tilt;
  m.lowBandPeak = lowBand;
  m.harmonicDeviation = deviation;
  m.levelChange = change;
  m.pitchField = pitch;
  return m;
}

TEST(VoiceTypeWeights, WholeWeightSetsFromTheTables) {
  struct Case {
    const char* name;
    vt::Measures in;
    vt::Weights out;
  };
  const Case cases[] = {
      {"quiet noisy unvoiced", Make(-70, 0.5f, 0, 0, 0, -1, 1, 0, 0),
       {0.0333333f, 0, 0.09f, 0.1753333f, 0, 0, 1.0f}},
      {"loud voiced and rising", Make(-15, 0.1f, 0.0001f, 2, 0.5f, 0.7f, 0.1f, 2, 200),
       {0.3533333f, 0.2425197f, 0, 0.6466667f, 0.7713751f, 0.3009205f, 0.0161249f}},
      {"falling", Make(-30, 0.1f, 0.0001f, 2, 0.5f, 0.7f, 0.1f, -3, 200),
       {0, 0, 0.5677264f, 0.4322736f, 0.7420455f, 0.2840909f, 0.0454545f}},
  };
  for (const Case& c : cases) {
    // The same measures must go to both steps, since Combine takes the raw values beside the
    // memberships made from them.
    const vt::Weights w = vt::Combine(vt::Fuzzify(c.in), c.in);
    for (int32_t i = 0; i < vt::kWeightCount; ++i) EXPECT_NEAR(w[static_cast<size_t>(i)], c.out[static_cast<size_t>(i)], 1e-5) << c.name << " weight " << i;
  }
}

TEST(VoiceTypeWeights, PitchZeroThirdsRisingFifthsFallingAndClearsVoiced) {
  vt::Measures voiced = Make(-30, 0.1f, 0.0001f, 1, 0.5f, 0.7f, 0.1f, 0.5f, 200);
  // The copy differs only in its pitch, so any difference between a and b comes from that.
  vt::Measures unvoiced = voiced;
  unvoiced.pitchField = 0.0f;
  const vt::Weights a = vt::Combine(vt::Fuzzify(voiced), voiced);
  const vt::Weights b = vt::Combine(vt::Fuzzify(unvoiced), unvoiced);
  // Without these two checks the scaled comparisons below would also pass with 0 against 0.
  ASSERT_GT(a[vt::kLevelRising], 0.0f);
  ASSERT_GT(a[vt::kLevelFalling], 0.0f);
  EXPECT_NEAR(b[vt::kLevelRising], a[vt::kLevelRising] / 3.0f, 1e-6);
  EXPECT_NEAR(b[vt::kLevelFalling], a[vt::kLevelFalling] * 0.2f, 1e-6);
  EXPECT_GT(a[vt::kVoicedSteady], 0.0f);
  EXPECT_EQ(b[vt::kVoicedSteady], 0.0f);
}

TEST(VoiceTypeWeights, NoisinessOffsetGrowsAbove85Hz) {
  EXPECT_FLOAT_EQ(vt::NoisinessProduct(0.3f, 0.2f, 80.0f), 0.3f * 0.2f);
  // This is 1 / 128 = 0.0078125, taken from both factors before they are multiplied: 0.2921875 *
  // 0.1921875 is about 0.05615. At 80 Hz nothing is taken off.
  const float offset = (170.0f / 85.0f - 1.0f) / 128.0f;
  EXPECT_NEAR(vt::NoisinessProduct(0.3f, 0.2f, 170.0f), (0.3f - offset) * (0.2f - offset), 1e-7);
  // At 2000 Hz the offset is about 0.176, which would turn the first factor into -0.175; the
  // result is held at 0 instead of going negative.
  EXPECT_EQ(vt::NoisinessProduct(0.001f, 0.2f, 2000.0f), 0.0f);
}

TEST(VoiceTypeWeights, FrameWithoutPeaksHasDeviationOneAndRepeatsItsWeights) {
  AnalysisFrame frame;
  frame.featureBlock = std::make_unique<FeatureBlock>();
  frame.contentMask |= FrameContent::FeatureBlock | FrameContent::Pitch;
  frame.pitch = 150.0f;
  frame.featureBlock->Value(6) = -30.0f;
  frame.featureBlock->Value(5) = -1.0f;
  ASSERT_EQ(ComputeVoiceTypeWeights(frame, 22050.0f), ChunkResult::kOk);
  EXPECT_EQ(frame.featureBlock->Value(8), 1.0f);
  ASSERT_TRUE(frame.Has(FrameContent::VoiceTypeWeights));
  // Kept as a copy, because the second call works on the same frame. That call finds entry 8
  // already written by the first, and equal weights show that the result does not drift when the
  // stage runs again.
  const VoiceTypeWeights first = *frame.voiceTypeWeights;
  ComputeVoiceTypeWeights(frame, 22050.0f);
  for (int32_t i = 0; i < VoiceTypeWeights::kWeights; ++i) EXPECT_EQ(frame.voiceTypeWeights->weights[i], first.weights[i]);

  // Deviation 1 lies on the middle breakpoint: membership 20 alone, as the weights show.
  vt::Measures m = Make(-30, 0, 0, 0, 0, -1, 1.0f, 0, 150);
  const vt::Memberships ms = vt::Fuzzify(m);
  EXPECT_EQ(ms[20], 1.0f);
  EXPECT_EQ(ms[19], 0.0f);
}

TEST(VoiceTypeWeights, HarmonicDeviationOfExactHarmonicsIsZero) {
  AnalysisFrame frame;
  frame.featureBlock = std::make_unique<FeatureBlock>();
  frame.contentMask |= FrameContent::FeatureBlock | FrameContent::Pitch;
  frame.pitch = 100.0f;
  frame.AllocPeaks(12, 0x7, 0, 1);
  for (int32_t k = 0; k < 12; ++k) frame.peakFrequencies[static_cast<size_t>(k)] = 100.0f * (k + 1);
  // Entry 3 is empty: it neither counts nor moves the multiple, so the later peaks follow on.
  frame.peakFrequencies[3] = 0.0f;
  // If the empty entry advanced the multiple, the peak at 400 Hz would be held against 500 Hz and
  // lie a whole period off.
  for (int32_t k = 4; k < 12; ++k) frame.peakFrequencies[static_cast<size_t>(k)] = 100.0f * k;
  EXPECT_NEAR(HarmonicDeviationMembership(frame, 22050.0f), 0.0f, 1e-6);
  frame.peakFrequencies[0] = 110.0f;  // 0.1 periods off, over ten counted peaks
  // Peak 0 is (110 - 100) / 100 = 0.1 periods off and the others are exact, so the mean is 0.1 /
  // 10 = 0.01. Eleven peaks are non-empty here, so the divisor of ten shows that one of them is
  // left out.
  EXPECT_NEAR(HarmonicDeviationMembership(frame, 22050.0f), 0.01f, 1e-6);
}

}  // namespace
