// Harmonic measurement at the multiples of the pitch: counts, window lengths, and the
// measured harmonics of synthetic spectra against their known peaks.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "voice/analysis/HarmonicMeasurement.h"
#include "voice/analysis/SpectralAnalyzer.h"

namespace {

namespace hm = harmonic_measurement;

// The count is half the rate divided by the pitch, rounded down: 22050 / 200 = 110.25 gives 110.
// At 50 Hz the 441st multiple lands exactly on 22050 Hz and still counts; at 30 Hz the quotient of
// 735 is cut to 600.
TEST(HarmonicMeasurement, CountsFollowThePitchUpToSixHundred) {
  EXPECT_EQ(hm::HarmonicCount(100.0f, 44100.0f), 220);
  EXPECT_EQ(hm::HarmonicCount(50.0f, 44100.0f), 441);
  EXPECT_EQ(hm::HarmonicCount(30.0f, 44100.0f), 600);
  EXPECT_EQ(hm::HarmonicCount(200.0f, 44100.0f), 110);
}

// From 250 Hz up the expected length stays at 529.2 samples, since the number of periods grows
// with the pitch: 44100 / 300 = 147 samples a period, times 3.6. Fractions are dropped, and the
// live minimum applies after the period rule.
TEST(HarmonicMeasurement, WindowLengths) {
  struct Case {
    float f0;
    int32_t stage;
    bool live;
    int32_t length;
  };
  const Case cases[] = {
      {100.0f, 2049, true, 1323},   // 3 periods
      {200.0f, 2049, true, 1025},   // 661.5 raised to the live minimum
      {200.0f, 2049, false, 661},   // no minimum elsewhere
      {500.0f, 2049, true, 1025},   // 6 periods: 529.2, raised
      {60.0f, 2049, true, 2049},    // 2205 capped by the stage's window
      {250.0f, 4097, false, 529},   // 3 periods: 529.2
      {300.0f, 4097, false, 529},   // 3.6 periods: 529.2 again
  };
  for (const Case& c : cases) EXPECT_EQ(hm::WindowLength(c.f0, c.stage, c.live), c.length) << c.f0;
}

// Harmonics of 220 Hz with amplitudes 1/k, analysed as the live road does.
TEST(HarmonicMeasurement, MeasuresHarmonicsOfAKnownSpectrum) {
  const float rate = 44100.0f;
  const float f0 = 220.0f;
  // Three periods of 220 Hz are about 601 samples, so the live minimum makes this 1025. The odd
  // length leaves a true middle sample, index 512.
  const int32_t L = hm::WindowLength(f0, 2049, true);
  std::vector<float> x(static_cast<size_t>(L));
  for (int32_t i = 0; i < L; ++i) {
    double v = 0.0;
    // Time counts from the middle sample, so harmonic k has phase 0.3 k there, the value the phase
    // check expects back.
    for (int32_t k = 1; k <= 20; ++k) v += 8000.0 / k * std::cos(2.0 * M_PI * k * f0 * (i - (L - 1) / 2) / rate + 0.3 * k);
    x[static_cast<size_t>(i)] = static_cast<float>(v);
  }
  SpectralAnalyzer analyzer(nullptr);
  float* P = nullptr;
  float* phases = nullptr;
  float* X = nullptr;
  int32_t M = 0;
  analyzer.AnalyzeFrame(x.data(), L, 10, 0, P, phases, M, SpectralAnalyzer::kPowerSpectrum, &X, hm::kZeroPadFactor, false, false);
  const int32_t n = hm::HarmonicCount(f0, rate);
  std::vector<float> freq(static_cast<size_t>(n)), level(static_cast<size_t>(n), 10000.0f), phase(static_cast<size_t>(n));
  // M is known only once AnalyzeFrame has run, so the kernel buffer is sized after it.
  std::vector<float> kernel(static_cast<size_t>(M + 1));
  hm::Measure(P, X, M, f0, rate, n, true, kernel.data(), freq.data(), level.data(), phase.data());
  for (int32_t k = 1; k <= 10; ++k) {
    const size_t i = static_cast<size_t>(k - 1);
    EXPECT_NEAR(freq[i], k * f0, 1.0) << k;
    // Levels are relative to a full scale of 32768: the first harmonic, amplitude 8000, is
    // expected near -12.2 dB.
    EXPECT_NEAR(level[i], 20.0 * std::log10(8000.0 / k / 32768.0), 0.5) << k;
    // The remainder compares phases modulo a full turn, so either way of wrapping them passes.
    EXPECT_NEAR(std::remainder(phase[i] - 0.3 * k, 2.0 * M_PI), 0.0, 0.05) << k;
  }
  delete[] P;
  delete[] X;
}

TEST(HarmonicMeasurement, WithoutALocalMaximumTheExactMultipleStays) {
  // A flat spectrum has no maximum anywhere: every harmonic keeps its multiple.
  const int32_t M = 512;
  std::vector<float> P(static_cast<size_t>(M + 1), 1.0e6f);
  std::vector<float> X(static_cast<size_t>(2 * M), 0.0f);
  // Real parts sit at even indices with imaginary parts left at 0, which gives phase 0 and matches
  // the power of 1000 squared in P.
  for (int32_t j = 1; j < M; ++j) X[static_cast<size_t>(2 * j)] = 1000.0f;
  std::vector<float> freq(5), level(5), phase(5), kernel(static_cast<size_t>(M + 1));
  hm::Measure(P.data(), X.data(), M, 1000.0f, 44100.0f, 5, true, kernel.data(), freq.data(), level.data(), phase.data());
  for (int32_t k = 0; k < 5; ++k) {
    EXPECT_FLOAT_EQ(freq[static_cast<size_t>(k)], 1000.0f * (k + 1));
    EXPECT_NEAR(level[static_cast<size_t>(k)], 20.0 * std::log10(1000.0 / 32768.0), 1e-3);
    EXPECT_NEAR(phase[static_cast<size_t>(k)], 0.0, 1e-6);
  }
}

TEST(HarmonicMeasurement, HarmonicsAboveHalfTheRateGetFrequencyZero) {
  const int32_t M = 256;
  std::vector<float> P(static_cast<size_t>(M + 1), 1.0f), X(static_cast<size_t>(2 * M), 1.0f), kernel(static_cast<size_t>(M + 1));
  // The prefilled values tell an entry that was written from one left alone. Three harmonics are
  // asked for although only two multiples of 9000 Hz fit below 22050 Hz.
  std::vector<float> freq(3, 7.0f), level(3, 10000.0f), phase(3, 0.5f);
  hm::Measure(P.data(), X.data(), M, 9000.0f, 44100.0f, 3, false, kernel.data(), freq.data(), level.data(), phase.data());
  EXPECT_GT(freq[1], 0.0f);
  // Frequency 0 marks the harmonic as absent; its level and phase keep what the caller put there.
  EXPECT_EQ(freq[2], 0.0f);  // 27000 Hz
  EXPECT_EQ(level[2], 10000.0f);
  EXPECT_EQ(phase[2], 0.5f);
}

}  // namespace
