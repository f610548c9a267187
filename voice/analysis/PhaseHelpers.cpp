/*
 * Out-of-line phase difference, floor and cosine, worked in double precision.
 */
#include "voice/analysis/PhaseHelpers.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "voice/base/Numbers.h"

// 3.0 against -3.0 gives 6 - 2 pi, about -0.283.
double PhaseDifference(double a, double b) {
  if (a > b + kPi) return a - b - kTwoPi;
  if (a >= b - kPi) return a - b;
  return a - b + kTwoPi;
}

double FloorOfFloat(float value) { return std::floor(static_cast<double>(value)); }

double CosineOfFloat(float value) { return std::cos(static_cast<double>(value)); }
