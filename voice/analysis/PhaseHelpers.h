// Free functions on phases (radians) and on sampled curves, shared by the live and offline
// synthesis, the spectral transformation and the real-time analysis step. Double-precision
// arithmetic over arrays of floats; pure, allocation-free, any thread.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "voice/base/Numbers.h"

#if defined(__SSE2__)
// a in the lanes where mask is set, b in the others.
inline __m128d SelectByMask(__m128d mask, __m128d a, __m128d b) {
  return _mm_or_pd(_mm_and_pd(mask, a), _mm_andnot_pd(mask, b));
}

// WrapPhase of two phases at once.
inline __m128d WrapPhases(__m128d phase) {
  // Whole turns by the 32-bit conversion where they fit, which covers every phase met.
  constexpr double kConvertible = 0x1p31;
  const __m128d turn = _mm_set1_pd(kTwoPi);
  const __m128d q = _mm_div_pd(phase, turn);
  const __m128d magnitude = _mm_andnot_pd(_mm_set1_pd(-0.0), q);
  __m128d turns;
  if (_mm_movemask_pd(_mm_cmplt_pd(magnitude, _mm_set1_pd(kConvertible))) == 3) {
    // The conversion gives +0 where trunc gives -0; the reduced phase then differs only for
    // a zero phase, which the choice below returns unchanged.
    turns = _mm_cvtepi32_pd(_mm_cvttpd_epi32(q));
  } else {
    double each[2];
    _mm_storeu_pd(each, q);
    turns = _mm_set_pd(std::trunc(each[1]), std::trunc(each[0]));
  }
  const __m128d reduced = _mm_sub_pd(phase, _mm_mul_pd(turn, turns));
  const __m128d raised = _mm_add_pd(reduced, turn);
  const __m128d aboveOrIn = SelectByMask(_mm_cmpge_pd(phase, turn), reduced, phase);
  return SelectByMask(_mm_cmplt_pd(phase, _mm_setzero_pd()), raised, aboveOrIn);
}
#endif

// The phase brought into one turn: negative phases into (0, 2 pi], phases of a turn or more
// into [0, 2 pi), anything else unchanged.
// Inline and without branches: the analyser wraps thousands of phases of either sign per hop,
// and a branch on the sign is mispredicted about every other time. Each candidate is worked
// out by the same operations as in the plain form and one is picked by mask, so the result is
// the same for every input.
inline double WrapPhase(double phase) {
#if defined(__SSE2__)
  return _mm_cvtsd_f64(WrapPhases(_mm_set_sd(phase)));
#else
  const double turns = std::trunc(phase / kTwoPi);
  if (phase < 0.0) return phase - kTwoPi * turns + kTwoPi;
  if (phase >= kTwoPi) return phase - kTwoPi * turns;
  return phase;
#endif
}

// std::fmod(phase, 2 pi), to the bit, without the library's long division: the whole turns
// are guessed by one division, corrected by one where the guess lies across a turn, and taken
// off by a fused multiply-add, which is exact since the remainder itself is representable.
// Phases of more turns than a search over harmonics ever makes (and NaN or infinity) take the
// library's road.
inline double TurnRemainder(double phase) {
  constexpr double kTwoPi = 2.0 * std::numbers::pi;
  constexpr double kFewTurns = 0x1p20 * kTwoPi;
  const double a = std::fabs(phase);
  if (!(a < kFewTurns)) return std::fmod(phase, kTwoPi);
  if (a < kTwoPi) return phase;
  double turns = std::trunc(a / kTwoPi);
  double r = std::fma(-turns, kTwoPi, a);
  if (r < 0.0) {
    turns -= 1.0;
    r = std::fma(-turns, kTwoPi, a);
  } else if (r >= kTwoPi) {
    turns += 1.0;
    r = std::fma(-turns, kTwoPi, a);
  }
  return std::copysign(r, phase);
}

// b moved by a turn to lie within pi of a.
inline double NearTurn(double a, double b) {
  if (b > a + kPi) return b - kTwoPi;
  if (b < a - kPi) return b + kTwoPi;
  return b;
}

