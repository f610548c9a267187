// MorphToward: moves a frame part of the way towards another, aspect by
// aspect. The compact model contents (pitch, levels, shapes) are blended where both frames
// hold them; where the frames are in different forms they are decoded first so that their
// peaks can be blended. The compact contents that changed are decoded at the end so that
// the change reaches the peaks, the residual and the waveform.
#include "voice/analysis/FrameMorph.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "voice/analysis/FrameContentCoding.h"
#include "voice/analysis/FrameInterpolation.h"
#include "voice/model/AnalysisFrame.h"
#include "voice/model/FrameOperations.h"

namespace {

using FC = FrameContent;
using Step = FrameConversionStep;

// The contents of the compact model: spectral shape, pitch, peak level, and the EpR and
// pitch-normalised contents (bits 20 to 26).
constexpr FrameContentMask kModelContents = FC::SpectralShape | FC::Pitch | FC::PeakLevel | 0x7F00000ull;
constexpr float kOneSidedDepth = 40.0f;  // dB a peak held by one frame lies below at its far end
constexpr double kPitchStep = 1.5;       // a pitch this far above the other is an octave off
constexpr double kCentsPerOctave = 1200.0;
constexpr float kTiltLowest = 250.0f;    // Hz: bounds of the tilt's reference frequency
constexpr float kTiltHighest = 800.0f;

float Lerp(float a, float b, float t) { return a + (b - a) * t; }

bool IsSet(float v) { return v != kUnsetValue; }

// The weight of a curve pair at x: the first curve at factor <= 0, the second at >= 1, the
// line between them otherwise. Without both curves, the plain factor.
// The curves are read at a / b.
float CurveWeight(const Envelope* first, const Envelope* second, float factor, float a, float b, float fallback) {
  if (first == nullptr || second == nullptr) return fallback;
  return static_cast<float>(EvaluateAtRatio(a, b, first, second, factor, factor <= 0.0f ? 1 : 0,
                                            factor >= 1.0f ? 1 : 0));
}

// A's pitch value doubled or halved in the unit it is stored in.
float ShiftOctave(const AnalysisFrame& frame, float value, bool up) {
  if (frame.Has(FC::PitchInCents)) return static_cast<float>(value + (up ? kCentsPerOctave : -kCentsPerOctave));
  return up ? value * 2.0f : value * 0.5f;
}

class Morph {
 public:
  Morph(AnalysisFrame& a, AnalysisFrame& b, const MorphSettings& s) : a_(a), b_(b), s_(s) {}

  ChunkResult Run() {
    MorphModel();
    MorphPeaks();
    MorphResidualModel();
    MorphResidualArrays();
    MorphWaveformLevel();
    MorphWaveform();
    DecodeMarked();
    Tilt();
    return ChunkResult::kOk;
  }

 private:
  void Decode(AnalysisFrame& frame, uint32_t steps) {
    DecodeContent(frame, steps, 0, s_.residualSize, s_.harmonicSnap, s_.fill, s_.shapeScale, s_.modelLimit,
                  s_.frequencyOffset, s_.warp, s_.pitchShift, s_.nearestPoint, true, 0);
  }
  void DecodeBoth(uint32_t steps) {
    Decode(a_, steps);
    Decode(b_, steps);
  }
  bool Both(FrameContentMask bits) const { return a_.Has(bits) && b_.Has(bits); }
  bool Either(FrameContentMask bits) const { return a_.Has(bits) || b_.Has(bits); }

  // Pitch, peak level and spectral shape of the compact model. A check that fails decodes
  // both frames with the steps it names and leaves the rest of the model to the peaks.
  void MorphModel() {
    if ((a_.contentMask & b_.contentMask & kModelContents) == 0) {
      DecodeBoth(Step::ShapeFromPeaks | Step::PeakLevel | Step::HarmonicFrequencies);
      return;
    }
    if (!MorphPitch()) return DecodeBoth(Step::ShapeFromPeaks | Step::PeakLevel | Step::HarmonicFrequencies);
    if (!MorphPeakLevel()) return DecodeBoth(Step::ShapeFromPeaks | Step::PeakLevel);
    if (!MorphShape()) return DecodeBoth(Step::ShapeFromPeaks);
  }

