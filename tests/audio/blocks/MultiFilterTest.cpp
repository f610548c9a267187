/*
 * Checks CMultiFilter from three sides: the text it shows, the LFO table it builds from its
 * parameters, and the audio it puts out. Parameters are set first; then the accessors are read, or
 * noise is run and compared with a double-precision reference or with another run of the block.
 * Expected frequencies and Qs are worked out here rather than read back from the block.
 */
#include "audio/framework/MultiFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>

#include "audio/framework/ConstructAFilter.h"
#include "platform/crt/Random.h"
#include "tests/audio/blocks/BlockHarness.h"

using namespace blocktest;

namespace {

// f0 of the Frequency parameter: 10^(1 + p log10(2398.8005)).
double CentreOf(float p) { return std::pow(10.0, 1.0 + p * std::log10(2398.800537109375)); }
// Each 0.1 of p doubles Q: 0.5 gives 4 / 4 = 1, 0.6 gives 2 and 0.7 gives 4.
double QOf(float p) { return 4.0 / std::pow(2.0, (0.7 - p) * 10.0); }

// A plain direct-form biquad in double, from the cookbook peaking and low-pass forms.
struct Reference {
  // The coefficients come first because LowPass fills them by position; the history behind them
  // keeps its zeros, so a new Reference starts from silence.
  double b0, b1, b2, a1, a2, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  double Step(double x) {
    const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1, x1 = x, y2 = y1, y1 = y;
    return y;
  }
};

// Dividing by a0 lets Step leave that factor out. The gain at 0 Hz is 1, as b0 + b1 + b2 and 1 +
// a1 + a2 both come to 2(1 - c) / a0.
Reference LowPass(double f0, double q, double fs) {
  const double w = 2 * M_PI * f0 / fs, c = std::cos(w), alpha = std::sin(w) / (2 * q), a0 = 1 + alpha;
  return Reference{(1 - c) / 2 / a0, (1 - c) / a0, (1 - c) / 2 / a0, -2 * c / a0, (1 - alpha) / a0};
}

}  // namespace

TEST(MultiFilter, NamesLabelsAndDefaultDisplays) {
  CMultiFilter m;
  EXPECT_EQ(BlockName(m), "Multi Filter");
  EXPECT_EQ(m.GetClassId(), ClassId("QLmf"));
  const char* names[] = {"Filter", "Frequency", "Q", "Gain", "LFO", "Rate", "Magnitude", "Phase", "Mix"};
  const char* labels[] = {"", "Hz", "", "dB", "", "Hz", "dB", "Degrees", "Wet / Dry"};
  // Frequency: 10^(1 + 0.6 log10 2400) = 1066.9; Rate: 10^1.5 / 50 = 0.632.
  const char* displays[] = {"Low Pass", "1066", "1.00", "0.00", "Sine", "0.63", "0.00", "180.00", "100"};
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(Name(m, i), names[i]) << i;
    EXPECT_EQ(Label(m, i), labels[i]) << i;
    EXPECT_EQ(Display(m, i), displays[i]) << i;
  }
  EXPECT_EQ(Label(m, 9), "");
  EXPECT_EQ(Display(m, 9), "untouched");
}

TEST(MultiFilter, TypeShapeAndMixDisplays) {
  // The LFO shape is the whole part of p * 5 * 0.999: 0.25 gives 1, Triangle, and 1.0 gives 4.995,
  // still Random, while 1.5 lands past the last shape. Mix reads as 200p - 100 and Rate as 10^(3p)
  // / 50.
  struct Case {
    int index;
    float p;
    const char* text;
  } cases[] = {
      {CMultiFilter::kFilter, 0.125f, "Low Pass"},  // designed as a high pass, shown as low pass
      {CMultiFilter::kFilter, 1.0f, "High Shelf"},   {CMultiFilter::kLfo, 0.2f, "Sine"},  // 0.2 * 5 * 0.999 is still below 1
      {CMultiFilter::kLfo, 0.25f, "Triangle"},
      {CMultiFilter::kLfo, 0.45f, "Saw"},          {CMultiFilter::kLfo, 0.61f, "Square"},
      {CMultiFilter::kLfo, 1.0f, "Random"},          {CMultiFilter::kLfo, 1.5f, "???"},
      {CMultiFilter::kMix, 0.5f, "0"},               {CMultiFilter::kMix, 0.0f, "-100"},
      {CMultiFilter::kPhase, 0.5f, "180.00"},        {CMultiFilter::kRate, 0.0f, "0.02"},
      {CMultiFilter::kRate, 1.0f, "20.00"},
  };
  for (const Case& k : cases) {
    CMultiFilter m;
    m.SetParameter(k.index, k.p);
    EXPECT_EQ(Display(m, k.index), k.text) << k.index << " " << k.p;
  }
}

