// Encoding and decoding of frame contents between the full and the compact form.
#include "voice/analysis/FrameContentCoding.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

#include "voice/analysis/EprModel.h"
#include "voice/model/AnalysisFrame.h"

namespace {

using FC = FrameContent;
using Step = FrameConversionStep;

constexpr float kShapeFloor = -50.0f;       // dB at both ends of a new shape
constexpr float kShapeEdgeDrop = 3.0f;      // dB below the neighbouring point
constexpr double kRatioBelow = 10.0;        // frequencies in (0, 10) count as harmonic numbers
constexpr double kShortRatioBelow = 5.0;    // the shorter test where shapes are built or read
// Starting value handed by reference to GetResonanceSplitFrequency, so it stands wherever that
// call leaves its argument alone.
constexpr float kModelSplit = 5000.0f;
constexpr double kLowFall = 15.0;           // dB the shape falls towards 0 Hz below its first point
// The float values next to 1.0 are about 6e-8 below and 1.2e-7 above it, so only a harmonicSnap of
// exactly 1.0f passes this test.
constexpr double kSnapTolerance = 1e-8;
constexpr float kAmplitudeRange = 100000.0f;

// Peak frequencies are multiples of the pitch.
bool HoldsRatios(const AnalysisFrame& f) {
  // Only the first two peaks are tested, because later harmonic numbers may be 10 or more. The
  // second stands in when the first is empty: 0, 2.01 counts as multiples, 200, 400 does not.
  auto ratio = [](float v) { return v > 0.0f && v < kRatioBelow; };
  if (f.peakCount >= 1 && ratio(f.peakFrequencies[0])) return true;
  return f.peakCount >= 2 && ratio(f.peakFrequencies[1]);
}

// A mean equal to kFullScale gives 0 dB and a tenth of it gives -20 dB. A mean of zero or less has
// no logarithm and yields -FLT_MAX, which callers test for as "no level".
double LevelOf(double mean) { return mean > 0.0 ? 20.0 * std::log10(mean / kFullScale) : -FLT_MAX; }

// The low 16 bits of trunc(v), defined for every v.
int16_t LowBits16(double v) {
  // The negated comparison also catches NaN, and 9.2e18 lies just under 2^63, so the cast to
  // int64_t below is defined for whatever gets past this line.
  if (!(std::fabs(v) < 9.2e18)) return 0;
  // Values outside the 16-bit range wrap and do not saturate: 40000 becomes -25536.
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<int64_t>(v) & 0xFFFF));
}

// Cuts toward zero; NaN, zero and negative input give 0, and anything too large, infinity
// included, gives the int32_t maximum. A ratio of 27.3 harmonics therefore counts as 27.
int32_t SafeCount(double v) {
  if (!(v > 0.0)) return 0;
  return v >= std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(v);
}

}  // namespace

// Three pieces meet at the band edges. With source 1000 -+ 100, target 1200 -+ 200, anchors 0 and
// 5000 and no shift flags, 450 Hz maps to 1000 - 450 * 1000 / 900 = 500, 1000 Hz without a curve
// to 1200, and 3050 Hz to 1400 + 1950 * 3600 / 3900 = 3200.
double WarpFrequency(const FrequencyWarp& warp, double f, double lowerAnchor, double upperAnchor) {
  const double sLo = warp.sourceCentre - warp.sourceWidth / 2.0;
  const double sHi = warp.sourceCentre + warp.sourceWidth / 2.0;
  const double tLo = warp.targetCentre - warp.targetWidth / 2.0;
  const double tHi = warp.targetCentre + warp.targetWidth / 2.0;
  if (f < sLo) {
    if (warp.shiftBelow) return f - sLo + tLo;
    // Frequencies at or beyond the anchor stay put, and the stretch below reaches exactly the
    // anchor there, so the two pieces join without a jump.
    if (f <= lowerAnchor) return f;
    // If either band edge does not lie above the anchor, the ratio would be zero, negative or
    // undefined; a rate of 1 then turns the stretch into a plain shift.
    const double rate =
        tLo - lowerAnchor > 0.0 && sLo - lowerAnchor > 0.0 ? (tLo - lowerAnchor) / (sLo - lowerAnchor) : 1.0;
    return tLo + (f - sLo) * rate;
  }
  if (f <= sHi) {
    // A source band of zero width would divide by zero, so its single frequency is taken as the
    // start of the curve.
    const double t = warp.sourceWidth != 0.0f ? (f - sLo) / warp.sourceWidth : 0.0;
    const double curve = warp.bandCurve != nullptr ? warp.bandCurve->GetValue(t) : t;
    return tLo + warp.targetWidth * curve;
  }
  if (warp.shiftAbove) return f - sHi + tHi;
  if (f >= upperAnchor) return f;
  const double rate =
      upperAnchor - tHi > 0.0 && upperAnchor - sHi > 0.0 ? (upperAnchor - tHi) / (upperAnchor - sHi) : 1.0;
  return tHi + (f - sHi) * rate;
}