  bool MorphPitch() {
    if (!Both(FC::Pitch) || !(a_.pitch > 0.0f) || !(b_.pitch > 0.0f)) return false;
    if (s_.octaveMode != 0) {
      const double fa = a_.GetPitchHz();
      const double fb = b_.GetPitchHz();
      const bool aHigher = fa > kPitchStep * fb;
      const bool bHigher = fb > kPitchStep * fa;
      if (s_.octaveMode == 1) {
        if (aHigher) b_.pitch = ShiftOctave(b_, b_.pitch, true);
        if (bHigher) b_.pitch = ShiftOctave(b_, b_.pitch, false);
      } else {
        if (aHigher) a_.pitch = ShiftOctave(a_, a_.pitch, false);
        if (bHigher) a_.pitch = ShiftOctave(a_, a_.pitch, true);
      }
    }
    a_.pitch = Lerp(a_.pitch, b_.pitch, s_.pitchFactor);
    marks_ |= Step::HarmonicFrequencies;
    return true;
  }

  bool MorphPeakLevel() {
    if (!Both(FC::PeakLevel)) return false;
    levelChange_ = b_.peakLevel - a_.peakLevel;
    a_.peakLevel += levelChange_ * s_.levelFactor;
    marks_ |= Step::PeakLevel;
    return true;
  }

  bool MorphShape() {
    if (!Both(FC::SpectralShape) || a_.spectralShape == nullptr || b_.spectralShape == nullptr) return false;
    if (Both(FC::AlignmentCurve)) {
      AnalysisFrame scratch;
      InterpolateFrames(a_, b_, scratch, LowWord(FC::SpectralShape), 0, s_.shapeFactor, 3, 44100, 128, 1.0f, 0, 0);
      if (scratch.spectralShape != nullptr) a_.spectralShape = std::move(scratch.spectralShape);
    } else {
      a_.spectralShape = MorphEnvelopes(*a_.spectralShape, *b_.spectralShape, s_.shapeFactor, s_.shapeCurveA,
                                        s_.shapeCurveB, 0);
    }
    marks_ |= Step::ShapeFromPeaks;
    return true;
  }

  // A new envelope of the kind: a's towards b's by the factor, or position by position by
  // the factor curve the two weight curves give.
  static std::unique_ptr<Envelope> MorphEnvelopes(const Envelope& a, const Envelope& b, float factor,
                                                  const Envelope* curveA, const Envelope* curveB, int32_t kind) {
    auto result = std::make_unique<Envelope>(kind);
    if (curveA != nullptr && curveB != nullptr) {
      Envelope weight(0);
      curveA->Morph(*curveB, weight, factor, nullptr);
      a.Morph(b, *result, factor, &weight);
    } else {
      a.Morph(b, *result, factor, nullptr);
    }
    return result;
  }

  // Peak frequencies, magnitudes and phases, for the peak contents both frames hold.
  void MorphPeaks() {
    const FrameContentMask shared = a_.contentMask & b_.contentMask & FC::Peaks;
    if (shared == 0) return;
    const int32_t m = std::min(a_.peakCount, b_.peakCount);
    const int32_t n = std::max(a_.peakCount, b_.peakCount);
    const bool bLonger = b_.peakCount > a_.peakCount;
    if (bLonger) {
      // A's arrays grow to B's count; what only A holds is extended unset.
      a_.peakFrequencies.resize(static_cast<size_t>(n), 0.0f);
      a_.peakMagnitudes.resize(static_cast<size_t>(n), kUnsetValue);
      a_.peakPhases.resize(static_cast<size_t>(n), 0.0f);
      a_.peakCount = n;
    }
    if (shared & FC::PeakFrequencies) MorphPeakFrequencies(m, n, bLonger);
    if (shared & FC::PeakMagnitudes) MorphPeakMagnitudes(m, n, bLonger);
    if (shared & FC::PeakPhases) {
      for (int32_t i = 0; i < m; ++i)
        a_.peakPhases[static_cast<size_t>(i)] =
            Lerp(a_.peakPhases[static_cast<size_t>(i)], b_.peakPhases[static_cast<size_t>(i)], s_.frequencyFactor);
      if (bLonger)
        for (int32_t i = m; i < n; ++i) a_.peakPhases[static_cast<size_t>(i)] = b_.peakPhases[static_cast<size_t>(i)];
    }
  }

