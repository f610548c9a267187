#include "voice/analysis/PhaseHelpers.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "voice/base/Numbers.h"

double PhaseDifference(double a, double b) {
  if (a > b + kPi) return a - b - kTwoPi;
  if (a >= b - kPi) return a - b;
  return a - b + kTwoPi;
}

double CubicLagrangeSample(const float* s, int32_t n, double position) {
  if (s == nullptr || n <= 0) return 0.0;
  const int32_t i = static_cast<int32_t>(position);
  const double t = position - i;
  auto at = [&](int64_t index) { return static_cast<double>(s[std::clamp<int64_t>(index, 0, n - 1)]); };
  const double u = 1.0 - t;
  const double wm1 = (u * u * u - u) / 6.0;
  const double w0 = (2.0 - t) * (2.0 - t) * (2.0 - t) / 6.0 - (2.0 / 3.0) * u * u * u - t / 6.0 + u / 3.0;
  const double w1 = (1.0 + t) * (1.0 + t) * (1.0 + t) / 6.0 - (2.0 / 3.0) * t * t * t - u / 6.0 + t / 3.0;
  const double w2 = (t * t * t - t) / 6.0;
  return wm1 * at(int64_t{i} - 1) + w0 * at(i) + w1 * at(int64_t{i} + 1) + w2 * at(int64_t{i} + 2);
}

double PhaseInterpolate(const float* phases, int32_t n, double position, double, double, double* deviation) {
  if (phases == nullptr || n <= 0) {
    if (deviation != nullptr) *deviation = 0.0;
    return 0.0;
  }
  if (position < 0.0 || position > n - 1) {
    if (deviation != nullptr) *deviation = 0.0;
    return position < 0.0 ? phases[0] : phases[n - 1];
  }
  const int32_t i = static_cast<int32_t>(position);
  const double t = position - i;
  const double a = phases[std::max(i, 0)];
  double b = phases[std::min(i + 1, n - 1)];
  if (b > a + kPi) {
    b -= kTwoPi;
  } else if (b < a - kPi) {
    b += kTwoPi;
  }
  const double result = WrapPhase(a + (b - a) * t);
  if (deviation != nullptr) *deviation = WrapPhase((t < 0.5 ? a : b) - result);
  return result;
}

double FloorOfFloat(float value) { return std::floor(static_cast<double>(value)); }

double CosineOfFloat(float value) { return std::cos(static_cast<double>(value)); }
