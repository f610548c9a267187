// The transformation module's residual operations beside the spectral transformation: a
// sinusoid added into a polar spectrum, the move of one peak's residual region, the formant
// shift, the remapping of the residual's harmonic lobes, the transposition by peak regions
// and the residual stretch. Every one works over no more bins than the engine's spectrum
// arrays hold, whatever count a frame read from a file claims.
#include "voice/engine/ResidualOperations.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <complex>
#include <numbers>

#include "voice/analysis/MainLobe.h"
#include "voice/analysis/PhaseHelpers.h"
#include "voice/engine/VoiceEngine.h"
#include "voice/model/AnalysisFrame.h"
#include "voice/model/UnitConversions.h"
#include "voice/base/Numbers.h"

namespace {

using FC = FrameContent;
constexpr double kTopFrequency = 22050.0;
constexpr float kEmptyLevel = -200.0f;
constexpr int32_t kLobeReach = 4;

double Lin(double db) { return db <= -FLT_MAX ? 0.0 : kFullScale * std::pow(10.0, db / 20.0); }
double Db(double magnitude) { return magnitude > 0.0 ? 20.0 * std::log10(magnitude / kFullScale) : -FLT_MAX; }

// Adds z to the bin held as (dB, phase).
void AddPolar(float& level, float& phase, std::complex<double> z) {
  z += std::polar(Lin(level), static_cast<double>(phase));
  level = static_cast<float>(Db(std::abs(z)));
  phase = static_cast<float>(std::atan2(z.imag(), z.real()));
}

// The bins of the residual the arrays can hold (0 without a residual): a frame read from a
// file may claim more than the engine's spectrum arrays have room for.
int32_t ResidualBins(const AnalysisFrame& frame, size_t capacity) {
  if (!frame.HasAll(FC::Residual)) return 0;
  const size_t held = std::min(frame.residualMagnitudes.size(), frame.residualPhases.size());
  const size_t room = std::min({capacity, held, static_cast<size_t>(VoiceEngine::kSpectrumLength)});
  return std::clamp(frame.residualCount, 0, static_cast<int32_t>(room));
}

}  // namespace

void VoiceEngine::AddPolarSinusoid(float f, float level, float phase, int32_t n, float rate, float* levels,
                                   float* phases) {
  if (n < 2 || !(rate > 0.0f)) return;
  const double p = (n - 1) * static_cast<double>(f) / rate;
  const int32_t c = static_cast<int32_t>(p);
  const double frac = p - c;
  const double a = Lin(level);
  for (int32_t m = -kLobeReach; m <= kLobeReach; ++m) {
    const double w = m == 0 ? MainLobeSample(static_cast<float>(frac), 1.0f)
                            : (m < 0 ? MainLobeSample(static_cast<float>(-m + frac), 1.0f)
                                     : MainLobeSample(static_cast<float>(m - frac), 1.0f));
    std::complex<double> z = std::polar(a * w, static_cast<double>(phase));
    int32_t b = c + m;
    if (b == 0 || b == n - 1) {
      z = {2.0 * z.real(), 0.0};
    } else if (b < 0) {
      b = -b;
      z = std::conj(z);
    } else if (b > n - 1) {
      b = 2 * (n - 1) - b;
      z = std::conj(z);
    }
    if (b < 0 || b > n - 1) continue;  // a spectrum too short to fold into
    AddPolar(levels[b], phases[b], z);
  }
}