// At the default 0.632 Hz, 16 table steps per cycle at 48000 samples a second make 0.000211 steps
// a sample. The default phase of 180 degrees is half of the 16 steps, hence 8.
TEST(MultiFilter, RateAndPhaseSetTheLfoStepAndTheChannelOffset) {
  CMultiFilter m;
  EXPECT_NEAR(m.GetIncrement(), std::pow(10.0, 1.5) / 50.0 * 16.0 / 48000.0, 1e-9);
  EXPECT_NEAR(m.GetIncrement(), 0.000211, 0.0000005);
  EXPECT_EQ(m.GetChannelOffset(), 8);
}

// Magnitude keeps its default of 0 dB, so the LFO must not move the filter. The rate is 20 Hz, so
// 4000 samples span more than one 2400-sample cycle and a sweep would show. The six values reach
// all five shapes, since 0.2 is still the sine.
TEST(MultiFilter, WithoutMagnitudeItIsAStaticBiquadForEveryShape) {
  const float frequency = 0.55f, q = 0.6f;
  const Stereo in(Noise(4000, 0.5, 9), Noise(4000, 0.5, 10));
  for (float shape : {0.0f, 0.2f, 0.4f, 0.6f, 0.8f, 1.0f}) {
    CMultiFilter m;
    m.SetParameter(CMultiFilter::kFrequency, frequency);
    m.SetParameter(CMultiFilter::kQ, q);
    m.SetParameter(CMultiFilter::kLfo, shape);
    m.SetParameter(CMultiFilter::kRate, 1.0f);
    const Stereo out = RunBlock(m, in, 64);
    Reference ref = LowPass(CentreOf(frequency), QOf(q), 48000.0);
    for (size_t i = 0; i < in.size(); ++i) ASSERT_NEAR(out.left[i], ref.Step(in.left[i]), 2e-4) << shape << " " << i;
  }
}

TEST(MultiFilter, SweptFrequenciesAreHeldBelowTheNyquistMargin) {
  CMultiFilter m;
  m.SetParameter(CMultiFilter::kFrequency, 0.95f);
  m.SetParameter(CMultiFilter::kMagnitude, 1.0f);
  const float limit = static_cast<float>(48000.0 / 2.01);
  int held = 0;
  for (int k = 0; k < CMultiFilter::kPoints; ++k) {
    const LfoPoint& p = m.GetPoint(k);
    EXPECT_LE(p.frequency, limit);
    // Full magnitude scales the centre by 8^lfoValue. With the centre near 16.3 kHz and the limit
    // near 23.9 kHz, points with an LFO value above about 0.185 are held.
    const double swept = CentreOf(0.95f) * std::pow(8.0, p.lfoValue);
    if (swept > limit) {
      EXPECT_EQ(p.frequency, limit) << k;
      ++held;
    } else {
      EXPECT_NEAR(p.frequency, swept, swept * 1e-5) << k;
    }
  }
  EXPECT_GT(held, 0);
}

TEST(MultiFilter, TheRandomShapeGlidesWithoutJumps) {
  // Seeded before the block is built and reset, so that draws from this generator repeat from run
  // to run.
  crt::srand(99);
  CMultiFilter m;
  m.SetParameter(CMultiFilter::kLfo, 1.0f);
  m.SetParameter(CMultiFilter::kRate, 1.0f);  // 20 Hz: a pick every 2400 samples
  m.SetParameter(CMultiFilter::kMagnitude, 1.0f);
  m.SetParameter(CMultiFilter::kFrequency, 0.5f);
  m.Reset();
  ASSERT_TRUE(m.IsRandom());
  float range = 0.0f;
  for (int k = 0; k < 16; ++k)
    for (int j = 0; j < 16; ++j)
      range = std::max(range, std::fabs(m.GetPoint(k).coefficients.a1 - m.GetPoint(j).coefficients.a1));
  std::vector<float> one(1, 0.0f), out(1);
  float* ins[2] = {one.data(), one.data()};
  float* outs[2] = {out.data(), out.data()};
  float previous = m.GetBlended(0).a1, largestStep = 0.0f;
  bool moved = false;
  // One sample per call lets the blend be read after each. The second holds 20 picks, and a
  // glide's share per sample is 1/2400 of the range: 20 * 16 / 48000 steps, divided by 16. The
  // first change starts from the blend read before any processing, so it counts as movement but is
  // not held to the limit.
  for (int i = 0; i < 48000; ++i) {
    m.Process(ins, outs, 1, false);
    const float a1 = m.GetBlended(0).a1;
    if (i > 0) largestStep = std::max(largestStep, std::fabs(a1 - previous));
    moved = moved || a1 != previous;
    previous = a1;
  }
  EXPECT_TRUE(moved);
  // A glide spans 16 table steps: no sample moves the blend by more than a glide's
  // per-sample share of the whole range (with room for rounding).
  EXPECT_LT(largestStep, range * m.GetIncrement() / 16.0 * 1.1 + 1e-6);
}

