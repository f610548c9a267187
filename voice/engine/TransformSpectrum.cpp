// The offline transformation's spectrum of one voice for one frame: the harmonic maps, the
// moved resonances, the fundamental's phase accumulator and the harmonic time shift, then
// either the harmonic regions (with the low band and the gap fill) or the pulse spectrum.
//
// Allocates only while its working envelopes, resonance list and scratch frame grow (the
// first frames); one thread at a time, as the engine.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

#include "voice/engine/EnvelopeShaping.h"
#include "voice/analysis/EprModel.h"
#include "voice/analysis/PhaseHelpers.h"
#include "voice/engine/VoiceEngine.h"
#include "voice/model/AnalysisFrame.h"
#include "voice/model/FrameOperations.h"
#include "voice/model/UnitConversions.h"
#include "voice/base/ParameterSet.h"
#include "voice/base/Numbers.h"

namespace {

using FC = FrameContent;

constexpr double kSame = 1e-8;
constexpr float kWideRange = 20000.0f;
constexpr float kEmptyLevel = -200.0f;
// A neighbour peak this many dB stronger (or more) takes over the harmonic.
constexpr float kNeighbourMargin = 15.0f;
// Target levels never rise above this (dB).
constexpr float kLevelCeiling = -2.0f;
// A shape filter boost stops this far under the envelope at the fundamental.
constexpr double kBoostRoom = 10.0;
// Moved resonances give the level below this frequency of the region's peak.
constexpr double kResonanceLevelBelow = 3000.0;
// Harmonic phase offsets are kept below this frequency and decay by this step per frame.
constexpr double kPhaseOffsetBelow = 3500.0;
constexpr double kPhaseOffsetDecay = 0.2;
// Half the core of bins around a new harmonic that the residual mix reads.
constexpr int32_t kCoreBins = 4;
// The residual mix's smoothing, its floor and its cut-off.
constexpr float kMixVoiced = 0.2f;
constexpr float kMixFloor = 0.02f;
constexpr float kMixActive = 0.04f;
constexpr double kMixCutoff = 13000.0;
constexpr double kMixCutoffRise = 9050.0;
// Levels (dB) whose amplitude is surely finite in single precision.
constexpr float kFiniteLevel = 600.0f;
// Gap fill: unwritten bins this close to a source peak stay silent (Hz).
constexpr double kGapFirstPeak = 110.0;
constexpr double kGapOtherPeak = 55.0;
// The choir envelope's smoothing: none up to this frequency, then wider with it.
constexpr double kChoirSmoothFrom = 1300.0;
constexpr int32_t kChoirSmoothMost = 10;

// a moved by one turn towards b when it lies more than half a turn away.
double Near(double a, double b) { return NearTurn(b, a); }

float At(const std::vector<float>& v, int32_t count, int32_t i, float fallback) {
  return i >= 0 && i < count && static_cast<size_t>(i) < v.size() ? v[static_cast<size_t>(i)] : fallback;
}
float PeakFrequency(const AnalysisFrame& f, int32_t i) { return At(f.peakFrequencies, f.peakCount, i, 0.0f); }
float PeakLevel(const AnalysisFrame& f, int32_t i) { return At(f.peakMagnitudes, f.peakCount, i, kEmptyLevel); }
float PeakPhase(const AnalysisFrame& f, int32_t i) { return At(f.peakPhases, f.peakCount, i, 0.0f); }

// Bins of a frame's residual that both its arrays hold.
int32_t ResidualBins(const AnalysisFrame& f) {
  if (!f.HasAll(FC::Residual)) return 0;
  return std::max(0, std::min({f.residualCount, static_cast<int32_t>(f.residualMagnitudes.size()),
                               static_cast<int32_t>(f.residualPhases.size())}));
}

double Value(const Envelope* e, double x, double fallback) { return e != nullptr ? e->GetValue(x) : fallback; }

void ConfigurePoints(Envelope& e, EnvelopeInterpolation interpolation, float min, float max) {
  e.Configure(EnvelopeMode::PointArray, EnvelopeValueType::Float, interpolation, min, max, 0.0f, 1, false, false);
}

// The map with x and y of every point but the two ends exchanged: close to its inverse.
void InvertMap(const Envelope* map, Envelope& out) {
  if (map == nullptr || map->GetCount() < 2) {
    ConfigurePoints(out, EnvelopeInterpolation::Linear, -kWideRange, kWideRange);
    out.SetValue(1.0, 1.0f);
    return;
  }
  const int32_t n = map->GetCount();
  out.Configure(EnvelopeMode::PointArray, EnvelopeValueType::Float, map->GetInterpolation(),
                std::min(map->GetMinValue(), 0.0f), std::max(map->GetMaxValue(), 1.0f), map->GetDefaultValue(), 1,
                false, false);
  const EnvelopePoint first = map->GetPoint(0);
  const EnvelopePoint last = map->GetPoint(n - 1);
  // The configuration's own ends give way to the map's.
  if (first.x > 0.0) out.RemovePoint(0);
  out.SetValue(first.x, first.y);
  if (last.x < 1.0) out.RemovePoint(out.GetCount() - 1);
  out.SetValue(last.x, last.y);
  for (int32_t i = 1; i < n - 1; ++i) {
    const EnvelopePoint p = map->GetPoint(i);
    out.SetValue(p.y, static_cast<float>(p.x));
  }
}

}  // namespace

