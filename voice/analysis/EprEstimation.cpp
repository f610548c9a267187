// EpR estimation: the excitation fit, the residual correction envelope, the two evaluators
// of the model, the resonance sort and subtraction, the envelope peak search and the
// residual sum of two frames.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

#include "voice/analysis/EprModel.h"
#include "voice/model/ResonanceResponse.h"
#include "voice/model/FrameOperations.h"
#include "voice/base/Numbers.h"

namespace {

using FC = FrameContent;

// The excitation fit.
constexpr double kLowBand = 250.0;       // Hz: the low level comes from up to here
constexpr double kHighestPoint = 10000.0;  // Hz: points above are not fitted
constexpr double kLevelFloor = -99.999;  // dB
constexpr double kLevelShift = 100.0;    // dB: levels are fitted as ln(L + 100)
constexpr double kNoLowLevel = -1000.0;
// Frequencies may be stored in Hz or as multiples of the pitch, and the first one tells which.
// With a first value of 1.0 and a pitch of 220 Hz, the list is read as harmonic numbers and
// multiplied by 220.
constexpr double kRatioLimit = 5.0;      // first peak frequency below: harmonic numbers
constexpr float kDefaultGain = -3.0f;
constexpr float kDefaultDepth = 80.0f;
constexpr float kDefaultSlope = -0.004f;
constexpr float kMaxGain = -3.0f;
constexpr float kMinDepth = 20.0f;
constexpr float kMaxDepth = 100.0f;
constexpr float kSteepestSlope = -0.0009f;
constexpr float kFlattestSlope = -0.00003f;

// The residual envelope: one point every 30 Hz.
constexpr double kResidualSpacing = 30.0;
constexpr float kShapeEdgeDrop = 3.0f;  // dB below the first and last peaks
constexpr float kWideRange = 20000.0f;
constexpr double kInternalRate = 22050.0;
// More harmonics than this cannot land on distinct points of any residual envelope.
constexpr int32_t kMaxHarmonics = 1 << 16;

// The evaluators' phases.
constexpr double kStartPhase = 1.2 * kPi;
constexpr double kLowStart = 400.0;  // Hz: below, the start phase rises with f
constexpr double kPhasePerResonance = 0.8 * kPi;
constexpr double kHalfWidthBase = 200.0;
constexpr double kHalfWidthKnee = 1000.0;
constexpr double kHalfWidthGrowth = 0.1;
constexpr double kHalfWidthExtra = 300.0;
constexpr float kDefaultSplit = 15000.0f;

constexpr double kNoFrequency = 1000000.0;  // the sort drops resonances from here on

// Level in dB of the exponential source slope. It equals gain at 0 Hz and, for a negative slope,
// sinks towards gain - depth. With gain -3, depth 80 and slope -0.0009, 1000 Hz gives -3 + 80 *
// (0.407 - 1), about -50.5 dB.
double Excitation(float gain, float depth, float slope, double f) {
  return gain + depth * (std::exp(slope * f) - 1.0);
}

// Lifts a negative phase by whole turns and leaves the rest alone, so values of a full turn or
// more are not reduced. For example, -1.2 pi becomes 0.8 pi.
double RaisePhase(double phase) {
  while (phase < 0.0) phase += kTwoPi;
  return phase;
}

int32_t SafeCount(double v, int32_t limit) {
  // Written as a negated test so that NaN also yields 0. The limit is compared before the cast
  // because converting a double outside the int32_t range is undefined.
  if (!(v > 0.0)) return 0;
  return v >= limit ? limit : static_cast<int32_t>(v);
}

// Envelope::NearestIndex on an envelope whose points lie at k * d (its last at the end):
// the answer is found next to round(x / d) instead of by a scan from the start.
int32_t NearestSpacedIndex(const Envelope& e, double x) {
  const int32_t n = e.GetCount();
  // With fewer than three points there is no inner point from which to read the spacing.
  if (n < 3) return e.NearestIndex(x);
  x = std::clamp(x, 0.0, 1.0);
  if (x < e.GetPoint(1).x / 2.0) return 0;
  // The last point sits at 1.0 whatever the spacing, so the final interval can have another
  // length. Its midpoint is tested here instead of being derived from d.
  if (x > (e.GetPoint(n - 2).x + 1.0) / 2.0) return n - 1;
  // The rounded quotient is only a first guess. The two loops move j until it is the first point
  // at or above x, which absorbs rounding errors in the positions. With d = 0.1 and x = 0.34 the
  // guess is 3, the loop moves to 4, and the midpoint 0.35 then selects 3.
  int32_t j = std::clamp(static_cast<int32_t>(x / e.GetPoint(1).x + 0.5), 1, n - 1);
  while (j > 1 && x <= e.GetPoint(j - 1).x) --j;
  while (j < n - 1 && x > e.GetPoint(j).x) ++j;
  const double previous = e.GetPoint(j - 1).x;
  return x < (previous + e.GetPoint(j).x) / 2.0 ? j - 1 : j;
}

}  // namespace

