// The per-hop measures of the RealtimeAnalyzer: window length, input sufficiency, waveform
// measures, peak picking with pruning, and the phase alignment of the harmonics.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "voice/analysis/AutocorrelationPitch.h"
#include "voice/analysis/RealtimeAnalyzer.h"
#include "voice/analysis/SequentialSum.h"
#include "voice/analysis/PhaseHelpers.h"
#include "voice/model/AnalysisFrame.h"
#include "voice/base/ParameterBlock.h"
#include "voice/base/Numbers.h"

namespace {

// Settings read by the measures.

constexpr double kFixedWindowMode = 2.0;
constexpr double kHarmonicTrackingMode = 1.0;
// Brings the energy of 16-bit sample values to a scale on which full scale is 1.
constexpr double kWaveformEnergyScale = 1.0 / (32768.0 * 32768.0);
constexpr float kSilentLevel = -500.0f;

// Peak pruning by a smoothed spectral envelope: centres every 100 Hz up to 1.2 times the
// limit, bands reaching 0.34 of the centre below and 0.58 above (at least 50 Hz).
constexpr double kPruneStep = 100.0;
constexpr double kPruneReach = 1.2;
// At 100 Hz spacing, 221 centres reach from 0 to 22000 Hz; the loop stops there even if the limit
// asks for more.
constexpr int32_t kMaxPrunePoints = 221;
constexpr double kMinHalfBand = 50.0;
constexpr double kLowerReach = 0.34;
constexpr double kUpperReach = 0.58;
constexpr double kEnvelopeRate = 22050.0;
constexpr double kHiddenDepth = 30.0;
constexpr float kRemovedLevel = -200.0f;
constexpr double kTiltPerHz = 0.005;
// Pruning by slope: neighbours steeper than 0.4 dB per Hz; in harmonic tracking nothing
// below 40 Hz survives.
constexpr double kSlopeLimit = 0.4;
constexpr double kLowestTracked = 40.0;

// Phase alignment: harmonics used (2000 Hz worth, 8 to 50), 40 candidate phases.
constexpr double kAlignmentBand = 2000.0;
constexpr int32_t kMinAligned = 8;
constexpr int32_t kMaxAligned = 50;
constexpr int32_t kCandidatePhases = 40;
// Forty steps of 0.025 make one full turn, so the candidates cover the circle evenly.
constexpr double kCandidateStep = 0.025;
constexpr double kNoScore = 100000.0;
constexpr int32_t kLockFrames = 10;
constexpr int32_t kLockReferences = 6;
constexpr double kLockSpread = 0.2;
constexpr double kLockDeviation = 0.35;
constexpr int32_t kLevelCheckPeaks = 10;
constexpr double kLevelCheckTop = 1600.0;
constexpr double kWeakHarmonics = 20.0;
constexpr double kSmallStep = 0.4712389;  // 0.15 pi
constexpr double kLargeStep = 1.2566371;  // 0.4 pi
// The slope of the ramp between the two step sizes: 0.45 over 0.25 pi, which takes the weight from
// 0.5 to 0.95 without a jump.
constexpr double kStepSlope = 0.5729578;
constexpr double kLockedWeight = 0.96;
constexpr double kUnlockedMaxMove = 0.1;
constexpr double kLockedMaxMove = 0.025;
constexpr double kLockedPull = 0.019999980926513672;

// b moved by a turn to lie within pi of a.
double Near(double a, double b) {
#if defined(__SSE2__)
  return _mm_cvtsd_f64(Nears(_mm_set_sd(a), _mm_set_sd(b)));
#else
  // Moves b by one turn at most, so the two phases must be less than 3 pi apart for the result to
  // lie within pi.
  if (b > a + kPi) return b - kTwoPi;
  if (b < a - kPi) return b + kTwoPi;
  return b;
#endif
}

double Sign(double v) { return v > 0.0 ? 1.0 : (v < 0.0 ? -1.0 : 0.0); }

}  // namespace