struct VoiceEngine::TransformContext {
  float f0 = 0.0f;
  float r = 1.0f;
  double f0t = 0.0;
  AnalysisFrame* source = nullptr;
  AnalysisFrame* region = nullptr;
  const Envelope* envelope = nullptr;
  const Envelope* frequencyMap = nullptr;
  const Envelope* timbreMap = nullptr;
  const Envelope* shapeFilter = nullptr;
  float levelOffset = 0.0f;
  float breathiness = 0.0f;
  double* accumulator = nullptr;
  const int32_t* regionBounds = nullptr;
  double timeOffset = 0.0;
  int32_t n = 0;   // bins of the region frame, within the engine's arrays
  int32_t k = 0;   // target harmonics
  bool pulse = false;
  double p = 1.0;  // the previous frame's ratio
  double fm = 0.0;
  double ftm = 0.0;
  double rho = 1.0;
  double T = 0.0;
  double t = 0.0;
  bool resonancesMoved = false;
  // Step 7's values that the time shift reads.
  int32_t m0 = 0;
  int32_t pm0 = -1;
  bool changed = false;
  double phiAtEntry = 0.0;
  double psi = 0.0;
  double P = 0.0;
  double Q = 0.0;
  double tau1 = 0.0;
};

void VoiceEngine::TransformSpectrum(float sourcePitch, float ratio, AnalysisFrame* sourceFrame,
                                    AnalysisFrame* regionFrame, float* outReal, float* outImag,
                                    Envelope* spectralEnvelope, float whisper, float robot, int32_t, int32_t,
                                    const Envelope* frequencyMap, const Envelope* timbreMap,
                                    const Envelope* shapeFilter, float levelOffset, float breathiness,
                                    double* phaseAccumulator, float lastRatio, int32_t, int32_t,
                                    const int32_t* regionBounds, double timeOffset) {
  if (sourceFrame == nullptr || regionFrame == nullptr || spectralEnvelope == nullptr ||
      phaseAccumulator == nullptr || transformReal.size() < static_cast<size_t>(kSpectrumLength) ||
      harmonicMap.size() < static_cast<size_t>(maxPeaks)) {
    return;
  }
  TransformContext c;
  c.f0 = sourcePitch;
  c.r = ratio;
  c.f0t = static_cast<double>(sourcePitch) * ratio;
  c.source = sourceFrame;
  c.region = regionFrame;
  c.envelope = spectralEnvelope;
  c.frequencyMap = frequencyMap;
  c.timbreMap = timbreMap;
  c.shapeFilter = shapeFilter;
  c.levelOffset = levelOffset;
  c.breathiness = breathiness;
  c.accumulator = phaseAccumulator;
  c.regionBounds = regionBounds;
  c.timeOffset = timeOffset;
  c.T = framePeriod;
  c.t = sourceFrame->time;
  // The region frame may come from a file: its bins are limited to the engine's arrays.
  c.n = std::min(ResidualBins(*regionFrame), kSpectrumLength);
  const int32_t n = c.n;

  // 1. Preparation.
  std::fill_n(transformReal.begin(), n, 0.0f);
  std::fill_n(transformImag.begin(), n, 0.0f);
  c.pulse = Trunc(Parameters()->GetValue(SetParam::PulseSynthesis, 0.0)) != 0;
  int32_t count = c.f0t > 0.0 ? std::min(Trunc(kNyquist / c.f0t + 0.5), maxPeaks) : 0;
  // Harmonics need peaks to map to (and a bounds list for the regions).
  if (regionFrame->peakCount < 1 || (!c.pulse && (sourceFrame->peakCount < 1 || regionBounds == nullptr))) count = 0;
  c.k = count;
  transformedFrame.FreeContent(0xFFFFFFFFu, 0xFFFFFFFFu, 1);  // its storage serves the next frame
  transformedFrame.AllocPeaks(count, LowWord(FC::Peaks), 0, 1);
  transformedFrame.AllocResidual(n, LowWord(FC::Residual), 0, 1);
  std::fill_n(harmonicMap.begin(), count, 0);
  std::fill_n(regionPeakMap.begin(), count, 0);

  // 2. Harmonic maps; 3. target frequencies.
  if (!c.pulse) MapHarmonics(count, c.f0, static_cast<float>(c.f0t), timbreMap, *sourceFrame, harmonicMap);
  MapHarmonics(count, c.f0, static_cast<float>(c.f0t), timbreMap, *regionFrame, regionPeakMap);
  if (!c.pulse) {
    for (int32_t k = 0; k < count; ++k) {
      const int32_t m = harmonicMap[static_cast<size_t>(k)];
      const double f = PeakFrequency(*sourceFrame, m);
      transformedFrame.peakFrequencies[static_cast<size_t>(k)] =
          static_cast<float>(m == k ? c.r * f : (k + 1.0) * c.r * f / (m + 1.0));
    }
  }

  // 4. Pitch means.
  c.p = lastRatio == -1.0f ? ratio : lastRatio;
  const ShiftRegister& ring = targetPitchHistory;
  const float previousTarget = ring.length >= 2 ? ring.values[static_cast<size_t>(ring.length - 2)] : 0.0f;
  double previousPitch = c.p != 0.0 ? previousTarget / c.p : 0.0;
  if (!(previousPitch > 0.0)) previousPitch = c.f0;
  c.fm = (previousPitch + c.f0) / 2.0;
  c.ftm = (previousPitch * c.p + c.f0t) / 2.0;
  c.m0 = harmonicMap[0];
  c.rho = (c.r + c.p) / (2.0 * (c.m0 + 1));
  if (!c.pulse && c.r > 1.0f) std::fill_n(binWritten.begin(), n, uint8_t{0});

  // 5. Resonances moved through the inverse maps.
  c.resonancesMoved = false;
  if (sourceFrame->Has(FC::Resonances0)) {
    MoveResonances(*sourceFrame, frequencyMap, timbreMap, shapeFilter);
    c.resonancesMoved = true;
  }

  // 6. Peak phase alignment.
  phaseAlignState = AdjustPeakPhases(phaseAlignState, c.f0, *sourceFrame);

  // 7. The fundamental's phase accumulator; 8. the harmonic time shift.
  UpdatePhaseAccumulator(c);
  AlignHarmonicPhases(c);

  // 9. Envelope helpers; 10. the choir's envelope ring.
  EmphasizeEnvelopePeaks(c.r, *spectralEnvelope);
  if (breathiness > 1e-8f) BuildBreathGainCurve();
  if (choirEnabled != 0) PushChoirEnvelope(*spectralEnvelope, c.f0);

  // 11. The mode's spectrum.
  if (c.pulse) {
    SynthesizePulseSpectrum(c);
  } else {
    const bool plain = (whisper > 1e-8f || robot > 1e-8f) && c.f0 > 0.0f;
    if (!plain) SynthesizeHarmonicRegions(c);
    AddLowBand(c);
    if (c.r > 1.0f) FillGaps(c);
  }

  // 15. Output and bookkeeping.
  for (int32_t b = 0; b < n; ++b) {
    outReal[b] += transformReal[static_cast<size_t>(b)];
    outImag[b] += transformImag[static_cast<size_t>(b)];
  }
  movedResonanceCount_ = 0;
  std::copy_n(harmonicMap.begin(), count, previousHarmonicMap.begin());
  std::fill(previousHarmonicMap.begin() + count, previousHarmonicMap.begin() + maxPeaks, -1);
  std::fill(harmonicPhaseOffsets.begin() + count, harmonicPhaseOffsets.begin() + maxPeaks, 0.0);
}

