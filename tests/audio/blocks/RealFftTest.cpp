/*
 * Pins down the packed layout and scaling of the real transform, which other code relies on when
 * it reads bins. The forward direction is compared with FFTW and with a cosine of known spectrum,
 * and the inverse must restore the input without further scaling.
 */
#include "audio/framework/RealFft.h"

#include <gtest/gtest.h>
#include <srfftw.h>

#include <cmath>
#include <vector>

#include "tests/audio/blocks/BlockHarness.h"

// The packed spectrum against FFTW 2's real transform, whose half-complex result holds
// r0, r1 .. r(n/2), then i(n/2 - 1) .. i1, unscaled.
TEST(RealFft, GivesTheSpectrumOfTheDependencysRealTransformAfterReordering) {
  for (int n = 4; n <= 2048; n *= 2) {
    const std::vector<float> x = blocktest::Noise(n, 1.0, n);
    std::vector<float> ours = x, theirs(n);
    RealFftForward(ours.data(), n);
    rfftw_plan plan = rfftw_create_plan(n, FFTW_REAL_TO_COMPLEX, FFTW_ESTIMATE);
    std::vector<fftw_real> in(x.begin(), x.end());
    rfftw_one(plan, in.data(), theirs.data());
    rfftw_destroy_plan(plan);
    const double tolerance = 2e-6 * std::sqrt(static_cast<double>(n));
    // The forward transform divides by n and FFTW does not, hence the factor. Slot 0 holds DC and
    // slot 1 the real value of bin n/2.
    EXPECT_NEAR(ours[0] * n, theirs[0], tolerance * n) << n;
    EXPECT_NEAR(ours[1] * n, theirs[n / 2], tolerance * n) << n;
    for (int k = 1; k < n / 2; ++k) {
      ASSERT_NEAR(ours[2 * k] * n, theirs[k], tolerance * n) << "n " << n << " bin " << k;
      // FFTW stores imaginary parts backwards: for n = 8, bin 3 has its real part at 3 and its
      // imaginary part at 5.
      ASSERT_NEAR(ours[2 * k + 1] * n, theirs[n - k], tolerance * n) << "n " << n << " bin " << k;
    }
  }
}

TEST(RealFft, InverseUndoesForward) {
  for (int n : {4, 8, 64, 512, 4096}) {
    const std::vector<float> x = blocktest::Noise(n, 1.0, 100 + n);
    std::vector<float> y = x;
    RealFftForward(y.data(), n);
    RealFftInverse(y.data(), n);
    for (int i = 0; i < n; ++i) ASSERT_NEAR(y[i], x[i], 2e-6 * std::log2(n)) << n << " " << i;
  }
}

TEST(RealFft, ACosineLandsInItsBinScaledByHalf) {
  const int n = 512, bin = 37;
  std::vector<float> x(n);
  for (int i = 0; i < n; ++i) x[i] = static_cast<float>(std::cos(2 * M_PI * bin * i / n));
  RealFftForward(x.data(), n);
  for (int k = 0; k < n / 2; ++k) {
    // Bin 37 should reach 512 / 2 = 256. For k = 0 the pair is DC and the top bin, both zero here.
    const double magnitude = std::hypot(x[2 * k], x[2 * k + 1]) * n;
    EXPECT_NEAR(magnitude, k == bin ? n / 2.0 : 0.0, 1e-3) << k;
  }
}