// The second channel has both buffers, yet its output must keep its 7s: a null in the first
// channel stops the loop instead of skipping to the next.
TEST(MultiFilter, AChannelWithoutBuffersEndsTheChannelLoop) {
  CMultiFilter m;
  std::vector<float> x(16, 1.0f), y(16, 7.0f), z(16, 7.0f);
  float* ins[2] = {nullptr, x.data()};
  float* outs[2] = {y.data(), z.data()};
  m.Process(ins, outs, 16, false);
  EXPECT_EQ(z, std::vector<float>(16, 7.0f));
}

TEST(MultiFilter, ProcessingInPiecesEqualsProcessingWhole) {
  const Stereo in(Noise(6000, 0.5, 11), Noise(6000, 0.5, 12));
  auto make = [](CMultiFilter& m) {
    m.SetParameter(CMultiFilter::kLfo, 0.3f);
    m.SetParameter(CMultiFilter::kRate, 0.9f);
    m.SetParameter(CMultiFilter::kMagnitude, 0.8f);
    m.SetParameter(CMultiFilter::kMix, 0.7f);
  };
  CMultiFilter whole;
  make(whole);
  const Stereo reference = RunBlock(whole, in, 6000);
  // Equality is exact, so the LFO position and filter history must carry over between calls. A
  // piece size of 7 also leaves a last piece of one sample, since 857 * 7 = 5999.
  for (unsigned piece : {1u, 7u, 64u}) {
    CMultiFilter m;
    make(m);
    const Stereo out = RunBlock(m, in, piece, Io::InPlace);
    EXPECT_EQ(out.left, reference.left) << piece;
    EXPECT_EQ(out.right, reference.right) << piece;
  }
}

TEST(MultiFilter, OutOfRangeAndNanParametersStayWithinTheTable) {
  const float odd[] = {std::numeric_limits<float>::quiet_NaN(), 1e30f, -1e30f, -0.5f, 3.0f};
  const Stereo in(Noise(2000, 1, 13), Noise(2000, 1, 14));
  for (int index = 0; index < CMultiFilter::kParameterCount; ++index) {
    for (float v : odd) {
      CMultiFilter m;
      m.SetParameter(CMultiFilter::kMagnitude, 1.0f);
      m.SetParameter(CMultiFilter::kLfo, 1.0f);
      // Set last, so that the odd value replaces the magnitude or shape above when index names one
      // of them.
      m.SetParameter(index, v);
      EXPECT_GE(m.GetChannelOffset(), 0);
      EXPECT_LE(m.GetChannelOffset(), CMultiFilter::kPoints);
      const Stereo out = RunBlock(m, in, 256);
      (void)out;
    }
  }
}

// The two-decimal Frequency display a builder can switch on: "%.2f" of
// 10^(1 + p log10 2400), in float as the block computes its displays, instead of its whole
// hertz; a chain's copy of the block keeps it.
TEST(MultiFilter, FrequencyDecimalsSwitchTheFrequencyDisplayAndSurviveTheChainsCopy) {
  for (float p : {0.0f, 0.5f, 0.61f, 1.0f}) {
    // The text is built on 2400, not on CentreOf's 2398.8005. At 0.5 this is 489.90 Hz: the cast
    // below cuts it to 489, not up to 490.
    const float hz = std::pow(10.0f, 1.0f + p * std::log10(2400.0f));
    char whole[32], decimals[32];
    std::snprintf(whole, sizeof whole, "%d", static_cast<int>(hz));
    std::snprintf(decimals, sizeof decimals, "%.2f", static_cast<double>(hz));
    CMultiFilter plain, switched;
    switched.SetFrequencyDecimals(true);
    plain.SetParameter(CMultiFilter::kFrequency, p);
    switched.SetParameter(CMultiFilter::kFrequency, p);
    EXPECT_EQ(Display(plain, CMultiFilter::kFrequency), whole) << p;
    EXPECT_EQ(Display(switched, CMultiFilter::kFrequency), decimals) << p;
    // Nothing else changes.
    for (int i = 0; i < CMultiFilter::kParameterCount; ++i) {
      if (i == CMultiFilter::kFrequency) continue;
      EXPECT_EQ(Display(switched, i), Display(plain, i)) << i;
    }
    // The setting has to survive two copies in a row: the chain's block, then the one CopyFrom
    // makes from that chain.
    CConstructAFilter chain;
    ASSERT_NE(chain.AddFilter(&switched, false, 0), nullptr);
    EXPECT_EQ(Display(*chain.GetBlock(0), CMultiFilter::kFrequency), decimals) << p;
    CConstructAFilter copy;
    ASSERT_TRUE(copy.CopyFrom(&chain));
    EXPECT_EQ(Display(*copy.GetBlock(0), CMultiFilter::kFrequency), decimals) << p;
  }
}