void MovePolarRegion(const int32_t* bounds, int32_t j, float fFrom, float fTo, float rot, float gain,
                     const float* sourceLevels, const float* sourcePhases, int32_t n, float rate, float* levels,
                     float* phases) {
  if (n < 2 || !(rate > 0.0f)) return;
  const double scale = (n - 1) / static_cast<double>(rate);
  const int32_t to = static_cast<int32_t>(fTo * scale + 0.5);
  if (to < 0) return;
  const int32_t previous = j == 0 ? 0 : bounds[j - 1];
  const int32_t d = to - static_cast<int32_t>(fFrom * scale + 0.5);
  auto limit = [n](int32_t b) { return b < 1 ? 0 : std::min(b, n - 1); };
  const int32_t lo = limit(previous + d);
  const int32_t hi = limit(bounds[j] - previous + previous + d);
  for (int32_t b = lo; b < hi; ++b) {
    const double s = b + (fFrom - fTo) * scale;
    const double level = CubicLagrangeSample(sourceLevels, n, s) + gain;
    const double phase = PhaseInterpolate(sourcePhases, n, s, 0.0, 0.0, nullptr) + rot;
    if (levels[b] <= kEmptyLevel && phases[b] == 0.0f) {
      levels[b] = static_cast<float>(level);
      phases[b] = static_cast<float>(phase);
    } else {
      AddPolar(levels[b], phases[b], std::polar(Lin(level), phase));
    }
  }
}

void ShiftResidualFormants(float factor, AnalysisFrame& frame, int32_t sampleRate) {
  if (!frame.Has(FC::ResidualMagnitudes) || !(factor > 0.0f)) return;
  const int32_t n = std::min(frame.residualCount, VoiceEngine::kSpectrumLength);
  if (n < 2) return;
  const float* levels = frame.residualMagnitudes.data();
  Envelope e;
  e.Configure(EnvelopeMode::PointArray, EnvelopeValueType::Float, EnvelopeInterpolation::Cubic, -20000.0f, 20000.0f,
              0.0f, 2, false, false);
  const double width = (n - 1) * 300.0 / kTopFrequency;
  const double step = (n - 1) * 150.0 / kTopFrequency;
  for (double c = 0.0; c < n - 1; c += step) {
    const int32_t lo = static_cast<int32_t>(std::max(0.0, c - width));
    const int32_t hi = static_cast<int32_t>(std::min<double>(n - 1, c + width));
    double weighted = 0.0;
    double weights = 0.0;
    for (int32_t b = lo; b <= hi; ++b) {
      const double w = Lin(levels[b]);
      weighted += w * levels[b];
      weights += w;
    }
    e.SetValue(c / (n - 1), static_cast<float>(weights > 0.0 ? weighted / weights : levels[lo]));
  }
  const int32_t last = static_cast<int32_t>(n * std::min(1.0f, factor));
  for (int32_t j = 0; j < last; ++j) {
    const double f = static_cast<double>(j) / (n - 1) * sampleRate / 2.0;
    if (f >= 4000.0) continue;
    const double x = f / kTopFrequency;
    frame.residualMagnitudes[static_cast<size_t>(j)] += static_cast<float>(std::min(20.0, e.GetValue(x / factor) - e.GetValue(x)));
  }
}