// A period of -1 asks for the length from the settings and the pitch estimate; otherwise it
// follows from the period and the phase. A valid length is odd so that the window has a centre
// sample, and -1 means that no length could be found.
int32_t RealtimeAnalyzer::AnalysisWindowLength(double period, float phase) {
  int32_t N = 0;
  if (period == -1.0) {
    const float t = static_cast<float>(analysisTime);
    if (parameters->GetValue(BlockParam::TrackingMode, t) == kFixedWindowMode) {
      N = static_cast<int32_t>(parameters->GetValue(BlockParam::FixedWindow, t) + 1.0);
    } else {
      // The estimate is a member, so the default and the limits applied here persist to later
      // calls. The lower limit is applied last and wins if the two cross.
      if (pitchEstimate <= 0.0f) pitchEstimate = static_cast<float>(parameters->GetValue(BlockParam::DefaultPitch, t));
      pitchEstimate = std::min(pitchEstimate, static_cast<float>(parameters->GetValue(BlockParam::MaxPitch, t)));
      pitchEstimate = std::max(pitchEstimate, static_cast<float>(parameters->GetValue(BlockParam::MinPitch, t)));
      if (pitchEstimate > 0.0f) {
        const double periods = parameters->GetValue(BlockParam::WindowPeriods, pitchEstimate * 0.001f);
        // Built as 1 + 2 * half, which is odd by construction: 3 periods at 100 Hz and 44100 Hz
        // give 661 samples on either side and a length of 1323.
        N = 1 + 2 * static_cast<int32_t>(std::floor(0.5 * periods * sampleRate / pitchEstimate));
      }
    }
  } else {
    const double f = phase - std::trunc(phase);
    // For phases from 0 upwards a runs from 0.5 in mid-cycle to 1 at a whole cycle, which makes
    // the window 2 to 4 periods long. A period of 0.01 s at 44100 Hz gives 883 samples for phase
    // 0.5 and 1765 for phase 0.
    const double a = std::max(f, 1.0 - f);
    N = 2 * (static_cast<int32_t>(((a - 0.5) * 4.0 + 2.0) * sampleRate * period) / 2) + 1;
  }
  if (N % 2 == 0) N = N == 0 ? -1 : N - 1;
  return N;
}

// Input that reaches exactly the needed time is not enough yet. While flushing, the answer is yes
// however little input is left.
bool RealtimeAnalyzer::HasInputForNextFrame() { return inputTime > NeededInputTime() || flushing != 0; }

// Clears the frame's feature block, then fills it from the waveform round the newest centre. The
// level history and the loudness state move on by one entry, so it should run once per hop.
int32_t RealtimeAnalyzer::MeasureWaveform(AnalysisFrame& frame) {
  if (frame.featureBlock)
    *frame.featureBlock = FeatureBlock{};
  else
    frame.featureBlock = frame.NewFeatureBlock();
  frame.contentMask |= FrameContent::FeatureBlock;
  FeatureBlock& features = *frame.featureBlock;
  features.Value(5) = -1.0f;
  // Without a positive limit the features keep their cleared values, and neither the level history
  // nor the loudness state advances.
  if (!(parameters->GetValue(BlockParam::ZeroCrossingLimit, static_cast<float>(analysisTime)) > 0.0)) return 0;

  // Two hops round the newest frame's centre; the last sample only closes the sums, the loop
  // runs over the n samples before it.
  const int32_t n = 2 * hop - 1;
  // x[k] is the sample k after the first of the two hops, for k = -1 .. n, in one piece.
  const float* x = Segment(Wrap(static_cast<int64_t>(readPosition) - 1), n + 2) + 1;

  // The mean covers all 2 * hop samples, x[0] to x[n], which is one more than the loop visits.
  const double mean = SequentialSum(x, n + 1) / (n + 1);

  double s = 0.0;
  float largest = -FLT_MAX;
  float smallest = FLT_MAX;
  int32_t crossings = 0;
  int32_t changes = 0;
  int32_t previous = x[1] - x[0] >= 0.0f ? 1 : 0;
  for (int32_t k = 0; k < n; ++k) {
    const double v = x[k];
    const double d = v - mean;
    s += d * d;
    largest = std::max(largest, static_cast<float>(v));
    smallest = std::min(smallest, static_cast<float>(v));
    // Counted without a branch: a crossing comes at random, a branch on it is mispredicted.
    crossings += static_cast<int32_t>((k < n - 1) & ((d * (x[k + 1] - mean) < 0.0) | (d == 0.0)));
    // The sign of the second difference, so changes counts how often the curve switches between
    // bending up and bending down. It reads x[-1] and x[n], which is why the segment has a sample
    // to spare at the front.
    const int32_t c = (x[k + 1] - v) - (v - x[k - 1]) >= 0.0 ? 1 : 0;
    if (c != previous) ++changes;
    previous = c;
  }
  const double last = x[n] - mean;
  // The sum runs over n + 1 samples and is divided by n, the usual form for a variance about a
  // measured mean.
  const double energy = (last * last + s) * kWaveformEnergyScale / n;

  features.Value(1) = static_cast<float>(crossings) / static_cast<float>(n - 1);
  features.Value(2) = static_cast<float>(changes) / static_cast<float>(n - 1);
  features.Value(3) = static_cast<float>(energy);
  // Takes 20 times the logarithm of an energy, so 0.01 gives -40. Zero energy gets a fixed low
  // level because its logarithm doesn't exist.
  const float level = energy > 0.0 ? static_cast<float>(20.0 * std::log10(energy)) : kSilentLevel;
  features.Value(6) = std::min(level, 0.0f);

  std::rotate(levelHistory.begin(), levelHistory.begin() + 1, levelHistory.end());
  levelHistory.back() = features.Value(6);

  // The threshold depends on the previous outcome, which keeps the flag from flickering near a
  // single limit. Both the positive and the negative swing have to reach it.
  const double threshold =
      parameters->GetValue(loudnessHysteresis_ != 0 ? BlockParam::LoudOff : BlockParam::LoudOn, 0.0f);
  const bool loud = largest >= threshold && -smallest >= threshold;
  features.Value(4) = loud ? 1.0f : 0.0f;
  loudnessHysteresis_ = loud ? 1 : 0;
  return 0;
}