void VoiceEngine::MapHarmonics(int32_t count, float f0, float f0t, const Envelope* timbreMap,
                               const AnalysisFrame& frame, std::vector<int32_t>& map) const {
  const int32_t peaks = frame.peakCount;
  for (int32_t k = 0; k < count; ++k) {
    const double target = (k + 1.0) * f0t;
    int32_t m = Trunc(Value(timbreMap, target / kNyquist, target / kNyquist) * kNyquist / f0 + 0.500001) - 1;
    if (k > 0) {
      // A much stronger neighbour takes the harmonic: first the upper, then the lower.
      if (m >= 0 && m < peaks - 1 && PeakFrequency(frame, m) > 0.0f && PeakFrequency(frame, m + 1) > 0.0f &&
          PeakLevel(frame, m) + kNeighbourMargin < PeakLevel(frame, m + 1)) {
        ++m;
      }
      if (m > 0 && m < peaks - 1 && PeakFrequency(frame, m) > 0.0f && PeakFrequency(frame, m - 1) > 0.0f &&
          PeakLevel(frame, m) + kNeighbourMargin < PeakLevel(frame, m - 1)) {
        --m;
      }
    }
    map[static_cast<size_t>(k)] = std::clamp(m, 0, std::max(peaks - 1, 0));
  }
}

void VoiceEngine::MoveResonances(AnalysisFrame& frame, const Envelope* frequencyMap, const Envelope* timbreMap,
                                 const Envelope* shapeFilter) {
  ConfigurePoints(resonanceMapBack_, EnvelopeInterpolation::Linear, 0.0f, 1.0f);
  resonanceMapBack_.SetValue(1.0, 1.0f);
  InvertMap(frequencyMap, inverseFormantMap_);
  InvertMap(timbreMap, inverseTimbreMap_);
  auto move = [&](ResonanceChunk& resonance) {
    const double x = resonance.centreFrequency / kNyquist;
    const double x2 = inverseTimbreMap_.GetValue(inverseFormantMap_.GetValue(x));
    const double gain = Value(shapeFilter, x2, 0.0);
    resonance.Set(x2 * kNyquist, gain + resonance.gainDb, resonance.bandwidth);
    resonanceMapBack_.SetValue(x2, static_cast<float>(x));
  };
  for (int32_t i = 0; i < frame.excitationResonanceCount[0] && i < AnalysisFrame::kMaxExcitationResonances; ++i) {
    if (frame.excitationResonance[0][static_cast<size_t>(i)]) move(*frame.excitationResonance[0][static_cast<size_t>(i)]);
  }
  for (int32_t i = 0; i < frame.resonanceCount[0] && i < AnalysisFrame::kMaxResonances; ++i) {
    if (frame.resonances[0][static_cast<size_t>(i)]) move(*frame.resonances[0][static_cast<size_t>(i)]);
  }
  frame.GetResonanceSplitFrequency(resonanceSplit_, 0);
  frame.CollectResonances(0, movedResonances_, movedResonanceCount_, -1, -1, nullptr, nullptr);
  MakeFrequencyLinks(movedResonances_.data(), movedResonanceCount_, static_cast<float>(kNyquist), 0,
                     resonanceLinks_);
}

