/*
 * Tests a biquad at three levels: the coefficients from DesignBiquad, the single step FilterSample
 * with its BiquadSection history, and the CBiQuadFilter object that processes blocks. Designs are
 * judged by evaluating their transfer function at a few telling frequencies. The state tests
 * mostly run two filters or sections side by side on the same input, so that a difference can only
 * come from the one setting or call under test. The tests of bad input, growth and extreme levels
 * check what is left in the history afterwards as well as the output itself.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <vector>

#include "audio/framework/BiQuadFilter.h"

namespace {

// |H(e^jw)| of a normalised biquad at frequency f.
double Magnitude(const BiquadCoefficients& c, double f, double fs) {
  // z1 stands for one sample of delay on the unit circle: 1 at frequency 0 and -1 at half the
  // rate. The denominator starts at 1 because the coefficients are already divided by a0.
  const std::complex<double> z1 = std::polar(1.0, -2.0 * M_PI * f / fs), z2 = z1 * z1;
  const double b0 = c.b0, b1 = c.b1, b2 = c.b2, a1 = c.a1, a2 = c.a2;
  return std::abs((b0 + b1 * z1 + b2 * z2) / (1.0 + a1 * z1 + a2 * z2));
}

// a2 is the product of the poles and a1 minus their sum. The double pole at 1.1 used in the
// runaway test has a2 = 1.21 and fails the first condition.
bool PolesInsideUnitCircle(const BiquadCoefficients& c) {
  // z^2 + a1 z + a2: stable when |a2| < 1 and |a1| < 1 + a2.
  return std::fabs(c.a2) < 1.0f && std::fabs(c.a1) < 1.0f + c.a2;
}

std::string Display(CBiQuadFilter& f, int index) {
  char text[kFilterTextSize] = {};
  f.GetParameterDisplay(index, text);
  return text;
}

TEST(CBiQuadFilter, DefaultsAreALowPassNearOneKilohertz) {
  CBiQuadFilter f;
  char text[kFilterTextSize];
  f.GetName(text);
  EXPECT_STREQ(text, "BiQuad Filter");
  EXPECT_EQ(f.GetClassId(), ('Q' << 24) | ('L' << 16) | ('b' << 8) | 'q');
  EXPECT_EQ(Display(f, 0), "Low Pass");
  // The displayed frequency and the one used for the design follow slightly different scales: 1066
  // against 1065.3 here, and 24000 against 23940.15 at the top of the range. Both are therefore
  // pinned separately.
  EXPECT_EQ(Display(f, 1), "1066");
  EXPECT_EQ(Display(f, 2), "1.00");
  EXPECT_EQ(Display(f, 3), "0.0");
  EXPECT_NEAR(CBiQuadFilter::FrequencyOf(0.6f), 1065.3, 0.1);
  // A cookbook low pass has gain Q at its corner.
  EXPECT_NEAR(Magnitude(f.GetCoefficients(), CBiQuadFilter::FrequencyOf(0.6f), 48000), 1.0, 1e-4);
  const char* names[] = {"Filter", "Frequency", "Q", "Gain"};
  const char* labels[] = {"", "Hz", "", "dB"};
  for (int i = 0; i < 4; ++i) {
    f.GetParameterName(i, text);
    EXPECT_STREQ(text, names[i]);
    f.GetParameterLabel(i, text);
    EXPECT_STREQ(text, labels[i]);
  }
}

TEST(CBiQuadFilter, ParameterMappings) {
  struct Case {
    int index;
    float p;
    const char* display;
  } cases[] = {
      {0, 0.125f, "Low Pass"},  // 0.125 * 7.992 = 0.999
      {0, 0.2f, "High Pass"},   {0, 0.7f, "EQ"},      {0, 1.0f, "High Shelf"},
      {1, 1.0f, "24000"},       {1, 0.0f, "10"},      {2, 0.0f, "0.03"},
      {2, 1.0f, "32.00"},       {3, 0.0f, "-40.0"},   {3, 1.0f, "40.0"},
  };
  for (const Case& c : cases) {
    CBiQuadFilter f;
    f.SetParameter(c.index, c.p);
    EXPECT_EQ(Display(f, c.index), c.display) << c.index << " " << c.p;
  }
  EXPECT_NEAR(CBiQuadFilter::FrequencyOf(1.0f), 23940.15, 0.05);
}

// Three points tell the types apart: the corner, frequency 0 and half the rate. A shelf has half
// its decibels at the corner, so the +12 dB low shelf is expected at 10^(6/20), about 1.995, there
// and at about 3.981 at frequency 0.
TEST(CBiQuadFilter, ResponsesMatchTheirDefiningGains) {
  const double fs = 48000;
  struct Case {
    int type;
    double f0, q, gainDb;
    double atF0, atDc, atNyquist;  // expected magnitudes (negative: not checked)
  } cases[] = {
      {kLowPass, 1000, 2.0, 0, 2.0, 1.0, 0.0},
      {kHighPass, 1000, 0.5, 0, 0.5, 0.0, 1.0},
      {kBandPass, 1000, 1.0, 0, 1.0, 0.0, 0.0},
      {kNotch, 1000, 1.0, 0, 0.0, 1.0, 1.0},
      {kAllPass, 1000, 1.0, 0, 1.0, 1.0, 1.0},
      {kPeakingEq, 1000, 1.0, 12, std::pow(10.0, 12 / 20.0), 1.0, 1.0},
      {kLowShelf, 1000, 1.0, 12, std::pow(10.0, 6 / 20.0), std::pow(10.0, 12 / 20.0), 1.0},
      {kHighShelf, 1000, 1.0, -12, std::pow(10.0, -6 / 20.0), 1.0, std::pow(10.0, -12 / 20.0)},
      {9, 1000, 1.0, -12, std::pow(10.0, -6 / 20.0), 1.0, std::pow(10.0, -12 / 20.0)},  // above 7: high shelf
  };
  for (const Case& c : cases) {
    BiquadCoefficients k = DesignBiquad(c.type, c.f0, c.q, c.gainDb, fs);
    EXPECT_NEAR(Magnitude(k, c.f0, fs), c.atF0, 1e-4) << "type " << c.type;
    EXPECT_NEAR(Magnitude(k, 0, fs), c.atDc, 1e-4) << "type " << c.type;
    EXPECT_NEAR(Magnitude(k, fs / 2, fs), c.atNyquist, 1e-4) << "type " << c.type;
  }
}

// At 0 dB the numerator equals the denominator, so they cancel at every frequency whatever the
// corner and Q.
TEST(CBiQuadFilter, PeakingAtZeroDecibelsIsTheIdentity) {
  BiquadCoefficients k = DesignBiquad(kPeakingEq, 3000, 0.7, 0.0, 44100);
  EXPECT_FLOAT_EQ(k.b0, 1.0f);
  EXPECT_FLOAT_EQ(k.b1, k.a1);
  EXPECT_FLOAT_EQ(k.b2, k.a2);
}

TEST(CBiQuadFilter, DesignsAtOrAboveHalfTheRateAreMovedBelowIt) {
  // At half the rate sin(w0) is 0 and above it negative, which would put the poles on or outside
  // the unit circle. The rate 47880 is the tight case: its half, 23940, lies only 0.15 Hz below
  // the requested frequency.
  for (double fs : {22050.0, 44100.0, 47880.0}) {
    for (int type = 0; type <= 7; ++type) {
      BiquadCoefficients k = DesignBiquad(type, 23940.15, 4.0, 12.0, fs);
      EXPECT_TRUE(PolesInsideUnitCircle(k)) << "type " << type << " at " << fs;
      BiquadCoefficients expected = DesignBiquad(type, fs / 2.01, 4.0, 12.0, fs);
      EXPECT_EQ(k.a1, expected.a1);
      EXPECT_EQ(k.b0, expected.b0);
    }
  }
  // Below half the rate nothing changes.
  BiquadCoefficients below = DesignBiquad(kLowPass, 21000, 1.0, 0.0, 44100);
  // Worked out here from the low pass formula with Q = 1, so the check does not lean on
  // DesignBiquad itself.
  const double w0 = 2 * M_PI * 21000 / 44100, alpha = std::sin(w0) / 2;
  EXPECT_FLOAT_EQ(below.a1, static_cast<float>(-2 * std::cos(w0) / (1 + alpha)));
}

TEST(CBiQuadFilter, NonFiniteInputGivesZeroAndLeavesTheFilterUsable) {
  CBiQuadFilter f;
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<float> x{1.0f, std::nanf(""), inf, -inf, 0.5f, 0.25f}, y(x.size());
  // The second channel is null, so the filter runs on one channel only.
  float* in[2] = {x.data(), nullptr};
  float* out[2] = {y.data(), nullptr};
  f.Process(in, out, static_cast<unsigned>(x.size()), false);
  for (float v : y) EXPECT_TRUE(std::isfinite(v));
  // The non-finite samples were taken as 0: same as feeding zeros there.
  CBiQuadFilter g;
  std::vector<float> x2{1.0f, 0, 0, 0, 0.5f, 0.25f}, y2(x2.size());
  float* in2[2] = {x2.data(), nullptr};
  float* out2[2] = {y2.data(), nullptr};
  g.Process(in2, out2, static_cast<unsigned>(x2.size()), false);
  EXPECT_EQ(y, y2);
}

// The impulse response is (n + 1) * 1.1^n, which gives about 91 at sample 17 and 105.6 at sample
// 18, the first beyond 100. After the impulse the input is 0, so an output of exactly 0 can only
// come from a cleared history.
TEST(CBiQuadFilter, RunawayGuardResetsInsteadOfGrowing) {
  // A growing recursion: y = x + 2.2 y1 - 1.21 y2 (a double pole at 1.1).
  BiquadCoefficients unstable{1, 0, 0, -2.2f, 1.21f};
  BiquadSection guarded, free;
  float maxGuarded = 0, lastFree = 0;
  bool sawZeroReset = false;
  for (int i = 0; i < 200; ++i) {
    float x = i == 0 ? 1.0f : 0.0f;
    float g = FilterSample(unstable, guarded, x, true);
    maxGuarded = std::max(maxGuarded, std::fabs(g));
    if (i > 0 && g == 0.0f) sawZeroReset = true;
    lastFree = FilterSample(unstable, free, x, false);
  }
  EXPECT_LE(maxGuarded, 100.0f);
  EXPECT_TRUE(sawZeroReset);
  // Without the guard the output passes 100 unchanged (until it overflows to zero).
  BiquadSection s;
  float peak = 0;
  // Sixty samples are plenty: by the last one the response has grown to about 16600.
  for (int i = 0; i < 60; ++i) peak = std::max(peak, FilterSample(unstable, s, i == 0 ? 1.0f : 0.0f, false));
  EXPECT_GT(peak, 100.0f);
  (void)lastFree;
}

// Unguarded, a section fed values near the float range overflows its own sum, and the
// overflow read as 0 leaves the rest of its history ringing there long after the input went
// back to ordinary audio. The range-keeping step drops an output beyond 1e30 with its newest
// state and otherwise passes what the unguarded step passes, loud outputs beyond 100 included.
TEST(CBiQuadFilter, RangeKeepingStepForgetsInputNearTheFloatRange) {
  constexpr int kBlock = 512;
  for (float level : {3e38f, -std::numeric_limits<float>::max()}) {
    CBiQuadFilter unguarded, kept;
    unguarded.SetSectionStep(SectionStep::kUnguarded);
    kept.SetSectionStep(SectionStep::kRangeKept);
    for (CBiQuadFilter* f : {&unguarded, &kept}) {
      f->SetSampleRate(44100);
      f->SetParameter(CBiQuadFilter::kFrequency, 0.599f);  // a low pass near 1 kHz
      f->SetParameter(CBiQuadFilter::kQ, 0.526f);
      f->Update();
    }
    // Nothing is reset between calls, so each run continues from the history the previous one
    // left; the order loud, extreme, sine is the test. Process is always given a full block, so
    // the length of x must be a multiple of kBlock.
    auto run = [&](CBiQuadFilter& f, const std::vector<float>& x) {
      std::vector<float> y(x.size());
      for (size_t start = 0; start < x.size(); start += kBlock) {
        float* in[2] = {const_cast<float*>(x.data()) + start, nullptr};
        float* out[2] = {y.data() + start, nullptr};
        f.Process(in, out, kBlock, false);
      }
      return y;
    };
    std::vector<float> loud(kBlock), extreme(10 * kBlock, level), sine(8 * kBlock);
    for (int i = 0; i < kBlock; ++i) loud[i] = 1000.0f * static_cast<float>(std::sin(2 * M_PI * 900.0 * i / 44100));
    for (size_t i = 0; i < sine.size(); ++i)
      sine[i] = 0.4f * static_cast<float>(std::sin(2 * M_PI * 220.0 * i / 44100));

    const std::vector<float> loudKept = run(kept, loud);
    // Exact equality shows that the range-keeping step leaves ordinary loud audio untouched, and
    // the peak above 100 shows that the runaway limit does not act in it.
    EXPECT_EQ(loudKept, run(unguarded, loud));
    EXPECT_GT(*std::max_element(loudKept.begin(), loudKept.end()), 100.0f);
    run(unguarded, extreme);
    run(kept, extreme);
    const std::vector<float> afterUnguarded = run(unguarded, sine), afterKept = run(kept, sine);
    float ringing = 0.0f, worst = 0.0f;
    // Only the last of the eight sine blocks is searched, 3584 samples or about 81 ms after the
    // extreme input ended, so a short tail would not count as ringing.
    for (size_t i = afterKept.size() - kBlock; i < afterKept.size(); ++i)
      ringing = std::max(ringing, std::fabs(afterUnguarded[i]));
    // A second-order section still weighs the two previous inputs, so the first two outputs may
    // carry the extreme level and are skipped.
    for (size_t i = 2; i < afterKept.size(); ++i) worst = std::max(worst, std::fabs(afterKept[i]));
    EXPECT_GT(ringing, 1e30f) << "level " << level << ": the unguarded section has stopped ringing";
    EXPECT_LE(worst, 1.0f) << "level " << level;
  }
}

TEST(CBiQuadFilter, DenormalOutputsAreFlushed) {
  BiquadCoefficients passThroughScaled{1e-30f, 0, 0, 0, 0};
  BiquadSection s;
  EXPECT_EQ(FilterSample(passThroughScaled, s, 1e-10f), 0.0f);  // 1e-40 is denormal
  // The stored output has to be flushed too, because the recursion feeds it into later samples.
  EXPECT_EQ(s.y1, 0.0f);
}

TEST(CBiQuadFilter, StateSurvivesUpdateAndResetClearsIt) {
  CBiQuadFilter a, b;
  std::vector<float> x(64, 0.5f), ya(64), yb(64);
  float* in[2] = {x.data(), x.data()};
  float* outA[2] = {ya.data(), nullptr};
  float* outB[2] = {yb.data(), nullptr};
  a.Process(in, outA, 64, false);
  b.Process(in, outB, 64, false);
  // Had this change cleared the history, a would start its step response afresh while b carried
  // on, and the second blocks would differ.
  a.SetParameter(CBiQuadFilter::kGain, 0.7f);  // gain does not change a low pass
  a.Process(in, outA, 64, false);
  b.Process(in, outB, 64, false);
  EXPECT_EQ(ya, yb);
  a.Reset();
  CBiQuadFilter fresh;
  std::vector<float> yf(64);
  float* outF[2] = {yf.data(), nullptr};
  a.Process(in, outA, 64, false);
  fresh.Process(in, outF, 64, false);
  EXPECT_EQ(ya, yf);
}

TEST(CBiQuadFilter, CloneKeepsTheGuardSetting) {
  CBiQuadFilter f;
  f.SetRunawayGuard(false);
  CFilterInterface* copy = f.Clone();
  EXPECT_FALSE(static_cast<CBiQuadFilter*>(copy)->HasRunawayGuard());
  // The clone is a separate counted object that the caller owns, so it is released here, while f
  // lives on the stack.
  copy->Release();
}

}  // namespace
