// The target phase of a voiced frame's first peak that keeps the shape of one glottal pulse
// stable from frame to frame: a search over one turn for the time shift that brings the low
// harmonics' phases closest together, smoothed against the previous frame's value.
#include <algorithm>
#include <bit>
#include <cstring>
#include <cmath>
#include <numbers>

#include "voice/analysis/PhaseHelpers.h"
#include "voice/engine/VoiceEngine.h"
#include "voice/model/AnalysisFrame.h"
#include "voice/base/Numbers.h"

namespace {

constexpr int32_t kTrials = 80;
constexpr int32_t kReferenceAngles = 6;
constexpr int32_t kStableFrames = 10;
constexpr double kNoCost = 100000.0;
constexpr double kNoDeviation = 10000.0;

// v moved by one turn when it lies more than half a turn from the reference.
double Near(double v, double reference) { return NearTurn(reference, v); }

double WrapTurn(double v) {
  v = TurnRemainder(v);
  return v < 0.0 ? v + kTwoPi : v;
}

// The peaks whose frequency and phase the frame holds: a frame read from a document may
// carry a peak count without one of those arrays.
int32_t HeldPeaks(const AnalysisFrame& frame) {
  const size_t held = std::min(frame.peakFrequencies.size(), frame.peakPhases.size());
  return static_cast<int32_t>(std::min(static_cast<size_t>(std::max(frame.peakCount, 0)), held));
}

// The phase of harmonic i after a shift of tau seconds at the pitch, in [0, 2 pi).
double Shifted(const AnalysisFrame& frame, int32_t i, double pitch, double tau) {
  return WrapTurn(frame.peakPhases[static_cast<size_t>(i)] + (i + 1) * pitch * tau * kTwoPi);
}

struct Spread {
  double mean = kNoDeviation;
  double largest = 0.0;
};

// Unwraps the values at each of six reference angles and measures their deviation from their
// mean; the angle with the smallest mean deviation wins (the first on a tie).
template <typename Values>
Spread SmallestSpread(const Values& values, int32_t n) {
  Spread best;
  if (n <= 0) return best;
  for (int32_t j = 0; j < kReferenceAngles; ++j) {
    const double rho = j * kTwoPi / kReferenceAngles - kPi;
    double mean = 0.0;
    for (int32_t k = 0; k < n; ++k) mean += values[k] < rho ? values[k] + kTwoPi : values[k];
    mean /= n;
    if (mean >= kPi) mean -= kTwoPi;
    double sum = 0.0;
    double largest = 0.0;
    for (int32_t k = 0; k < n; ++k) {
      const double d = std::fabs(Near(values[k], mean) - mean);
      sum += d;
      largest = std::max(largest, d);
    }
    if (sum / n < best.mean) best = Spread{sum / n, largest};
  }
  return best;
}

// The weight of the previous value by the size of the step towards the candidate.
double StepWeight(double a) {
  if (a <= 0.15 * kPi) return 0.5;
  if (a <= 0.4 * kPi) return 0.5 + (a - 0.15 * kPi) * 1.8 / kPi;
  return 0.95;
}

}  // namespace

bool VoiceEngine::PhaseHistoryVoiced(int32_t frames) const {
  const int32_t n = targetPitchHistory.length;
  for (int32_t k = 1; k <= frames; ++k)
    if (!(targetPitchHistory.values[static_cast<size_t>(n - k)] > 0.0f)) return false;
  return true;
}

// Steps shared by both forms: the history, the stability test and the near-sinusoid test.
// False when the frame's fundamental stands alone and `previous` is the result.
bool VoiceEngine::RecordPhaseCandidate(double candidate, const AnalysisFrame& frame) {
  std::copy(phaseAlignHistory.begin() + 1, phaseAlignHistory.end(), phaseAlignHistory.begin());
  phaseAlignHistory.back() = static_cast<float>(candidate);

  if (phaseAlignStable == 0 && frameCounter > kStableFrames && PhaseHistoryVoiced(kStableFrames)) {
    const float* recent = phaseAlignHistory.data() + kPhaseAlignHistory - kStableFrames;
    const Spread s = SmallestSpread(recent, kStableFrames);
    if (s.mean < 0.2 && s.largest < 0.35) phaseAlignStable = 1;
  }

  const int32_t peaks = static_cast<int32_t>(std::min(
      {static_cast<size_t>(std::max(frame.peakCount, 0)), frame.peakFrequencies.size(), frame.peakMagnitudes.size()}));
  if (frame.Has(FrameContent::PeakMagnitudes) && peaks >= 1) {
    const int32_t last = std::min(10, peaks);
    double loudest = -HUGE_VAL;
    for (int32_t i = 1; i < last; ++i) {
      const float f = frame.peakFrequencies[static_cast<size_t>(i)];
      if (f > 1600.0f) break;
      if (f > 0.0f) loudest = std::max(loudest, static_cast<double>(frame.peakMagnitudes[static_cast<size_t>(i)]));
    }
    if (loudest < frame.peakMagnitudes[0] - 20.0) return false;
  }
  return true;
}