#if defined(__SSE2__)
// b moved by a turn to lie within pi of a, in each lane, picked by mask rather than by branch:
// the searches over harmonics compare phases that fall either side at random.
inline __m128d Nears(__m128d a, __m128d b) {
  const __m128d turn = _mm_set1_pd(kTwoPi);
  const __m128d half = _mm_set1_pd(kPi);
  const __m128d above = _mm_cmpgt_pd(b, _mm_add_pd(a, half));
  const __m128d below = _mm_cmplt_pd(b, _mm_sub_pd(a, half));
  return SelectByMask(above, _mm_sub_pd(b, turn), SelectByMask(below, _mm_add_pd(b, turn), b));
}

// TurnRemainder of two phases at once, to the bit, without a branch on whether a phase holds
// a whole turn. The whole turns come off in two parts instead of by a fused multiply-add:
// 2 pi is split into a high part of 26 bits and a low part of the other 27, so that either
// part times the few turns allowed (2^20) is exact; the phase less the high part lies within
// a turn and a little of the remainder and is exact too, and so is the last difference, whose
// result, the remainder, is representable. A phase outside the quick road, or a lane whose
// guessed turns lie across a turn, takes TurnRemainder itself.
inline __m128d TurnRemainders(__m128d phase) {
  constexpr double kFewTurns = 0x1p20 * kTwoPi;
  constexpr double kTurnHigh = std::bit_cast<double>(std::bit_cast<uint64_t>(kTwoPi) & ~((uint64_t{1} << 27) - 1));
  constexpr double kTurnLow = kTwoPi - kTurnHigh;
  const __m128d turn = _mm_set1_pd(kTwoPi);
  const __m128d sign = _mm_set1_pd(-0.0);
  const __m128d a = _mm_andnot_pd(sign, phase);
  auto oneByOne = [&phase] {
    double each[2];
    _mm_storeu_pd(each, phase);
    return _mm_set_pd(TurnRemainder(each[1]), TurnRemainder(each[0]));
  };
  // NaN fails the comparison as well.
  if (_mm_movemask_pd(_mm_cmplt_pd(a, _mm_set1_pd(kFewTurns))) != 3) return oneByOne();
  const __m128d turns = _mm_cvtepi32_pd(_mm_cvttpd_epi32(_mm_div_pd(a, turn)));
  const __m128d r = _mm_sub_pd(_mm_sub_pd(a, _mm_mul_pd(turns, _mm_set1_pd(kTurnHigh))),
                               _mm_mul_pd(turns, _mm_set1_pd(kTurnLow)));
  if (_mm_movemask_pd(_mm_or_pd(_mm_cmplt_pd(r, _mm_setzero_pd()), _mm_cmpge_pd(r, turn))) != 0) return oneByOne();
  // r is not negative here: the phase's sign goes on as copysign puts it.
  return _mm_or_pd(r, _mm_and_pd(phase, sign));
}
#endif

// a - b brought into [-pi, pi], for phases less than a turn apart.
double PhaseDifference(double a, double b);

// The four weights of cubic Lagrange interpolation at a fraction t past a sample, for the
// samples before it, at it, after it and the one after that. The eight divisions go two at a
// time, each lane the same operations as alone.
struct CubicWeights {
  double before = 0.0;
  double at = 0.0;
  double after = 0.0;
  double next = 0.0;
};

inline CubicWeights CubicLagrangeWeights(double t) {
  const double u = 1.0 - t;
#if defined(__SSE2__)
  double ends[2];    // (u^3 - u) / 6, (t^3 - t) / 6
  double cubes[2];   // (2 - t)^3 / 6, (1 + t)^3 / 6
  double sixths[2];  // t / 6, u / 6
  double thirds[2];  // u / 3, t / 3
  const __m128d six = _mm_set1_pd(6.0);
  const double below = 2.0 - t;
  const double above = 1.0 + t;
  _mm_storeu_pd(ends, _mm_div_pd(_mm_set_pd(t * t * t - t, u * u * u - u), six));
  _mm_storeu_pd(cubes, _mm_div_pd(_mm_set_pd(above * above * above, below * below * below), six));
  _mm_storeu_pd(sixths, _mm_div_pd(_mm_set_pd(u, t), six));
  _mm_storeu_pd(thirds, _mm_div_pd(_mm_set_pd(t, u), _mm_set1_pd(3.0)));
  return {ends[0], cubes[0] - (2.0 / 3.0) * u * u * u - sixths[0] + thirds[0],
          cubes[1] - (2.0 / 3.0) * t * t * t - sixths[1] + thirds[1], ends[1]};
#else
  return {(u * u * u - u) / 6.0,
          (2.0 - t) * (2.0 - t) * (2.0 - t) / 6.0 - (2.0 / 3.0) * u * u * u - t / 6.0 + u / 3.0,
          (1.0 + t) * (1.0 + t) * (1.0 + t) / 6.0 - (2.0 / 3.0) * t * t * t - u / 6.0 + t / 3.0, (t * t * t - t) / 6.0};
#endif
}

