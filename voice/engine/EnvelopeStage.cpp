/*
 * A call settles which parameter set to read, then either morphs the frame toward a second one or
 * edits its levels and shapes in place and has the contents named in a step mask derived again.
 * Both paths end in the amplitude shaping and then the modulation, which work on linear
 * amplitudes, so magnitudes are converted from dB and back around them. The helpers read the
 * current frame and parameter set from members, which must therefore be set before they run. The
 * modulation phases carry over between calls, so frames are to be given in playing order after
 * Init.
 */
#include "voice/engine/EnvelopeStage.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "voice/model/AnalysisFrame.h"
#include "voice/model/FrameOperations.h"
#include "voice/model/UnitConversions.h"
#include "voice/base/ParameterSet.h"

namespace {

using FC = FrameContent;

constexpr float kFloorDb = -100.0f;     // the flattened envelope's end
constexpr double kFlatEndStep = 0.001;
constexpr double kWarpHalfWidth = 250.0;  // Hz: half the width of the smoothing of the warp
constexpr double kEqualToOne = 1e-8;

// A plain cast: no check for a value that is not a number or lies outside the int32_t range.
int32_t UncheckedTrunc(double v) { return static_cast<int32_t>(v); }

// Flags of parameter 0: which parts of the frame the steps act on.
constexpr int32_t kSinusoids = 1;
constexpr int32_t kResidual = 2;
constexpr int32_t kWaveform = 4;

// A slot equal to kUnsetValue is empty and keeps that marker. Converting it would turn the marker
// into an ordinary amplitude that later steps could not tell from a real peak.
void PeaksToAmplitudes(AnalysisFrame& f) {
  for (int32_t i = 0; i < f.peakCount; ++i) {
    float& m = f.peakMagnitudes[static_cast<size_t>(i)];
    if (m != kUnsetValue) m = DbToAmplitude(m);
  }
}
void PeaksToDb(AnalysisFrame& f) {
  for (int32_t i = 0; i < f.peakCount; ++i) {
    float& m = f.peakMagnitudes[static_cast<size_t>(i)];
    if (m != kUnsetValue) m = AmplitudeToDb(m);
  }
}
// The modulation scales every non-zero amplitude: an empty slot is held as a NaN through it
// and comes back empty.
void HoldEmptySlots(AnalysisFrame& f) {
  for (int32_t i = 0; i < f.peakCount; ++i) {
    float& m = f.peakMagnitudes[static_cast<size_t>(i)];
    // Scaling a NaN gives a NaN again, so the marker survives whatever factor the modulation
    // applies.
    if (m == kUnsetValue) m = std::nanf("");
  }
}
// This must come before the conversion back to dB, which recognises an empty slot only by
// kUnsetValue. A slot that became NaN during the modulation itself is emptied as well.
void RestoreEmptySlots(AnalysisFrame& f) {
  for (int32_t i = 0; i < f.peakCount; ++i) {
    float& m = f.peakMagnitudes[static_cast<size_t>(i)];
    if (std::isnan(m)) m = kUnsetValue;
  }
}
// The residual has no empty-slot marker here, so every value is converted.
void ResidualToAmplitudes(AnalysisFrame& f) {
  for (int32_t i = 0; i < f.residualCount; ++i) f.residualMagnitudes[static_cast<size_t>(i)] = DbToAmplitude(f.residualMagnitudes[static_cast<size_t>(i)]);
}
void ResidualToDb(AnalysisFrame& f) {
  for (int32_t i = 0; i < f.residualCount; ++i) f.residualMagnitudes[static_cast<size_t>(i)] = AmplitudeToDb(f.residualMagnitudes[static_cast<size_t>(i)]);
}

}  // namespace

void EnvelopeStage::Init(ParameterSet* set, int32_t size) {
  *this = EnvelopeStage{};
  // The reset above also clears the modulation phases and the frame pointers, so calling Init in
  // the middle of a track starts tremolo and vibrato afresh.
  parameters = set;
  hopSize = size;
  // Without a set the rate reads as 0, and so does the upper band edge; a rate of 44100 gives
  // 22050.
  const double rate = set != nullptr ? set->GetValue(SetParam::SampleRate, 0.0) : 0.0;
  halfRate = static_cast<float>(0.5 * rate);
}