// Selection sort by rising centre frequency. The values move between the chunks while the pointers
// in the list stay put, so owners of the chunks are unaffected. The count shrinks to the number
// kept, and chunks beyond it hold stale values. Entries with equal centres keep their order.
ChunkResult SortResonances(int32_t contentFlag, int32_t& count, ResonanceChunk* const* list) {
  if (!contentFlag || count < 1 || list == nullptr) return ChunkResult::kOk;
  // The working table holds 25 resonances; a longer list is sorted in its first 25.
  const int32_t n = std::min(count, AnalysisFrame::kMaxResonances);
  // The sorted values are gathered here first, since writing straight into the list would
  // overwrite chunks that have not been picked yet.
  struct Working {
    double centre, gain, width;
  } working[AnalysisFrame::kMaxResonances];
  bool taken[AnalysisFrame::kMaxResonances] = {};
  int32_t picked = 0;
  for (;;) {
    int32_t lowest = -1;
    for (int32_t i = 0; i < n; ++i)
      if (!taken[i] && list[i]->centreFrequency < kNoFrequency &&
          (lowest < 0 || list[i]->centreFrequency < list[lowest]->centreFrequency))
        lowest = i;
    if (lowest < 0) break;
    taken[lowest] = true;
    working[picked++] = {list[lowest]->centreFrequency, list[lowest]->gainDb, list[lowest]->bandwidth};
  }
  for (int32_t i = 0; i < picked; ++i) list[i]->Set(working[i].centre, working[i].gain, working[i].width);
  count = picked;
  return ChunkResult::kOk;
}

// Gathers the channel's chunks as plain pointers and hands the frame's own fields to the fit by
// reference, so the results land directly in the frame. The excitation flag is read before the
// call and therefore tells whether an excitation existed before this fit.
ChunkResult EstimateEpr(AnalysisFrame& frame, int32_t channel, float scale, int32_t update) {
  if (channel < 0 || channel >= AnalysisFrame::kChannels) return ChunkResult::kOk;
  ResonanceChunk* list[AnalysisFrame::kMaxResonances];
  ResonanceChunk* excitationList[AnalysisFrame::kMaxExcitationResonances];
  for (int32_t i = 0; i < AnalysisFrame::kMaxResonances; ++i)
    list[i] = frame.resonances[channel][static_cast<size_t>(i)].get();
  for (int32_t i = 0; i < AnalysisFrame::kMaxExcitationResonances; ++i)
    excitationList[i] = frame.excitationResonance[channel][static_cast<size_t>(i)].get();
  return FitExcitation(frame, channel, frame.Has(FC::Resonances[channel]), frame.resonanceCount[channel], list,
                       frame.Has(FC::Excitation[channel]), frame.excitationResonanceCount[channel], excitationList,
                       frame.excitationGain[channel], frame.excitationSlopeDepth[channel],
                       frame.excitationSlope[channel], scale, update);
}

