// The error score of a pitch hypothesis against the frame's peak candidates: two mismatch
// parts (predicted harmonics against the candidates, the loudest candidates against the
// predicted harmonics) and penalty terms that recognise octave, third, two-thirds, two-fifths
// and quarter errors from the levels at fractional and integer multiples of the hypothesis.
// Relies on IEEE division and comparison rules; nothing here allocates.
#include <algorithm>
#include <cmath>

#include "voice/analysis/PitchEstimationStage.h"

namespace {

// A hypothesis is never scored below this pitch.
constexpr double kLowestPitch = 1e-8;
// Harmonics matched by the first part, and their reach above the loudest candidate.
constexpr int32_t kMatchedHarmonics = 10;
constexpr double kHarmonicReach = 3.5;
constexpr double kHarmonicWindow = 0.35;
constexpr double kCloseMatch = 0.05;
constexpr double kHarmonicWeight = 80.0;
// Loudest candidates matched by the second part and their level range.
constexpr int32_t kMatchedPeaks = 4;
constexpr double kPeakRange = 30.0;

double Clamp01(double x) { return std::clamp(x, 0.0, 1.0); }
double Min1(double x) { return std::min(x, 1.0); }

// A distance under 5 % of the pitch counts with the fourth power of its share.
double Soften(double d, double f0) {
  const double limit = kCloseMatch * f0;
  if (d < limit) {
    const double r = d / limit;
    return d * r * r * r;
  }
  return d;
}

}  // namespace

int32_t PitchEstimationStage::NearestPeak(float x, int32_t start) const {
  const int32_t C = peakCandidateCount;
  if (start >= C) return start;
  int32_t i = start;
  double d = std::fabs(static_cast<double>(x) - peakCandidates[i].frequency);
  while (i + 1 < C) {
    const double next = std::fabs(static_cast<double>(x) - peakCandidates[i + 1].frequency);
    if (!(next < d)) break;
    d = next;
    ++i;
  }
  return i;
}