VoiceEngine::PeakPhaseSearch VoiceEngine::SearchPeakPhases(float pitch, const AnalysisFrame& frame) {
  int32_t h = static_cast<int32_t>(2000.0 / pitch + 0.5);
  h = std::clamp(h, 8, kSearchPeaks);
  h = std::min(h, HeldPeaks(frame));

  // The search reads the pitch, which of the first h peaks have a frequency and their phases.
  uint64_t voiced = 0;
  for (int32_t i = 0; i < h; ++i)
    if (frame.peakFrequencies[static_cast<size_t>(i)] > 0.0f) voiced |= uint64_t{1} << i;
  const uint32_t pitchBits = std::bit_cast<uint32_t>(pitch);
  const size_t phaseBytes = static_cast<size_t>(std::max(h, 0)) * sizeof(float);
  if (lastSearch_.peaks == h && lastSearch_.pitchBits == pitchBits && lastSearch_.voiced == voiced &&
      (phaseBytes == 0 || std::memcmp(lastSearch_.phases.data(), frame.peakPhases.data(), phaseBytes) == 0)) {
    return lastSearch_.answer;
  }

  PeakPhaseSearch answer;
  const int32_t first = voiced != 0 ? std::countr_zero(voiced) : -1;
  if (first >= 0) {
    const double phi0 = frame.peakPhases[0];
    double best = kNoCost;
    auto theta = [](int32_t j) { return j * kPi / 40.0 - kPi; };
    auto tau = [&](double t) { return (Near(t, phi0) - phi0) / (kTwoPi * pitch); };
    auto consider = [&](double sum, int32_t count, double t) {
      if (count >= 2 && sum / count < best) {
        best = sum / count;
        answer = PeakPhaseSearch{true, t};
      }
    };
#if defined(__SSE2__)
    // Two trials at a time, each lane adding its differences in harmonic order, the wrap and
    // the nearer turn picked by mask: the harmonics' phases fall either side of a turn at
    // random. The same operations as Shifted and Near, so the same sums to the bit.
    static_assert(kTrials % 2 == 0);
    int32_t peaks[kSearchPeaks];
    int32_t n = 0;
    for (int32_t i = first; i < h; ++i)
      if (voiced >> i & 1u) peaks[n++] = i;
    const int32_t count = n - 1;
    const __m128d turn = _mm_set1_pd(kTwoPi);
    const __m128d sign = _mm_set1_pd(-0.0);
    const __m128d zero = _mm_setzero_pd();
    for (int32_t j = 0; j < kTrials; j += 2) {
      const double t[2] = {theta(j), theta(j + 1)};
      const __m128d shift = _mm_set_pd(tau(t[1]), tau(t[0]));
      auto shifted = [&](int32_t i) {
        const __m128d phase = _mm_set1_pd(frame.peakPhases[static_cast<size_t>(i)]);
        const __m128d turns = _mm_mul_pd(_mm_mul_pd(_mm_set1_pd((i + 1) * static_cast<double>(pitch)), shift), turn);
        const __m128d r = TurnRemainders(_mm_add_pd(phase, turns));
        return SelectByMask(_mm_cmplt_pd(r, zero), _mm_add_pd(r, turn), r);
      };
      __m128d psi = shifted(peaks[0]);
      __m128d total = zero;
      for (int32_t k = 1; k < n; ++k) {
        const __m128d next = shifted(peaks[k]);
        total = _mm_add_pd(total, _mm_andnot_pd(sign, _mm_sub_pd(Nears(psi, next), psi)));
        psi = next;
      }
      double sums[2];
      _mm_storeu_pd(sums, total);
      consider(sums[0], count, t[0]);
      consider(sums[1], count, t[1]);
    }
#else
    for (int32_t j = 0; j < kTrials; ++j) {
      const double shift = tau(theta(j));
      double psi = Shifted(frame, first, pitch, shift);
      double sum = 0.0;
      int32_t count = 0;
      for (int32_t i = first + 1; i < h; ++i) {
        if (!(voiced >> i & 1u)) continue;
        const double next = Shifted(frame, i, pitch, shift);
        sum += std::fabs(Near(next, psi) - psi);
        ++count;
        psi = next;
      }
      consider(sum, count, theta(j));
    }
#endif
  }
  lastSearch_.peaks = h;
  lastSearch_.pitchBits = pitchBits;
  lastSearch_.voiced = voiced;
  if (phaseBytes > 0) std::memcpy(lastSearch_.phases.data(), frame.peakPhases.data(), phaseBytes);
  lastSearch_.answer = answer;
  return answer;
}