// Reads a parameter at the time of the current frame, or at 0 when there is none. The set is not
// tested here: ProcessFrame has to turn away a null one first.
double EnvelopeStage::Value(SetParam id) const {
  return parameters->GetValue(id, frame != nullptr ? frame->time : 0.0);
}

bool EnvelopeStage::Touched(SetParam id) const { return !parameters->IsUntouched(id); }

// Walks the numeric ids, so the result depends on the order of the SetParam values: an id inserted
// between the two ends counts too.
bool EnvelopeStage::AnyTouched(SetParam first, SetParam last) const {
  for (uint32_t id = IdOf(first); id <= IdOf(last); ++id)
    if (Touched(static_cast<SetParam>(id))) return true;
  return false;
}

Envelope* EnvelopeStage::EnvelopeOf(SetParam id) const {
  Envelope* e = nullptr;
  return parameters->GetEnvelope(id, &e) == ParameterResult::kOk ? e : nullptr;
}

// The count is truncated, so 0.9 asks for no fill and 2.7 for two. The result points at the
// member, which the next call overwrites.
const PeakFillSettings* EnvelopeStage::FillRecord() {
  const int32_t count = UncheckedTrunc(Value(SetParam::HarmonicFillCount));
  if (count < 1) return nullptr;
  fill = PeakFillSettings{count, static_cast<float>(Value(SetParam::HarmonicFillSlope)),
                          static_cast<float>(Value(SetParam::HarmonicFillOffset))};
  return &fill;
}

const FrequencyWarp* EnvelopeStage::WarpRecord() {
  const float targetCentre = static_cast<float>(Value(SetParam::WarpTargetCentre));
  const float targetWidth = static_cast<float>(Value(SetParam::WarpTargetWidth));
  const float sourceCentre = static_cast<float>(Value(SetParam::WarpSourceCentre));
  const float sourceWidth = static_cast<float>(Value(SetParam::WarpSourceWidth));
  // Touching the band parameters is not enough: when source and target have the same centre and
  // width there is no record, unless the band curve is touched. With that curve touched, equal
  // bands are accepted.
  const bool moved = sourceWidth != targetWidth || sourceCentre != targetCentre;
  if (!((AnyTouched(SetParam::WarpTargetCentre, SetParam::WarpShiftAbove) && moved) ||
        Touched(SetParam::WarpBandCurve)))
    return nullptr;
  warp = FrequencyWarp{targetCentre,
                       targetWidth,
                       sourceCentre,
                       sourceWidth,
                       EnvelopeOf(SetParam::WarpBandCurve),
                       UncheckedTrunc(Value(SetParam::WarpShiftBelow)),
                       UncheckedTrunc(Value(SetParam::WarpShiftAbove))};
  return &warp;
}

void EnvelopeStage::FillMorph(float rate) {
  MorphSettings& m = morph;
  // Starting from a fresh record keeps optional curves of an earlier frame from staying in it.
  m = MorphSettings{};
  m.levelFactor = static_cast<float>(Value(SetParam::MorphLevel));
  m.shapeFactor = static_cast<float>(Value(SetParam::MorphShape));
  // Touching either curve of a pair fetches both; with neither touched the record keeps its
  // defaults.
  if (Touched(SetParam::MorphShapeCurveA) || Touched(SetParam::MorphShapeCurveB)) {
    m.shapeCurveA = EnvelopeOf(SetParam::MorphShapeCurveA);
    m.shapeCurveB = EnvelopeOf(SetParam::MorphShapeCurveB);
  }
  m.pitchFactor = static_cast<float>(Value(SetParam::MorphPitch));
  m.frequencyFactor = static_cast<float>(Value(SetParam::MorphFrequency));
  m.residualFactor = static_cast<float>(Value(SetParam::MorphResidual));
  m.residualShapeFactor = static_cast<float>(Value(SetParam::MorphResidualShape));
  if (Touched(SetParam::MorphResidualCurveA) || Touched(SetParam::MorphResidualCurveB)) {
    m.residualCurveA = EnvelopeOf(SetParam::MorphResidualCurveA);
    m.residualCurveB = EnvelopeOf(SetParam::MorphResidualCurveB);
  }
  m.residualPhaseChoice = static_cast<float>(Value(SetParam::MorphResidualPhase));
  m.waveformLevelFactor = static_cast<float>(Value(SetParam::MorphWaveformLevel));
  m.waveformFactor = static_cast<float>(Value(SetParam::MorphWaveform));
  m.residualSize = hopSize;
  m.harmonicSnap = static_cast<float>(Value(SetParam::HarmonicSnap));
  // This pointer and the warp pointer below lead into the stage itself, so the record holds good
  // only until either member is filled again.
  m.fill = FillRecord();
  m.shapeScale = rate;
  m.modelLimit = halfRate;
  m.frequencyOffset = static_cast<float>(Value(SetParam::FrequencyOffset));
  m.pitchShift = static_cast<float>(Value(SetParam::PitchShift));
  m.warp = WarpRecord();
  // Switches are stored as numbers and truncated toward zero, so 0.5 still reads as off.
  m.tiltEnabled = UncheckedTrunc(Value(SetParam::MorphTilt)) != 0;
  m.octaveMode = static_cast<uint8_t>(UncheckedTrunc(Value(SetParam::MorphOctaveMode)));
  m.levelOffset = static_cast<float>(Value(SetParam::RelativeLevel));
  m.nearestPoint = UncheckedTrunc(Value(SetParam::NearestPoint)) != 0;
}