// Fits ln(L + 100) as a straight line over frequency. The line is pinned to the low level at the
// first point, and its slope is chosen so that it passes through the mean of all points. The
// result is then limited, and with update set the resonance gains are adjusted to the new curve.
ChunkResult FitExcitation(AnalysisFrame& frame, int32_t channel, int32_t resonanceFlag, int32_t& count,
                          ResonanceChunk* const* resonanceList, int32_t excitationFlag, int32_t& excitationCount,
                          ResonanceChunk* const* excitationList, float& gain, float& slopeDepth, float& slope,
                          float scale, int32_t update) {
  if (channel < 0 || channel >= AnalysisFrame::kChannels) return ChunkResult::kOk;
  // The old curve is kept because the references are overwritten below, while the gain update at
  // the end needs the level before the fit.
  const float oldGain = gain;
  const float oldDepth = slopeDepth;
  const float oldSlope = slope;
  if (!excitationFlag) excitationCount = 0;
  // The residual envelope is the measured level minus the model, so it no longer applies once the
  // excitation changes. It has to be built again after the fit.
  frame.FreeContent(LowWord(FC::ResidualEnvelope[channel]), HighWord(FC::ResidualEnvelope[channel]), 0);

  const double offset = frame.Has(FC::PeakLevel) ? frame.peakLevel : 0.0;
  double lowLevel = kNoLowLevel;
  double anchor = 0.0;
  double sumX = 0.0;
  double sumY = 0.0;
  int32_t points = 0;
  auto add = [&](double level, double x) {
    // The floor keeps l + 100 at 0.001 or more, so the logarithm stays finite even for silent
    // points.
    const double l = std::max(level + offset, kLevelFloor);
    sumX += x;
    sumY += std::log(l + kLevelShift);
    ++points;
  };
  bool collected = false;

  if (frame.HasAll(FC::PeakMagnitudes | FC::PeakFrequencies) && frame.peakCount > 0) {
    const double m = frame.peakFrequencies[0] < kRatioLimit ? frame.GetPitchHz() : 1.0;
    const double f0 = frame.peakFrequencies[0];
    if (m * f0 > kLowBand) {
      lowLevel = frame.peakMagnitudes[0];
    } else {
      // Takes the loudest set peak up to 250 Hz. The loop ends at the first peak above that, so
      // the peaks must be in rising order. With peaks at 110, 220 and 330 Hz, the first two
      // compete.
      for (int32_t i = 0; i < frame.peakCount && m * frame.peakFrequencies[static_cast<size_t>(i)] <= kLowBand; ++i)
        if (frame.peakMagnitudes[static_cast<size_t>(i)] != kUnsetValue)
          lowLevel = std::max(lowLevel, static_cast<double>(frame.peakMagnitudes[static_cast<size_t>(i)]));
    }
    for (int32_t i = 0; i < frame.peakCount; ++i) {
      const double f = frame.peakFrequencies[static_cast<size_t>(i)];
      if (m * f > kHighestPoint) break;
      const float level = frame.peakMagnitudes[static_cast<size_t>(i)];
      if (m * f < 0.0 || level == kUnsetValue) continue;
      // The distance is measured from the first peak, which places the pinned low level at x = 0
      // in the fit.
      add(level, (f - f0) * m);
    }
    anchor = m * f0;
    collected = true;
  } else if (frame.Has(FC::SpectralShape) && frame.spectralShape != nullptr &&
             frame.spectralShape->GetMode() != EnvelopeMode::Sampled && frame.spectralShape->GetCount() > 4) {
    // Without peaks the same sums are taken over the spectral shape. Its positions run from 0 to 1
    // and become Hz through scale, and the first and last points are left out.
    const Envelope& shape = *frame.spectralShape;
    const int32_t n = shape.GetCount();
    const double x1 = shape.GetPoint(1).x;
    if (scale * x1 > kLowBand) {
      lowLevel = shape.GetPoint(1).y;
    } else {
      for (int32_t i = 1; i <= n - 2 && scale * shape.GetPoint(i).x <= kLowBand; ++i)
        lowLevel = std::max(lowLevel, static_cast<double>(shape.GetPoint(i).y));
    }
    for (int32_t i = 1; i <= n - 2; ++i) {
      const double x = shape.GetPoint(i).x;
      if (scale * x > kHighestPoint) break;
      add(shape.GetPoint(i).y, (x - x1) * scale);
    }
    // Without a pitch the anchor is 0, so the low level is used unchanged as the depth at 0 Hz.
    anchor = frame.Has(FC::Pitch) ? frame.GetPitchHz() : 0.0;
    collected = true;
  }

  if (collected && points > 2) {
    // Example: a low level of -20 dB gives start 80. If the mean logarithm is ln 40 and the mean
    // distance 1000 Hz, the slope is ln(0.5) / 1000 = -0.000693. An anchor of 200 Hz then carries
    // 80 back to a depth of about 91.9 at 0 Hz, and the gain becomes -8.1 dB.
    const double start = lowLevel + offset + kLevelShift;
    const double fitted = (sumY / points - std::log(start)) / (sumX / points);
    const double a = start * std::exp(-anchor * fitted);
    slope = static_cast<float>(fitted);
    slopeDepth = static_cast<float>(a);
    gain = static_cast<float>(a - kLevelShift);
    frame.contentMask |= FC::Excitation[channel];
  }

  // A low level still at -1000 normally makes start negative, and its logarithm turns all three
  // results into NaN. These tests must come before the limits, because min and clamp as used below
  // let NaN through.
  if (std::isnan(gain)) gain = kDefaultGain;
  if (std::isnan(slopeDepth)) slopeDepth = kDefaultDepth;
  if (std::isnan(slope)) slope = kDefaultSlope;
  gain = std::min(gain, kMaxGain);
  slopeDepth = std::clamp(slopeDepth, kMinDepth, kMaxDepth);
  slope = std::clamp(slope, kSteepestSlope, kFlattestSlope);

  if (update) {
    // Shifts a resonance's gain by the change of the excitation at its centre, so the sum of the
    // two stays the same there. If the excitation falls from -20 to -26 dB at the centre, the gain
    // rises by 6 dB. With no earlier excitation the old level counts as 0.
    auto rebase = [&](ResonanceChunk* r) {
      if (r == nullptr) return;
      const double fc = r->centreFrequency;
      const double before = excitationFlag ? Excitation(oldGain, oldDepth, oldSlope, fc) : 0.0;
      r->Set(fc, r->gainDb + before - Excitation(gain, slopeDepth, slope, fc), r->bandwidth);
    };
    if (resonanceFlag && resonanceList != nullptr)
      for (int32_t i = 0; i < std::min(count, AnalysisFrame::kMaxResonances); ++i) rebase(resonanceList[i]);
    if (excitationFlag && excitationList != nullptr)
      for (int32_t i = 0; i < std::min(excitationCount, AnalysisFrame::kMaxExcitationResonances); ++i)
        rebase(excitationList[i]);
  }
  return ChunkResult::kOk;
}