// Returns the number of peaks found before pruning; the number left is in slot.peakCount. Pruning
// by envelope rewrites the levels and keeps every peak, while pruning by slope removes records.
int32_t RealtimeAnalyzer::PickAndPrunePeaks(AnalysisSlot& slot, double time, double value4, float value5) {
  const float t = static_cast<float>(time);
  const double L = parameters->GetValue(BlockParam::ActivityThreshold, t);
  // Converts decibels to the 16-bit amplitude scale: -40 gives 327.68. -FLT_MAX stands for no
  // threshold.
  const float threshold = L <= -FLT_MAX ? 0.0f : static_cast<float>(32768.0 * std::pow(10.0, L / 20.0));
  const int32_t levelsInDb = static_cast<int32_t>(parameters->GetValue(BlockParam::LevelsInDb, 0.0f));
  PickSpectralPeaks(slot.complexSpectrum, slot.powerSpectrum, slot.binCount, slot.peaks, slot.peakCount,
                    static_cast<float>(sampleRate), levelsInDb, threshold, value4, value5);
  const int32_t found = slot.peakCount;
  if (parameters->GetValue(BlockParam::PitchClassProfile, 0.0f) == 0.0) return found;

  PeakRecord* pk = slot.peaks;
  // The last two records never take part in the pruning.
  int32_t count = slot.peakCount - 2;
  if (count < 1) return found;

  if (parameters->GetValue(BlockParam::EnvelopePruning, 0.0f) != 0.0) {
    const double fmax = parameters->GetValue(BlockParam::ProfileHigh, 0.0f);
    const int32_t B = slot.binCount;
    const float* v = slot.powerSpectrum;
    double xs[kMaxPrunePoints];
    double ys[kMaxPrunePoints];
    int32_t points = 0;
    for (double fc = 0.0; fc <= kPruneReach * fmax && points < kMaxPrunePoints; fc += kPruneStep) {
      // The band is wider above the centre than below: 1000 Hz spans 660 to 1580 Hz, while 0 Hz
      // gets 50 Hz on either side.
      const double lo = fc - std::max(kMinHalfBand, kLowerReach * fc);
      const double hi = fc + std::max(kMinHalfBand, kUpperReach * fc);
      auto bin = [B](double f) { return static_cast<int32_t>(f * (B - 1) / kEnvelopeRate + 0.5); };
      const int32_t first = std::clamp(bin(lo), 0, std::max(B - 1, 0));
      // At least one bin always lies between first and last, so the half width h is never zero in
      // the division below.
      const int32_t last = std::clamp(bin(hi), first + 1, std::max(B, first + 1));
      const double c = (first + last) / 2.0;
      const double h = last - c;
      double num = 0.0;
      double den = 0.0;
      for (int32_t k = first; k < last && k <= B; ++k) {
        // The weight is 1 at the centre, 0.0625 halfway out and 0 at the edge.
        const double g = std::pow(1.0 - std::fabs(k - c) / h, 4);
        // Weighting each value by itself as well draws the mean towards the strong bins: values 1
        // and 3 with equal g give 10 / 4 = 2.5 instead of 2.
        num += g * v[k] * v[k];
        den += g * v[k];
      }
      xs[points] = fc / kEnvelopeRate;
      ys[points] = den != 0.0 ? num / den : num;
      ++points;
    }
    // Beyond the last centre the envelope stays at its value.
    for (int32_t i = 0; i < points; ++i) {
      // The spectrum holds powers, so the root is taken to get an amplitude before converting to
      // decibels relative to 32768.
      const double root = std::sqrt(ys[i]);
      ys[i] = root > 0.0 ? 20.0 * std::log10(root / 32768.0) : -FLT_MAX;
    }
    // Interpolates linearly between the centres and holds the end values outside them.
    auto envelopeAt = [&](double x) {
      if (points == 0) return 0.0;
      if (x <= xs[0]) return ys[0];
      for (int32_t i = 1; i < points; ++i) {
        if (x < xs[i]) return ys[i - 1] + (ys[i] - ys[i - 1]) * (x - xs[i - 1]) / (xs[i] - xs[i - 1]);
      }
      return ys[points - 1];
    };
    for (int32_t i = 0; i < count; ++i) {
      // Relies on ascending frequencies; the peaks from here on keep their original levels.
      if (pk[i].frequency > kPruneReach * fmax) break;
      const double E = envelopeAt(pk[i].frequency / kEnvelopeRate);
      const double m = pk[i].level;
      double level;
      // With an envelope of -40, a peak at -35 becomes 0, one at -55 becomes -15 and one at -75
      // becomes -200. The tilt then takes off another 5 per 1000 Hz.
      if (m > E) {
        level = 0.0;
      } else if (m > E - kHiddenDepth) {
        level = m - E;
      } else {
        level = kRemovedLevel;
      }
      pk[i].level = static_cast<float>(level - kTiltPerHz * pk[i].frequency);
    }
    return found;
  }

  const bool harmonicTracking = parameters->GetValue(BlockParam::TrackingMode, 0.0f) == kHarmonicTrackingMode;
  // Shifts all later records down, including the two kept out of the pruning, and lowers both
  // counts together so that those two stay excluded.
  auto remove = [&](int32_t i) {
    std::move(pk + i + 1, pk + slot.peakCount, pk + i);
    --slot.peakCount;
    --count;
  };
  int32_t i = 0;
  while (i + 1 < count) {
    // Change of level per Hz between neighbours. From -50 at 200 Hz to -20 at 240 Hz it is 0.75,
    // so the weaker peak at 200 Hz goes; a steep fall removes the later peak instead.
    const double slope =
        (static_cast<double>(pk[i + 1].level) - pk[i].level) / (static_cast<double>(pk[i + 1].frequency) - pk[i].frequency);
    if ((harmonicTracking && pk[i].frequency < kLowestTracked) || slope > kSlopeLimit) {
      remove(i);
      // The removal has created a new pair of neighbours, so from index 2 on the scan goes back
      // one step to test it.
      if (i > 1) --i;
    } else if (slope < -kSlopeLimit) {
      remove(i + 1);
    } else {
      ++i;
    }
  }
  return found;
}