// The order of the steps matters: levels come out before the shapes are built, so a shape holds
// values relative to its level, and each shape is built before the array behind it is released.
// The level and shape steps put peak frequencies on an axis that ends at scale, so the division by
// the pitch follows them. DecodeContent undoes the steps in the opposite order.
ChunkResult EncodeContent(AnalysisFrame& frame, uint32_t steps, uint32_t, float scale, bool keepStorage) {
  const double f0 = frame.GetPitchHz();

  if ((steps & Step::PeakLevel) && frame.Has(FC::PeakMagnitudes)) {
    const bool frequencies = frame.Has(FC::PeakFrequencies);
    double mean = 0.0;
    if (f0 > 0.0) {
      // Trapezoids through (f, amplitude) from (0, 0), closed by a triangle up to the scale.
      double sum = 0.0;
      // Starting at (0, 0) makes the first area a triangle. One peak of amplitude 2 at 500 with a
      // scale of 1000 gives 500 + 500 = 1000, hence a mean of 1.
      double fPrevious = 0.0;
      double aPrevious = 0.0;
      for (int32_t i = 0; frequencies && i < frame.peakCount; ++i) {
        const float m = frame.peakMagnitudes[static_cast<size_t>(i)];
        const double f = frame.peakFrequencies[static_cast<size_t>(i)];
        // A skipped peak leaves no gap: the next trapezoid spans from the last usable peak.
        if (m == kUnsetValue || !(f > 0.0)) continue;
        const double a = DbToAmplitude(m);
        sum += (f - fPrevious) * (a + aPrevious) / 2.0;
        fPrevious = f;
        aPrevious = a;
      }
      // With no usable peak both terms are zero, the mean is 0 and LevelOf reports no level.
      sum += (scale - fPrevious) * aPrevious / 2.0;
      mean = sum / scale;
    } else {
      Envelope curve;
      // Without a pitch the mean comes from an envelope over the normalised position f / scale,
      // which covers the same axis from 0 to the scale as the sum above.
      curve.Configure(EnvelopeMode::PointArray, EnvelopeValueType::Float, EnvelopeInterpolation::Linear, 0.0f,
                      kAmplitudeRange, 0.0f, 2, false, false);
      for (int32_t i = 0; frequencies && i < frame.peakCount; ++i) {
        const float m = frame.peakMagnitudes[static_cast<size_t>(i)];
        const float f = frame.peakFrequencies[static_cast<size_t>(i)];
        if (m == kUnsetValue || f == 0.0f) continue;
        curve.SetValue(f / scale, DbToAmplitude(m));
      }
      // Preset to 0 so that a RangeMean call that writes nothing ends as "no level".
      float rangeMean = 0.0f;
      curve.RangeMean(0.0, 1.0, rangeMean);
      mean = rangeMean;
    }
    const float level = static_cast<float>(LevelOf(mean));
    // Without a level there is nothing to take out.
    if (level > -FLT_MAX)
      for (int32_t i = 0; i < frame.peakCount; ++i)
        if (frame.peakMagnitudes[static_cast<size_t>(i)] != kUnsetValue)
          frame.peakMagnitudes[static_cast<size_t>(i)] -= level;
    frame.peakLevel = level;
    frame.contentMask |= FC::PeakLevel;
  }

  if ((steps & Step::ShapeFromPeaks) && frame.HasAll(FC::PeakMagnitudes | FC::PeakFrequencies)) {
    if (!frame.Has(FC::SpectralShape) || frame.spectralShape == nullptr) {
      if (frame.spectralShape == nullptr) frame.spectralShape = std::make_unique<Envelope>(0);
      frame.contentMask |= FC::SpectralShape;
    }
    frame.spectralShape->Reset();
    Envelope& shape = *frame.spectralShape;
    // The two end points are placeholders that keep the peaks strictly inside the shape, so that
    // index 1 and the last but one are the outermost peaks when the edges are set below.
    shape.SetValue(0.0, kShapeFloor);
    shape.SetValue(1.0, kShapeFloor);
    // Peaks may already be multiples of the pitch if an earlier encoding ran. They are then
    // brought back to Hz for the position: harmonic 2 at 200 Hz with a scale of 20000 lands at
    // 0.02.
    const bool ratios = f0 > 0.0 && frame.peakCount > 0 && frame.peakFrequencies[0] < kShortRatioBelow;
    for (int32_t i = 0; i < frame.peakCount; ++i) {
      const float m = frame.peakMagnitudes[static_cast<size_t>(i)];
      const double f = frame.peakFrequencies[static_cast<size_t>(i)];
      if (m == kUnsetValue || !(f > 0.0)) continue;
      shape.SetValue(ratios ? f * f0 / scale : f / scale, m);
    }
    // The floor values are now replaced by ones tied to the neighbours: a first peak at -12 dB
    // puts the lower end at -15 dB.
    const float second = shape.GetCount() >= 2 ? static_cast<float>(shape.GetPointValue(1)) : 0.0f;
    shape.SetPointValue(0, second - kShapeEdgeDrop);
    shape.SetValue(1.0, static_cast<float>(shape.GetPointValue(shape.GetCount() - 2)) - kShapeEdgeDrop);
    // The shape now carries the magnitudes, but the frequencies must stay, since DecodeContent
    // reads the shape back at those positions.
    frame.FreeContent(LowWord(FC::PeakMagnitudes), 0, keepStorage);
  }

  if ((steps & Step::HarmonicFrequencies) && frame.Has(FC::PeakFrequencies)) {
    if (f0 > 0.0) {
      // Guards against dividing twice when the frequencies are multiples already. At a pitch of
      // 200 Hz a peak at 400 Hz becomes 2.
      if (!HoldsRatios(frame)) {
        const double inverse = 1.0 / f0;
        for (int32_t i = 0; i < frame.peakCount; ++i)
          frame.peakFrequencies[static_cast<size_t>(i)] =
              static_cast<float>(frame.peakFrequencies[static_cast<size_t>(i)] * inverse);
      }
      // DecodeContent returns multiples to Hz only while this bit is set.
      frame.contentMask |= FC::Pitch;
    }
    frame.contentMask |= FC::PitchNormalised;
  }

  if ((steps & Step::ResidualLevel) && frame.Has(FC::ResidualMagnitudes)) {
    double sum = 0.0;
    for (int32_t i = 0; i < frame.residualCount; ++i)
      sum += DbToAmplitude(frame.residualMagnitudes[static_cast<size_t>(i)]);
    // A plain mean over the bins, unlike the peak level, which is weighted by frequency spacing.
    // An empty array gives 0 and so no level.
    const float level = static_cast<float>(LevelOf(frame.residualCount > 0 ? sum / frame.residualCount : 0.0));
    if (level > -FLT_MAX)
      for (int32_t i = 0; i < frame.residualCount; ++i) frame.residualMagnitudes[static_cast<size_t>(i)] -= level;
    frame.residualLevel = level;
    frame.contentMask |= FC::ResidualLevel;
  }

  if ((steps & Step::ResidualShape) && frame.Has(FC::ResidualMagnitudes)) {
    if (frame.residualShape == nullptr) frame.residualShape = std::make_unique<Envelope>(3);
    else frame.residualShape->Reset();
    frame.contentMask |= FC::ResidualShape;
    // The array already has its level removed if both steps were asked for, and the shape takes
    // one point per bin.
    frame.residualShape->SetFromArray(frame.residualMagnitudes.data(), frame.residualCount);
    frame.FreeContent(LowWord(FC::ResidualMagnitudes), 0, keepStorage);
  }

  // The mean divides by the count, so an empty waveform is passed over.
  if ((steps & Step::WaveformLevel) && frame.Has(FC::Waveform) && frame.waveformCount >= 1) {
    double sum = 0.0;
    for (int32_t i = 0; i < frame.waveformCount; ++i)
      sum += std::abs(static_cast<int32_t>(frame.waveform[static_cast<size_t>(i)]));
    frame.waveformLevel = static_cast<float>(sum / frame.waveformCount);
    frame.contentMask |= FC::WaveformLevel;
  }
  return ChunkResult::kOk;
}

