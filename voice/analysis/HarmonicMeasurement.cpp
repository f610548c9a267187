#include "voice/analysis/HarmonicMeasurement.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "voice/model/UnitConversions.h"

namespace harmonic_measurement {
namespace {

constexpr float kFewPeriods = 3.0f;
constexpr float kPeriodsPerHz = 0.012f;
// The window formula counts periods at this fixed rate, whatever the input's rate.
constexpr float kWindowRate = 44100.0f;
// Search half-width as a fraction of the harmonic spacing.
constexpr double kSearchFraction = 0.4;
constexpr double kPi = std::numbers::pi;

// Phase of bin j of an M-bin interleaved spectrum; the two real ends give 0 or pi.
double PhaseOfBin(const float* X, int32_t M, int32_t j) {
  if (j <= 0) return X[0] < 0.0f ? kPi : 0.0;
  if (j >= M) return X[1] < 0.0f ? kPi : 0.0;
  return std::atan2(X[2 * j + 1], X[2 * j]);
}

// b moved by a turn to lie within pi of a.
double Unwrapped(double a, double b) {
  if (b > a + kPi) return b - 2.0 * kPi;
  if (b < a - kPi) return b + 2.0 * kPi;
  return b;
}

double DbOfPower(float p) {
  const double a = std::sqrt(static_cast<double>(p));
  return AmplitudeToDb(static_cast<float>(a));
}

}  // namespace

int32_t WindowLength(float f0, int32_t stageWindowLength, bool liveRoad) {
  const float periods = f0 <= kFewPeriodsBelow ? kFewPeriods : kPeriodsPerHz * f0;
  double length = periods * kWindowRate / f0;
  if (liveRoad) length = std::max(static_cast<double>(kMinLiveWindow), length);
  int32_t n = static_cast<int32_t>(std::min(static_cast<double>(stageWindowLength), length));
  if (n % 2 == 0) ++n;
  return n;
}

int32_t SearchHalfWidth(float f0, float sampleRate, int32_t M) {
  return static_cast<int32_t>(kSearchFraction * 2.0 * f0 / sampleRate * M);
}

int32_t HarmonicCount(float f0, float sampleRate) {
  return std::min(static_cast<int32_t>(0.5 * sampleRate / f0), kMaxHarmonics);
}

void Measure(const float* P, const float* X, int32_t M, float f0, float sampleRate, int32_t count,
             bool weightedSearch, float* kernel, float* frequencies, float* levels, float* phases) {
  const int32_t K = SearchHalfWidth(f0, sampleRate, M);
  if (weightedSearch) {
    const double width = K / 4.0;
    for (int32_t i = 0; i <= K; ++i) {
      kernel[i] = width > 0.0 ? static_cast<float>(std::exp(-0.5 * (i / width) * (i / width))) : 1.0f;
    }
  }
  auto at = [P, M](int32_t j) { return P[std::clamp(j, 0, M)]; };
  const double half = 0.5 * sampleRate;

  for (int32_t k = 0; k < count; ++k) {
    const double fk = (k + 1.0) * f0;
    if (fk > half) {
      frequencies[k] = 0.0f;
      continue;
    }
    const double x = 2.0 * fk / sampleRate * M;
    const int32_t c = static_cast<int32_t>(x + 0.5);

    int32_t idx = c;
    if (weightedSearch) {
      double best = static_cast<double>(at(c)) * kernel[0];
      for (int32_t j = std::max(0, c - K); j <= std::min(M - 1, c + K); ++j) {
        const double v = static_cast<double>(P[j]) * kernel[std::abs(j - c)];
        if (v > best) {
          best = v;
          idx = j;
        }
      }
    }

    const float a = at(idx - 2), b = at(idx - 1), c0 = at(idx), d = at(idx + 1), e = at(idx + 2);
    int32_t q = -1;
    if (b > a && b > c0) {
      q = idx - 1;
    } else if (c0 > b && c0 > d) {
      q = idx;
    } else if (d > c0 && d > e) {
      q = idx + 1;
    }

    if (q >= 0) {
      const double l = at(q - 1), m = at(q), r = at(q + 1);
      const double den = l - 2.0 * m + r;
      const double off = den != 0.0 ? (l - r) * 0.5 / den : 0.0;
      frequencies[k] = static_cast<float>((q + off) * sampleRate * 0.5 / M);
      levels[k] = AmplitudeToDb(static_cast<float>(std::sqrt(m - (l - r) * off * 0.25)));
      double phase;
      if (off < 0.0) {
        const double p0 = PhaseOfBin(X, M, std::max(q - 1, 0));
        const double p1 = Unwrapped(p0, PhaseOfBin(X, M, q));
        phase = p0 + (p1 - p0) * (off + 1.0);
      } else {
        const double p0 = PhaseOfBin(X, M, q);
        const double p1 = Unwrapped(p0, PhaseOfBin(X, M, std::min(q + 1, M)));
        phase = p0 + (p1 - p0) * off;
      }
      phases[k] = static_cast<float>(phase);
    } else {
      frequencies[k] = static_cast<float>(fk);
      const int32_t i0 = static_cast<int32_t>(x);
      const int32_t i1 = std::min(i0 + 1, M);
      const double u = x - i0;
      const double l0 = DbOfPower(at(i0));
      const double l1 = DbOfPower(at(i1));
      levels[k] = static_cast<float>(l0 + u * (l1 - l0));
      const double p0 = PhaseOfBin(X, M, i0);
      const double p1 = Unwrapped(p0, PhaseOfBin(X, M, i1));
      phases[k] = static_cast<float>(p0 + u * (p1 - p0));
    }
  }
}

}  // namespace harmonic_measurement