// Stores what the resonances and the excitation fail to explain: at each harmonic the measured
// level minus the model level, with straight lines between harmonics. It reads the current model,
// so the fit and any change to the resonances must come first.
ChunkResult BuildResidualEnvelope(AnalysisFrame& frame, int32_t channel, float scale) {
  if (channel < 0 || channel >= AnalysisFrame::kChannels) return ChunkResult::kOk;
  frame.FreeContent(LowWord(FC::ResidualEnvelope[channel]), HighWord(FC::ResidualEnvelope[channel]), 0);
  if (frame.AllocResidualEnvelope(channel, 1) != ChunkResult::kOk || frame.residualEnvelope[channel] == nullptr)
    return ChunkResult::kOk;
  Envelope& residual = *frame.residualEnvelope[channel];
  // One point every 30 Hz; the last point stays at the envelope's end, where the uniform
  // reading finds it anyway.
  const int32_t n = std::max(SafeCount(scale / kResidualSpacing, 1 << 24), 2);
  residual.Configure(EnvelopeMode::PointArray, EnvelopeValueType::Float, EnvelopeInterpolation::Linear,
                     residual.GetMinValue(), residual.GetMaxValue(), 0.0f, n, true, false);
  for (int32_t k = 1; k < n - 1; ++k) residual.SetPointPosition(k, kResidualSpacing * k / scale);

  const double f0 = frame.GetPitchHz();
  // Without a pitch or peak frequencies there is nowhere to measure, and the envelope stays as it
  // was just configured.
  if (!((frame.Has(FC::Pitch) && f0 > 0.0) || frame.Has(FC::PeakFrequencies))) return ChunkResult::kOk;
  const double m =
      frame.Has(FC::PeakFrequencies) && frame.peakCount > 0 && frame.peakFrequencies[0] < kRatioLimit ? f0 : 1.0;

  // The measured levels: the spectral shape, or a curve through the peaks.
  Envelope peakCurve;
  const Envelope* source = frame.spectralShape.get();
  if (!frame.Has(FC::SpectralShape) || source == nullptr) {
    BuildPeakCurve(frame, peakCurve);
    source = &peakCurve;
  }

  const bool withExcitation = frame.Has(FC::Excitation[channel]);
  // Without peaks the harmonics are counted from the pitch: a scale of 22050 and a pitch of 200 Hz
  // give 110 of them.
  const int32_t frequencies =
      frame.Has(FC::PeakFrequencies) ? frame.peakCount : SafeCount(f0 > 0.0 ? scale / f0 : 0.0, kMaxHarmonics);
  const double offset = frame.Has(FC::PeakLevel) ? frame.peakLevel : 0.0;
  int32_t previous = 0;
  double previousD = 0.0;
  for (int32_t i = 0; i < frequencies; ++i) {
    double f;
    if (frame.Has(FC::Pitch) && frame.Has(FC::PeakFrequencies))
      f = m * frame.peakFrequencies[static_cast<size_t>(i)];
    else if (frame.Has(FC::Pitch))
      f = (i + 1) * f0;
    else
      f = frame.peakFrequencies[static_cast<size_t>(i)];
    if (!(f > 0.0)) continue;
    double sum = 0.0;
    if (frame.Has(FC::Resonances[channel]))
      for (int32_t r = 0; r < frame.resonanceCount[channel]; ++r)
        sum += ResonanceMagnitude(*frame.resonances[channel][static_cast<size_t>(r)], f);
    if (withExcitation)
      for (int32_t r = 0; r < frame.excitationResonanceCount[channel]; ++r)
        sum += ResonanceMagnitude(*frame.excitationResonance[channel][static_cast<size_t>(r)], f);
    // Resonances add as linear magnitudes before the conversion to dB, and the excitation is then
    // added in dB. A sum of zero counts as 0 dB, which avoids the logarithm of zero and leaves the
    // excitation as the whole model.
    double model = sum > 0.0 ? 20.0 * std::log10(sum / kFullScale) : 0.0;
    if (withExcitation)
      model += Excitation(frame.excitationGain[channel], frame.excitationSlopeDepth[channel],
                          frame.excitationSlope[channel], f);
    const double d = source->GetValue(f / scale) + offset - model;
    const int32_t at = NearestSpacedIndex(residual, f / scale);
    // Only a harmonic that reaches a later point is used, so of several falling on one point the
    // first wins and the division below cannot be by zero. The first stretch starts from 0 dB at
    // point 0: a difference of 6 dB at point 3 fills points 1 to 3 with 2, 4 and 6.
    if (at > previous) {
      for (int32_t p = previous + 1; p <= at; ++p)
        residual.SetPointValue(p, static_cast<float>(previousD + (d - previousD) * (p - previous) / (at - previous)));
      previous = at;
      previousD = d;
    }
  }
  return ChunkResult::kOk;
}