int32_t EnvelopeStage::ProcessFrame(AnalysisFrame* f, float rate, AnalysisFrame* second, ParameterSet* override) {
  frame = f;
  secondFrame = second;
  if (f == nullptr) return 0;
  // An override is swapped into the member because the helpers read their values through it. Every
  // exit after the swap has to put the stage's own set back. The hop size and the band edge still
  // come from Init, not from the override.
  ParameterSet* own = parameters;
  if (override != nullptr) parameters = override;
  if (parameters == nullptr) {
    parameters = own;
    return 0;
  }

  // The morph needs the permission read at time 0, the switch at the frame's time and a second
  // frame. If one of them is lacking, the frame takes the single-frame path below.
  if (parameters->GetValue(SetParam::SecondTrackAllowed, 0.0) != 0.0 && UncheckedTrunc(Value(SetParam::SecondTrackOn)) != 0 &&
      second != nullptr) {
    // Both frames receive the global values before the morph, so it works between pitches and
    // levels that are already adjusted.
    ApplyGlobalValues(*f);
    ApplyGlobalValues(*second);
    FillMorph(rate);
    MorphToward(*f, *second, morph);
  } else {
    const int32_t flags = UncheckedTrunc(parameters->GetValue(SetParam::ContentSwitches, 0.0));
    ApplyGlobalValues(*f);
    // Flattening comes before the shape edits because it overwrites the residual shape with a copy
    // of the spectral one. In the other order the curve added to the residual shape would be lost
    // and the spectral curve would enter the fit.
    if (Value(SetParam::FlattenEnvelope) == 1.0 && (flags & kResidual)) FlattenShape(*f);
    EditShapes(*f);

    // The mask names the contents to derive again, taken from the parts switched on; a part that
    // is off adds no steps.
    uint32_t mask = 0;
    if (flags & kSinusoids) mask |= FrameConversionStep::ShapeFromPeaks | FrameConversionStep::PeakLevel |
                                    FrameConversionStep::HarmonicFrequencies;
    if (flags & kResidual) mask |= FrameConversionStep::ResidualShape | FrameConversionStep::ResidualLevel;
    const PeakFillSettings* fillRecord = FillRecord();
    const FrequencyWarp* warpRecord = WarpRecord();

    const float v = static_cast<float>(Value(SetParam::RelativeLevel));
    // A negative relative level ties the residual to the peaks: -12 with a peak level of -20 dB
    // gives -32 dB. It replaces what the global values set for the residual just before, while 0
    // or more leaves that level alone.
    if (v < 0.0f && f->HasAll(FC::PeakLevel | FC::ResidualLevel) && f->peakCount >= 1)
      f->residualLevel = v + f->peakLevel;
    if ((flags & kWaveform) && f->Has(FC::WaveformLevel)) {
      if (v < 0.0f && f->Has(FC::PeakLevel)) {
        f->waveformLevel = DbToAmplitude(v + f->peakLevel) / f->waveformLevel;
      } else if (Touched(SetParam::WaveformLevel)) {
        f->waveformLevel = static_cast<float>(Value(SetParam::WaveformLevel));
        mask |= FrameConversionStep::WaveformLevel;
      }
    }
    // The shape is moved before the sequence below, so that the sequence is given the moved shape.
    WarpResidualShape(*f, rate);
    FrameSequenceOptions reanalysis;
    reanalysis.stepsLow = mask;
    reanalysis.residualSize = hopSize;
    reanalysis.harmonicSnap = static_cast<float>(Value(SetParam::HarmonicSnap));
    reanalysis.fill = fillRecord;
    reanalysis.shapeScale = rate;
    reanalysis.modelLimit = halfRate;
    reanalysis.frequencyOffset = static_cast<float>(Value(SetParam::FrequencyOffset));
    reanalysis.warp = warpRecord;
    reanalysis.pitchShift = static_cast<float>(Value(SetParam::PitchShift));
    reanalysis.nearestPoint = UncheckedTrunc(Value(SetParam::NearestPoint)) != 0;
    reanalysis.unused = UncheckedTrunc(parameters->GetValue(SetParam::KeepPhases, 0.0));
    AnalyzeFrameSequence(*f, reanalysis);
  }
  // Both paths meet here. The shaping and the modulation still read the override, so the stage's
  // own set returns only after them.
  ShapeFrame();
  ApplyTremolo();
  parameters = own;
  return 0;
}