void VoiceEngine::RemapResidualLobes(float r, AnalysisFrame& frame, double T) {
  if (!frame.HasAll(FC::ResidualMagnitudes | FC::ResidualPhases)) return;
  const int32_t n = ResidualBins(frame, std::min(accumulatorRe.size(), accumulatorIm.size()));
  float* levels = frame.residualMagnitudes.data();
  float* phases = frame.residualPhases.data();
  const double p = frame.GetPitchHz();
  if (!(p > 0.0)) {
    for (int32_t j = 0; j < n; ++j) {
      const std::complex<double> z = std::polar(Lin(levels[j]), static_cast<double>(phases[j]));
      levels[j] = static_cast<float>(z.real());
      phases[j] = static_cast<float>(z.imag());
    }
    previousLeadPitch = 0.0;
    return;
  }
  if (n < 2 || !(r > 0.0f)) return;
  const double gainDb = 6.0 * std::log2(r);
  if (previousLeadPitch <= 0.0) previousLeadPitch = p;
  leadPhaseAccumulator += (p + previousLeadPitch) * 0.5 * T * kTwoPi;
  previousLeadPitch = p;

  Envelope& noise = noiseLevelEnvelope;
  noise.Reset();
  bool any = false;
  float firstLevel = 0.0f;
  float lastLevel = 0.0f;
  if (frame.HasAll(FC::PeakFrequencies | FC::PeakMagnitudes))
    for (int32_t i = 0; i < frame.peakCount; ++i) {
      const float f = frame.peakFrequencies[static_cast<size_t>(i)];
      if (!(f > 0.0f)) continue;
      const float level = frame.peakMagnitudes[static_cast<size_t>(i)];
      noise.SetValue(f / kTopFrequency, level);
      if (!any) firstLevel = level;
      lastLevel = level;
      any = true;
    }
  if (any) {
    noise.SetValue(1.0, lastLevel - 3.0f);
    noise.SetValue(0.0, firstLevel - 3.0f);
  }

  std::fill_n(accumulatorRe.begin(), n, 0.0f);
  std::fill_n(accumulatorIm.begin(), n, 0.0f);
  const double a = std::min(0.5, 0.5 * r) / r;
  const double b = 1.0 - a;
  for (int32_t j = 0; j < n; ++j) {
    const double f = static_cast<double>(j) / (n - 1) * kTopFrequency;
    const double u = f / (p * r);
    const double phi = u - std::floor(u);
    double v = 0.5;
    if (phi < a || phi >= b) {
      const double psi = phi < a ? r * phi : 1.0 - (1.0 - phi) * r;
      if (phi < 0.5)
        v = psi + 8.0 * std::pow(phi, 4) * (phi - psi);
      else if (phi > 0.5)
        v = phi + (1.0 - 8.0 * std::pow(1.0 - phi, 4)) * (psi - phi);
    }
    // The harmonic of the source that lobe k of the target comes from.
    const int32_t k = static_cast<int32_t>(u + 0.5);
    const int32_t group = (k - 1) / 5;
    const int32_t q = k - 5 * group - 1;
    const int32_t base = static_cast<int32_t>((5 * group + 3) * static_cast<double>(r) - 1.5);
    int32_t source = base + q >= 0 ? std::max(base, 1) + q : 0;
    if (v > 0.5) --source;
    if (source * p > 21000.0) break;
    if (v == 0.5) continue;  // between lobes: silent
    const double s = (source + v) * p * (n - 1) / kTopFrequency;
    const double level = CubicLagrangeSample(levels, n, s) + gainDb + noise.GetValue(static_cast<double>(j) / (n - 1)) -
                         noise.GetValue(s / (n - 1));
    double phase = PhaseInterpolate(phases, n, s, 0.0, 0.0, nullptr);
    if (v > 0.5) ++source;
    if (source > 0) phase = WrapPhase(phase + (k * static_cast<double>(r) - source) * leadPhaseAccumulator);
    accumulatorRe[static_cast<size_t>(j)] = static_cast<float>(Lin(level) * std::cos(phase));
    accumulatorIm[static_cast<size_t>(j)] = static_cast<float>(Lin(level) * std::sin(phase));
  }
  std::copy_n(accumulatorRe.begin(), n, levels);
  std::copy_n(accumulatorIm.begin(), n, phases);
}

// ---- transposition by regions and the residual stretch ----