void VoiceEngine::UpdatePhaseAccumulator(TransformContext& c) {
  const AnalysisFrame& source = *c.source;
  const int32_t m0 = c.m0;
  const int32_t pm0 = previousHarmonicMap[0];
  c.pm0 = pm0;
  c.P = PeakPhase(source, m0);
  c.Q = PeakPhase(source, pm0);
  c.changed = voicedRun > 1 && pm0 != m0 && pm0 != -1;
  const double step = c.fm * c.T * kTwoPi;  // the fundamental's nominal progress in one frame
  auto g = [&](int32_t i) { return (i + 1.0) * step; };
  c.phiAtEntry = *c.accumulator;
  c.psi = 0.0;
  const ShiftRegister& ring = targetPitchHistory;
  const float previousTarget = ring.length >= 2 ? ring.values[static_cast<size_t>(ring.length - 2)] : 0.0f;
  const bool previousVoiced = previousTarget > 0.0f;
  // Whole frames missed since a time, and the locked base phase from the last-but-one frame.
  auto missed = [&](double since) { return c.T > 0.0 ? Trunc((c.t - since) / c.T + kSame - 1.0) : 0; };
  auto lockedBase = [&]() {
    double base = lockedPhasePrevious;
    const int32_t n = missed(lockedPhaseTimePrevious);
    if (n > 0) base += (m0 + 1.0) * n * step;
    return base;
  };
  const bool late = c.t >= lastFrameTime + 1.5 * c.T;

  if (frameCounter > 1 && previousVoiced && !c.changed) {
    double base = lockedPhase;
    if (std::fabs(c.P - lockedPhase) <= kSame) base = lockedBase();
    if (late) base += (m0 + 1.0) * missed(lastFrameTime) * step;
    const double x = base + g(m0);
    const double xw = WrapPhase(x);
    const double d = Near(c.P, xw) - xw;
    *c.accumulator += base + (d + g(m0)) * c.rho - (x + d);
  } else {
    *c.accumulator += (m0 + 1.0) * (c.rho - 1.0) * step;
    if (c.changed) c.psi = (pm0 + 1.0) * ((c.r + c.p) / (2.0 * (pm0 + 1.0)) - 1.0) * step;
  }

  if (frameCounter >= 2) {
    if (c.t > lastFrameTime + kSame && late) {
      const int32_t n = missed(lastFrameTime);
      *c.accumulator -= (m0 + 1.0) * n * step;
      if (c.changed) c.psi -= (pm0 + 1.0) * n * step;
    }
    if (c.t <= lastFrameTime + kSame) {
      if (previousVoiced && !c.changed) {
        const double x = lockedBase() + g(m0);
        const double xw = WrapPhase(x);
        *c.accumulator += (Near(c.P, xw) - xw) + g(m0);
      } else {
        *c.accumulator += g(m0);
        if (c.changed) c.psi += g(pm0);
      }
    }
  }

  if (c.t > lastFrameTime + kSame) {
    lockedPhasePrevious = lockedPhase;
    lockedPhaseTimePrevious = lockedPhaseTime;
  }
  lockedPhase = static_cast<float>(c.P);
  lockedPhaseTime = c.t;
}

void VoiceEngine::AlignHarmonicPhases(TransformContext& c) {
  AnalysisFrame& source = *c.source;
  const int32_t peaks = std::min(source.peakCount, static_cast<int32_t>(source.peakPhases.size()));
  // a. One time shift brings the first peak to the alignment's phase.
  const double phi0 = PeakPhase(source, 0);
  c.tau1 = c.fm > 0.0 ? (Near(phaseAlignState, phi0) - phi0) / (kTwoPi * c.fm) : 0.0;
  for (int32_t i = 0; i < peaks; ++i) {
    float& phase = source.peakPhases[static_cast<size_t>(i)];
    phase = static_cast<float>(WrapPhase(phase + (i + 1.0) * c.fm * c.tau1 * kTwoPi));
  }
  // b. The shift that puts the mapped peak on the accumulated phase.
  double tau2 = 0.0;
  if (c.ftm > 0.0) {
    const double y = WrapPhase(c.P + *c.accumulator);
    const double z = PeakPhase(source, c.m0);
    tau2 = (Near(y, z) - z) / (kTwoPi * c.ftm);
    // c. A change of mapped peak keeps the shift the previous peak had.
    if (c.changed) {
      const double y2 = WrapPhase(c.Q + c.psi + c.phiAtEntry);
      const double z2 = PeakPhase(source, c.pm0);
      mapChangeShift += (Near(y2, z2) - z2) / (kTwoPi * c.ftm) - tau2;
    }
  }
  alignTimeShift = tau2 + mapChangeShift;
}