void EnvelopeStage::ApplyGlobalValues(AnalysisFrame& target) {
  if (target.Has(FC::Pitch)) {
    // A fixed pitch wins over factor and offset. Otherwise the factor is applied first: 200 Hz
    // with factor 1.5 and offset 10 becomes 310 Hz.
    if (Value(SetParam::FixedPitchOn) > 0.0)
      target.pitch = static_cast<float>(Value(SetParam::FixedPitch));
    else if (Touched(SetParam::PitchOffset) || Touched(SetParam::PitchFactor))
      target.pitch = static_cast<float>(Value(SetParam::PitchFactor) * target.pitch + Value(SetParam::PitchOffset));
  }
  // The offset is added first and a fixed level then replaces the result, so with both set the
  // offset has no effect. The residual level below follows the same rule.
  if (target.Has(FC::PeakLevel)) {
    if (Touched(SetParam::LevelOffset))
      target.peakLevel = static_cast<float>(target.peakLevel + Value(SetParam::LevelOffset));
    if (Touched(SetParam::FixedLevelOn) && Value(SetParam::FixedLevelOn) != 0.0)
      target.peakLevel = static_cast<float>(Value(SetParam::FixedLevel));
  }
  if (target.Has(FC::ResidualLevel)) {
    if (Touched(SetParam::SecondLevelOffset))
      target.residualLevel = static_cast<float>(target.residualLevel + Value(SetParam::SecondLevelOffset));
    if (Touched(SetParam::FixedSecondLevelOn) && Value(SetParam::FixedSecondLevelOn) != 0.0)
      target.residualLevel = static_cast<float>(Value(SetParam::FixedSecondLevel));
  }
}

// A line through the spectral envelope's inner points is taken out of a copy of it, which
// becomes the residual shape, closed at -100 dB just after its second-to-last point.
void EnvelopeStage::FlattenShape(AnalysisFrame& f) {
  // Writing the pitch test as a negated comparison also turns away a pitch that is not a number.
  // When one condition fails, the residual shape stays as it was.
  if (f.peakCount <= 4 || !f.Has(FC::Pitch) || !(f.pitch > 0.0f) || !f.HasAll(FC::SpectralShape | FC::ResidualShape) ||
      f.spectralShape == nullptr || f.residualShape == nullptr)
    return;
  const Envelope& shape = *f.spectralShape;
  const int32_t n = shape.GetCount();
  std::vector<FitPoint> points;
  // The first and the last point are left out, so the values at the ends of the envelope do not
  // tilt the line.
  for (int32_t i = 1; i + 1 < n; ++i) {
    double x = 0.0;
    float y = 0.0f;
    shape.GetPoint(i, &x, &y);
    points.push_back(FitPoint{x, y});
  }
  float intercept = 0.0f;
  float slope = 0.0f;
  FitLineToPoints(static_cast<int32_t>(points.size()), points.data(), intercept, slope);
  Envelope& flat = *f.residualShape;
  shape.CopyTo(flat);
  const int32_t m = flat.GetCount();
  for (int32_t i = 0; i < m; ++i) {
    double x = 0.0;
    float y = 0.0f;
    flat.GetPoint(i, &x, &y);
    // What remains is the height above the line: with slope 12 and intercept -40, a point of -30
    // dB at x = 0.5 lies over a line value of -34 and becomes 4.
    flat.SetPointValue(i, static_cast<float>(y - (slope * x + intercept)));
  }
  // With the second-to-last point at 0.9, the floor is set at 0.901 and again at 1.0. The position
  // is read before the first new point goes in, since that would change which point is second to
  // last.
  double last = 0.0;
  if (m >= 2) flat.GetPoint(m - 2, &last, nullptr);
  flat.SetValue(last + kFlatEndStep, kFloorDb);
  flat.SetValue(1.0, kFloorDb);
}

