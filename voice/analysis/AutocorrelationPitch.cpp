#include "voice/analysis/AutocorrelationPitch.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "voice/analysis/SequentialSum.h"
#include "voice/analysis/SpectralAnalyzer.h"

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace autocorrelation_pitch {
namespace {

// Zero crossings and energy are counted over at most this many samples either side of the
// segment's centre.
constexpr int32_t kMaxHalfWidth = 400;
// Feature 5 is the largest power below 5 % of the transform size, scaled.
constexpr double kLowBandFraction = 0.05;
constexpr float kLowBandScale = 3e-7f;
// Low-frequency ramp length in transform values, by segment length.
constexpr int32_t kShortSegment = 2049;
constexpr int32_t kShortRamp = 30;
constexpr int32_t kLongRamp = 60;
// Spectral balance: the low band ends at 18 % of the transform size.
constexpr double kBalanceSplit = 0.18;
constexpr double kBalanceWeight = 0.2;
constexpr double kBalanceEpsilon = 1e-7;
// Taper of the shaped spectrum: max(0, 1 - 25 i / N)^6.
constexpr double kTaperSlope = 25.0;
// The autocorrelation's width: where it first falls below 0.8, against 4 % of N.
constexpr float kWidthLevel = 0.8f;
constexpr double kWidthFraction = 0.04;
// Energy gate: the score scales down below this mean square.
constexpr double kEnergyGate = 1e-6;
// Zero-crossing penalty above a rate of 0.04, eased by a strong low band.
constexpr double kCrossingLimit = 0.04;
constexpr double kCrossingScale = 0.0016;
constexpr double kLowBandLimit = 0.015;
constexpr double kLowBandFactor = 66.66667;
// Lag search.
constexpr double kVoicedScore = 0.4;
constexpr double kFirstPeakLevel = 0.2;
constexpr double kFirstPeakRise = 0.15;
constexpr double kFirstPeakStartMin = 100000.0;
constexpr double kBestStart = -100000.0;
constexpr double kKeepFraction = 0.96;
constexpr double kStrongEnough = 0.95;
constexpr double kStrongPeak = 0.8;
constexpr double kAcceptLevel = 0.3;
constexpr float kLowestPitch = 30.0f;
// Smoothing thresholds in cents.
constexpr double kVoicingJump = 300.0;
constexpr double kSpikeJump = 700.0;
constexpr double kNeighbourAgreement = 500.0;
constexpr int32_t kSettledRun = 5;
constexpr int32_t kLongRun = 10;

bool IsUnvoiced(float c) { return c == kUnvoicedCents; }

// The taper's gain of the transform value pair at index i (even) of N.
float TaperGain(int32_t i, int32_t N) {
  const double t = std::max(0.0, 1.0 - kTaperSlope * i / N);
  return static_cast<float>(std::pow(t, 6));
}

// std::max folded over v[0..n) from 0: the largest value, NaNs passed over. Sixteen lanes
// pick by the same comparison, so the result is the same value.
float Largest(const float* v, int32_t n) {
  float largest = 0.0f;
  int32_t i = 0;
#if defined(__SSE2__)
  __m128 lanes[4] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
  for (; i + 16 <= n; i += 16) {
    for (int32_t k = 0; k < 4; ++k) lanes[k] = _mm_max_ps(_mm_loadu_ps(v + i + 4 * k), lanes[k]);
  }
  for (const __m128 l : lanes) {
    float each[4];
    _mm_storeu_ps(each, l);
    for (float e : each) largest = std::max(largest, e);
  }
#endif
  for (; i < n; ++i) largest = std::max(largest, v[i]);
  return largest;
}

// Calls visit(i) for each i in [from, to], in order, where r[i] is at least both neighbours,
// until visit returns false. Four lags at a time are compared, by the same comparisons.
template <typename Visit>
void ForEachPeak(const float* r, int32_t from, int32_t to, Visit visit) {
  int32_t i = from;
#if defined(__SSE2__)
  for (; i + 3 <= to; i += 4) {
    const __m128 v = _mm_loadu_ps(r + i);
    int32_t peaks = _mm_movemask_ps(
        _mm_and_ps(_mm_cmpge_ps(v, _mm_loadu_ps(r + i - 1)), _mm_cmpge_ps(v, _mm_loadu_ps(r + i + 1))));
    while (peaks != 0) {
      if (!visit(i + std::countr_zero(static_cast<uint32_t>(peaks)))) return;
      peaks &= peaks - 1;
    }
  }
#endif
  for (; i <= to; ++i) {
    if (r[i] >= r[i - 1] && r[i] >= r[i + 1] && !visit(i)) return;
  }
}

}  // namespace

int32_t TransformSize(int32_t length) {
  int32_t n = 1;
  for (int32_t rest = length - 1; rest > 0; rest >>= 1) n *= 2;
  if (n >= 2 * length - 2) n /= 2;
  return n;
}

float HzToTrackCents(float hz) {
  if (!(hz > 0.0f)) return kUnvoicedCents;
  return static_cast<float>(kCentsPerLog * std::log(hz * kInverseA4));
}

float TrackCentsToHz(float cents) {
  if (IsUnvoiced(cents)) return 0.0f;
  return static_cast<float>(440.0 * std::exp2(static_cast<double>(cents * kInverseCentsPerOctave)));
}

void MakeTaper(int32_t length, float* taper) {
  const int32_t N = TransformSize(length);
  for (int32_t i = 0; i < N; i += 2) taper[i / 2] = TaperGain(i, N);
}

Result Measure(const float* x, int32_t length, const float* window, float* work, SpectralAnalyzer& transforms,
               float sampleRate, const float* taper) {
  Result result;
  const int32_t N = TransformSize(length);
  const int32_t Le = length % 2 != 0 ? length - 1 : length;

  const double sum = SequentialSum(x, Le);
  const float mean = static_cast<float>(sum / Le);
  for (int32_t i = 0; i < Le; ++i) work[i] = (x[i] - mean) * window[i];

  const int32_t h = Le / 2;
  const int32_t m = std::min(h - 1, kMaxHalfWidth);
  int32_t crossings = 0;
  for (int32_t i = h - m; i < h + m; ++i) {
    if (work[i - 1] * work[i] < 0.0f) ++crossings;
  }
  result.zeroCrossingRate = static_cast<float>(crossings) / static_cast<float>(2 * m);

  std::fill(work + Le, work + N, 0.0f);
  transforms.ForwardFft(work, N);

  // The power spectrum in the interleaved layout, imaginary parts zero; the low band's
  // peak of it; the low frequencies ramped in.
  for (int32_t i = 2; i <= N - 2; i += 2) {
    work[i] = work[i] * work[i] + work[i + 1] * work[i + 1];
    work[i + 1] = 0.0f;
  }
  work[0] *= work[0];
  work[1] *= work[1];

  float peak = 0.0f;
  for (int32_t i = 0; i < kLowBandFraction * N; i += 2) peak = std::max(peak, work[i]);
  result.lowBandPeak = peak * kLowBandScale;

  const int32_t ramp = length <= kShortSegment ? kShortRamp : kLongRamp;
  for (int32_t i = 0; i < ramp; i += 2) {
    const float g = static_cast<float>(static_cast<double>(i) / ramp * i / ramp);
    work[i] *= g;
    work[i + 1] *= g;
  }

  // Three chains of additions, each in its own order, side by side so that their latencies
  // overlap: the balance sums over the layout below and from the split, and the energy
  // round the centre. The zero imaginary parts are left out of the balance sums: the
  // powers are never negative, so neither sum is ever -0 and adding +0 leaves it as it is.
  // The sums' values in order are at layout indices 0, 1, 2, 4, 6, ..., N - 2; each is
  // tapered once added (the zero parts stay zero under the finite, non-negative gains).
  const int32_t kc = static_cast<int32_t>(kBalanceSplit * N);
  const int32_t values = N / 2 + 1;
  auto index = [](int32_t k) { return k < 2 ? k : 2 * (k - 1); };
  auto at = [&](int32_t k) {
    const int32_t i = index(k);
    const float v = work[i];
    work[i] = v * (taper != nullptr ? taper[i / 2] : TaperGain(i & ~1, N));
    return v;
  };
  int32_t lowValues = 0;
  while (lowValues < values && index(lowValues) < kc) ++lowValues;
  const float* centre = x + (h - m);
  const int32_t steps = std::max({lowValues, values - lowValues, 2 * m});
  double low = 0.0;
  double high = 0.0;
  double energy = 0.0;
  for (int32_t j = 0; j < steps; ++j) {
    if (j < lowValues) low += at(j);
    if (lowValues + j < values) high += at(lowValues + j);
    if (j < 2 * m) energy += static_cast<double>(centre[j]) * centre[j];
  }
  result.energy = static_cast<float>(energy / (2 * m));
  const double balance = 1.0 / (1.0 + kBalanceWeight * high / (low + kBalanceEpsilon));

  transforms.InverseFft(work, N);
  float* r = work;

  const float largest = Largest(r, N);
  // A segment without variation (digital silence, a constant) has no autocorrelation to
  // normalise: it counts as one that never falls below the width level and is unvoiced.
  // The searches below read lags up to N / 2 only.
  const bool flat = !(largest > 0.0f);
  if (!flat) {
    const float scale = 1.0f / largest;
    for (int32_t i = 0; i <= N / 2; ++i) r[i] *= scale;
  }

  int32_t width = N;
  if (!flat) {
    for (int32_t i = 1; i < N / 2; ++i) {
      if (r[i] < kWidthLevel) {
        width = i;
        break;
      }
    }
  }
  const double widthFactor = std::max(0.0, (width - kWidthFraction * N) / (kWidthFraction * N));
  double score = balance / (1.0 + widthFactor);
  score = score * std::min(static_cast<double>(result.energy), kEnergyGate) * 1e6;
  const double z = result.zeroCrossingRate;
  if (z > kCrossingLimit) {
    const double a = (1.0 / z) * (1.0 / z) * kCrossingScale;
    const double b = result.lowBandPeak > kLowBandLimit ? 1.0 / (result.lowBandPeak * kLowBandFactor) : 1.0;
    score = score * std::min(1.0, a / (b * b));
  }
  result.score = static_cast<float>(score);

  if (flat || !(score > kVoicedScore)) return result;
  const double A = (score + 1.0) / 2.0;

  int32_t first = 0;
  double lowest = kFirstPeakStartMin;
  for (int32_t i = 1; i < N / 2; ++i) {
    if (r[i] * A > kFirstPeakLevel && r[i] >= r[i - 1] && r[i] >= r[i + 1] && r[i] - lowest > kFirstPeakRise) {
      first = i;
      break;
    }
    lowest = std::min(lowest, static_cast<double>(r[i]));
  }
  if (first == 0) return result;

  const bool longSegment = length > kShortSegment;
  double best = kBestStart;
  int32_t b = 0;
  // Once the best reaches kStrongEnough nothing replaces it.
  ForEachPeak(r, std::max(first, 1), N / 2 - 1, [&](int32_t i) {
    const double pen = longSegment ? std::min(1.0, std::max(0.0, i - 0.025 * N) / (0.375 * N))
                                   : std::min(1.0, std::max(0.0, i - 0.05 * N) / (0.75 * N));
    double v = (1.0 - pen) * r[i];
    if (r[i] > kStrongPeak) {
      const double d = 5.0 * (1.0 - r[i]);
      v = v * (1.0 - 0.2 * d * d * d) / r[i];
    }
    if (kKeepFraction * best < v && best < kStrongEnough) {
      best = v;
      b = i;
    }
    return best < kStrongEnough;
  });
  if (b == 0 || !(r[b] * A > kAcceptLevel)) return result;

  const double den = static_cast<double>(r[b - 1]) - 2.0 * r[b] + r[b + 1];
  const double off = den != 0.0 ? (static_cast<double>(r[b - 1]) - r[b + 1]) * 0.5 / den : 0.0;
  float f0 = static_cast<float>(sampleRate / (b + off));
  if (f0 < kLowestPitch) f0 = 0.0f;
  result.pitch = f0;
  return result;
}

void SmoothTrack(float* c, int32_t D, int32_t voicedRunLength, float f0) {
  bool anyUnvoiced = false;
  for (int32_t j = 0; j <= D; ++j) anyUnvoiced = anyUnvoiced || IsUnvoiced(c[j]);
  auto apart = [](float a, float b) { return std::fabs(static_cast<double>(a) - b); };

  if (voicedRunLength == 0 && !anyUnvoiced) {
    for (int32_t j = D - 1; j >= 0; --j) {
      if (apart(c[j], c[j + 1]) > kVoicingJump) {
        std::fill(c, c + j + 1, kUnvoicedCents);
        break;
      }
    }
  }
  if (f0 == 0.0f && voicedRunLength > kSettledRun) {
    for (int32_t j = 1; j <= D; ++j) {
      if (apart(c[j], c[j - 1]) > kVoicingJump) {
        std::fill(c + j, c + D + 1, kUnvoicedCents);
        break;
      }
    }
  }
  if (f0 > 0.0f && voicedRunLength > kSettledRun && !anyUnvoiced) {
    for (int32_t j = 1; j <= D - 1; ++j) {
      if (apart(c[j], c[j - 1]) > kSpikeJump && apart(c[j], c[j + 1]) > kSpikeJump &&
          apart(c[j + 1], c[j - 1]) < kNeighbourAgreement) {
        c[j] = (c[j + 1] + c[j - 1]) * 0.5f;
      }
    }
    if (voicedRunLength > kLongRun && D > 2) {
      for (int32_t j = 1; j <= D - 3; ++j) {
        if (apart(c[j], c[j - 1]) < kNeighbourAgreement && apart(c[j], c[j + 1]) > kSpikeJump &&
            apart(c[j + 1], c[j + 2]) < kNeighbourAgreement && apart(c[j + 2], c[j + 3]) > kSpikeJump &&
            apart(c[j], c[j + 3]) < kNeighbourAgreement) {
          const float a = c[j];
          const float d = c[j + 3];
          c[j + 1] = 0.67f * a + 0.33f * d;
          c[j + 2] = 0.33f * a + 0.67f * d;
        }
      }
    }
  }
}

}  // namespace autocorrelation_pitch