void BuildPeakCurve(const AnalysisFrame& frame, Envelope& curve) {
  const double f0 = frame.GetPitchHz();
  const double m =
      frame.Has(FC::PeakFrequencies) && frame.peakCount > 0 && frame.peakFrequencies[0] < kRatioLimit ? f0 : 1.0;
  curve.Configure(EnvelopeMode::PointArray, EnvelopeValueType::Float, EnvelopeInterpolation::Cubic, -kWideRange,
                  kWideRange, 0.0f, 2, false, false);
  float first = 0.0f;
  float last = 0.0f;
  bool any = false;
  for (int32_t i = 0; frame.Has(FC::PeakMagnitudes | FC::PeakFrequencies) && i < frame.peakCount; ++i) {
    const float f = frame.Has(FC::PeakFrequencies) ? frame.peakFrequencies[static_cast<size_t>(i)] : 0.0f;
    const float level = frame.Has(FC::PeakMagnitudes) ? frame.peakMagnitudes[static_cast<size_t>(i)] : kUnsetValue;
    if (!(f > 0.0f) || level == kUnsetValue) continue;
    curve.SetValue(m * f / kInternalRate, level);
    if (!any) first = level;
    last = level;
    any = true;
  }
  // The ends are added last because the edge levels are known only after the loop. A first peak at
  // -20 dB puts -23 dB at position 0. With no usable peak the curve keeps its configured points.
  if (any) {
    curve.SetValue(0.0, first - kShapeEdgeDrop);
    curve.SetValue(1.0, last - kShapeEdgeDrop);
  }
}

// Full evaluation of the model at one frequency. The magnitudes of all resonances are summed,
// unlike EprEnvelopeAt, which takes the stronger of two neighbours. It needs no links or cursor,
// so frequencies may be asked for in any order.
ChunkResult EprResponseAt(const AnalysisFrame& frame, float f, float scale, float& level, float& phase, int32_t channel,
                          const float* splitFrequency) {
  level = 0.0f;
  phase = 0.0f;
  if (channel < 0 || channel >= AnalysisFrame::kChannels) return ChunkResult::kOk;
  float split = kDefaultSplit;
  if (splitFrequency != nullptr)
    split = *splitFrequency;
  else
    frame.GetResonanceSplitFrequency(split, channel);
  const bool withExcitation = frame.Has(FC::Excitation[channel]);
  double sumLevel = 0.0;
  if (withExcitation)
    sumLevel += Excitation(frame.excitationGain[channel], frame.excitationSlopeDepth[channel],
                           frame.excitationSlope[channel], f);
  if (frame.Has(FC::ResidualEnvelope[channel]) && frame.residualEnvelope[channel] != nullptr)
    sumLevel += frame.residualEnvelope[channel]->GetValue(static_cast<double>(f) / scale);
  const bool withResonances = frame.Has(FC::Resonances[channel]);
  // With no resonance of either kind, the level is the excitation plus the residual and the phase
  // stays 0, not the start phase.
  if (!withResonances && !(withExcitation && frame.excitationResonanceCount[channel] > 0)) {
    level = static_cast<float>(sumLevel);
    return ChunkResult::kOk;
  }
  double magnitude = 0.0;
  double sumPhase = kStartPhase;
  if (withResonances) {
    for (int32_t r = 0; r < frame.resonanceCount[channel]; ++r) {
      const ResonanceChunk& resonance = *frame.resonances[channel][static_cast<size_t>(r)];
      // From the split frequency upwards a resonance adds magnitude but no phase, so the phase
      // remains at its start value.
      if (f >= split) {
        magnitude += ResonanceMagnitude(resonance, f);
      } else {
        double m = 0.0;
        double p = 0.0;
        ResonanceResponse(resonance, f, m, p);
        magnitude += m;
        sumPhase += p;
      }
    }
    if (f < split) sumPhase = RaisePhase(sumPhase);
  }
  if (withExcitation)
    for (int32_t r = 0; r < frame.excitationResonanceCount[channel]; ++r)
      magnitude += ResonanceMagnitude(*frame.excitationResonance[channel][static_cast<size_t>(r)], f);
  // A magnitude of zero replaces the whole level, excitation and residual included, by -FLT_MAX.
  sumLevel = magnitude > 0.0 ? sumLevel + 20.0 * std::log10(magnitude / kFullScale) : -FLT_MAX;
  level = static_cast<float>(sumLevel);
  phase = static_cast<float>(sumPhase);
  return ChunkResult::kOk;
}