// Tries 40 phases for the first harmonic, picks the one that leaves the harmonics most nearly in
// phase with each other, and returns it smoothed against previousPhase. Besides the result it
// updates phaseHistory and may set phaseLocked. f0 must be above zero, and pitchTrack must already
// contain the current frame.
float RealtimeAnalyzer::EstimatePhaseAlignment(float previousPhase, float f0, AnalysisFrame& frame) {
  const int32_t peaks = frame.Has(FrameContent::PeakFrequencies) ? frame.peakCount : 0;
  const float* freq = frame.peakFrequencies.data();
  const float* phase = frame.peakPhases.data();
  // 100 Hz gives 20 harmonics, 400 Hz would give 5 and is raised to 8, and 30 Hz would give 66 and
  // is cut to 50, the size of the local arrays. The frame's own peak count limits it further.
  int32_t H = std::clamp(static_cast<int32_t>(kAlignmentBand / f0 + 0.5), kMinAligned, kMaxAligned);
  H = std::min(H, peaks);
  int32_t k = -1;
  for (int32_t i = 0; i < H; ++i) {
    if (freq[i] > 0.0f) {
      k = i;
      break;
    }
  }

  double estimate = previousPhase;
  if (k >= 0 && frame.Has(FrameContent::PeakPhases)) {
    // The harmonics compared: k, then each later one below H with a frequency. Each
    // candidate shifts harmonic i by (i + 1) f0 tau turns.
    float harmonic[kMaxAligned];
    double offset[kMaxAligned];
    int32_t used = 0;
    for (int32_t i = k; i < H; ++i) {
      if (i > k && !(freq[i] > 0.0f)) continue;
      harmonic[used] = (i + 1) * f0;
      offset[used] = phase[i];
      ++used;
    }
    const int32_t compared = used - 1;
    const double P0 = phase[0];
    auto candidate = [P0](int32_t q) { return Near(P0, q * kCandidateStep * kTwoPi - kPi); };
    // The time shift that turns the first harmonic from P0 to theta: a quarter turn at 100 Hz is
    // 0.0025 s.
    auto delay = [P0, f0](double theta) { return (theta - P0) / kTwoPi / f0; };
    // Too few harmonics to compare leaves the previous phase.
    if (compared >= 2) {
      // Larger than any possible score, since a mean of wrapped differences cannot exceed pi; the
      // first candidate is therefore accepted.
      double bestScore = kNoScore;
      auto consider = [&](double score, double theta) {
        // The strict comparison leaves a tie with the earlier candidate, so candidates have to be
        // considered in ascending order in both versions of the loop.
        if (score < bestScore) {
          bestScore = score;
          estimate = theta;
        }
      };
#if defined(__SSE2__)
      // Two candidates at a time, each lane adding its differences in harmonic order.
      static_assert(kCandidatePhases % 2 == 0);
      const __m128d turn = _mm_set1_pd(kTwoPi);
      // Negative zero has only its sign bit set, so the and-not with it below yields the absolute
      // value.
      const __m128d sign = _mm_set1_pd(-0.0);
      for (int32_t q = 0; q < kCandidatePhases; q += 2) {
        const double theta[2] = {candidate(q), candidate(q + 1)};
        // _mm_set_pd takes the upper lane first; this order puts candidate q into lane 0, where
        // score[0] expects it.
        const __m128d tau = _mm_set_pd(delay(theta[1]), delay(theta[0]));
        auto shifted = [&](int32_t j) {
          const __m128d turns = _mm_mul_pd(_mm_mul_pd(_mm_set1_pd(harmonic[j]), tau), turn);
          return WrapPhases(_mm_add_pd(turns, _mm_set1_pd(offset[j])));
        };
        __m128d prev = shifted(0);
        __m128d total = _mm_setzero_pd();
        for (int32_t j = 1; j < used; ++j) {
          const __m128d psi = shifted(j);
          total = _mm_add_pd(total, _mm_andnot_pd(sign, _mm_sub_pd(Nears(prev, psi), prev)));
          prev = psi;
        }
        double score[2];
        _mm_storeu_pd(score, _mm_div_pd(total, _mm_set1_pd(compared)));
        consider(score[0], theta[0]);
        consider(score[1], theta[1]);
      }
#else
      // The score is the mean phase difference between neighbouring harmonics after the shift, so
      // it is small when all of them line up.
      for (int32_t q = 0; q < kCandidatePhases; ++q) {
        const double theta = candidate(q);
        const double tau = delay(theta);
        auto shifted = [&](int32_t j) { return WrapPhase(harmonic[j] * tau * kTwoPi + offset[j]); };
        double prev = shifted(0);
        double total = 0.0;
        for (int32_t j = 1; j < used; ++j) {
          const double psi = shifted(j);
          total += std::fabs(Near(prev, psi) - prev);
          prev = psi;
        }
        consider(total / compared, theta);
      }
#endif
    }
  }

  // The history keeps the raw estimate, not the smoothed return value, so the lock test judges how
  // steady the measurement itself is.
  std::rotate(phaseHistory.begin(), phaseHistory.begin() + 1, phaseHistory.end());
  phaseHistory.back() = static_cast<float>(estimate);

  const int32_t newest = kPitchTrackLength - 1;
  if (phaseLocked == 0 && phaseFrameCount > kLockFrames) {
    bool voiced = true;
    // Requires the ten frames before the current one to be voiced; a single gap postpones the
    // lock.
    for (int32_t i = newest - kLockFrames; i < newest; ++i) voiced = voiced && pitchTrack[static_cast<size_t>(i)] > 0.0f;
    if (voiced) {
      double bestSpread = DBL_MAX;
      double bestDeviation = DBL_MAX;
      for (int32_t s = 0; s < kLockReferences; ++s) {
        // Values near -pi and pi belong together but average to about 0. Six cut points are tried,
        // and values below the cut are raised by a turn: with the cut at -2 pi / 3, 3.1 and -3.1
        // become 3.1 and 3.18 and average near pi.
        const double r = s * kPi / 3.0 - kPi;
        double values[kLockFrames];
        double mean = 0.0;
        for (int32_t i = 0; i < kLockFrames; ++i) {
          double v = phaseHistory[static_cast<size_t>(kPhaseHistoryLength - kLockFrames + i)];
          if (v < r) v += kTwoPi;
          values[i] = v;
          mean += v;
        }
        mean /= kLockFrames;
        if (mean >= kPi) mean -= kTwoPi;
        double spread = 0.0;
        double largest = 0.0;
        for (double v : values) {
          // The remainder gives the distance the short way round the circle, so the deviation does
          // not depend on where the cut lies.
          const double deviation = std::fabs(std::remainder(v - mean, kTwoPi));
          spread += deviation;
          largest = std::max(largest, deviation);
        }
        spread /= kLockFrames;
        if (spread < bestSpread) {
          bestSpread = spread;
          bestDeviation = largest;
        }
      }
      // Locks when the ten estimates lie within 0.2 of their mean on average and none is 0.35 or
      // more away.
      if (bestSpread <= kLockSpread && bestDeviation < kLockDeviation) phaseLocked = 1;
    }
  }

  if (frame.Has(FrameContent::PeakMagnitudes) && peaks > 0) {
    const float* level = frame.peakMagnitudes.data();
    double M = -DBL_MAX;
    for (int32_t i = 1; i < std::min(kLevelCheckPeaks, peaks); ++i) {
      if (!(freq[i] > 0.0f)) continue;
      if (freq[i] > kLevelCheckTop) break;
      M = std::max(M, static_cast<double>(level[i]));
    }
    // If the second to tenth harmonics up to 1600 Hz are all more than 20 below the first, or none
    // is present, the estimate has little to rest on and the previous phase is kept. The history
    // and the lock have been updated by then.
    if (M < level[0] - kWeakHarmonics) return previousPhase;
  }

  const double previous = previousPhase;
  if (phaseFrameCount > 1 && pitchTrack[static_cast<size_t>(newest - 3)] > 0.0f &&
      pitchTrack[static_cast<size_t>(newest - 2)] > 0.0f) {
    const double d = Near(previous, estimate) - previous;
    const double a = std::fabs(d);
    // w is the share of the previous phase that is kept: half for small steps, 0.95 for large ones
    // and a ramp in between. A step of 0.275 pi gives 0.725.
    double w = 0.95;
    if (a <= kSmallStep) {
      w = 0.5;
    } else if (a <= kLargeStep) {
      w = (a - kSmallStep) * kStepSlope + 0.5;
    }
    if (phaseLocked != 0) w = std::max(w, kLockedWeight);
    const double s = (1.0 - w) * a;
    // Limits the move per frame: an unlocked step of 1.0 has a weight of about 0.80 and would move
    // by 0.197, so it is cut to 0.1. Once locked, the limit is 0.025.
    if (phaseLocked == 0 && s > kUnlockedMaxMove) return static_cast<float>(previous + kUnlockedMaxMove * Sign(d));
    if (phaseLocked != 0 && s > kLockedMaxMove) return static_cast<float>(previous + kLockedMaxMove * Sign(d));
    return static_cast<float>(previous + (1.0 - w) * d);
  }
  // Just after a gap or at the start there is no steady past to smooth against. Unlocked, the
  // estimate is taken as it is; locked, the phase moves only 2 % of the way, so a difference of
  // 0.5 shifts it by 0.01.
  if (phaseLocked == 0) return static_cast<float>(estimate);
  return static_cast<float>(previous + kLockedPull * (Near(previous, estimate) - previous));
}