// Parameters 103 and 104 add their curves to the spectral envelope and the residual shape.
void EnvelopeStage::EditShapes(AnalysisFrame& f) {
  struct Edit {
    SetParam id;
    FrameContentMask content;
    std::unique_ptr<Envelope> AnalysisFrame::*shape;
    int32_t kind;
  };
  // One loop serves both shapes; the member pointer picks the shape, and the last field is the
  // kind its replacement is built with.
  for (const Edit& e : {Edit{SetParam::DbSineShapeFilter, FC::SpectralShape, &AnalysisFrame::spectralShape, 0},
                        Edit{SetParam::SecondEnvelopeFilter, FC::ResidualShape, &AnalysisFrame::residualShape, 3}}) {
    const Envelope* curve = Touched(e.id) ? EnvelopeOf(e.id) : nullptr;
    std::unique_ptr<Envelope>& shape = f.*e.shape;
    if (curve == nullptr || !f.Has(e.content) || shape == nullptr) continue;
    if (shape->GetMode() == EnvelopeMode::PointList || shape->GetMode() == EnvelopeMode::PointArray) {
      // The result goes into a new envelope that takes over only on success, so a failure leaves
      // the old shape whole. Success destroys the old envelope, and pointers to it must not be
      // kept across this step.
      auto edited = std::make_unique<Envelope>(e.kind);
      if (shape->ReplaceRange(nullptr, curve, nullptr, 0.0, 1.0, *edited) == ParameterResult::kOk)
        shape = std::move(edited);
    } else if (shape->GetMode() == EnvelopeMode::Sampled && shape->GetCount() > 2) {
      const int32_t n = shape->GetCount();
      // Samples are spread evenly over 0 to 1, so with 5 samples index 1 reads the curve at 0.25.
      // The test for more than two samples keeps the divisor above 0.
      for (int32_t i = 0; i < n; ++i)
        shape->SetPointValue(i, static_cast<float>(shape->GetPointValue(i) + curve->GetValue(static_cast<double>(i) / (n - 1))));
    }
  }
}