namespace {

// Both operations rewrite the residual only up to this frequency.
constexpr double kTopRewritten = 10000.0;
// A region's bound is its deepest bin; levels at or above this never count as the deepest.
constexpr float kDeepestStart = 1000.0f;
// A feature value above this in any of the three entries marks a loud frame.
constexpr int32_t kLoudFeatures[] = {51, 52, 53};
constexpr float kLoudValue = 100.0f;
// The stretch's phase offsets cross from one peak's to the next over the middle tenth.
constexpr double kBlendStart = 0.45;
constexpr double kBlendEnd = 0.55;

constexpr uint32_t kPeakMaskLow = LowWord(FC::Peaks);
constexpr uint32_t kPeakMaskHigh = HighWord(FC::Peaks);

// x moved by whole turns to within pi of y.
double Near(double x, double y) { return y + std::remainder(x - y, kTwoPi); }

// The peaks the frame's arrays hold (at most `limit`); 0 without frequencies and phases.
int32_t PeakSlots(const AnalysisFrame& f, size_t limit) {
  if (!f.HasAll(FC::PeakFrequencies | FC::PeakPhases)) return 0;
  const size_t held = std::min({f.peakFrequencies.size(), f.peakPhases.size(), limit});
  return std::clamp(f.peakCount, 0, static_cast<int32_t>(held));
}

// True when peak i of f has a positive frequency.
bool VoicedPeak(const AnalysisFrame& f, int32_t i) {
  return i < PeakSlots(f, f.peakFrequencies.size()) && f.peakFrequencies[static_cast<size_t>(i)] > 0.0f;
}

// The newest of the five loud-frame flags, the oldest dropping out.
void PushLoudFrameFlag(std::array<int32_t, 5>& flags, const AnalysisFrame& frame) {
  std::move(flags.begin() + 1, flags.end(), flags.begin());
  bool loud = false;
  if (frame.Has(FC::FeatureBlock) && frame.featureBlock != nullptr)
    for (int32_t n : kLoudFeatures) loud = loud || frame.featureBlock->Value(n) > kLoudValue;
  flags.back() = loud ? 1 : 0;
}

}  // namespace

