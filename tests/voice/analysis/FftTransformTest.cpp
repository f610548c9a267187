// The plan table and the analyser's transforms against numpy's rfft, in both layouts, over
// every size the table holds.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "tests/voice/analysis/SpectralOracle.h"
#include "voice/analysis/FftPlanTable.h"
#include "voice/analysis/SpectralAnalyzer.h"

namespace {

// Run k of samples is sizes[k] long, so a reader keeps a running offset. sizeArgs lists the same
// lengths in the same order for the oracle, which has to cut the samples at the same places.
struct Signals {
  std::vector<int32_t> sizes;
  std::vector<float> samples;  // all signals, one after another
  std::string sizeArgs;
};

// The constant seed gives the same noise on each run, so a failure can be reproduced. The lengths
// double from 1 up to and including kMaxFftSize.
Signals AllSizesOfNoise() {
  Signals s;
  std::mt19937 gen(7);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  for (int32_t n = 1; n <= kMaxFftSize; n *= 2) {
    s.sizes.push_back(n);
    s.sizeArgs += std::to_string(n) + " ";
    for (int32_t i = 0; i < n; ++i) s.samples.push_back(u(gen));
  }
  return s;
}

// Rounding bound of a float transform: a few float epsilons per stage, times the signal's
// energy norm (which bounds every bin).
double Tolerance(const float* x, int32_t n) {
  // Summed in double, so that the bound does not pick up the float rounding it is meant to
  // measure.
  double energy = 0.0;
  for (int32_t i = 0; i < n; ++i) energy += static_cast<double>(x[i]) * x[i];
  // log2(n) counts the stages. The added 1 keeps the bound above zero for n = 1, where log2 gives
  // 0.
  return 4.0 * FLT_EPSILON * (std::log2(n) + 1.0) * std::sqrt(energy);
}

TEST(FftSizeIndex, MapsPowersOfTwoToTheirRowAndRefusesEverythingElse) {
  const struct {
    int32_t length, row;
  } cases[] = {{1, 0},           {2, 1},          {1024, 10},       {131072, 17},
               {1000, kNoFftPlan}, {262144, kNoFftPlan}, {0, kNoFftPlan}, {-4, kNoFftPlan},
               {3, kNoFftPlan}};
  // 1000 and 3 lie between powers of two, while 262144 is a power of two but one row past the
  // last, 17. Both kinds have to give kNoFftPlan.
  for (const auto& c : cases) EXPECT_EQ(FftSizeIndex(c.length), c.row) << c.length;
}

TEST(FftPlanTable, HoldsAForwardAndABackwardPlanOfEveryLength) {
  const FftPlanTable& table = SpectralPlanTable();
  EXPECT_EQ(table.sizes[5], 32);
  for (int32_t k = 0; k < kFftPlanRows; ++k) {
    ASSERT_NE(table.forwardPlans[k], nullptr);
    ASSERT_NE(table.backwardPlans[k], nullptr);
    EXPECT_EQ(table.sizes[k], 1 << k);
    EXPECT_EQ(table.forwardPlans[k]->n, 1 << k);
    EXPECT_EQ(table.backwardPlans[k]->n, 1 << k);
    EXPECT_EQ(table.forwardPlans[k]->dir, FFTW_REAL_TO_COMPLEX);
    EXPECT_EQ(table.backwardPlans[k]->dir, FFTW_COMPLEX_TO_REAL);
  }
  EXPECT_EQ(table.Forward(1000), nullptr);
  EXPECT_NE(&SpectralPlanTable(), &SinusoidalPlanTable());
}

TEST(FftTransforms, MatchNumpyInBothLayoutsAtEverySize) {
  const Signals s = AllSizesOfNoise();
  // The oracle returns two layouts of n values for each signal, interleaved and then half-complex,
  // hence twice as many values as samples.
  const std::vector<double> expected = spectral_oracle::Run("transform", s.samples, s.sizeArgs);
  ASSERT_EQ(expected.size(), 2 * s.samples.size());

  SpectralAnalyzer analyzer(nullptr);
  std::vector<float> out(kMaxFftSize);
  size_t at = 0;
  for (int32_t n : s.sizes) {
    const float* x = s.samples.data() + at;
    // The signals before this one took 2 * at values of the reference, while x starts at only at
    // samples.
    const double* interleaved = expected.data() + 2 * at;
    const double* halfComplex = interleaved + n;
    const double tolerance = Tolerance(x, n);

    // The raw forward plan: half-complex.
    std::vector<float> in(x, x + n);
    // rfftw_one takes a non-const input, so it gets a copy. The same x is needed again for the
    // in-place transform and the round trip.
    rfftw_one(SpectralPlanTable().Forward(n), in.data(), out.data());
    double worst = 0.0;
    for (int32_t i = 0; i < n; ++i) worst = std::max(worst, std::fabs(out[i] - halfComplex[i]));
    EXPECT_LE(worst, tolerance) << "half-complex, n = " << n;

    // ForwardFft: interleaved, in place.
    std::vector<float> buffer(x, x + n);
    ASSERT_EQ(analyzer.ForwardFft(buffer.data(), n), 0);
    worst = 0.0;
    for (int32_t i = 0; i < n; ++i) worst = std::max(worst, std::fabs(buffer[i] - interleaved[i]));
    EXPECT_LE(worst, tolerance) << "interleaved, n = " << n;

    // InverseFft brings the samples back.
    ASSERT_EQ(analyzer.InverseFft(buffer.data(), n), 0);
    worst = 0.0;
    for (int32_t i = 0; i < n; ++i) worst = std::max(worst, static_cast<double>(std::fabs(buffer[i] - x[i])));
    // A bin error of tolerance, spread over n samples by the scaled inverse, comes to about
    // tolerance / sqrt(n) per sample. The factor 2 covers two transforms, and 1e-6 is a floor for
    // the sizes where that term gets very small.
    EXPECT_LE(worst, 2.0 * tolerance / std::sqrt(n) + 1e-6) << "round trip, n = " << n;
    at += n;
  }
}

TEST(FftTransforms, OfAConstantGiveItsSumAtDcAndBack) {
  SpectralAnalyzer analyzer(nullptr);
  for (int32_t n : {2, 8, 4096}) {
    std::vector<float> buffer(n, 1.0f);
    analyzer.ForwardFft(buffer.data(), n);
    EXPECT_FLOAT_EQ(buffer[0], static_cast<float>(n));
    // Exact zero is expected because equal values cancel without rounding. Index 1 holds the
    // Nyquist value, which for n = 2 is 1 - 1.
    for (int32_t i = 1; i < n; ++i) ASSERT_EQ(buffer[i], 0.0f) << i;
    analyzer.InverseFft(buffer.data(), n);
    for (int32_t i = 0; i < n; ++i) ASSERT_FLOAT_EQ(buffer[i], 1.0f) << i;
  }
}

TEST(FftTransforms, RefuseSizesThePlanTableDoesNotHold) {
  SpectralAnalyzer analyzer(nullptr);
  std::vector<float> buffer(8, 3.0f);
  // The buffer has 8 floats, so 262144 must be refused before any sample is read or written.
  for (int32_t n : {0, 3, 6, -8, 262144}) {
    EXPECT_EQ(analyzer.ForwardFft(buffer.data(), n), 1) << n;
    EXPECT_EQ(analyzer.InverseFft(buffer.data(), n), 1) << n;
  }
  for (float v : buffer) EXPECT_EQ(v, 3.0f);
}

}  // namespace