float VoiceEngine::AdjustPeakPhases(float previous, float pitch, const AnalysisFrame& frame) {
  return SettlePeakPhases(previous, SearchPeakPhases(pitch, frame), frame);
}

float VoiceEngine::SettlePeakPhases(float previous, PeakPhaseSearch search, const AnalysisFrame& frame) {
  const double candidate = search.found ? search.candidate : previous;
  if (!RecordPhaseCandidate(candidate, frame)) return previous;
  const double d = Near(candidate, previous) - previous;
  if (frameCounter > 1 && PreviousFramesVoiced()) {
    double w = StepWeight(std::fabs(d));
    if (phaseAlignStable) w = std::max(w, 0.96);
    const double g = 1.0 - w;
    const double limit = phaseAlignStable ? 0.025 : 0.1;
    if (g * std::fabs(d) > limit) return static_cast<float>(previous + std::copysign(limit, d));
    return static_cast<float>(previous + g * d);
  }
  return static_cast<float>(phaseAlignStable ? previous + 0.04 * d : candidate);
}

float VoiceEngine::AdjustPeakPhasesWide(float previous, float pitch, const AnalysisFrame& frame) {
  int32_t h = static_cast<int32_t>(4000.0 / pitch + 0.5);
  h = h < 3 ? 2 : std::min(h, 50);
  h = std::min(h, HeldPeaks(frame));

  double candidate = 0.0;
  double spread = kNoCost;
  int32_t voiced[50];
  int32_t n = 0;
  for (int32_t i = 0; i < h; ++i)
    if (frame.peakFrequencies[static_cast<size_t>(i)] > 0.0f) voiced[n++] = i;
  if (n >= 2) {
    const double phi0 = frame.peakPhases[0];
    double best = kNoCost;
    double shifted[50];
    for (int32_t j = 0; j < kTrials; ++j) {
      const double theta = j * kPi / 40.0 - kPi;
      const double tau = (Near(theta, phi0) - phi0) / (kTwoPi * pitch);
      for (int32_t k = 0; k < n; ++k) shifted[k] = Shifted(frame, voiced[k], pitch, tau);
      const Spread s = SmallestSpread(shifted, n);
      if (s.mean < best) {
        best = s.mean;
        candidate = theta;
        spread = s.largest;
      }
    }
  }

  if (!RecordPhaseCandidate(candidate, frame)) return previous;
  const double d = Near(candidate, previous) - previous;
  if (frameCounter > 1 && PreviousFramesVoiced()) {
    const double a = std::fabs(d);
    double w = StepWeight(a);
    if (a > 0.1 * kPi && spread > 0.6 * kPi)
      w = spread > 0.75 * kPi ? 0.95 : 0.75 + 0.2 * std::min(1.0, (spread - 0.6 * kPi) / (0.15 * kPi));
    if (phaseAlignStable) w = std::max(w, 0.96);
    return static_cast<float>(previous + (1.0 - w) * d);
  }
  return static_cast<float>(phaseAlignStable ? previous + 0.04 * d : candidate);
}

bool VoiceEngine::PreviousFramesVoiced() const {
  const int32_t n = targetPitchHistory.length;
  return targetPitchHistory.values[static_cast<size_t>(n - 2)] > 0.0f &&
         targetPitchHistory.values[static_cast<size_t>(n - 3)] > 0.0f;
}