void VoiceEngine::TransposeByRegions(float r, AnalysisFrame& frame, int32_t rate, double T) {
  const int32_t peakTotal = PeakSlots(frame, std::min(peakRegionBins.size(), static_cast<size_t>(kMaxPeaks)));
  if (peakTotal == 0) return;
  const int32_t n = ResidualBins(frame, std::min(accumulatorRe.size(), accumulatorIm.size()));
  // Nothing to move without a residual, a rate to place its bins or a positive factor.
  if (n < 2 || rate <= 0 || !(r > 0.0f)) return;
  float* levels = frame.residualMagnitudes.data();
  float* phases = frame.residualPhases.data();
  const double binScale = (n - 1) / (rate / 2.0);
  const int32_t top = static_cast<int32_t>(std::min<double>(binScale * kTopRewritten, n));
  auto binOf = [&](float f) { return static_cast<int32_t>(std::min(f * binScale + 0.5, static_cast<double>(n - 1))); };

  // The voiced peaks by rising frequency, and each one's region: up to the deepest residual
  // bin before the next peak.
  std::array<int32_t, kMaxPeaks> order;
  int32_t m = 0;
  for (int32_t i = 0; i < peakTotal; ++i)
    if (frame.peakFrequencies[static_cast<size_t>(i)] > 0.0f) order[static_cast<size_t>(m++)] = i;
  auto frequencyOf = [&](int32_t i) { return frame.peakFrequencies[static_cast<size_t>(i)]; };
  std::sort(order.begin(), order.begin() + m, [&](int32_t a, int32_t b) {
    return frequencyOf(a) < frequencyOf(b) || (frequencyOf(a) == frequencyOf(b) && a < b);
  });
  for (int32_t k = 0; k + 1 < m; ++k) {
    const int32_t hi = binOf(frequencyOf(order[static_cast<size_t>(k + 1)]));
    float deepest = kDeepestStart;
    int32_t bound = 0;
    for (int32_t b = binOf(frequencyOf(order[static_cast<size_t>(k)])); b < hi; ++b) {
      if (levels[b] < deepest) {
        deepest = levels[b];
        bound = b;
      }
    }
    peakRegionBins[static_cast<size_t>(k)] = bound;
  }
  if (m > 0) peakRegionBins[static_cast<size_t>(m - 1)] = n - 1;

  PushLoudFrameFlag(loudFrameFlags, frame);
  AnalysisFrame& a = workFrame;
  AnalysisFrame& b = previousSourceFrame;
  AnalysisFrame& c = previousWorkFrame;
  frame.CopyContent(a, kPeakMaskLow, kPeakMaskHigh, 0);
  if (frameCounter == 0) frame.CopyContent(b, kPeakMaskLow, kPeakMaskHigh, 0);

  std::fill_n(accumulatorRe.begin(), top, kEmptyLevel);
  std::fill_n(accumulatorIm.begin(), n, 0.0f);

  const int32_t slot = bandHistory.enabled;
  const bool bandState = slot >= 1 && slot < BandHistory::kHistoryLength && bandHistory.bandCount > 0;
  const int32_t sourceBins =
      b.Has(FC::ResidualPhases) ? std::clamp(b.residualCount, 0, static_cast<int32_t>(b.residualPhases.size())) : 0;
  int32_t band = 0;
  for (int32_t k = 0; k < m; ++k) {
    const int32_t i = order[static_cast<size_t>(k)];
    const size_t at = static_cast<size_t>(i);
    const float fs = a.peakFrequencies[at];
    const float ft = r * fs;
    frame.peakFrequencies[at] = ft;
    if (ft > kTopRewritten) break;
    const double phA = a.peakPhases[at];
    float fTo = ft;
    float gain = 0.0f;
    double phase = 0.0;
    bool phased = false;
    // A peak the band history marks keeps its phase; one whose decay is pending also keeps
    // its region where it is.
    const bool bandOn = bandState && i < bandHistory.maxPeaks &&
                        bandHistory.Record(bandHistory.FindBand(fs, &band), slot).enabled != 0;
    if (bandOn) {
      const BandHistory::PeakRecord& mark = bandHistory.Peak(slot, i);
      if (mark.pending != 0) {
        gain = static_cast<float>(mark.tag);
        fTo = fs;
        phase = phA;
        phased = true;
      } else if (mark.marked != 0) {
        gain = static_cast<float>(mark.tag);
        const BandHistory::PeakRecord& before = bandHistory.Peak(slot - 1, i);
        if (gain >= 0.0f && (before.marked == 0 || before.tag < 0)) {
          phase = phA;
          phased = true;
        }
      }
    }
    if (!phased) {
      if (frameCounter <= 1 || !VoicedPeak(b, i) || i >= PeakSlots(c, c.peakFrequencies.size())) {
        phase = phA;
      } else {
        // The phase the peak would have reached from the previous frame, and the deviation
        // from it scaled by r, carried on from the previous output's residual phase.
        const double advance = (fs + c.peakFrequencies[at]) * 0.5 * T * kTwoPi;
        const double predicted = WrapPhase(advance + c.peakPhases[at]);
        const double carried =
            PhaseInterpolate(b.residualPhases.data(), sourceBins, b.peakFrequencies[at] * binScale, 0.0, 0.0, nullptr);
        phase = WrapPhase((advance + Near(phA, predicted) - predicted) * r + carried);
      }
    }
    frame.peakPhases[at] = static_cast<float>(phase);
    const float rot = static_cast<float>(Near(phase, phA) - phA);
    MovePolarRegion(peakRegionBins.data(), k, fs, fTo, rot, gain, levels, phases, n, static_cast<float>(kTopFrequency),
                    accumulatorRe.data(), accumulatorIm.data());
  }

  std::copy_n(accumulatorRe.begin(), top, levels);
  std::copy_n(accumulatorIm.begin(), top, phases);
  a.CopyContent(c, kPeakMaskLow, kPeakMaskHigh, 0);
  // The continuation reads the previous output's residual phases as well as its peaks.
  frame.CopyContent(b, LowWord(FC::Peaks | FC::Residual), HighWord(FC::Peaks | FC::Residual), 0);
}