  void MorphPeakFrequencies(int32_t m, int32_t n, bool bLonger) {
    const float f = s_.frequencyFactor;
    std::vector<float>& fa = a_.peakFrequencies;
    const std::vector<float>& fb = b_.peakFrequencies;
    if (!a_.Has(FC::Pitch)) {
      for (int32_t i = 0; i < m; ++i) {
        const float va = fa[static_cast<size_t>(i)];
        const float vb = fb[static_cast<size_t>(i)];
        if (va > 0.0f && vb > 0.0f)
          fa[static_cast<size_t>(i)] = Lerp(va, vb, f);
        else if (!(va > 0.0f))
          fa[static_cast<size_t>(i)] = vb;
      }
      if (bLonger)
        for (int32_t i = m; i < n; ++i) fa[static_cast<size_t>(i)] = fb[static_cast<size_t>(i)];
      return;
    }
    // Frequencies as multiples of the pitch: a peak held by one frame moves from or to its
    // harmonic number.
    auto fromB = [f](float vb, float h) { return vb > 0.0f ? vb + (h - vb) * (1.0f - f) : 0.0f; };
    auto fromA = [f](float va, float h) { return va > 0.0f ? va - (h - va) * f : 0.0f; };
    for (int32_t i = 0; i < n; ++i) {
      const float h = static_cast<float>(i + 1);
      float& va = fa[static_cast<size_t>(i)];
      if (i >= m) {
        va = bLonger ? fromB(fb[static_cast<size_t>(i)], h) : fromA(va, h);
        continue;
      }
      const float vb = fb[static_cast<size_t>(i)];
      if (va > 0.0f && vb > 0.0f)
        va = Lerp(va, vb, f);
      else if (vb > 0.0f)
        va = fromB(vb, h);
      else if (va > 0.0f)
        va = fromA(va, h);
      else
        va = 0.0f;
    }
  }

  void MorphPeakMagnitudes(int32_t m, int32_t n, bool bLonger) {
    const bool relative = a_.Has(FC::PeakLevel);
    const bool curves = s_.shapeCurveA != nullptr && s_.shapeCurveB != nullptr;
    const bool frequencies = a_.Has(FC::PeakFrequencies);
    std::vector<float>& va = a_.peakMagnitudes;
    const std::vector<float>& vb = b_.peakMagnitudes;
    for (int32_t i = 0; i < n; ++i) {
      float w = s_.levelFactor;
      if (curves && frequencies)
        w = CurveWeight(s_.shapeCurveA, s_.shapeCurveB, s_.shapeFactor,
                        a_.peakFrequencies[static_cast<size_t>(i)], s_.shapeScale, s_.levelFactor);
      const bool aSet = i < m ? IsSet(va[static_cast<size_t>(i)]) : !bLonger && IsSet(va[static_cast<size_t>(i)]);
      const bool bSet = i < m ? IsSet(vb[static_cast<size_t>(i)]) : bLonger && IsSet(vb[static_cast<size_t>(i)]);
      const float x = aSet ? va[static_cast<size_t>(i)] : 0.0f;
      const float y = bSet ? vb[static_cast<size_t>(i)] : 0.0f;
      float v = kUnsetValue;
      if (aSet && bSet)
        v = Lerp(x, y, w);
      else if (bSet)
        v = relative ? w * y : y - (1.0f - w) * kOneSidedDepth;
      else if (aSet)
        v = relative ? (1.0f - w) * x : x - w * kOneSidedDepth;
      va[static_cast<size_t>(i)] = v;
    }
  }

  // Residual level and shape of the compact model.
  void MorphResidualModel() {
    if (!Both(FC::ResidualLevel) && !Both(FC::ResidualShape)) {
      DecodeBoth(Step::ResidualShape | Step::ResidualLevel);
      return;
    }
    if (Both(FC::ResidualLevel)) {
      a_.residualLevel += (b_.residualLevel - a_.residualLevel) * s_.residualFactor;
      marks_ |= Step::ResidualLevel;
    } else if (Either(FC::ResidualLevel)) {
      DecodeBoth(Step::ResidualShape | Step::ResidualLevel);
    }
    if (Both(FC::ResidualShape) && a_.residualShape != nullptr && b_.residualShape != nullptr) {
      a_.residualShape = MorphEnvelopes(*a_.residualShape, *b_.residualShape, s_.residualShapeFactor,
                                        s_.residualCurveA, s_.residualCurveB, 3);
      marks_ |= Step::ResidualShape;
    } else if (Either(FC::ResidualShape)) {
      DecodeBoth(Step::ResidualShape);
    }
  }