// Undoes EncodeContent from its last step to its first: residual values exist before their level
// is added, frequencies are back in Hz before the shape is read at them, and magnitudes exist
// before the peak level is added. Steps whose contents are absent are skipped, and the result is
// kOk even where an allocation fails.
ChunkResult DecodeContent(AnalysisFrame& frame, uint32_t steps, uint32_t, int32_t residualSize, float harmonicSnap,
                          const PeakFillSettings* fill, float shapeScale, float modelLimit, float frequencyOffset,
                          const FrequencyWarp* warp, float pitchShift, bool nearestPoint, bool keepStorage,
                          int32_t) {
  // Read once up front, because the harmonic step clears the Pitch bit while the shape step still
  // needs the value.
  const double f0 = frame.GetPitchHz();

  if ((steps & Step::WaveformLevel) && frame.Has(FC::Waveform) && frame.Has(FC::WaveformLevel)) {
    for (int32_t i = 0; i < frame.waveformCount; ++i)
      frame.waveform[static_cast<size_t>(i)] =
          LowBits16(std::trunc(frame.waveform[static_cast<size_t>(i)] * static_cast<double>(frame.waveformLevel)));
    // Clearing the bit keeps a second call from applying the level again; the other level steps do
    // the same.
    frame.contentMask &= ~FC::WaveformLevel;
  }

  if ((steps & Step::ResidualShape) && frame.Has(FC::ResidualShape) && frame.residualShape != nullptr) {
    // Phases already held share residualCount with the magnitudes, so their count wins. Otherwise
    // a residualSize of 512 gives 513 bins, and a negative size gives one.
    const int32_t n = frame.Has(FC::ResidualPhases) ? frame.residualCount : std::max(residualSize, 0) + 1;
    if (frame.AllocResidual(n, LowWord(FC::ResidualMagnitudes), 0, 0) == ChunkResult::kOk) {
      const Envelope& shape = *frame.residualShape;
      const int32_t held = shape.GetCount();
      const int32_t fits = std::min(n, static_cast<int32_t>(frame.residualMagnitudes.size()));
      const bool sampled = shape.GetMode() == EnvelopeMode::Sampled;
      // With equal counts the points are copied directly. Otherwise the bins are spread over the
      // shape, whose axis is the point index for a sampled envelope and 0..1 for others: 5 points
      // read into 9 bins put bin 4 at index 4 * 4 / 8 = 2.
      for (int32_t i = 0; i < fits; ++i) {
        double value;
        if (held == n)
          value = shape.GetPointValue(i);
        else if (n > 1)
          value = shape.GetValue(sampled ? static_cast<double>(i) * (held - 1) / (n - 1)
                                         : static_cast<double>(i) / (n - 1));
        else
          value = shape.GetValue(0.0);
        frame.residualMagnitudes[static_cast<size_t>(i)] = static_cast<float>(value);
      }
    }
    frame.FreeContent(LowWord(FC::ResidualShape), 0, keepStorage);
  }

  if ((steps & Step::ResidualLevel) && frame.Has(FC::ResidualMagnitudes) && frame.Has(FC::ResidualLevel)) {
    for (int32_t i = 0; i < frame.residualCount; ++i)
      frame.residualMagnitudes[static_cast<size_t>(i)] += frame.residualLevel;
    frame.contentMask &= ~FC::ResidualLevel;
  }

  if ((steps & Step::HarmonicFrequencies) && frame.Has(FC::Pitch) && f0 > 0.0) {
    // Harmonics above modelLimit are not promised: 40 wanted at 400 Hz with a limit of 10000 gives
    // 25.
    const int32_t guaranteed =
        fill != nullptr && fill->harmonicCount > 0 ? std::min(fill->harmonicCount, SafeCount(modelLimit / f0)) : 0;
    if (frame.Has(FC::PeakFrequencies)) {
      // Snapping replaces each non-empty frequency by its harmonic number, index plus one, which
      // the multiplication below turns into an exact multiple of the pitch.
      if (std::fabs(harmonicSnap - 1.0) <= kSnapTolerance)
        for (int32_t i = 0; i < frame.peakCount; ++i)
          if (frame.peakFrequencies[static_cast<size_t>(i)] != 0.0f)
            frame.peakFrequencies[static_cast<size_t>(i)] = static_cast<float>(i + 1);
      if (HoldsRatios(frame))
        for (int32_t i = 0; i < frame.peakCount; ++i)
          frame.peakFrequencies[static_cast<size_t>(i)] =
              static_cast<float>(frame.peakFrequencies[static_cast<size_t>(i)] * f0);
      frame.contentMask &= ~FC::Pitch;
      if (fill != nullptr && fill->harmonicCount > 0) {
        const bool grows = guaranteed > frame.peakCount;
        // Growing asks for every peak content the frame holds, so that the arrays keep one common
        // length.
        if (grows) frame.AllocPeaks(guaranteed, LowWord(frame.contentMask & FC::Peaks), 0, 0);
        const int32_t n = std::min(guaranteed, frame.peakCount);
        // Only empty slots are filled, and measured frequencies stay. At 200 Hz an empty slot 2
        // becomes 600 Hz.
        for (int32_t i = 0; i < n; ++i)
          if (!(frame.peakFrequencies[static_cast<size_t>(i)] > 0.0f))
            frame.peakFrequencies[static_cast<size_t>(i)] = static_cast<float>((i + 1) * f0);
        if (grows) frame.FreeContent(LowWord(FC::PeakPhases), 0, keepStorage);
      }
    } else if (guaranteed > 0) {
      // Other peak contents limit the count, so no harmonic is made beyond the entries they
      // already have.
      const int32_t count = frame.Has(FC::Peaks) ? std::min(guaranteed, frame.peakCount) : guaranteed;
      if (frame.Has(FC::Peaks)) frame.peakCount = count;
      if (frame.AllocPeaks(count, LowWord(FC::PeakFrequencies), 0, 0) == ChunkResult::kOk) {
        frame.contentMask &= ~FC::Pitch;
        for (int32_t i = 0; i < count; ++i)
          frame.peakFrequencies[static_cast<size_t>(i)] = static_cast<float>((i + 1) * f0);
      }
    }
  }

  if ((steps & Step::ShapeFromPeaks) && frame.Has(FC::PeakFrequencies)) {
    const bool ratios = frame.peakCount > 0 && frame.peakFrequencies[0] < kShortRatioBelow && f0 > 0.0;
    // Computes where the model or shape is read, not a new peak frequency; the stored ones stay
    // unchanged. For 800 Hz with no warp, an offset of 50, a pitch of 200 and a pitchShift of 0.5,
    // the place read is 800 - 50 - 100 = 650 Hz.
    auto moved = [&](double f, double lower, double upper) {
      if (warp != nullptr) f = WarpFrequency(*warp, f, lower, upper);
      f -= frequencyOffset;
      if (pitchShift != 0.0f && f0 > 0.0) f -= f0 * pitchShift;
      return f;
    };
    // The EpR contents take precedence over a stored shape. This branch returns early, so the
    // PeakLevel step is not applied to magnitudes from the model.
    if (frame.Has(FC::Resonances0 | FC::Excitation0)) {
      const bool hadPhases = frame.Has(FC::PeakPhases);
      frame.FreeContent(LowWord(FC::PeakMagnitudes), 0, 1);
      if (frame.AllocPeaks(frame.peakCount, LowWord(FC::PeakMagnitudes | FC::PeakPhases), 0, hadPhases ? 0 : 1) !=
          ChunkResult::kOk)
        return ChunkResult::kOk;
      frame.FreeContent(LowWord(FC::SpectralShape), 0, keepStorage);
      float split = kModelSplit;
      frame.GetResonanceSplitFrequency(split, 0);
      for (int32_t i = 0; i < frame.peakCount; ++i) {
        float& magnitude = frame.peakMagnitudes[static_cast<size_t>(i)];
        double f = frame.peakFrequencies[static_cast<size_t>(i)];
        if (ratios) f *= f0;
        if (!(f > 0.0)) {
          magnitude = kUnsetValue;
          continue;
        }
        f = moved(f, 0.0, shapeScale);
        if (!(f > 0.0) || f >= modelLimit) {
          magnitude = kUnsetValue;
          continue;
        }
        float level = 0.0f;
        float phase = 0.0f;
        EprResponseAt(frame, static_cast<float>(f), modelLimit, level, phase, 0, &split);
        magnitude = level;
        // A phase the frame already has is kept; only zero entries take the model's phase.
        if (frame.peakPhases[static_cast<size_t>(i)] == 0.0f) frame.peakPhases[static_cast<size_t>(i)] = phase;
      }
      return ChunkResult::kOk;
    }
    const Envelope* shape = frame.Has(FC::SpectralShape) ? frame.spectralShape.get() : nullptr;
    // Magnitudes that are present are never overwritten from the shape, and a sampled shape is not
    // used, as positions here run over 0..1.
    if (!frame.Has(FC::PeakMagnitudes) && shape != nullptr && shape->GetMode() != EnvelopeMode::Sampled &&
        shape->GetCount() >= 1 &&
        frame.AllocPeaks(frame.peakCount, LowWord(FC::PeakMagnitudes), 0, 0) == ChunkResult::kOk) {
      const int32_t n = shape->GetCount();
      // With more than two points the outer ones are the artificial edges set by EncodeContent, so
      // the first and last real points are taken: indices 1 and 4 of 6. One or two points leave
      // index 0 for both.
      const EnvelopePoint p1 = shape->GetPoint(n > 2 ? 1 : 0);
      const EnvelopePoint p2 = shape->GetPoint(std::max(n - 2, 0));
      const double f1 = shapeScale * p1.x;
      const double f2 = shapeScale * p2.x;
      for (int32_t i = 0; i < frame.peakCount; ++i) {
        float& magnitude = frame.peakMagnitudes[static_cast<size_t>(i)];
        double f = frame.peakFrequencies[static_cast<size_t>(i)];
        if (ratios) f *= f0;
        if (!(f > 0.0)) {
          magnitude = kUnsetValue;
          continue;
        }
        f = moved(f, f1, f2);
        if (!(f > 0.0)) {
          magnitude = kUnsetValue;
          continue;
        }
        const double x = f / shapeScale;
        double value;
        // Below the first real point the value falls in a straight line: at 100 Hz with f1 at 200
        // Hz it is 7.5 dB under p1. From f2 upwards the fill settings, if given, replace the
        // shape: a slope of -0.01 reaches 5 dB under p2 after 500 Hz, plus the offset.
        if (f < f1 && f1 > 0.0)
          value = p1.y - kLowFall * (f1 - f) / f1;
        else if (f < f2)
          value = nearestPoint ? shape->GetPointValue(shape->NearestIndex(x)) : shape->GetValue(x);
        else if (fill != nullptr)
          value = (f - f2) * fill->tailSlope + p2.y + fill->tailOffset;
        else
          value = shape->GetValue(x);
        magnitude = static_cast<float>(value);
      }
      frame.FreeContent(LowWord(FC::SpectralShape), 0, keepStorage);
    }
  }

  if ((steps & Step::PeakLevel) && frame.Has(FC::PeakMagnitudes) && frame.Has(FC::PeakLevel)) {
    // Unset entries must be left alone, since adding the level would stop them from comparing
    // equal to kUnsetValue.
    for (int32_t i = 0; i < frame.peakCount; ++i)
      if (frame.peakMagnitudes[static_cast<size_t>(i)] != kUnsetValue)
        frame.peakMagnitudes[static_cast<size_t>(i)] += frame.peakLevel;
    frame.contentMask &= ~FC::PeakLevel;
  }
  return ChunkResult::kOk;
}

ChunkResult AnalyzeFrameSequence(AnalysisFrame& frame, const FrameSequenceOptions& o) {
  return DecodeContent(frame, o.stepsLow, o.stepsHigh, o.residualSize, o.harmonicSnap, o.fill, o.shapeScale,
                       o.modelLimit, o.frequencyOffset, o.warp, o.pitchShift, o.nearestPoint, o.keepStorage, o.unused);
}