// Fast evaluation for a run of frequencies. The caller keeps the cursor between calls, and it only
// moves up, so frequencies must rise from call to call. Going back to a lower one needs the cursor
// reset first.
ChunkResult EprEnvelopeAt(const AnalysisFrame& frame, ResonanceChunk* const* list, int32_t n, int32_t firstPhaseIndex,
                          const FrequencyLinks& links, int32_t& cursor, float f, float scale, float& level,
                          float* phase, int32_t channel, const float* splitFrequency, const Envelope* warp) {
  level = 0.0f;
  if (phase != nullptr) *phase = 0.0f;
  if (channel < 0 || channel >= AnalysisFrame::kChannels) return ChunkResult::kOk;
  float split = kDefaultSplit;
  if (phase != nullptr) {
    if (splitFrequency != nullptr)
      split = *splitFrequency;
    else
      frame.GetResonanceSplitFrequency(split, channel);
  }
  double sum = 0.0;
  if (frame.Has(FC::Excitation[channel]))
    sum += Excitation(frame.excitationGain[channel], frame.excitationSlopeDepth[channel],
                      frame.excitationSlope[channel], f);
  if (frame.Has(FC::ResidualEnvelope[channel]) && frame.residualEnvelope[channel] != nullptr) {
    double x = static_cast<double>(f) / scale;
    // The warp moves only the position at which the residual is read. The excitation and the
    // resonances still use f itself.
    if (warp != nullptr) x = warp->GetValue(x);
    sum += frame.residualEnvelope[channel]->GetValue(x);
  }
  // Limiting n to the shortest array keeps the cursor valid in all three link tables.
  n = std::min({n, static_cast<int32_t>(links.linkFrequency.size()), static_cast<int32_t>(links.linkLower.size()),
                static_cast<int32_t>(links.linkUpper.size())});
  if (n < 1 || list == nullptr) {
    level = static_cast<float>(sum);
    return ChunkResult::kOk;
  }
  // The start phase climbs from 0.9 pi at 0 Hz to 1.2 pi at 400 Hz, where it meets the constant
  // without a jump. At 200 Hz it is 1.05 pi.
  const double start = f < kLowStart ? (0.9 + 0.00075 * f) * kPi : kStartPhase;
  cursor = std::clamp(cursor, 0, n - 1);
  while (cursor < n - 1 && f > links.linkFrequency[static_cast<size_t>(cursor)]) ++cursor;

  const int32_t lower = links.linkLower[static_cast<size_t>(cursor)];
  const int32_t upper = links.linkUpper[static_cast<size_t>(cursor)];
  double resonanceLevel = lower >= 0 && lower < n ? list[lower]->LevelDbAt(f) : -FLT_MAX;
  if (upper >= 0 && upper < n) resonanceLevel = std::max(resonanceLevel, list[upper]->LevelDbAt(f));
  level = static_cast<float>(sum + resonanceLevel);

  if (phase == nullptr) return ChunkResult::kOk;
  if (f >= split) {
    *phase = static_cast<float>(start);
    return ChunkResult::kOk;
  }
  const int32_t top = std::min(n - 1, cursor + 1);
  double p = start;
  if (firstPhaseIndex >= 0 && firstPhaseIndex <= top) {
    // Walks down from one resonance above the cursor. Each resonance passed takes 0.8 pi off the
    // phase, spread over a ramp of w on both sides of its centre. The centres must rise with the
    // index for the early exit to be right.
    for (int32_t i = top; i >= firstPhaseIndex; --i) {
      const double fr = list[i]->centreFrequency;
      // The ramp is 200 Hz to each side up to a centre of 1000 Hz, then widens by a tenth of the
      // excess to at most 500 Hz. A centre of 3000 Hz gives 400 Hz.
      const double w =
          fr <= kHalfWidthKnee ? kHalfWidthBase
                               : kHalfWidthBase + std::min(kHalfWidthGrowth * (fr - kHalfWidthKnee), kHalfWidthExtra);
      // This resonance lies wholly below f, and so do those under it, so their full steps are
      // taken at once. With i = 2 and a first index of 1, that is 1.6 pi.
      if (f - w > fr) {
        p -= kPhasePerResonance * (i - firstPhaseIndex + 1);
        break;
      }
      // Part of a step inside the ramp: centre 500, w 200 and f 600 give 300 / 400, so 0.6 pi is
      // taken off.
      if (f + w > fr) p -= kPhasePerResonance * (f - fr + w) / (2.0 * w);
    }
  }
  *phase = static_cast<float>(RaisePhase(p));
  return ChunkResult::kOk;
}