int32_t PitchEstimationStage::ScoreCandidate(F0Candidate& candidate, float maxLevel, float* harmonicPart,
                                             float* otherPart) {
  ++scoreCalls;
  if (candidate.pitch <= kLowestPitch) candidate.pitch = static_cast<float>(kLowestPitch);
  const int32_t C = peakCandidateCount;
  if (C == 0) {
    candidate.score = 0.0f;
    if (harmonicPart != nullptr) *harmonicPart = 0.0f;
    if (otherPart != nullptr) *otherPart = 0.0f;
    return 0;
  }
  const PeakCandidate* pc = peakCandidates.get();
  const int32_t* rank = rankByLevel.get();
  auto f = [pc](int32_t i) { return static_cast<double>(pc[i].frequency); };
  auto m = [pc](int32_t i) { return static_cast<double>(pc[i].level); };
  const double f0 = candidate.pitch;
  const double top = maxLevel;
  const int32_t r0 = rank[0];
  const double F0 = f(r0);
  auto N = [this, f0](double k) { return NearestPeak(static_cast<float>(k * f0), 0); };
  // How far k lies below the straight line from i to j (positive below).
  auto dip = [&](int32_t k, int32_t i, int32_t j) {
    return m(i) + (f(k) - f(i)) / (f(j) - f(i)) * (m(j) - m(i)) - m(k);
  };
  // How far k lies below i with a slope of s dB over the frequency ratio.
  auto fall = [&](int32_t k, int32_t i, double s) { return m(i) - (1.0 - f(k) / f(i)) * s - m(k); };

  // Part A: predicted harmonics against the candidates.
  const int32_t harmonics = std::min(C, kMatchedHarmonics);
  int32_t i = 0;
  int32_t j = 0;
  int32_t NA = harmonics;
  double sumA = 0.0;
  for (int32_t n = 1; n <= harmonics; ++n) {
    const double h = n * f0;
    if (h > kHarmonicReach * F0 || h > f(C - 1) + 0.5 * f0) {
      NA = n - 1;
      break;
    }
    int32_t found = -1;
    double loudest = -10000.0;
    for (int32_t k = std::max(i - 1, 0); k < C; ++k) {
      if (f(k) > h + kHarmonicWindow * f0) break;
      if (f(k) > h - kHarmonicWindow * f0 && m(k) > loudest) {
        loudest = m(k);
        found = k;
      }
    }
    i = found < 0 ? NearestPeak(static_cast<float>(h), i) : found;
    double d = std::fabs(f(i) - h);
    j = NearestPeak(static_cast<float>(h), j);
    const double d2 = std::fabs(f(j) - h);
    if (j != i && d2 < d && m(j) > m(i) - 15.0) {
      double w = 1.0 - (m(i) - m(j)) / 15.0;
      if (C > 2 && m(rank[2]) - 12.0 > m(j)) w *= 1.0 - Min1((m(rank[2]) - 12.0 - m(j)) * 0.1);
      d += w * (d2 - d);
    }
    d = Soften(d, f0);
    if (n == 1) {
      if (1.8 * f0 < f(i) && f(i) < 2.2 * f0) d *= 0.4;
      d *= 0.7;
    }
    sumA += kHarmonicWeight * d / f0;
  }
  const double A = sumA / std::max(NA, 1);

  // Part B: the loudest candidates against the predicted harmonics.
  const int32_t peaks = std::min(C, kMatchedPeaks);
  int32_t KB = peaks;
  double near = 0.0;
  double sumB = 0.0;
  for (int32_t k = 0; k < peaks; ++k) {
    const int32_t c = rank[k];
    if (m(c) < top - kPeakRange) {
      KB = k;
      break;
    }
    const double h = std::max(1.0, std::trunc(f(c) / f0 + 0.5));
    double d = Soften(std::fabs(f(c) - h * f0), f0);
    if (f(c) / f0 < 3.3) near += d / f0;
    if (f0 > 1000.0 && f(c) < 0.6 * f0 && f(c) < 0.4 * F0) d = 0.0;
    if (k > 0 && f0 > 600.0 && d > 0.1 * f0 && f(c) < f0) {
      int32_t q = rank[0];
      for (int32_t r = 1; r <= std::min(k - 1, 2); ++r) {
        if (std::fabs(f(rank[r]) - f0) < std::fabs(f(q) - f0)) q = rank[r];
      }
      if (f(q) > f(c)) {
        const double x = 0.1 * ((-10.0 / (0.5 * f0)) * (f(q) - f(c)) + m(q) - m(c));
        if (x >= 1.0) {
          d = 0.0;
        } else if (x > 0.0) {
          d *= 1.0 - x;
        }
      }
    }
    sumB += 0.125 * (h - 1.0) + 0.05 * d;
  }
  double P = 2.0 * NA * near + sumB;

  // 1: a weak second candidate, or a wide gap below the loudest.
  if (C > 1 && m(rank[1]) < top - 25.0) P += 25.0 * std::fabs(f0 - F0) * (top - 25.0 - m(rank[1])) / F0;
  if (C > 1 && r0 > 0) {
    double g = 1e7;
    for (int32_t k = 0; k < r0; ++k) g = std::min(g, top - m(k));
    if (g > 40.0) P += std::fabs(f0 - F0) / F0 * (g - 40.0) * 2.6666666666666665;
  }
  // 2: no bridge of levels from the low candidates up to a high loudest one.
  if (r0 > 2 && F0 > 800.0 && F0 > f0) {
    const int32_t s = rankBelowLoudest[0];
    if (f(s) < 0.2 * F0) {
      double mm = m(s);
      double fm = f(s);
      int32_t k = 1;
      for (; k < r0 && f(k) < 0.2 * F0; ++k) {
        if (m(k) > mm) {
          mm = m(k);
          fm = f(k);
        }
      }
      double slope = (top - 55.0 - mm) / (F0 - fm);
      for (; k < r0; ++k) slope = std::max(slope, (m(k) - mm) / (f(k) - fm));
      const double level = mm + slope * (F0 - fm);
      if (level < -45.0) P += (-45.0 - level) / F0 * (F0 - f0) * 20.0;
    }
  }
  // 3: a hypothesis above the loudest candidate.
  if (f0 > 1.2 * F0) P += (f0 - 1.2 * F0) / F0 * 20.0;
  // 4: half harmonics present: the hypothesis is an octave too high.
  {
    const int32_t ih = N(0.5), i1 = N(1.0), i1h = N(1.5), i2 = N(2.0), i2h = N(2.5), i3 = N(3.0);
    if (i1 != i2 && i2 != i3) {
      const double e1h = -dip(i1h, i1, i2);
      const double eh = -fall(ih, i1, 40.0);
      const double e2h = -dip(i2h, i2, i3);
      double X = std::max(0.0, (0.2 * e2h + 0.4 * (2.0 * eh + 2.0 * e1h)) * 3.0 - 15.0);
      const double y = Min1(((std::fabs(f(ih) - 0.5 * f0) + std::fabs(f(i1h) - 1.5 * f0)) * 0.4 +
                             std::fabs(f(i2h) - 2.5 * f0) * 0.2) /
                            (0.5 * f0) * 5.0);
      X *= 1.0 - y;
      if (e1h > -5.0) P += 2.0 * X * Min1(0.1 * std::max(eh, 0.0)) * Min1((e1h + 5.0) * 0.2);
    }
  }
  // 5: odd harmonics weak: the hypothesis is an octave too low.
  {
    const int32_t i1 = N(1), i2 = N(2), i3 = N(3), i4 = N(4), i5 = N(5), i6 = N(6);
    const bool has6 = !(f(C - 1) < 6.0 * f0);
    if (i2 != i4 && (!has6 || i4 != i6)) {
      const double e5 = has6 ? dip(i5, i4, i6) : 0.0;
      const double e3 = dip(i3, i2, i4);
      const double e1 = fall(i1, i2, 40.0);
      const double w = Min1(f0 / 120.0);
      double Y = std::max(0.0, 2.0 * w * w * e1 + e3 + e5 - 15.0);
      const double z = Min1((std::fabs(f(i2) - 2.0 * f0) + std::fabs(f(i4) - 4.0 * f0) +
                             (has6 ? std::fabs(f(i6) - 6.0 * f0) : 0.0)) /
                            (2.0 * f0));
      Y *= 1.0 - z;
      if (f0 > 200.0) Y *= std::max(0.0, (420.0 - f0) / 220.0);
      if (e1 > -5.0) P += 2.0 * Y * w * w * Min1((e1 + 5.0) / 12.0);
    }
  }
  // 6: the hypothesis is a third of the pitch.
  if (f0 < 200.0) {
    int32_t I[10];
    for (int32_t k = 1; k <= 9; ++k) I[k] = N(k);
    if (I[3] != I[6] && I[6] != I[9]) {
      const double e8 = dip(I[8], I[6], I[9]), e7 = dip(I[7], I[6], I[9]);
      const double e5 = dip(I[5], I[3], I[6]), e4 = dip(I[4], I[3], I[6]);
      const double e2 = fall(I[2], I[3], 40.0), e1 = fall(I[1], I[3], 30.0);
      const double Z = std::max(0.0, 2.0 * e2 + e1 + e4 + e5 + e7 + e8 - 20.0);
      const double z = Min1((std::fabs(f(I[3]) - 3.0 * f0) + std::fabs(f(I[6]) - 6.0 * f0) +
                             std::fabs(f(I[9]) - 9.0 * f0)) /
                            (3.0 * f0) * 5.0);
      const double Q = (1.0 - z) * Z;
      if (e1 > 0.0 && e2 > 0.0) {
        P += 2.0 * Q;
      } else if (e1 > -10.0 && e2 > -15.0 && e4 > 0.0 && e5 > 0.0) {
        const double a = (Min1(e4 / 8.0) + Min1(e5 / 8.0)) / 2.0;
        const double b = Clamp01(e7 / 6.0), c = Clamp01(e8 / 6.0);
        P += (0.25 * (b + c) + 0.5) * 2.0 * a * Q;
      }
    }
  }
  // 7: the hypothesis is two thirds of the pitch.
  if (f0 < 300.0) {
    const int32_t i1 = N(1.0), i1h = N(1.5), i2 = N(2.0), i2h = N(2.5), i3 = N(3.0), i3h = N(3.5), i4 = N(4.0),
                  i4h = N(4.5);
    if (i1h != i3 && i3 != i4h) {
      const double e4 = dip(i4, i3, i4h), e3h = dip(i3h, i3, i4h);
      const double e2h = dip(i2h, i1h, i3), e2 = dip(i2, i1h, i3);
      const double e1 = fall(i1, i1h, 40.0);
      const double Z = std::max(0.0, 2.0 * e1 + e2 + e2h + e3h + e4 - 20.0);
      const double z = Min1((std::fabs(f(i1h) - 1.5 * f0) + std::fabs(f(i3) - 3.0 * f0) +
                             std::fabs(f(i4h) - 4.5 * f0)) /
                            (1.5 * f0) * 5.0);
      const double Q = (1.0 - z) * Z;
      if (e1 > 0.0) {
        P += 2.0 * Q;
      } else if (e1 > -15.0 && e2 > 0.0 && e2h > 0.0) {
        const double a = (Min1(e2 / 8.0) + Min1(e2h / 8.0)) / 2.0;
        const double b = Clamp01(e3h / 6.0), c = Clamp01(e4 / 6.0);
        P += (0.25 * (b + c) + 0.5) * 2.0 * a * Q;
      }
    }
  }
  // 8: the hypothesis is two fifths of the pitch. I[n] is the candidate nearest n/2 * f0.
  if (f0 < 300.0) {
    int32_t I[16];
    for (int32_t n = 2; n <= 15; ++n) I[n] = N(0.5 * n);
    if (I[5] != I[10] && I[10] != I[15]) {
      const double u1 = fall(I[2], I[5], 40.0), u1h = fall(I[3], I[5], 40.0), u2 = fall(I[4], I[5], 40.0);
      double g[4];
      double h[4];
      for (int32_t k = 0; k < 4; ++k) {
        g[k] = dip(I[6 + k], I[5], I[10]);
        h[k] = dip(I[11 + k], I[10], I[15]);
      }
      const double Z = std::max(0.0, 2.0 * (u2 + u1h) + u1 + g[0] + g[1] + g[2] + g[3] + h[0] + h[1] + h[2] +
                                         h[3] - 20.0);
      const double z = Min1((std::fabs(f(I[15]) - 7.5 * f0) + std::fabs(f(I[10]) - 5.0 * f0) +
                             std::fabs(f(I[5]) - 2.5 * f0)) /
                            (2.5 * f0) * 5.0);
      const double Q = (1.0 - z) * Z;
      if (u1 > 0.0 && u1h > 0.0 && u2 > 0.0) {
        P += 2.0 * Q;
      } else if (u1 > -15.0 && u1h > -15.0 && u2 > -15.0 && g[0] > 0.0 && g[1] > 0.0 && g[2] > 0.0 &&
                 g[3] > 0.0) {
        double a = 0.0;
        double b = 0.0;
        for (int32_t k = 0; k < 4; ++k) {
          a += Min1(g[k] / 8.0) / 4.0;
          b += Clamp01(h[k] / 6.0) / 4.0;
        }
        const double c = Clamp01((u1 + u1h + u2 + 30.0) * 0.1 / 3.0);
        P += ((b + 1.0) / 2.0) * 2.0 * a * Q * c;
      }
    }
  }
  // 9: the hypothesis is a quarter of the pitch.
  if (f0 < 200.0) {
    int32_t I[13];
    for (int32_t k = 1; k <= 12; ++k) I[k] = N(k);
    if (I[4] != I[8] && I[8] != I[12]) {
      const double e1 = fall(I[1], I[4], 40.0), e2 = fall(I[2], I[4], 40.0), e3 = fall(I[3], I[4], 40.0);
      double dips = 0.0;
      for (int32_t k = 5; k <= 7; ++k) dips += dip(I[k], I[4], I[8]);
      for (int32_t k = 9; k <= 11; ++k) dips += dip(I[k], I[8], I[12]);
      const double Z = std::max(0.0, 3.0 * e3 + dips + 2.0 * e2 + e1 - 20.0);
      const double z = Min1((std::fabs(f(I[4]) - 4.0 * f0) + std::fabs(f(I[8]) - 8.0 * f0) +
                             std::fabs(f(I[12]) - 12.0 * f0)) /
                            (4.0 * f0) * 5.0);
      if (e1 > 0.0 && e2 > 0.0) P += 2.0 * (1.0 - z) * Z;
    }
  }

  const double B = P / std::max(KB, 1);
  candidate.score = static_cast<float>(A + B);
  if (harmonicPart != nullptr) *harmonicPart = static_cast<float>(A);
  if (otherPart != nullptr) *otherPart = static_cast<float>(B);
  return 0;
}
