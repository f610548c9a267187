/*
 * Computes the main lobes of two cosine-sum windows by adding weighted Dirichlet kernels shifted
 * by one, two and three bins, scaled so that the centre reads about 1. One lobe is also tabulated
 * once at load and then shared read-only, while the sample functions evaluate afresh on every
 * call. Offsets are in bins of the 512-point transform and become radians before the kernels see
 * them.
 */
#include "voice/analysis/MainLobe.h"

#include <array>
#include <cmath>
#include <numbers>

namespace {

// The lobes are sums of shifted Dirichlet kernels of a 512-point transform.
constexpr double kKernelLength = 512.0;
constexpr float kBinAngle = 0.012271847f;        // 2 pi / 512
constexpr float kTwoBinAngles = 0.024543693f;    // 2 * 2 pi / 512
constexpr float kThreeBinAngles = 0.03681554f;   // 3 * 2 pi / 512
constexpr double kCosineSum4Norm = 0.004155585106382979;      // 1 / (0.47 * 512)
constexpr double kBlackmanHarris4Norm = 0.005444250944665711;  // 1 / (0.35875 * 512)
// The stored table keeps seven significant digits.
constexpr int32_t kTableDigits = 7;

double Dirichlet512(double phi) {
  const double s = std::sin(phi / 2.0);
  // At phi 0 the quotient would be 0/0; its limit is the kernel length.
  if (s == 0.0) return kKernelLength;
  return std::sin(kKernelLength / 2.0 * phi) / s;
}

double BlackmanHarris4Lobe(double theta, double d1, double d2, double d3) {
  return (0.35875 * Dirichlet512(theta) + 0.244145 * (Dirichlet512(theta - d1) + Dirichlet512(theta + d1)) +
          0.07064 * (Dirichlet512(theta - d2) + Dirichlet512(theta + d2)) +
          0.00584 * (Dirichlet512(theta - d3) + Dirichlet512(theta + d3))) *
         kBlackmanHarris4Norm;
}

// For 0.012345678 and 7 digits the magnitude is -2 and the scale 1e8, giving 0.01234568. Zero
// returns early because its logarithm is infinite.
double RoundToSignificantDigits(double v, int32_t digits) {
  if (v == 0.0 || !std::isfinite(v)) return v;
  const double magnitude = std::floor(std::log10(std::fabs(v)));
  const double scale = std::pow(10.0, digits - 1 - magnitude);
  return std::round(v * scale) / scale;
}

const std::array<double, kMainLobeTableLength>& Table() {
  static const std::array<double, kMainLobeTableLength> table = [] {
    std::array<double, kMainLobeTableLength> values{};
    // Evaluated with the exact bin angle, so that the lobe's zero at 4 bins is 0.
    const double bin = 2.0 * std::numbers::pi / kKernelLength;
    for (int32_t i = 0; i < kMainLobeTableLength; ++i) {
      // Entry 0 lies at -4 bins and entry 4 * kMainLobeStepsPerBin at the centre.
      const double offset = static_cast<double>(i) / kMainLobeStepsPerBin - 4.0;
      values[i] = RoundToSignificantDigits(BlackmanHarris4Lobe(offset * bin, bin, 2 * bin, 3 * bin), kTableDigits);
    }
    return values;
  }();
  return table;
}

// Forces the build during static initialisation, so a later lookup doesn't pay for it.
[[maybe_unused]] const bool kTableBuiltAtLoad = (Table(), true);

}  // namespace

const double* MainLobeTable() { return Table().data(); }

double MainLobeSample(float offset, float scale) {
  // A scale above 1 widens the lobe: offset 6 at scale 1.5 reads the shape at 4. Smaller scales,
  // zero included, never narrow it or divide.
  const float y = scale <= 1.0f ? offset : offset / scale;
  const double theta = static_cast<float>(y * kBinAngle);
  const double d1 = kBinAngle;
  const double d2 = kTwoBinAngles;
  const double d3 = kThreeBinAngles;
  return (0.47 * Dirichlet512(theta) + 0.225 * (Dirichlet512(theta - d1) + Dirichlet512(theta + d1)) -
          0.005 * (Dirichlet512(theta - d2) + Dirichlet512(theta + d2)) +
          0.005 * (Dirichlet512(theta - d3) + Dirichlet512(theta + d3))) *
         kCosineSum4Norm;
}

double BlackmanHarris4MainLobe(float offset) {
  // Uses the rounded float angles and skips the digit rounding, so results can differ slightly
  // from the table.
  return BlackmanHarris4Lobe(static_cast<float>(offset * kBinAngle), kBinAngle, kTwoBinAngles, kThreeBinAngles);
}

double DirichletKernel(float x, float N) {
  const double s = std::sin(x / 2.0);
  if (s == 0.0) return N;
  return std::sin(static_cast<double>(N) * x / 2.0) / s;
}