// Sorts the resonances of channel 0 alone and updates that channel's count in the frame.
ChunkResult SortResonances(AnalysisFrame& frame) {
  ResonanceChunk* list[AnalysisFrame::kMaxResonances];
  for (int32_t i = 0; i < AnalysisFrame::kMaxResonances; ++i)
    list[i] = frame.resonances[0][static_cast<size_t>(i)].get();
  return ::SortResonances(frame.Has(FC::Resonances0), frame.resonanceCount[0], list);
}

// Takes the stronger of the two linked resonances off each point of the target, in place, so
// calling it twice subtracts twice. A point at -30 dB under a resonance at -24 dB becomes -6.
void SubtractResonances(const AnalysisFrame& frame, int32_t channel, Envelope& target, float scale,
                        int32_t excitationToLeaveOut, int32_t resonanceToLeaveOut) {
  std::vector<ResonanceChunk*> list;
  int32_t n = 0;
  frame.CollectResonances(channel, list, n, excitationToLeaveOut, resonanceToLeaveOut, nullptr, nullptr);
  if (n < 1 || target.GetMode() == EnvelopeMode::Sampled) return;
  FrequencyLinks links;
  MakeFrequencyLinks(list.data(), n, scale, 0, links);
  int32_t cursor = 0;
  for (int32_t i = 0; i < target.GetCount(); ++i) {
    const EnvelopePoint& point = target.GetPoint(i);
    const double f = scale * point.x;
    if (cursor < n - 1 && f >= links.linkFrequency[static_cast<size_t>(cursor)]) ++cursor;
    double strongest = list[static_cast<size_t>(links.linkLower[static_cast<size_t>(cursor)])]->LevelDbAt(f);
    const int32_t upper = links.linkUpper[static_cast<size_t>(cursor)];
    if (upper >= 0) strongest = std::max(strongest, list[static_cast<size_t>(upper)]->LevelDbAt(f));
    target.SetPointValue(i, static_cast<float>(point.y - strongest));
  }
}

ChunkResult FindEnvelopePeak(const AnalysisFrame& frame, EnvelopePeakSearch& search) {
  const Envelope* source = search.source;
  if (source == nullptr || source->GetMode() == EnvelopeMode::Sampled || source->GetCount() < 3 ||
      !(search.scale > 0.0f))
    return ChunkResult::kOk;
  const int32_t n = source->GetCount();
  // Both ends stay within the inner points, because the peak test and the parabola read one
  // neighbour on each side. A reversed range collapses to the single point first.
  const int32_t first = std::clamp(source->NearestIndex(search.lowFrequency / search.scale), 1, n - 2);
  const int32_t last = std::clamp(source->NearestIndex(search.highFrequency / search.scale), first, n - 2);
  auto isPeak = [](const Envelope& e, int32_t i) {
    return e.GetPoint(i).y >= e.GetPoint(i - 1).y && e.GetPoint(i).y >= e.GetPoint(i + 1).y;
  };
  // The local maximum nearest the middle of the range, else the highest point.
  const double middle = (first + last) / 2.0;
  // The strict comparisons make the lower index win a tie, both for the distance to the middle and
  // for the highest level.
  int32_t pick = -1;
  int32_t highest = first;
  for (int32_t i = first; i <= last; ++i) {
    if (source->GetPoint(i).y > source->GetPoint(highest).y) highest = i;
    if (isPeak(*source, i) && (pick < 0 || std::fabs(i - middle) < std::fabs(pick - middle))) pick = i;
  }
  if (pick < 0) pick = highest;

  // Refined on the frame's spectral shape when it has a peak within two points of the pick.
  const Envelope* curve = source;
  const Envelope* shape = frame.Has(FC::SpectralShape) ? frame.spectralShape.get() : nullptr;
  if (shape != nullptr && shape->GetMode() != EnvelopeMode::Sampled && shape->GetCount() >= 3) {
    const int32_t m = shape->GetCount();
    int32_t best = -1;
    // The pick is an index into the source but is used here on the shape, so the two curves must
    // share the same point spacing for the refinement to make sense.
    for (int32_t i = std::max(pick - 2, 1); i <= std::min(pick + 2, m - 2); ++i)
      if (isPeak(*shape, i) && (best < 0 || std::abs(i - pick) < std::abs(best - pick))) best = i;
    if (best >= 0) {
      curve = shape;
      pick = best;
    }
  }
  const EnvelopePoint& l = curve->GetPoint(pick - 1);
  const EnvelopePoint& c = curve->GetPoint(pick);
  const EnvelopePoint& r = curve->GetPoint(pick + 1);
  const double denominator = static_cast<double>(l.y) - 2.0 * c.y + r.y;
  // Offset of the vertex of the parabola through three points, in steps from the centre. Levels
  // -6, 0 and -2 give p = 0.25 and a level of 0.25 dB. Three points on a straight line have no
  // vertex, so p is 0.
  const double p = denominator != 0.0 ? 0.5 * (static_cast<double>(l.y) - r.y) / denominator : 0.0;
  // A positive p moves towards the right neighbour and a negative one towards the left, each by
  // its own interval, so unequal spacing is respected.
  double x = p > 0.0 ? c.x + p * (r.x - c.x) : c.x - p * (l.x - c.x);
  x = std::max(x, curve->GetPoint(1).x);
  search.leftLevel = l.y;
  search.centreLevel = c.y;
  search.rightLevel = r.y;
  search.index = pick;
  search.frequency = static_cast<float>(x * search.scale);
  // When the pick is merely the highest point on a slope, the vertex can lie far away. Levels 0, 1
  // and 1.9 give p = 9.5 and 5.5 dB, which the cap brings down to 5.
  search.level = static_cast<float>(std::min(c.y - 0.25 * (static_cast<double>(l.y) - r.y) * p, c.y + 4.0));
  return ChunkResult::kOk;
}