void VoiceEngine::PushChoirEnvelope(const Envelope& spectralEnvelope, float f0) {
  if (choirEnvelopes.empty() || !choirEnvelopes.front()) return;
  std::rotate(choirEnvelopes.begin(), choirEnvelopes.begin() + 1, choirEnvelopes.end());
  Envelope& e = *choirEnvelopes.back();
  ConfigurePoints(e, EnvelopeInterpolation::Linear, -kWideRange, kWideRange);
  const int32_t count = spectralEnvelope.GetCount();
  if (count < 1) return;
  e.SetValue(0.0, spectralEnvelope.GetPoint(0).y);
  e.SetValue(1.0, spectralEnvelope.GetPoint(count - 1).y);
  for (int32_t i = 1; i < count; ++i) {
    const double f = i * static_cast<double>(f0);
    // Wider means higher up, where the harmonics crowd the envelope's detail.
    const int32_t w = f <= kChoirSmoothFrom ? 0 : std::min(kChoirSmoothMost, Trunc((f / kChoirSmoothFrom - 1.0) * 0.25));
    double sum = 0.0;
    for (int32_t j = i - w; j <= i + w; ++j) sum += spectralEnvelope.GetPoint(std::clamp(j, 1, std::max(count - 2, 1))).y;
    e.SetValue(f / kNyquist, static_cast<float>(sum / (2 * w + 1)));
  }
  e.SetUniform(true);
}

void VoiceEngine::ExtendPulseTrain(const TransformContext& c) {
  if (!hasPulseTrain || pulseCapacity < 1 || pulseTimes.size() < static_cast<size_t>(pulseCapacity)) return;
  const double q = (zeroPadFactor + 1e-8) * 0.25;
  const double now = frameCounter * c.T;
  const double period = c.fm * c.r > 0.0 ? 1.0 / (c.fm * c.r) : 0.0;
  if (!(period > 0.0)) return;
  double last = 0.0;
  if (pulseCount < 1) {
    pulseTimes[0] = now + c.tau1;
    pulseGains[0] = 1.0f;
    pulseCount = 1;
    pulseSerial = 1;
    last = now;
  } else {
    last = pulseTimes[static_cast<size_t>(pulseCount - 1)];
  }
  for (double next = last + period; next < now + q * c.T; next += period) {
    if (pulseCount >= pulseCapacity) {
      std::move(pulseTimes.begin() + 1, pulseTimes.begin() + pulseCount, pulseTimes.begin());
      std::move(pulseGains.begin() + 1, pulseGains.begin() + pulseCount, pulseGains.begin());
      --pulseCount;
    }
    const size_t at = static_cast<size_t>(pulseCount);
    pulseTimes[at] = next;
    pulseGains[at] = 1.0f;
    // The first one or two pulses of each group are inverted and weakened.
    const int32_t g = pulsePeriod > 0 ? (pulseSerial - pulseGroupStart + pulseCount) % pulsePeriod : 0;
    if (g < std::min(pulsePeriod - 1, 2)) {
      pulseGains[at] = static_cast<float>(-(1.0 + std::fabs(std::cos(2.0 * pulseSerial))) / 2.0);
    }
    if (g == 0) {
      ++pulseGroupCount;
      if (pulseGroupCount > pulseGroupLimit) {
        const int32_t e = frameCounter % 2;
        pulseLongPeriod = e + 3;
        pulseShortPeriod = pulsePeriod = std::min(e + 2, 3);
        pulseGroupCount = 0;
        pulseGroupStart = pulseSerial + pulseCount;
        pulseGroupLimit = frameCounter % 3 + 2;
      }
    }
    if (pulsePeriod == pulseShortPeriod && pulseGroupCount > 0) {
      pulsePeriod = pulseLongPeriod;
      pulseGroupCount = 0;
      pulseGroupStart = pulseSerial + pulseCount;
    }
    ++pulseCount;
    ++pulseSerial;
  }
}

void VoiceEngine::SynthesizePulseSpectrum(TransformContext& c) {
  // a. The pulse train runs on to just past this frame.
  ExtendPulseTrain(c);
  // b. An unwrapped phase curve through the source peaks.
  Envelope& phi = pulsePhaseCurve_;
  ConfigurePoints(phi, EnvelopeInterpolation::Cubic, -kWideRange, kWideRange);
  const AnalysisFrame& source = *c.source;
  for (int32_t i = 0; i < source.peakCount; ++i) {
    const float f = PeakFrequency(source, i);
    if (!(f > 0.0f)) continue;
    const double last = phi.GetPoint(phi.GetCount() - 2).y;
    const double lw = WrapPhase(last);
    const double ph = Near(PeakPhase(source, i), lw);
    if (i < maxPeaks) {
      harmonicPhaseOffsets[static_cast<size_t>(i)] = 0.0;
      peakPhaseSteps[static_cast<size_t>(i)] = ph - lw;
    }
    phi.SetValue(f / kNyquist, static_cast<float>(ph - lw + last));
  }
  phi.SetValue(0.0, phi.GetPoint(1).y);
  phi.SetValue(1.0, phi.GetPoint(phi.GetCount() - 2).y);
  // c. One pulse's spectrum, on even frames only, faded in over the lowest harmonic.
  if (frameCounter % 2 != 0 || c.n < 2) return;
  const double period = c.fm * c.r > 0.0 ? 1.0 / (c.fm * c.r) : 0.0;
  const double scale = period * 44100.0 / 1024.0;
  for (int32_t b = 0; b < c.n; ++b) {
    const double x = static_cast<double>(b) / (c.n - 1);
    const double f = kNyquist * x;
    const double mapped = Value(c.timbreMap, x, x);
    const double level = c.envelope->GetValue(mapped) + c.levelOffset;
    double a = level <= -FLT_MAX ? 0.0 : 32768.0 * std::pow(10.0, level / 20.0) * scale;
    if (f < c.f0t / 2.0) {
      a = 0.0;
    } else if (f < 0.8 * c.f0t) {
      a *= (f - c.f0t / 2.0) / (0.3 * c.f0t);
    }
    const double ph = phi.GetValue(mapped);
    transformReal[static_cast<size_t>(b)] += static_cast<float>(a * std::cos(ph));
    transformImag[static_cast<size_t>(b)] += static_cast<float>(a * std::sin(ph));
  }
}