  // The residual arrays both frames hold; the shorter is read through an index map onto
  // the longer one's count.
  void MorphResidualArrays() {
    const FrameContentMask shared = a_.contentMask & b_.contentMask & FC::Residual;
    if (shared == 0) return;
    const int32_t na = a_.residualCount;
    const int32_t nb = b_.residualCount;
    const int32_t n = std::max(na, nb);
    if (n <= 0) return;
    auto index = [n](int32_t i, int32_t shortCount, int32_t count) {
      if (count == n || n <= 1) return i;
      return static_cast<int32_t>(static_cast<int64_t>(i) * (shortCount - 1) / (n - 1));
    };
    const bool curves = s_.residualCurveA != nullptr && s_.residualCurveB != nullptr;
    if (shared & FC::ResidualMagnitudes) {
      std::vector<float> out(static_cast<size_t>(n));
      for (int32_t i = 0; i < n; ++i) {
        const float w = curves ? CurveWeight(s_.residualCurveA, s_.residualCurveB, s_.residualShapeFactor,
                                             static_cast<float>(i), static_cast<float>(n), s_.residualFactor)
                               : s_.residualFactor;
        const float x = a_.residualMagnitudes[static_cast<size_t>(index(i, na, na))];
        const float y = b_.residualMagnitudes[static_cast<size_t>(index(i, nb, nb))];
        out[static_cast<size_t>(i)] = Lerp(x, y, w);
      }
      Replace(a_.residualMagnitudes, out);
    }
    if (shared & FC::ResidualPhases) {
      const bool takeB = s_.residualPhaseChoice >= 0.5f;
      const AnalysisFrame& from = takeB ? b_ : a_;
      const int32_t count = from.residualCount;
      std::vector<float> out(static_cast<size_t>(n));
      for (int32_t i = 0; i < n; ++i) out[static_cast<size_t>(i)] = from.residualPhases[static_cast<size_t>(index(i, count, count))];
      Replace(a_.residualPhases, out);
    }
    if (nb > na) {
      // Residual contents only A holds grow with it.
      if (!(shared & FC::ResidualMagnitudes) && a_.Has(FC::ResidualMagnitudes))
        a_.residualMagnitudes.resize(static_cast<size_t>(n), a_.residualMagnitudes.empty() ? 0.0f : a_.residualMagnitudes.back());
      if (!(shared & FC::ResidualPhases) && a_.Has(FC::ResidualPhases)) a_.residualPhases.resize(static_cast<size_t>(n), 0.0f);
      a_.residualCount = n;
    }
  }

  // The new values over the array's first entries, growing it when needed.
  static void Replace(std::vector<float>& array, const std::vector<float>& values) {
    if (array.size() < values.size()) array.resize(values.size());
    std::copy(values.begin(), values.end(), array.begin());
  }

  void MorphWaveformLevel() {
    if (!Both(FC::WaveformLevel)) return;
    const float wa = a_.waveformLevel;
    const float d = b_.waveformLevel - wa;
    if (s_.levelOffset >= 0.0f) {
      const float w1 = wa + d * s_.waveformLevelFactor;
      a_.waveformLevel = w1;
      if (s_.waveformFactor == 0.0f) {
        if (w1 != wa && wa != 0.0f) {
          a_.waveformLevel = w1 / wa;
          marks_ |= Step::WaveformLevel;
        }
      } else {
        const float w2 = wa + d * s_.waveformFactor;
        if (w1 != w2 && w2 != 0.0f) {
          a_.waveformLevel = (w1 / w2 - 1.0f) * 0.5f + 1.0f;
          marks_ |= Step::WaveformLevel;
        }
      }
      return;
    }
    const float level = a_.peakLevel + s_.levelOffset;
    // A waveform of level 0 has nothing to scale: it stays silent rather than infinite.
    a_.waveformLevel = level <= -FLT_MAX || wa == 0.0f
                           ? 0.0f
                           : static_cast<float>(32768.0 * std::pow(10.0, level / 20.0) / wa);
    marks_ |= Step::WaveformLevel;
  }