ChunkResult AddResidualTo(const AnalysisFrame& frame, AnalysisFrame& destination, int32_t mode) {
  if (!frame.Has(FC::ResidualMagnitudes) || !destination.Has(FC::ResidualMagnitudes) || frame.residualCount < 1 ||
      destination.residualCount < 1)
    return ChunkResult::kOk;
  const bool phases = frame.Has(FC::ResidualPhases) && destination.Has(FC::ResidualPhases);
  const int32_t n = frame.residualCount;
  const int32_t nd = destination.residualCount;
  // Reads the source at the place matching entry k of the destination, mapping first to first and
  // last to last. With 3 source and 5 destination values, k = 1 reads halfway between the first
  // two. The last value is returned without touching an entry beyond it.
  auto read = [&](const std::vector<float>& values, int32_t k) {
    if (n == nd) return static_cast<double>(values[static_cast<size_t>(k)]);
    const double position = nd > 1 ? static_cast<double>(k) * (n - 1) / (nd - 1) : 0.0;
    const int32_t i = std::min(static_cast<int32_t>(position), n - 1);
    const double t = position - i;
    if (t < 1e-8 || i + 1 >= n) return static_cast<double>(values[static_cast<size_t>(i)]);
    return values[static_cast<size_t>(i)] + (static_cast<double>(values[static_cast<size_t>(i) + 1]) - values[static_cast<size_t>(i)]) * t;
  };
  for (int32_t k = 0; k < nd; ++k) {
    float& to = destination.residualMagnitudes[static_cast<size_t>(k)];
    const double from = read(frame.residualMagnitudes, k);
    // Mode 1 adds the stored dB values and phases directly, which multiplies the two spectra.
    // Other modes add the signals themselves.
    if (mode == 1) {
      to = static_cast<float>(to + from);
      if (phases)
        destination.residualPhases[static_cast<size_t>(k)] += static_cast<float>(read(frame.residualPhases, k));
      continue;
    }
    const double a = DbToAmplitude(static_cast<float>(from));
    const double b = DbToAmplitude(to);
    // With phases the sum is complex, so equal levels in phase gain about 6 dB and opposite ones
    // cancel. The old phase enters both re and im and must not be overwritten before them.
    if (phases) {
      float& toPhase = destination.residualPhases[static_cast<size_t>(k)];
      const double pa = read(frame.residualPhases, k);
      const double re = a * std::cos(pa) + b * std::cos(toPhase);
      const double im = a * std::sin(pa) + b * std::sin(toPhase);
      to = AmplitudeToDb(static_cast<float>(std::sqrt(re * re + im * im)));
      toPhase = static_cast<float>(std::atan2(im, re));
    } else {
      to = AmplitudeToDb(static_cast<float>(a + b));
    }
  }
  return ChunkResult::kOk;
}
