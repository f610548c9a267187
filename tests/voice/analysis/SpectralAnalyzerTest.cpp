// The analyser object: sizes from its settings, its two windows and the inverse transform
// of a frame.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "voice/analysis/AnalysisWindows.h"
#include "voice/analysis/SpectralAnalyzer.h"
#include "voice/base/ParameterSet.h"

namespace {

// Builds analysers from explicit arguments or a ParameterSet and reads their fields directly to
// pin the sizes, both windows, the gain and the trig tables. The rest indexes by the sizes:
// frameSize M splits the synthesis window into two halves, paddedLength L puts the analysis
// window's centre at L / 2, and fftSize scales the inverse transform. The transform tests go
// through InverseOfSignal, which turns a known signal into a spectrum for InverseTransformFrame.
// No analyser is shared between cases, so a call that rewrites a window, such as
// SetSynthesisFades, cannot affect another.
TEST(SpectralAnalyzerInit, TakesTheLargestPowerOfTwoFrameWithin4To131072) {
  const struct {
    int32_t request, frameSize;
  } cases[] = {{3, 4}, {100, 64}, {128, 128}, {20000, 16384}, {70000, 65536}, {200000, 131072}, {-5, 4}};
  for (const auto& c : cases) {
    SpectralAnalyzer analyzer(c.request, kBlackmanHarris4, 1.0f, 50);
    // Requests round down to a power of two, 100 to 64, and are then held at the limits: 3 and -5
    // give 4, 200000 gives 131072. Padding 1 adds nothing, so the transform has the frame's size.
    EXPECT_EQ(analyzer.frameSize, c.frameSize) << c.request;
    EXPECT_EQ(analyzer.fftSize, c.frameSize) << c.request;
  }
}

// A padded length that is already a power of two is kept (128 x 2 = 256); otherwise the next one
// up is taken (128 x 1.5 = 192 gives 256). The analysis window follows the padded length plus one
// closing point, while the synthesis window stays at two frames whatever the padding.
TEST(SpectralAnalyzerInit, PadsTheFrameToThePowerOfTwoAboveThePaddedLength) {
  const struct {
    float factor;
    int32_t padded, fftSize;
  } cases[] = {{2.0f, 256, 256}, {1.5f, 192, 256}, {4.0f, 512, 512}, {1.0f, 128, 128}};
  for (const auto& c : cases) {
    SpectralAnalyzer analyzer(128, kBlackmanHarris4, c.factor, 50);
    EXPECT_EQ(analyzer.paddedLength, c.padded) << c.factor;
    EXPECT_EQ(analyzer.fftSize, c.fftSize) << c.factor;
    EXPECT_EQ(analyzer.analysisWindow.size(), static_cast<size_t>(c.padded) + 1) << c.factor;
    EXPECT_EQ(analyzer.synthesisWindow.size(), 256u) << c.factor;
  }
}

TEST(SpectralAnalyzerInit, KeepsThePaddedFrameWithinTheLargestTransform) {
  // Frame 131072 with padding 2, or 4096 with padding 64 (the settings' largest), would need
  // transforms the plan table does not hold: the frame shrinks until the transform fits.
  SpectralAnalyzer wide(200000, kBlackmanHarris4, 2.0f, 50);
  // Halving stops as soon as the product fits: 65536 x 2 and, below, 2048 x 64 both come to
  // 131072.
  EXPECT_EQ(wide.frameSize, 65536);
  EXPECT_EQ(wide.fftSize, kMaxFftSize);
  SpectralAnalyzer padded(4096, kBlackmanHarris4, 64.0f, 50);
  EXPECT_EQ(padded.frameSize, 2048);
  EXPECT_EQ(padded.fftSize, kMaxFftSize);
}

TEST(SpectralAnalyzer, WithoutSettingsAnalysesFramesOf128WithTheBlackmanHarrisWindow) {
  SpectralAnalyzer analyzer(nullptr);
  EXPECT_EQ(analyzer.frameSize, 128);
  EXPECT_EQ(analyzer.fftSize, 256);
  EXPECT_EQ(analyzer.windowType, kBlackmanHarris4);
  EXPECT_EQ(analyzer.overlapSetting, 50.0f);
  EXPECT_EQ(analyzer.rawResidual, 0);
  EXPECT_EQ(analyzer.residualCallCount, 0);
}

TEST(SpectralAnalyzer, ReadsItsSizesAndSwitchesFromTheParameterSet) {
  ParameterSet settings;
  settings.SetValue(SetParam::FrameSize, 1000.0f, 0.0);
  settings.SetValue(SetParam::WindowType, 9.0f, 0.0);
  settings.SetValue(SetParam::ZeroPadFactor, 4.0f, 0.0);
  settings.SetValue(SetParam::Overlap, 0.0f, 0.0);
  settings.SetValue(SetParam::LoadModelData, 1.0f, 0.0);
  SpectralAnalyzer analyzer(&settings);
  // 1000 rounds down to 512, and 512 x 4 = 2048 is already a power of two.
  EXPECT_EQ(analyzer.frameSize, 512);
  EXPECT_EQ(analyzer.fftSize, 2048);
  EXPECT_EQ(analyzer.windowType, kBlackmanHarris67);
  EXPECT_EQ(analyzer.zeroPadFactor, 4.0f);
  // An overlap of 0 is a valid setting and must not fall back to the 50 used without settings.
  EXPECT_EQ(analyzer.overlapSetting, 0.0f);
  EXPECT_EQ(analyzer.rawResidual, 1);

  std::vector<float> expected(analyzer.paddedLength + 1);
  SpectralAnalyzer::SetWindow(analyzer.paddedLength + 1, kBlackmanHarris67, expected.data(), false);
  // Compared exactly, so the constructor has to fill the window by the same computation as
  // SetWindow over paddedLength + 1 points.
  EXPECT_EQ(analyzer.analysisWindow, expected);
}

// The synthesis window undoes the analysis window and cross-fades with squared sines: the
// two halves that overlap in the output, times the analysis window, sum to 1 / gain.
TEST(SynthesisWindow, ReconstructsWithTheAnalysisWindowAcrossTheOverlap) {
  for (int32_t type : {0, 3, 8, 9, 11}) {
    // Padding of at least 2 keeps L / 2 - M from going negative, so both reads of the analysis
    // window below stay inside it.
    for (float factor : {2.0f, 4.0f}) {
      SpectralAnalyzer analyzer(256, type, factor, 50);
      const int32_t M = analyzer.frameSize;
      const int32_t L = analyzer.paddedLength;
      const float* a = analyzer.analysisWindow.data();
      const float* S = analyzer.synthesisWindow.data();
      for (int32_t i = 0; i < M; ++i) {
        // The synthesis window stores its falling half first, matched to the analysis window from
        // its centre on, then its rising half, matched to the M points before the centre.
        const double sum = S[i] * a[L / 2 + i] + S[M + i] * a[L / 2 - M + i];
        ASSERT_NEAR(sum * analyzer.synthesisGain, 1.0, 1e-4) << type << "/" << factor << " at " << i;
      }
      // The gain undoes the unscaled inverse transform of a matched window.
      EXPECT_NEAR(analyzer.synthesisGain / analyzer.fftSize, 1.0, 0.01) << type << "/" << factor;
    }
  }
}

TEST(SynthesisWindow, OfTheRectangularAnalysisIsTheSquaredSineFadeOverTheGain) {
  ParameterSet settings;
  settings.SetValue(SetParam::PulseSynthesis, 1.0f, 0.0);
  SpectralAnalyzer analyzer(&settings);
  EXPECT_EQ(analyzer.windowType, kBlackmanHarris4);  // keeps the setting's type
  for (float w : analyzer.analysisWindow) ASSERT_EQ(w, 1.0f);
  const int32_t M = analyzer.frameSize;
  // Peak-to-mean 1, centre 1: gain = 2 * fftSize / paddedLength.
  EXPECT_FLOAT_EQ(analyzer.synthesisGain, 2.0f * analyzer.fftSize / analyzer.paddedLength);
  for (int32_t i = 0; i < M; ++i) {
    // The two fades are complementary: at i = 0 they are 1 and 0, at i = M / 2 both are 0.5, so
    // they sum to 1 at each i.
    const double falling = std::pow(std::sin((1.0 - static_cast<double>(i) / M) * M_PI / 2.0), 2.0);
    const double rising = std::pow(std::sin(static_cast<double>(i) / M * M_PI / 2.0), 2.0);
    ASSERT_NEAR(analyzer.synthesisWindow[i], falling / analyzer.synthesisGain, 1e-6) << i;
    ASSERT_NEAR(analyzer.synthesisWindow[M + i], rising / analyzer.synthesisGain, 1e-6) << i;
  }
}

TEST(SynthesisWindow, StaysWithinTheAnalysisWindowForPaddingBelowTwo) {
  // The fades reach past a padded length below twice the frame: no weight there.
  for (float factor : {1.0f, 1.5f}) {
    for (int32_t type : {11, 255}) {
      SpectralAnalyzer analyzer(128, type, factor, 50);
      const int32_t M = analyzer.frameSize;
      const int32_t L = analyzer.paddedLength;
      for (int32_t i = 0; i < M; ++i) {
        ASSERT_TRUE(std::isfinite(analyzer.synthesisWindow[i])) << i;
        ASSERT_TRUE(std::isfinite(analyzer.synthesisWindow[M + i])) << i;
        // Index L is still inside, as the window has L + 1 points. For M = 128 and L = 192 the
        // falling half is zero from i = 97 and the rising half below i = 32.
        if (L / 2 + i > L) {
          ASSERT_EQ(analyzer.synthesisWindow[i], 0.0f) << i;
        }
        if (L / 2 - M + i < 0) {
          ASSERT_EQ(analyzer.synthesisWindow[M + i], 0.0f) << i;
        }
      }
    }
  }
}

// The unscaled inverse transform of a known signal's spectrum, windowed and rotated.
std::vector<float> InverseOfSignal(SpectralAnalyzer& analyzer, const std::vector<float>& x) {
  // Copied because rfftw_one takes a non-const input, and the caller still compares against x.
  std::vector<float> signal = x;
  // The 16 extra samples are a guard: a write past fftSize would change their 12345.
  std::vector<float> buffer(analyzer.fftSize + 16, 12345.0f);
  rfftw_one(SpectralPlanTable().Forward(analyzer.fftSize), signal.data(), buffer.data());
  EXPECT_EQ(analyzer.InverseTransformFrame(buffer.data()), 0);
  return buffer;
}

// Frame 128 padded to 256: the fades sit about index 128 and take 128 x percent / 50
// samples each (rounded), percentages held within 0..50; every value is the analysis
// window's times the ramp, over the gain.
TEST(SetSynthesisFades, RampsTheAnalysisWindowInAndOutAboutItsCentre) {
  struct Case {
    float attack, release;
    int32_t fadeIn, fadeOut;
    std::vector<std::pair<int32_t, double>> ramps;  // index, share of the analysis window
  };
  const Case cases[] = {
      {0.0f, 0.0f, 128, 128, {{0, 1.0}, {64, 1.0}, {128, 1.0}, {255, 1.0}}},
      {25.0f, 50.0f, 64, 128, {{63, 0.0}, {64, 0.0}, {96, 0.5}, {127, 63.0 / 64}, {128, 1.0}, {192, 0.5}, {255, 1.0 / 128}}},
      {10.0f, 80.0f, 26, 128, {{101, 0.0}, {102, 0.0}, {115, 0.5}, {128, 1.0}, {224, 0.25}}},  // 25.6 rounds to 26
      {-5.0f, 3.0f, 0, 8, {{127, 0.0}, {128, 1.0}, {132, 0.5}, {135, 1.0 / 8}, {136, 0.0}}},  // 7.68 rounds to 8
  };
  for (const Case& c : cases) {
    SpectralAnalyzer analyzer(128, kBlackmanHarris4, 2.0f, 50);
    // Replaces the layout left by the constructor: entry i now belongs to analysisWindow[i], with
    // the peak at 128, instead of the falling half coming first.
    analyzer.SetSynthesisFades(c.attack, c.release);
    const std::vector<float>& a = analyzer.analysisWindow;
    const std::vector<float>& s = analyzer.synthesisWindow;
    ASSERT_GE(s.size(), 256u);
    for (const auto& [i, ramp] : c.ramps)
      EXPECT_NEAR(s[i], a[i] * ramp / analyzer.synthesisGain, 1e-6 * a[128] / analyzer.synthesisGain)
          << c.attack << "/" << c.release << " at " << i;
    // With both percentages 0 there is no fade and the whole window passes, so no part has to be
    // silent. A single 0 differs: the last row has fadeIn 0 and starts abruptly at 128.
    if (c.attack == 0.0f && c.release == 0.0f) continue;
    for (int32_t i = 0; i < 256; ++i) {
      // For 25 / 50 the fade-in starts at 128 - 64 = 64, so everything below is exactly 0; for -5
      // / 3 only 128 to 135 may sound.
      const bool silent = i < 128 - c.fadeIn || i >= 128 + c.fadeOut;
      EXPECT_TRUE(!silent || s[i] == 0.0f) << c.attack << "/" << c.release << " at " << i;
    }
  }
}

TEST(InverseTransformFrame, ReadsTheFadeInFromTheHopBeforeTheEnd) {
  // overlap 50: the second half from fftSize - M on; overlap 0: from fftSize / 2 - M on.
  const struct {
    float overlap;
    int32_t secondHalfAt;
  } cases[] = {{50.0f, 512 - 128}, {0.0f, 256 - 128}};
  std::mt19937 gen(3);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  for (const auto& c : cases) {
    SpectralAnalyzer analyzer(128, kBlackmanHarris4, 4.0f, static_cast<int32_t>(c.overlap));
    ASSERT_EQ(analyzer.fftSize, 512);
    std::vector<float> x(512);
    // Noise makes neighbouring samples differ, so reading the second half from a wrong offset
    // shows up; the fixed seed keeps failures repeatable.
    for (float& v : x) v = u(gen);
    const std::vector<float> out = InverseOfSignal(analyzer, x);
    const int32_t M = analyzer.frameSize;
    const float* S = analyzer.synthesisWindow.data();
    for (int32_t i = 0; i < M; ++i) {
      // A forward and inverse transform without scaling multiplies the signal by fftSize, hence
      // 512. The tolerance follows the window weight, with a small floor where that weight is near
      // 0.
      ASSERT_NEAR(out[i], 512.0 * x[i] * S[i], 1e-4 * 512 * S[i] + 1e-6) << c.overlap << " at " << i;
      ASSERT_NEAR(out[M + i], 512.0 * x[c.secondHalfAt + i] * S[M + i], 1e-4 * 512 * S[M + i] + 1e-6)
          << c.overlap << " at " << M + i;
    }
  }
}

// Two halves of 128 would make 256 samples, but the transform holds 128, so output must stop there
// and leave the guard samples untouched.
TEST(InverseTransformFrame, WritesNoMoreThanOneTransformForPaddingBelowTwo) {
  SpectralAnalyzer analyzer(128, kBlackmanHarris4, 1.0f, 0);
  ASSERT_EQ(analyzer.fftSize, 128);
  const std::vector<float> out = InverseOfSignal(analyzer, std::vector<float>(128, 1.0f));
  for (int32_t i = 128; i < 128 + 16; ++i) EXPECT_EQ(out[i], 12345.0f) << i;
  for (int32_t i = 0; i < 128; ++i) EXPECT_TRUE(std::isfinite(out[i])) << i;
}

TEST(BuildTrigTables, HoldsSinesAndCosinesOfEveryTableSize) {
  SpectralAnalyzer analyzer(nullptr);
  analyzer.BuildTrigTables();
  for (int32_t k : {0, 3, 17}) {
    const int32_t n = 1 << k;
    ASSERT_EQ(analyzer.trigTableSizes[k], n);
    ASSERT_EQ(analyzer.sineTables[k].size(), static_cast<size_t>(n) + 1);
    // The n steps span half a turn, so the sine peaks at n / 2: entry 4 for n = 8. A table of n =
    // 1 has no midpoint, so its last entry, sin(pi) = 0, is read instead.
    EXPECT_NEAR(analyzer.sineTables[k][n / 2 + (n == 1)], n == 1 ? 0.0 : 1.0, 1e-12);
    EXPECT_NEAR(analyzer.cosineTables[k][n], -1.0, 1e-12);
  }
}

}  // namespace