void VoiceEngine::SynthesizeHarmonicRegions(TransformContext& c) {
  const AnalysisFrame& source = *c.source;
  const AnalysisFrame& region = *c.region;
  const int32_t n = c.n;
  const int32_t sourceBins = ResidualBins(source);
  ParameterSet& set = *Parameters();
  const double p57 = set.GetValue(SetParam::PitchShift, 0.0);
  const double p20 = set.GetValue(SetParam::FrequencyShift, 0.0);
  const double fundamentalLevel = c.envelope->GetValue(c.f0 / kNyquist);
  const bool wide = n > fftSize + 1;
  const int32_t lowestReach = wide && fftSize > 0 ? Trunc((n - 1) * 4.0 / fftSize) : 4;
  const bool hasPeakLevels = region.Has(FC::ArrayB);
  int32_t cursor = 0;
  CubicCurveReader sourceCurve(source.residualMagnitudes.data(), sourceBins);

  for (int32_t k = 0; k < c.k; ++k) {
    const int32_t hm = harmonicMap[static_cast<size_t>(k)];
    if (!(PeakFrequency(source, hm) > 0.0f)) continue;
    const double fk = transformedFrame.peakFrequencies[static_cast<size_t>(k)];
    // a. The region frame's peak and its bin.
    const int32_t j = regionPeakMap[static_cast<size_t>(k)];
    double L = PeakLevel(region, j);
    const double fj = PeakFrequency(region, j);
    if (!(fj > 0.0)) continue;
    const double binF = fj * (n - 1) / kNyquist;
    // Bins, widths and places in 64 bits: a corrupt document's peak far beyond the spectrum
    // saturates the bins, and their differences stay defined (real ones lie well within).
    const int64_t cb = Trunc(binF);
    // b. The region's widths from the bounds of its peak and of the peak below.
    const int64_t bound = c.regionBounds[j];
    int64_t wr = bound - cb;
    int64_t wl = cb;
    for (int32_t p = j - 1; p >= 0; --p) {
      if (c.regionBounds[p] != bound && c.regionBounds[p] != -1) {
        wl = cb - c.regionBounds[p];
        break;
      }
    }
    // c. Where it goes.
    const double rk = fk / fj;
    const int64_t nc = Trunc(rk * binF + 0.5);
    const auto ncl = static_cast<int32_t>(std::clamp<int64_t>(nc, 0, n));
    wl = std::max<int64_t>(wl, 2);
    wr = std::max<int64_t>(wr, 2);
    if (Trunc(rk * binF) == ncl) {
      wr = std::max<int64_t>(wr, 3);
    } else if (Trunc(rk * binF) == ncl - 1) {
      wl = std::max<int64_t>(wl, 3);
    }
    int32_t lo = static_cast<int32_t>(std::clamp<int64_t>(nc - wl, 0, n - 1));
    const auto hi = static_cast<int32_t>(std::clamp<int64_t>(nc + wr, 0, n));
    const double shift = (1.0 - rk) * fj * (n - 1) / kNyquist;
    // d. The target level.
    double level = 0.0;
    if (c.resonancesMoved && fj < kResonanceLevelBelow) {
      float epr = 0.0f;
      EprEnvelopeAt(source, movedResonances_.data(), movedResonanceCount_, 0, resonanceLinks_, cursor,
                    static_cast<float>(fk), static_cast<float>(kNyquist), epr, nullptr, 0, &resonanceSplit_,
                    &resonanceMapBack_);
      level = epr;
    } else {
      const double x1 = Value(c.frequencyMap, fk / kNyquist, fk / kNyquist);
      const double x2 = Value(c.timbreMap, x1, x1) - p57 * c.f0 / kNyquist - p20 / kNyquist;
      level = c.envelope->GetValue(x2);
      double boost = Value(c.shapeFilter, x2, 0.0);
      // A boost stops short of the fundamental's level and never turns into a cut.
      if (boost > 0.0 && level + boost > fundamentalLevel - kBoostRoom) {
        boost = std::max(0.0, fundamentalLevel - kBoostRoom - level);
      }
      level += boost;
    }
    level = std::min(level + c.levelOffset, static_cast<double>(kLevelCeiling));
    // e. The gain.
    if (hasPeakLevels && j < region.arrayBCount && static_cast<size_t>(j) < region.arrayB.size()) {
      L -= region.arrayB[static_cast<size_t>(j)];
    }
    double gain = level - L + harmonicGainOffset;
    if (c.breathiness > 1e-8f) gain += breathGainCurve.GetValue(fk / kNyquist) + breathGainOffset;
    transformedFrame.peakMagnitudes[static_cast<size_t>(k)] = static_cast<float>(level);
    // f. Nothing of the region lands inside the spectrum.
    if (ncl >= n || ncl + shift < 0.0 || hi <= 0) continue;
    // g. The lowest harmonic reaches only a few bins below its centre.
    if (hm == 0 || k == 0) lo = std::max(lo, ncl - lowestReach);
    // h. The phase offset left by a change of source peak, decaying.
    const double phS = PeakPhase(source, hm);
    double& offset = harmonicPhaseOffsets[static_cast<size_t>(k)];
    if (fk > kPhaseOffsetBelow) {
      offset = 0.0;
    } else {
      double o = offset;
      const int32_t previous = previousHarmonicMap[static_cast<size_t>(k)];
      if (voicedRun > 1 && previous != hm && previous != -1) {
        o = WrapPhase(offset + Near(PeakPhase(source, previous), phS) - phS);
        if (o > kPi) o -= kTwoPi;
      }
      o = o > 0.0 ? std::max(0.0, o - kPhaseOffsetDecay) : std::min(0.0, o + kPhaseOffsetDecay);
      offset = o;
    }
    // i. The rotation.
    const double phk = (k + 1.0) * c.ftm * alignTimeShift * kTwoPi + offset + phS;
    double rot = phk - PhaseInterpolate(region.residualPhases.data(), n, binF, 0.0, 0.0, nullptr);
    if (c.timeOffset != 0.0) rot += c.ftm * (k + 1.0) * c.timeOffset * kTwoPi;
    // j. The choir renders the harmonic itself.
    if (choirEnabled != 0) {
      SynthesizeChoirRegion(k, static_cast<float>(L), static_cast<float>(gain), static_cast<float>(phS),
                            transformedFrame, choirEnvelopes, c.f0, c.r);
      continue;
    }
    // k. The region moved, into the frame and (mixed with the residual core) the spectrum.
    if (scratchFrame == nullptr) {
      scratchFrameStorage_ = std::make_unique<AnalysisFrame>();
      scratchFrame = scratchFrameStorage_.get();
    }
    AnalysisFrame& scratch = *scratchFrame;
    if (ResidualBins(scratch) != n) {
      transformedFrame.CopyContent(scratch, 0xFFFFFFFFu, 0xFFFFFFFFu, 0);
      std::fill_n(scratch.residualMagnitudes.begin(), n, kEmptyLevel);
      std::fill_n(scratch.residualPhases.begin(), n, 0.0f);
    }
    auto sourceLevel = [&](double s) {
      return s >= 0.0 && s <= sourceBins - 1 ? sourceCurve(s) : static_cast<double>(kEmptyLevel);
    };
    const bool inPlace = shift == 0.0;
    const int32_t coreLo = std::max(ncl - kCoreBins, 0);
    const int32_t coreHi = std::min(ncl + kCoreBins, n);
    for (int32_t b = coreLo; b < coreHi; ++b) {
      scratch.residualMagnitudes[static_cast<size_t>(b)] =
          static_cast<float>(inPlace ? gain + region.residualMagnitudes[static_cast<size_t>(b)] : sourceLevel(b + shift) + gain);
      if (c.r > 1.0f) binWritten[static_cast<size_t>(b)] = 1;
    }
    float* outLevels = transformedFrame.residualMagnitudes.data();
    float* outPhases = transformedFrame.residualPhases.data();
    const float* regionPhases = region.residualPhases.data();
    int32_t b = lo;
#if defined(__SSE2__)
    // Moved bins two at a time where both read inside the region's phases: their two wraps
    // each go as one pair, the same operations per bin.
    for (; !inPlace && regionPhases != nullptr && b + 1 < hi; b += 2) {
      const double s0 = b + shift;
      const double s1 = (b + 1) + shift;
      if (!(s0 >= 0.0 && s1 <= n - 1)) break;
      outLevels[b] = static_cast<float>(sourceLevel(s0) + gain);
      outLevels[b + 1] = static_cast<float>(sourceLevel(s1) + gain);
      double wrapped[2];
      _mm_storeu_pd(wrapped, WrapPhases(_mm_add_pd(PhaseInterpolates(regionPhases, n, s0, s1), _mm_set1_pd(rot))));
      outPhases[b] = static_cast<float>(wrapped[0]);
      outPhases[b + 1] = static_cast<float>(wrapped[1]);
      if (c.r > 1.0f) binWritten[static_cast<size_t>(b)] = binWritten[static_cast<size_t>(b) + 1] = 1;
    }
#endif
    for (; b < hi; ++b) {
      if (inPlace) {
        outLevels[b] = static_cast<float>(gain + region.residualMagnitudes[static_cast<size_t>(b)]);
        outPhases[b] = static_cast<float>(WrapPhase(regionPhases[b] + rot));
      } else {
        const double s = b + shift;
        outLevels[b] = static_cast<float>(sourceLevel(s) + gain);
        outPhases[b] = static_cast<float>(WrapPhase(PhaseInterpolate(regionPhases, n, s, 0.0, 0.0, nullptr) + rot));
      }
      if (c.r > 1.0f) binWritten[static_cast<size_t>(b)] = 1;
    }
    MixRegion(c, lo, hi, static_cast<float>(fk));
    // The scratch residual is silent again outside the next harmonic's core.
    std::fill(scratch.residualMagnitudes.begin() + coreLo, scratch.residualMagnitudes.begin() + std::max(coreLo, coreHi),
              kEmptyLevel);
  }
}