// The weighted sum of the four samples round sample i of n (n at least 1); neighbours outside
// the array read its first or last sample, inside it they are read as they stand.
inline double CubicLagrangeSum(const float* s, int32_t n, int32_t i, const CubicWeights& w) {
  if (i >= 1 && i <= n - 3) {
    const float* p = s + i - 1;
    return w.before * p[0] + w.at * p[1] + w.after * p[2] + w.next * p[3];
  }
  auto at = [&](int64_t index) { return static_cast<double>(s[std::clamp<int64_t>(index, 0, n - 1)]); };
  return w.before * at(int64_t{i} - 1) + w.at * at(i) + w.after * at(int64_t{i} + 1) + w.next * at(int64_t{i} + 2);
}

// Four-point cubic Lagrange interpolation of n samples at a position; the curve passes
// through every sample. Neighbours outside the array read its first or last sample.
// Inline: the synthesis reads a spectrum this way at every bin it moves.
inline double CubicLagrangeSample(const float* s, int32_t n, double position) {
  if (s == nullptr || n <= 0) return 0.0;
  const int32_t i = static_cast<int32_t>(position);
  return CubicLagrangeSum(s, n, i, CubicLagrangeWeights(position - i));
}

// CubicLagrangeSample of one curve at many positions, the weights worked out again only when
// the fraction past a sample changes: a curve read at one offset from whole bins keeps its
// fraction, to the bit, over every bin of a binade. The same values as CubicLagrangeSample.
class CubicCurveReader {
 public:
  CubicCurveReader(const float* samples, int32_t n) : samples_(samples), n_(n) {}
  double operator()(double position) {
    if (samples_ == nullptr || n_ <= 0) return 0.0;
    const int32_t i = static_cast<int32_t>(position);
    const double t = position - i;
    const uint64_t bits = std::bit_cast<uint64_t>(t);
    if (!held_ || bits != fraction_) {
      weights_ = CubicLagrangeWeights(t);
      fraction_ = bits;
      held_ = true;
    }
    return CubicLagrangeSum(samples_, n_, i, weights_);
  }

 private:
  const float* samples_;
  int32_t n_;
  bool held_ = false;
  uint64_t fraction_ = 0;
  CubicWeights weights_;
};

// Linear interpolation of n phases at a position, across the 2 pi boundary where that is the
// shorter way, wrapped. Positions outside the array give its first or last phase. When
// deviation is given it receives the phase of the nearer sample relative to the result.
// The two unnamed arguments are not read. Inline for the same reason as the above.
inline double PhaseInterpolate(const float* phases, int32_t n, double position, double, double, double* deviation) {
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

#if defined(__SSE2__)
// PhaseInterpolate at two positions inside the array (0 <= position <= n - 1), without the
// deviation: each lane the same operations as alone, the two wraps as one pair.
inline __m128d PhaseInterpolates(const float* phases, int32_t n, double first, double second) {
  const auto i0 = static_cast<int32_t>(first);
  const auto i1 = static_cast<int32_t>(second);
  const __m128d t = _mm_set_pd(second - i1, first - i0);
  const __m128d a = _mm_set_pd(phases[std::max(i1, 0)], phases[std::max(i0, 0)]);
  const __m128d b = Nears(a, _mm_set_pd(phases[std::min(i1 + 1, n - 1)], phases[std::min(i0 + 1, n - 1)]));
  return WrapPhases(_mm_add_pd(a, _mm_mul_pd(_mm_sub_pd(b, a), t)));
}
#endif

double FloorOfFloat(float value);
double CosineOfFloat(float value);