// Parameter 143 moves the smoothed residual shape along frequency and keeps its detail.
void EnvelopeStage::WarpResidualShape(AnalysisFrame& f, float rate) {
  if (!f.Has(FC::ResidualShape) || f.residualShape == nullptr || !Touched(SetParam::SecondEnvelopeWarp)) return;
  Envelope& shape = *f.residualShape;
  const Envelope* map = EnvelopeOf(SetParam::SecondEnvelopeWarp);
  const int32_t m = shape.GetCount();
  if (map == nullptr || shape.GetMode() != EnvelopeMode::Sampled || m < 2 || !(rate > 0.0f)) return;
  // The half width in samples: m - 1 = 512 at a rate of 22050 gives 5.8, cut to 5. It is also the
  // stride, so neighbouring windows overlap. The minimum of 1 keeps the loop below moving when the
  // samples are sparse.
  const int32_t w = std::max(1, UncheckedTrunc((m - 1) / static_cast<double>(rate) * kWarpHalfWidth));
  Envelope smooth;
  smooth.Configure(EnvelopeMode::PointArray, EnvelopeValueType::Float, EnvelopeInterpolation::Linear, -10000.0f,
                   10000.0f, 0.0f, 2, false, false);
  for (int32_t i = 0; i < m; i += w) {
    const int32_t lo = std::max(i - w, 0);
    const int32_t hi = std::min(i + w, m - 1);
    double sum = 0.0;
    for (int32_t j = lo; j <= hi; ++j) sum += shape.GetPointValue(j);
    // Windows are cut off at the edges and divided by the samples they really hold: with w = 5 the
    // first one averages 6 samples, an inner one 11.
    smooth.SetValue(static_cast<double>(i) / (m - 1), static_cast<float>(sum / (hi - lo + 1)));
  }
  // The stride can stop short of the end (510 of 512 with w = 5), so the last sample closes the
  // smooth curve.
  smooth.SetValue(1.0, static_cast<float>(shape.GetPointValue(m - 1)));
  Envelope moved;
  // Nothing has been written to the shape yet, so a failure here leaves it unchanged.
  if (smooth.Compose(map, moved) != ParameterResult::kOk) return;
  for (int32_t i = 0; i < m; ++i) {
    const double x = static_cast<double>(i) / (m - 1);
    // Only the smooth part moves; the fine detail stays in its place. A sample of -30 over a
    // smooth -33 that becomes -40 ends at -37, still 3 dB above it.
    shape.SetPointValue(i, static_cast<float>(shape.GetPointValue(i) + moved.GetValue(x) - smooth.GetValue(x)));
  }
}

int32_t EnvelopeStage::ShapeFrame() {
  AnalysisFrame& f = *frame;
  const int32_t flags = UncheckedTrunc(parameters->GetValue(SetParam::ContentSwitches, 0.0));
  // With none of these touched, the magnitudes are not converted at all and keep their exact
  // values.
  const bool sinusoidsTouched = Touched(SetParam::Gain) || Touched(SetParam::SinusoidGain) ||
                                Touched(SetParam::HarmonicCurveOff) || Touched(SetParam::OddHarmonicFactor) ||
                                Touched(SetParam::EvenHarmonicFactor) ||
                                AnyTouched(SetParam::HarmonicFrequencyCurve, SetParam::SinusoidShapeCurveB);
  if ((flags & kSinusoids) && f.Has(FC::PeakMagnitudes) && f.peakCount > 0 && sinusoidsTouched) {
    Envelope* curve16 = EnvelopeOf(SetParam::SinusoidShapeCurveA);
    Envelope* curve21 = EnvelopeOf(SetParam::SinusoidShapeCurveB);
    Envelope* curve5 = EnvelopeOf(SetParam::HarmonicCurveA);
    Envelope* curve6 = EnvelopeOf(SetParam::HarmonicCurveB);
    Envelope* curve14 = EnvelopeOf(SetParam::HarmonicFrequencyCurve);
    // The curves are fetched before the conversion, so this return leaves the magnitudes in dB.
    // Between the two conversions there must be no return, or later steps would take amplitudes
    // for dB.
    if (!curve16 || !curve21 || !curve5 || !curve6 || !curve14) return 1;
    PeaksToAmplitudes(f);
    f.ShapeSinusoids(
        static_cast<float>(Value(SetParam::SinusoidShapeGain)), static_cast<float>(Value(SetParam::SinusoidShapeLevel)),
        static_cast<float>(Value(SetParam::SinusoidShapeEmphasis)),
        static_cast<float>(Value(SetParam::SinusoidShapeBoost)), static_cast<float>(Value(SetParam::FrequencyShift)),
        curve16, curve21, UncheckedTrunc(parameters->GetValue(SetParam::SampleRate, 0.0)),
        UncheckedTrunc(parameters->GetValue(SetParam::SinusoidShapeSwitch, 0.0)));
    // The call above works on the frame itself, so its contents are tested again before the
    // harmonics are scaled.
    if (f.Has(FC::PeakMagnitudes) && f.peakCount > 0) {
      const Envelope* curve = nullptr;
      // The blend is declared out here because the curve pointer may lead to it until the scaling
      // below has run.
      Envelope blend;
      // A value of exactly 1 leaves the curve null. Otherwise a mix of 0 or 1 uses one stored
      // curve directly and other values need the blend.
      if (Value(SetParam::HarmonicCurveOff) != 1.0) {
        const double mix = Value(SetParam::HarmonicCurveMorph);
        if (mix == 0.0) {
          curve = curve5;
        } else if (mix == 1.0) {
          curve = curve6;
        } else {
          curve5->Morph(*curve6, blend, static_cast<float>(mix), nullptr);
          blend.SetUntouched(false);
          curve = &blend;
        }
      }
      // The two gains multiply as linear factors: 0.5 and 0.8 scale the amplitudes by 0.4, about
      // -8 dB.
      f.ScaleOddEvenHarmonics(static_cast<float>(Value(SetParam::Gain) * Value(SetParam::SinusoidGain)),
                              static_cast<float>(Value(SetParam::OddHarmonicFactor)),
                              static_cast<float>(Value(SetParam::EvenHarmonicFactor)), curve, curve14, halfRate);
    }
    PeaksToDb(f);
  }
  if ((flags & kResidual) &&
      (Touched(SetParam::Gain) || Touched(SetParam::ResidualGain) || Touched(SetParam::ResidualSkipAtUnity)) &&
      f.Has(FC::ResidualMagnitudes)) {
    const double gain = Value(SetParam::Gain);
    const double residualGain = Value(SetParam::ResidualGain);
    // At unity gain with the skip switch on, the residual curves are not applied either. This
    // leaves the whole method, so a step added after the residual block would be skipped too.
    if (std::fabs(gain - 1.0) <= kEqualToOne && std::fabs(residualGain - 1.0) <= kEqualToOne &&
        UncheckedTrunc(Value(SetParam::ResidualSkipAtUnity)) != 0)
      return 0;
    Envelope* curve12 = EnvelopeOf(SetParam::ResidualCurveA);
    Envelope* curve13 = EnvelopeOf(SetParam::ResidualCurveB);
    // The sinusoids are already shaped and back in dB by now; only the residual is left undone.
    if (!curve12 || !curve13) return 1;
    const double mix = Value(SetParam::ResidualCurveMorph);
    const Envelope* curve = curve12;
    Envelope blend;
    if (mix == 1.0) {
      curve = curve13;
    } else if (mix != 0.0) {
      curve12->Morph(*curve13, blend, static_cast<float>(mix), nullptr);
      curve = &blend;
    }
    ResidualToAmplitudes(f);
    f.ScaleResidual(static_cast<float>(gain * residualGain), curve);
    ResidualToDb(f);
  }
  return 0;
}