void VoiceEngine::MixRegion(const TransformContext& c, int32_t lo, int32_t hi, float fk) {
  // The mix weight follows the frame's residual share (feature 8) while it is voiced enough.
  const FeatureBlock* features = c.source->featureBlock.get();
  float v = features != nullptr ? features->Value(8) : 0.0f;
  float n = 20.0f;
  if (v < kMixVoiced) {
    n = 2.0f;
    v = 0.0f;
  }
  if (features != nullptr && features->Value(3) > kMixActive) residualMixLevel = ((n - 1.0f) * residualMixLevel + v) / n;
  float share = std::clamp(residualMixLevel, 0.0f, 1.0f);
  if (share < kMixFloor) share = 0.0f;
  const double w0 = Parameters()->GetValue(SetParam::ResidualMix, 0.0) * share;
  const double w = std::min(1.0, 1.25 * w0);
  const double cutoff = w0 > 0.8 ? kMixCutoff + kMixCutoffRise * (w0 - 0.8) / 0.2 : kMixCutoff;
  const AnalysisFrame& scratch = *scratchFrame;
  const bool mixes = fk < cutoff;
  for (int32_t b = lo; b < hi; ++b) {
    const double mo = DbToAmplitude(transformedFrame.residualMagnitudes[static_cast<size_t>(b)]);
    const float scratchLevel = scratch.residualMagnitudes[static_cast<size_t>(b)];
    const double ph = transformedFrame.residualPhases[static_cast<size_t>(b)];
    double m = mo;
    // Without a weight the mix is mo itself, as long as the scratch amplitude is finite (below
    // kFiniteLevel): its conversion is then skipped.
    if (mixes && (w != 0.0 || scratchLevel > kFiniteLevel)) {
      const double ms = DbToAmplitude(scratchLevel);
      m = w * ms + (1.0 - w) * mo;
    }
    transformReal[static_cast<size_t>(b)] += static_cast<float>(m * std::cos(ph));
    transformImag[static_cast<size_t>(b)] += static_cast<float>(m * std::sin(ph));
  }
}