  void MorphWaveform() {
    const float f = s_.waveformFactor;
    if (!(f > 0.0f)) return;
    const bool hasA = a_.Has(FC::Waveform);
    const bool hasB = b_.Has(FC::Waveform);
    if (!hasA && !hasB) {
      a_.waveformCount = 0;
      return;
    }
    auto cut = [](double v) { return static_cast<int16_t>(static_cast<int32_t>(std::trunc(v))); };
    const int32_t na = hasA ? a_.waveformCount : 0;
    const int32_t nb = hasB ? b_.waveformCount : 0;
    const int32_t m = std::min(na, nb);
    std::vector<int16_t>& wa = a_.waveform;
    if (nb > na) {
      wa.resize(static_cast<size_t>(nb), 0);
      a_.waveformCount = nb;
      a_.contentMask |= FC::Waveform;
    }
    for (int32_t i = 0; i < m; ++i)
      wa[static_cast<size_t>(i)] = cut(wa[static_cast<size_t>(i)] + (b_.waveform[static_cast<size_t>(i)] - wa[static_cast<size_t>(i)]) * static_cast<double>(f));
    for (int32_t i = m; i < na; ++i) wa[static_cast<size_t>(i)] = cut(wa[static_cast<size_t>(i)] * (1.0 - f));
    for (int32_t i = std::max(m, na); i < nb; ++i) wa[static_cast<size_t>(i)] = cut(b_.waveform[static_cast<size_t>(i)] * static_cast<double>(f));
  }

  void DecodeMarked() {
    if (marks_ == 0) return;
    if (s_.levelOffset < 0.0f && a_.Has(FC::PeakLevel) && a_.Has(FC::ResidualLevel))
      a_.residualLevel = a_.peakLevel + s_.levelOffset;
    Decode(a_, marks_);
  }

  // Reshapes the spectrum by the level change: lower peaks below the reference frequency,
  // none at six times it, and lower again from eleven times it.
  void Tilt() {
    if (!s_.tiltEnabled || levelChange_ == 0.0f || !a_.HasAll(FC::PeakMagnitudes | FC::PeakFrequencies)) return;
    const int32_t n = a_.peakCount;
    if (n <= 0) return;
    const std::vector<float>& freq = a_.peakFrequencies;
    std::vector<float>& mag = a_.peakMagnitudes;
    float fr = freq[0];
    if (n >= 2) {
      fr = 0.0f;
      for (int32_t i = 1; i < n; ++i)
        if (mag[static_cast<size_t>(i)] < mag[static_cast<size_t>(i - 1)]) {
          fr = freq[static_cast<size_t>(i - 1)];
          break;
        }
    }
    fr = std::clamp(fr, kTiltLowest, kTiltHighest);
    const float g = s_.shapeFactor < 0.5f ? levelChange_ * s_.levelFactor : (s_.levelFactor - 1.0f) * levelChange_;
    const double h = g / 2.0;
    const double slope = h / std::log10(6.0);
    for (int32_t i = 0; i < n; ++i) {
      float& v = mag[static_cast<size_t>(i)];
      if (!IsSet(v)) continue;  // an unset magnitude stays unset
      const double f = freq[static_cast<size_t>(i)];
      if (f < fr)
        v = static_cast<float>(v - h);
      else if (f < 6.0 * fr)
        v = static_cast<float>(v - h + slope * std::log10(f / fr));
      else if (f < 11.0 * fr && slope > 0.0)
        v = static_cast<float>(v - h + slope * std::log10((12.0 * fr - f) / fr));
      else if (f >= 11.0 * fr && slope > 0.0)
        v = static_cast<float>(v - h);
    }
  }

  AnalysisFrame& a_;
  AnalysisFrame& b_;
  const MorphSettings& s_;
  uint32_t marks_ = 0;
  float levelChange_ = 0.0f;
};

}  // namespace

ChunkResult MorphToward(AnalysisFrame& frame, AnalysisFrame& other, const MorphSettings& settings) {
  return Morph(frame, other, settings).Run();
}
