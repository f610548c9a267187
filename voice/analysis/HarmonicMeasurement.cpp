#include "voice/analysis/HarmonicMeasurement.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "voice/model/UnitConversions.h"
#include "voice/base/Numbers.h"

namespace harmonic_measurement {
namespace {

constexpr float kFewPeriods = 3.0f;
constexpr float kPeriodsPerHz = 0.012f;
// The window formula counts periods at this fixed rate, whatever the input's rate.
constexpr float kWindowRate = 44100.0f;
// Search half-width as a fraction of the harmonic spacing.
constexpr double kSearchFraction = 0.4;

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
      // The weight of bin j is kernel[|j - c|]: read backward below c, forward from c on.
      double best = static_cast<double>(at(c)) * kernel[0];
      const int32_t last = std::min(M - 1, c + K);
      int32_t j = std::max(0, c - K);
      for (const int32_t below = std::min(c, last + 1); j < below; ++j) {
        const double v = static_cast<double>(P[j]) * kernel[c - j];
        if (v > best) {
          best = v;
          idx = j;
        }
      }
      for (; j <= last; ++j) {
        const double v = static_cast<double>(P[j]) * kernel[j - c];
        if (v > best) {
          best = v;
          idx = j;
        }
      }
    }

    // The five bins round idx; inside the spectrum they need no clamping.
    float around[5];
    if (idx >= 2 && idx <= M - 2) {
      for (int32_t i = 0; i < 5; ++i) around[i] = P[idx - 2 + i];
    } else {
      for (int32_t i = 0; i < 5; ++i) around[i] = at(idx - 2 + i);
    }
    const float a = around[0], b = around[1], c0 = around[2], d = around[3], e = around[4];
    // The local maximum q as an offset into `around` (q = idx - 2 + peak); -1 without one.
    int32_t peak = -1;
    if (b > a && b > c0) {
      peak = 1;
    } else if (c0 > b && c0 > d) {
      peak = 2;
    } else if (d > c0 && d > e) {
      peak = 3;
    }

    if (peak >= 0) {
      // q - 1 .. q + 1 lie within idx - 2 .. idx + 2, so their clamped reads are in `around`.
      const int32_t q = idx - 2 + peak;
      const double l = around[peak - 1], m = around[peak], r = around[peak + 1];
      const double den = l - 2.0 * m + r;
      const double off = den != 0.0 ? (l - r) * 0.5 / den : 0.0;
      frequencies[k] = static_cast<float>((q + off) * sampleRate * 0.5 / M);
      levels[k] = AmplitudeToDb(static_cast<float>(std::sqrt(m - (l - r) * off * 0.25)));
      // The phase between the two bins round the peak: q - 1 and q left of it, q and q + 1
      // right of it. The side is chosen by selection, not a branch: it is a coin toss.
      const bool left = off < 0.0;
      const int32_t j0 = left ? std::max(q - 1, 0) : q;
      const int32_t j1 = left ? q : std::min(q + 1, M);
      const double t = left ? off + 1.0 : off;
      const double p0 = PhaseOfBin(X, M, j0);
      const double p1 = Unwrapped(p0, PhaseOfBin(X, M, j1));
      phases[k] = static_cast<float>(p0 + (p1 - p0) * t);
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