void VoiceEngine::AddLowBand(const TransformContext& c) {
  const int32_t n = c.n;
  if (n < 2) return;
  const int32_t e1 = Trunc((n - 1) * c.f0t / kNyquist);
  const int32_t e2 = Trunc((n - 1) * static_cast<double>(c.f0) / kNyquist);
  int32_t m = std::min(e1, e2);
  if (m >= 9) m -= 7;
  const int32_t e = std::min(m == 7 || m == 8 ? 2 : std::max(m - 4, 0), n);
  const int32_t c1 = std::max(e - 3, 0);
  const AnalysisFrame& region = *c.region;
  for (int32_t b = 0; b < e; ++b) {
    const double weight = b < c1 ? 1.0 : static_cast<double>(e - b) / (e - c1);
    const double a = weight * DbToAmplitude(region.residualMagnitudes[static_cast<size_t>(b)]);
    const double ph = region.residualPhases[static_cast<size_t>(b)];
    transformReal[static_cast<size_t>(b)] += static_cast<float>(a * std::cos(ph));
    transformImag[static_cast<size_t>(b)] += static_cast<float>(a * std::sin(ph));
  }
}

void VoiceEngine::FillGaps(const TransformContext& c) {
  const AnalysisFrame& source = *c.source;
  const int32_t count = ResidualBins(source);
  const int32_t bins = std::min(count, c.n);
  const int32_t peaks = source.peakCount;
  for (int32_t b = 0; b < bins; ++b) {
    if (binWritten[static_cast<size_t>(b)] != 0) continue;
    if (c.f0 > 0.0f && peaks > 0 && count > 1) {
      const double f = kNyquist * b / (count - 1);
      int32_t i = std::clamp(Trunc(f / c.f0 - 1.0), 0, peaks - 1);
      double d = std::fabs(PeakFrequency(source, i) - f);
      if (i + 1 < peaks && std::fabs(PeakFrequency(source, i + 1) - f) < d) {
        ++i;
        d = std::fabs(PeakFrequency(source, i) - f);
      }
      // Close to a source harmonic the bin belongs to the harmonic, which has moved.
      if (d < (i == 0 ? kGapFirstPeak : kGapOtherPeak)) continue;
    }
    const double a = DbToAmplitude(source.residualMagnitudes[static_cast<size_t>(b)]);
    const double ph = source.residualPhases[static_cast<size_t>(b)];
    transformReal[static_cast<size_t>(b)] += static_cast<float>(a * std::cos(ph));
    transformImag[static_cast<size_t>(b)] += static_cast<float>(a * std::sin(ph));
  }
}