void EnvelopeStage::ApplyTremolo() {
  AnalysisFrame& f = *frame;
  const int32_t flags = UncheckedTrunc(parameters->GetValue(SetParam::ContentSwitches, 0.0));
  // Frames per second, for example 44100 / 441 = 100. A hop size of 0 gives a rate of 0 instead of
  // a division by zero.
  const float frameRate =
      hopSize > 0 ? static_cast<float>(parameters->GetValue(SetParam::SampleRate, 0.0) / hopSize) : 0.0f;
  if ((flags & kSinusoids) && AnyTouched(SetParam::PeakTremoloDepth, SetParam::PeakVibratoRate) &&
      f.Has(FC::PeakMagnitudes)) {
    PeaksToAmplitudes(f);
    HoldEmptySlots(f);
    // The phases stay as they are on frames that skip this call, so the modulation later resumes
    // where it stopped.
    f.ApplyPeakModulation(
        static_cast<float>(Value(SetParam::PeakTremoloDepth)), static_cast<float>(Value(SetParam::PeakTremoloRate)),
        static_cast<float>(Value(SetParam::PeakVibratoDepth)), static_cast<float>(Value(SetParam::PeakVibratoRate)),
        frameRate, peakTremoloPhase, peakVibratoPhase);
    RestoreEmptySlots(f);
    PeaksToDb(f);
  }
  if ((flags & kResidual) && (Touched(SetParam::ResidualTremoloDepth) || Touched(SetParam::ResidualTremoloRate)) &&
      f.Has(FC::ResidualMagnitudes)) {
    // The residual needs no holding of empty slots and runs on a phase of its own, apart from the
    // two of the peaks.
    ResidualToAmplitudes(f);
    f.ApplyResidualModulation(static_cast<float>(Value(SetParam::ResidualTremoloDepth)),
                              static_cast<float>(Value(SetParam::ResidualTremoloRate)), frameRate,
                              residualTremoloPhase);
    ResidualToDb(f);
  }
}