void VoiceEngine::StretchResidualSpectrum(float r, AnalysisFrame& frame, double T) {
  PushLoudFrameFlag(loudFrameFlags, frame);
  // A stretch needs a positive factor (bins read the source at j / r).
  if (!(r > 0.0f)) return;
  const int32_t n = ResidualBins(frame, std::min(accumulatorRe.size(), accumulatorIm.size()));
  // One bin spans no frequency to stretch.
  const int32_t top = n >= 2 ? static_cast<int32_t>(n * std::min(1.0f, r)) : 0;
  float* levels = frame.residualMagnitudes.data();
  float* phases = frame.residualPhases.data();
  for (int32_t j = 0; j < top; ++j) {
    accumulatorRe[static_cast<size_t>(j)] = static_cast<float>(CubicLagrangeSample(levels, n, j / r));
    accumulatorIm[static_cast<size_t>(j)] = static_cast<float>(PhaseInterpolate(phases, n, j / r, 0.0, 0.0, nullptr));
  }

  AnalysisFrame& a = workFrame;
  AnalysisFrame& b = previousSourceFrame;
  AnalysisFrame& c = previousWorkFrame;
  frame.CopyContent(a, kPeakMaskLow, kPeakMaskHigh, 0);
  // The turn each peak's phase takes over x = f / 22050, for the residual around it.
  Envelope turns;
  turns.Configure(EnvelopeMode::PointArray, EnvelopeValueType::Float, EnvelopeInterpolation::Linear, -20000.0f,
                  20000.0f, 0.0f, 2, false, false);
  const int32_t peakTotal = PeakSlots(frame, frame.peakFrequencies.size());
  for (int32_t i = 0; i < peakTotal; ++i) {
    const size_t at = static_cast<size_t>(i);
    const float f = frame.peakFrequencies[at];
    double turn = 0.0;
    if (frameCounter > 1 && f > 0.0f && VoicedPeak(c, i) && VoicedPeak(b, i)) {
      const double advance = (f + c.peakFrequencies[at]) * T * kPi;
      const double predicted = WrapPhase(c.peakPhases[at] + advance);
      const double phase = Near(frame.peakPhases[at], predicted);
      frame.peakPhases[at] = static_cast<float>(WrapPhase((phase - predicted + advance) * r + b.peakPhases[at]));
      turn = Near(frame.peakPhases[at] - a.peakPhases[at], 0.0);
    }
    turns.SetValue(f / kTopFrequency, static_cast<float>(turn));
  }
  const int32_t points = turns.GetCount();
  if (points > 2) {
    turns.SetValue(0.0, turns.GetPoint(1).y);
    turns.SetValue(1.0, turns.GetPoint(points - 2).y);
  }
  a.CopyContent(c, kPeakMaskLow, kPeakMaskHigh, 0);
  frame.CopyContent(b, kPeakMaskLow, kPeakMaskHigh, 0);

  for (int32_t j = 0; j < top; ++j) {
    if (static_cast<double>(j) / (n - 1) * kTopFrequency > kTopRewritten) break;
    const double x = static_cast<double>(j) / (n - 1) / r;
    const int32_t below = turns.IndexAt(x);
    const EnvelopePoint& p1 = turns.GetPoint(below);
    const EnvelopePoint& p2 = turns.GetPoint(std::min(below + 1, turns.GetCount() - 1));
    const double w = p2.x > p1.x ? (std::clamp(x, 0.0, 1.0) - p1.x) / (p2.x - p1.x) : 0.0;
    const double blend = w < kBlendStart ? 0.0 : (w <= kBlendEnd ? (w - kBlendStart) * 10.0 : 1.0);
    const double phase = accumulatorIm[static_cast<size_t>(j)] + p1.y + blend * (Near(p2.y, p1.y) - p1.y);
    levels[j] = accumulatorRe[static_cast<size_t>(j)];
    phases[j] = static_cast<float>(phase);
  }
}
