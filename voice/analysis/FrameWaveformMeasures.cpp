// Waveform and band measures of a frame at the internal rate: the peak-to-peak level of one
// pitch period rebuilt from the peaks, the EpR model or the sound itself, the phase offset of
// the second harmonic, the formant-emphasis curve, the residual fitted to the model or
// realigned to a target envelope between harmonics, and a band envelope of the peaks.
//
// The level measures allocate one period of samples per call; nothing here is meant for the
// real-time path. One thread at a time per frame.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>
#include <vector>

#include "voice/analysis/EprModel.h"
#include "voice/analysis/FrameWaveformMeasures.h"
#include "voice/model/AnalysisFrame.h"
#include "voice/model/EngineLog.h"
#include "voice/model/FrameOperations.h"
#include "voice/model/SoundChunk.h"
#include "voice/base/Numbers.h"

namespace {

using FC = FrameContent;

// This rate is both the sampling rate of the rebuilt periods and the top of the residual and shape
// axes: the last of n residual bins stands for 22050 Hz, not 11025, so bin positions are computed
// as (n - 1) * f / kRate.
constexpr double kRate = 22050.0;
constexpr double kHalfRate = 11025.0;
// A first peak frequency below this, with a pitch, marks frequencies held as harmonic numbers.
constexpr float kRatioLimit = 5.0f;

// The level sources of PeakToPeakLevel.
constexpr uint8_t kModelSource = 1;
constexpr uint8_t kShapeSource = 2;
constexpr uint8_t kPeakSource = 4;
constexpr double kSourceTopFrequency = 8000.0;
constexpr double kShapeEndDrop = 15.0;
constexpr double kStrongPeakRange = 25.0;
constexpr float kWideRange = 20000.0f;

// The sound's window: 1.2 periods, and the lowest pitch it is measured at.
constexpr double kSoundPeriods = 1.2;
constexpr double kLowestSoundPitch = 40.0;

// The residual fit: model points every 10 shape samples, spread over 5 samples either side.
constexpr int32_t kFitStep = 10;
// The reach is half of kFitStep, which makes neighbouring correction stretches meet without a gap
// or an overlap. Change the two together.
constexpr int32_t kFitReach = 5;
constexpr float kFitSplitFrequency = 5000.0f;
constexpr float kResidualLevelLift = 10.0f;

// The band envelope.
constexpr int32_t kBandCount = 31;
constexpr double kNarrowestBand = 250.0;
constexpr double kWidestBand = 700.0;
constexpr double kWideningStart = 500.0;
constexpr double kWideningEnd = 1700.0;
constexpr double kBandDrop = 30.0;
constexpr double kPresenceLow = 2000.0;
constexpr double kPresenceHigh = 3500.0;
constexpr double kPresenceFloor = 13.0;

// One period of a waveform built from partials, and its peak-to-peak level.
class PeriodWave {
 public:
  explicit PeriodWave(int32_t n) : samples_(static_cast<size_t>(std::max(n, 0)), 0.0) {}
  // A partial outside 0 to 22050 Hz, exclusive at both ends, or of zero amplitude adds nothing, so
  // callers may pass such partials without a check of their own. The phase is in radians at sample
  // 0.
  void Add(double amplitude, double phase, double f) {
    if (!(f > 0.0 && f < kRate) || amplitude == 0.0) return;
    const double step = kTwoPi * f / kRate;
    for (size_t n = 0; n < samples_.size(); ++n) samples_[n] += amplitude * std::cos(phase + step * n);
  }
  // The starting extremes are crossed over, so a wave of no samples gives a span of -2000000 and a
  // silent one a span of 0; PeakToPeakDb turns both into kNoLevel.
  float Level() const {
    double high = -1000000.0;
    double low = 1000000.0;
    for (double v : samples_) {
      high = std::max(high, v);
      low = std::min(low, v);
    }
    return PeakToPeakDb(high - low);
  }
  // A span equal to kFullScale is 0 dB and half of it about -6 dB. The test for a positive span
  // keeps the logarithm defined and covers measurements that saw no samples.
  static float PeakToPeakDb(double span) {
    return span > 0.0 ? static_cast<float>(20.0 * std::log10(span / kFullScale)) : kNoLevel;
  }

 private:
  std::vector<double> samples_;
};

// Level of one period of the waveform `fill` builds at pitch f0: 0 without a pitch.
template <typename Fill>
ChunkResult MeasurePeriod(double f0, float& level, Fill fill) {
  // The check comes before the division by f0. It also lets the fill functions divide by f0
  // without testing it, since they run only for a positive pitch.
  if (f0 <= 0.0) {
    level = 0.0f;
    return ChunkResult::kOk;
  }
  // The period is cut to whole samples: 100 Hz gives 22050 / 100 = 220.5, so 220 samples. A pitch
  // above 22050 Hz leaves none, and the level is then kNoLevel.
  PeriodWave wave(static_cast<int32_t>(kRate / f0));
  fill(wave);
  level = wave.Level();
  return ChunkResult::kOk;
}

// The channel holds an EpR model to measure: an excitation with an excitation resonance, or
// resonances.
bool HasModel(const AnalysisFrame& f, uint8_t channel) {
  // The range test has to stand first, because the channel indexes the content masks and the count
  // arrays after it.
  return channel < AnalysisFrame::kChannels &&
         ((f.Has(FC::Excitation[channel]) && f.excitationResonanceCount[channel] > 0) ||
          (f.Has(FC::Resonances[channel]) && f.resonanceCount[channel] > 0));
}

// The unset mark is not a level and must not reach the dB conversion; as amplitude 0 the partial
// is dropped by PeriodWave::Add.
double Amplitude(float db) { return db == kUnsetValue ? 0.0 : DbToAmplitude(db); }

// Peaks are usable with magnitudes and frequencies; their frequencies are harmonic numbers
// when the first lies below 5 and the frame has a pitch.
bool HasPeaks(const AnalysisFrame& f) { return f.HasAll(FC::PeakMagnitudes | FC::PeakFrequencies) && f.peakCount > 0; }
// HasPeaks guards the read of the first entry. With a pitch of 200 Hz, a first value of 1.02 is
// read as a multiple and becomes 204 Hz, while a first value of 204 is taken as hertz already.
bool HarmonicNumbers(const AnalysisFrame& f, double f0) {
  return HasPeaks(f) && f0 > 0.0 && f.peakFrequencies[0] < kRatioLimit;
}
// The frame's peak frequency k in Hz.
double PeakHz(const AnalysisFrame& f, int32_t k, double f0, bool ratio) {
  const double v = f.peakFrequencies[static_cast<size_t>(k)];
  return ratio ? v * f0 : v;
}
// The peaks one period holds: trunc(min(count, 11025 / f0)).
int32_t PartialCount(const AnalysisFrame& f, double f0) {
  // The limit is on the index, not on the frequency: at 200 Hz, 11025 / 200 = 55.1, so of 80 peaks
  // the first 55 are used wherever they lie. The pitch must be above 0.
  return static_cast<int32_t>(std::min(static_cast<double>(f.peakCount), kHalfRate / f0));
}
double PeakPhase(const AnalysisFrame& f, int32_t k) {
  return f.Has(FC::PeakPhases) ? f.peakPhases[static_cast<size_t>(k)] : 0.0;
}
// The reference pitch in Hz held in the waveform-level field as cents (0 when unset).
double ReferencePitch(const AnalysisFrame& f) {
  // A field value of 0 gives 440 Hz and -1200 gives 220 Hz. The result 0 means no reference, and
  // callers that divide by it have to test for that first.
  return f.waveformLevel == kNoLevel ? 0.0 : 440.0 * std::exp2(f.waveformLevel / 1200.0);
}

}  // namespace

// Magnitudes, phases and frequencies come straight from the peaks, with phase 0 where the frame
// holds no phases. A frame with a pitch but no usable peaks leaves the wave silent and yields
// kNoLevel, whereas a missing pitch yields 0.
ChunkResult PeakToPeakLevelFromPeaks(const AnalysisFrame& frame, float& level) {
  const double f0 = frame.GetPitchHz();
  return MeasurePeriod(f0, level, [&](PeriodWave& wave) {
    if (!HasPeaks(frame)) return;
    const bool ratio = HarmonicNumbers(frame, f0);
    const int32_t K = PartialCount(frame, f0);
    for (int32_t k = 0; k < K; ++k)
      wave.Add(Amplitude(frame.peakMagnitudes[static_cast<size_t>(k)]), PeakPhase(frame, k),
               PeakHz(frame, k, f0, ratio));
  });
}

// The peaks play no part here: the model is evaluated at exact multiples of the pitch up to 11025
// Hz, for instance 55 harmonics at 200 Hz, and supplies both level and phase. The split frequency
// is fetched once and shared by the evaluations.
ChunkResult PeakToPeakLevelFromModel(const AnalysisFrame& frame, float& level, uint8_t channel) {
  const double f0 = frame.GetPitchHz();
  return MeasurePeriod(f0, level, [&](PeriodWave& wave) {
    if (!HasModel(frame, channel)) return;
    float split = 0.0f;
    frame.GetResonanceSplitFrequency(split, channel);
    const int32_t K = static_cast<int32_t>(kHalfRate / f0);
    for (int32_t k = 1; k <= K; ++k) {
      const double f = k * f0;
      float db = 0.0f;
      float phase = 0.0f;
      EprResponseAt(frame, static_cast<float>(f), static_cast<float>(kRate), db, phase, channel, &split);
      wave.Add(DbToAmplitude(db), phase, f);
    }
  });
}

// Combines two sources: levels come from the model at the frequencies of the frame's peaks, and
// phases from the residual phases. The model's own phase is discarded.
ChunkResult PeakToPeakLevelFromModelPeaks(const AnalysisFrame& frame, float& level, uint8_t channel) {
  const double f0 = frame.GetPitchHz();
  return MeasurePeriod(f0, level, [&](PeriodWave& wave) {
    if (!HasModel(frame, channel) || !frame.Has(FC::PeakFrequencies) || frame.peakCount <= 0) return;
    float split = 0.0f;
    frame.GetResonanceSplitFrequency(split, channel);
    const bool ratio = frame.peakFrequencies[0] < kRatioLimit;
    // The residual phases are looked up at the reference pitch, so a frequency is scaled by p / f0
    // before it becomes a bin. With p = 220 and f0 = 440, a peak at 880 Hz reads the phase at 440
    // Hz. Without a reference, p is 0 and the peaks share position 0.
    const double p = ReferencePitch(frame);
    const double toBin = (frame.residualCount - 1) / kRate;
    const int32_t K = PartialCount(frame, f0);
    for (int32_t k = 0; k < K; ++k) {
      const double f = PeakHz(frame, k, f0, ratio);
      // PeriodWave::Add would drop these frequencies as well; testing here keeps them away from
      // the model evaluation and the phase lookup.
      if (!(f > 0.0 && f < kRate)) continue;
      float db = 0.0f;
      float unusedPhase = 0.0f;
      EprResponseAt(frame, static_cast<float>(f), static_cast<float>(kRate), db, unusedPhase, channel, &split);
      wave.Add(DbToAmplitude(db), frame.ResidualPhaseAt(f * (p / f0) * toBin), f);
    }
  });
}

// Flags are isolated to their lowest set bit, so 6 (shape and peaks) becomes 2 and the shape is
// used. There is no second try with another source: flags of 0, or a shape or peak source without
// magnitudes, leave the wave silent and give kNoLevel.
ChunkResult PeakToPeakLevel(const AnalysisFrame& frame, float& level, uint8_t sourceFlags) {
  const double f0 = frame.GetPitchHz();
  return MeasurePeriod(f0, level, [&](PeriodWave& wave) {
    if (!frame.Has(FC::PeakFrequencies) || frame.peakCount <= 0) return;
    // One level source: the lowest flag given decides.
    const uint8_t source = sourceFlags & static_cast<uint8_t>(-sourceFlags);
    const bool ratio = frame.peakFrequencies[0] < kRatioLimit;
    const double p = ReferencePitch(frame);
    // Harmonic numbers are multiplied by the pitch. Frequencies in hertz are rescaled for the
    // shape source alone, moving them from the reference pitch to the current one: with p = 220
    // and f0 = 440 a peak at 300 Hz is placed at 600 Hz. A reference of 0 leaves them unscaled.
    const double hzScale = ratio ? f0 : (source == kShapeSource && p > 0.0 ? f0 / p : 1.0);
    const bool levels = frame.Has(FC::PeakMagnitudes);
    const int32_t K = PartialCount(frame, f0);
    auto hz = [&](int32_t k) { return frame.peakFrequencies[static_cast<size_t>(k)] * hzScale; };

    if (source == kModelSource) {
      const int32_t n = frame.Has(FC::Resonances0) ? frame.resonanceCount[0] : 0;
      // The list borrows pointers the frame keeps owning and has room for kMaxResonances entries,
      // so the resonance count must stay within that. The links are built from the same list and
      // order that the evaluation below receives.
      ResonanceChunk* list[AnalysisFrame::kMaxResonances];
      for (int32_t i = 0; i < n; ++i) list[i] = frame.resonances[0][static_cast<size_t>(i)].get();
      FrequencyLinks links;
      MakeFrequencyLinks(list, n, static_cast<float>(kRate), 0, links);
      int32_t cursor = 0;
      for (int32_t k = 0; k < K; ++k) {
        const double f = hz(k);
        if (!(f > 0.0 && f < kRate)) continue;
        float db = 0.0f;
        float phase = 0.0f;
        EprEnvelopeAt(frame, list, n, 0, links, cursor, static_cast<float>(f), static_cast<float>(kRate), db, &phase, 0,
                      nullptr, nullptr);
        wave.Add(DbToAmplitude(db), phase, f);
      }
    } else if (source == kShapeSource && levels) {
      // The shape through the peaks up to 8000 Hz over f / 22050, its ends 15 dB below their
      // neighbours.
      Envelope shape;
      shape.Configure(EnvelopeMode::PointArray, EnvelopeValueType::Float, EnvelopeInterpolation::Linear, -kWideRange,
                      kWideRange, 0.0f, 0, false, false);
      float first = kNoLevel;
      float last = kNoLevel;
      // The shape is drawn through the whole peak list up to 8000 Hz, not just the K peaks that
      // sound later, so peaks past the 11025 / f0 limit can still support the curve.
      for (int32_t k = 0; k < frame.peakCount; ++k) {
        const double f = hz(k);
        const float db = frame.peakMagnitudes[static_cast<size_t>(k)];
        if (!(f > 0.0) || f > kSourceTopFrequency || db == kUnsetValue || db <= kNoLevel) continue;
        shape.SetValue(f / kRate, db);
        if (first == kNoLevel) first = db;
        last = db;
      }
      // Without a single usable peak there is no level to derive the end points from, and the wave
      // stays silent. Otherwise a first peak of -20 dB puts the point at 0 at -35 dB.
      if (first != kNoLevel) {
        shape.SetValue(0.0, static_cast<float>(first - kShapeEndDrop));
        shape.SetValue(1.0, static_cast<float>(last - kShapeEndDrop));
        for (int32_t k = 0; k < K; ++k) {
          const double f = hz(k);
          // Levels are read from the curve, so a peak whose own magnitude is unset still sounds
          // here, at the level interpolated between its neighbours. The peak source below leaves
          // such a peak out.
          if (f > kSourceTopFrequency) continue;
          wave.Add(DbToAmplitude(static_cast<float>(shape.GetValue(f / kRate))), PeakPhase(frame, k), f);
        }
      }
    } else if (source == kPeakSource && levels) {
      // Two passes are needed because the cut depends on the strongest peak: if that one is at -10
      // dB, peaks below -35 dB are left out. Peaks above 8000 Hz neither set the cut nor sound.
      float strongest = kNoLevel;
      for (int32_t k = 0; k < K; ++k) {
        const float db = frame.peakMagnitudes[static_cast<size_t>(k)];
        if (hz(k) <= kSourceTopFrequency && db != kUnsetValue) strongest = std::max(strongest, db);
      }
      for (int32_t k = 0; k < K; ++k) {
        const float db = frame.peakMagnitudes[static_cast<size_t>(k)];
        if (hz(k) > kSourceTopFrequency || db == kUnsetValue || db < strongest - kStrongPeakRange) continue;
        wave.Add(DbToAmplitude(db), PeakPhase(frame, k), hz(k));
      }
    }
  });
}

// Measures recorded samples at the sound's own rate instead of rebuilding a period. The window is
// centred on the frame time plus the offset: at 44100 Hz and a pitch of 100 Hz it spans 529
// samples.
ChunkResult PeakToPeakLevelFromSound(const AnalysisFrame& frame, double timeOffset, SoundChunk* sound, float& level) {
  double f0 = frame.GetPitchHz();
  if (f0 <= 0.0 || sound == nullptr) {
    level = 0.0f;
    return ChunkResult::kOk;
  }
  // Raising the pitch bounds the window at 1.2 / 40 s, which is 30 ms.
  if (f0 < kLowestSoundPitch) {
    EngineLogPrintf(nullptr, "Pitch lower than 40Hz!");
    f0 = kLowestSoundPitch;
  }
  const double rate = sound->GetSampleRate();
  const double span = rate * kSoundPeriods / f0;
  const int32_t lastIndex = std::max(sound->GetSampleCount() - 1, 0);
  const double centre = (frame.time + timeOffset) * rate;
  int32_t start = static_cast<int32_t>(centre - span / 2.0);
  int32_t length = static_cast<int32_t>(span);
  // A window reaching past either end is shifted inside, not cut in half. The test uses the
  // untruncated start, since -0.5 would truncate to 0 and look valid. At the far end, 1000 samples
  // with a span of 529.2 give start 469 and length 530. A sound shorter than the span is read from
  // 0, and one of at most one sample gives length 0.
  if (centre - span / 2.0 < 0.0) {
    start = 0;
    length = std::min(length, lastIndex);
  } else if (start + length > lastIndex) {
    start = std::max(0, static_cast<int32_t>(lastIndex - span));
    length = lastIndex - start;
  }
  int16_t* samples = nullptr;
  double high = -1000000.0;
  double low = 1000000.0;
  // The sound lends its own samples when it holds the window in memory, else hands over a
  // buffer of its own.
  const SoundResult read =
      length > 0 ? sound->GetSoundData(&samples, length, start, SoundChunk::kAllocate) : SoundResult::kNoSamples;
  if ((read == SoundResult::kOk || read == SoundResult::kNewBuffer) && samples != nullptr) {
    for (int32_t i = 0; i < length; ++i) {
      high = std::max(high, static_cast<double>(samples[i]));
      low = std::min(low, static_cast<double>(samples[i]));
    }
  }
  // The release must follow the scan, which still reads the buffer. Under kOk the samples belong
  // to the sound and must not be freed.
  if (read != SoundResult::kOk) SoundChunk::FreeSoundData(samples);
  // When nothing was read the extremes still hold their starting values, the span is negative and
  // the level becomes kNoLevel.
  level = PeriodWave::PeakToPeakDb(high - low);
  return ChunkResult::kOk;
}

// Returns how far the second peak's phase lies ahead of the first's, in turns from 0 up to 1.
// Phases 6.0 and 0.5 differ by -5.5, so the second is moved up one turn, leaving 0.78 rad or about
// 0.125 turns. Missing pitch or phases also give 0, the same value as equal phases.
double SecondHarmonicPhase(const AnalysisFrame& frame) {
  if (frame.GetPitchHz() <= 0.0 || !frame.Has(FC::PeakPhases) || frame.peakCount < 2) return 0.0;
  auto wrap = [](double p) { return p - std::floor(p / kTwoPi) * kTwoPi; };
  const double first = wrap(frame.peakPhases[0]);
  double second = wrap(frame.peakPhases[1]);
  if (std::fabs(second - first) >= std::numbers::pi) second += second > first ? -kTwoPi : kTwoPi;
  double d = second - first;
  if (d < 0.0) d += kTwoPi;
  return d / kTwoPi;
}

// A position of 0.5 is neutral; 0.75 applies half of the curve and positions below 0.5 apply it
// inverted, limited to the full curve at 0 and 1. The frequency scale turns hertz into the curve's
// 0 to 1 axis.
ChunkResult ApplyFormantEmphasis(AnalysisFrame& frame, float position, float frequencyScale, float depth) {
  if (position == 0.5f) return ChunkResult::kOk;
  const double a = std::clamp(2.0 * (position - 0.5), -1.0, 1.0);
  const double S = frequencyScale;
  constexpr float kLow = -100.0f;
  constexpr float kHigh = 10.0f;
  Envelope curve;
  curve.Configure(EnvelopeMode::PointArray, EnvelopeValueType::Float, EnvelopeInterpolation::Linear, kLow, kHigh, 0.0f,
                  0, false, false);
  const struct {
    double hz;
    float db;
  } kPoints[] = {{258.0, 0.0f}, {514.0, 8.6f}, {1274.0, 12.0f}, {3400.0, 24.0f}, {5000.0, 0.0f}};
  curve.SetValue(0.0, 0.0f);
  // The clamp shapes the result: the points of 12 and 24 dB both enter as 10 dB, so the curve is
  // level between 1274 and 3400 Hz, while 8.6 dB passes unchanged.
  for (const auto& point : kPoints) curve.SetValue(point.hz / S, std::clamp(point.db, kLow, kHigh));
  curve.SetValue(1.0, 0.0f);

  // One target is changed, not both: the residual shape is lifted only when channel 0 has no
  // resonances. At 2000 Hz the curve gives 10 dB, so position 0.75 and depth 1 add 5 dB to a
  // resonance's gain.
  if (frame.Has(FC::Resonances0) && frame.resonanceCount[0] > 0) {
    for (int32_t r = 0; r < frame.resonanceCount[0]; ++r) {
      ResonanceChunk& resonance = *frame.resonances[0][static_cast<size_t>(r)];
      const double lift = curve.GetValue(resonance.centreFrequency / S) * a * depth;
      resonance.Set(resonance.centreFrequency, resonance.gainDb + lift, resonance.bandwidth);
    }
  } else if (frame.Has(FC::ResidualShape) && frame.residualShape != nullptr) {
    const int32_t m = frame.residualShape->GetCount();
    for (int32_t i = 0; i < m; ++i) {
      // A shape of one point would divide 0 by 0; it is read at 0, where the curve is 0, and so
      // keeps its value.
      const double x = m > 1 ? static_cast<double>(i) / (m - 1) : 0.0;
      frame.residualShape->SetPointValue(
          i, static_cast<float>(frame.residualShape->GetPointValue(i) + curve.GetValue(x) * a * depth));
    }
  }
  return ChunkResult::kOk;
}

// Shifts the residual shape so that its local maxima follow the model's response relative to the
// excitation gain. Without a separate model the frame serves as its own. The excitation fields of
// the model are lowered during the fit and raised back afterwards, so no return may be placed
// between the two.
ChunkResult FitResidualShapeToModel(AnalysisFrame& frame, float position, AnalysisFrame* model, int32_t,
                                    bool wide, bool noOffset, float frequencyScale) {
  AnalysisFrame& M = model != nullptr ? *model : frame;
  const bool ready = frame.HasAll(FC::ResidualPhases | FC::ResidualShape) && frame.residualShape != nullptr &&
                     M.HasAll(FC::Excitation0 | FC::Resonances0);
  if (ready) {
    // At position 0 both variants start at 35 dB; at position 1 the wide one reaches 0 and the
    // other 15.
    const float o = noOffset ? 0.0f : (wide ? 35.0f - 35.0f * position : 35.0f - 20.0f * position);
    // The residual level takes the gain before it is lowered; the reverse order would subtract the
    // offset twice.
    frame.residualLevel = M.excitationGain[0] - o;
    M.excitationGain[0] -= o;
    M.excitationSlopeDepth[0] -= o;
    Envelope& shape = *frame.residualShape;
    const int32_t n = shape.GetCount();
    const float split = kFitSplitFrequency;
    double previous = 0.0;
    bool first = true;
    for (int32_t i = 0; n > 1; i += kFitStep) {
      float L = 0.0f;
      float unusedPhase = 0.0f;
      EprResponseAt(M, static_cast<float>(kRate * i / (n - 1)), frequencyScale, L, unusedPhase, 0, &split);
      double P = -200.0;
      // The maximum over six samples, i - 3 to i + 2, stands for the shape around the model point,
      // so a narrow dip at i itself does not inflate the correction.
      for (int32_t j = std::max(i - 3, 0); j <= std::min(i + 2, n - 1); ++j) P = std::max(P, shape.GetPointValue(j));
      const double d = L - M.excitationGain[0] - P;
      // The first point has no predecessor; starting from its own correction makes the opening
      // stretch constant instead of ramping up from 0.
      if (first) previous = d;
      first = false;
      // The correction ramps from the previous point's value to this one's. At i = 20 it covers
      // samples 15 to 24, after 5 to 14 were done at i = 10. The maximum above reads 17 to 22,
      // which are therefore still uncorrected.
      const int32_t from = std::max(i - kFitReach, 0);
      const int32_t to = std::min(i + kFitReach, n);
      const int32_t len = to - from;
      for (int32_t j = 0; j < len; ++j) {
        const int32_t idx = from + j;
        shape.SetPointValue(idx, static_cast<float>(shape.GetPointValue(idx) + previous + (d - previous) * j / len));
      }
      previous = d;
      if (i >= n) break;
    }
    M.excitationGain[0] += o;
    M.excitationSlopeDepth[0] += o;
  }
  // The lift also applies when the fit was skipped. After a fit with gain -20, position 0.5 and
  // the narrow variant, the level is -20 - 25 + 10 = -35 dB.
  frame.residualLevel += kResidualLevelLift;
  return ChunkResult::kOk;
}

// Moves peak magnitudes onto the target and shifts the residual bins around each set peak with
// them. Regions are settled first and levels changed afterwards, because the search for valleys
// has to see the original residual.
void AlignResidualToShape(AnalysisFrame& frame, const Envelope& target, float frequencyScale,
                          const Envelope* frequencyMap) {
  const double f0 = frame.GetPitchHz();
  if (!frame.Has(FC::ResidualMagnitudes) || frame.residualCount < 2 || f0 <= 0.0 || !frame.Has(FC::PeakFrequencies))
    return;
  const int32_t n = frame.residualCount;
  float* R = frame.residualMagnitudes.data();
  const bool ratio = frame.peakFrequencies[0] < kRatioLimit;
  const bool levels = frame.Has(FC::PeakMagnitudes);
  auto bin = [n](double f, double offset) {
    return std::clamp(static_cast<int32_t>((n - 1) * f / kRate + offset), 0, n - 1);
  };

  // The peaks with a frequency, and the residual bin that closes each one's region.
  std::vector<int32_t> peaks;
  // Peaks without a positive frequency own no region; the list keeps original indices so that
  // magnitudes can still be addressed.
  for (int32_t k = 0; k < frame.peakCount; ++k)
    if (PeakHz(frame, k, f0, ratio) > 0.0) peaks.push_back(k);
  std::vector<int32_t> boundary(peaks.size());
  for (size_t j = 0; j < peaks.size(); ++j) {
    const double f = PeakHz(frame, peaks[j], f0, ratio);
    if (j + 1 == peaks.size()) {
      // The last peak has no neighbour to share a valley with, so its region closes about three
      // bins above it: with 513 bins, 1000 Hz falls on 23 and the region ends at 26.
      boundary[j] = bin(f, 3.5);
      continue;
    }
    const double g = PeakHz(frame, peaks[j + 1], f0, ratio);
    // The midpoint is the fallback when no strict local minimum lies between the two peaks, as on
    // a flat or steadily sloping residual.
    int32_t best = bin((f + g) / 2.0, 0.5);
    float lowest = FLT_MAX;
    // Starting at 1 or later and stopping before n - 1 keeps both neighbours read below inside the
    // array.
    for (int32_t i = std::max(bin(f, 0.5), 1); i < std::min(bin(g, 0.5), n - 1); ++i) {
      if (R[i] < 1000.0f && R[i] < R[i - 1] && R[i] < R[i + 1] && R[i] < lowest) {
        lowest = R[i];
        best = i;
      }
    }
    boundary[j] = best;
  }

  int32_t from = 0;
  for (size_t j = 0; j < peaks.size(); ++j) {
    const int32_t k = peaks[j];
    const double f = PeakHz(frame, k, f0, ratio);
    if (f >= kRate) break;
    // The map works on frequency as a share of 22050. Its result is divided by the scale and
    // rounded to a whole number, so a mapped 0.1 at scale 1 reads the target at 2205; without a
    // map the position is not rounded.
    const double x = frequencyMap != nullptr
                         ? std::trunc(frequencyMap->GetValue(f / kRate) * kRate / frequencyScale + 0.5)
                         : f / frequencyScale;
    const float wanted = static_cast<float>(target.GetValue(x));
    const float old = levels ? frame.peakMagnitudes[static_cast<size_t>(k)] : kUnsetValue;
    // The end is exclusive and cannot fall behind the start, so a boundary out of order gives an
    // empty region rather than shifting bins twice.
    const int32_t to = std::max(boundary[j], from);
    // With an unset magnitude there is no old level to measure the change from. The region is left
    // as it is, but the next one still starts after it.
    if (old != kUnsetValue) {
      const float change = wanted - old;
      float highest = -FLT_MAX;
      for (int32_t i = from; i < to; ++i) {
        R[i] += change;
        highest = std::max(highest, R[i]);
      }
      // The residual may stand above its peak. For a wanted -24 dB and a highest bin at -20, the
      // region drops by 4 dB more; an excess of up to 1 dB is tolerated. An empty region keeps
      // -FLT_MAX and skips this.
      if (highest > wanted + 1.0f)
        for (int32_t i = from; i < to; ++i) R[i] -= highest - wanted;
      frame.peakMagnitudes[static_cast<size_t>(k)] = wanted;
    }
    from = to;
  }
}

// Walks 31 overlapping bands upwards from 0 Hz, writes one point per band from its strongest
// peaks, then evens out the ends and lifts the low and middle range. A frame without magnitudes or
// frequencies leaves the destination unconfigured and unchanged.
void BuildBandEnvelope(const AnalysisFrame& frame, Envelope& destination, float frequencyScale) {
  if (!frame.HasAll(FC::PeakMagnitudes | FC::PeakFrequencies)) return;
  const double f0 = frame.GetPitchHz();
  const bool ratio = HarmonicNumbers(frame, f0);
  const double S = frequencyScale;
  destination.Configure(EnvelopeMode::PointArray, EnvelopeValueType::Float, EnvelopeInterpolation::Cubic, -kWideRange,
                        kWideRange, 0.0f, 0, false, false);
  // The starting width follows the pitch at one and a half harmonics: 200 Hz gives 300, and
  // pitches outside about 167 to 467 Hz meet the limits.
  const double w0 = std::clamp(1.5 * f0, kNarrowestBand, kWidestBand);
  double c = 0.0;
  for (int32_t b = 0; b < kBandCount; ++b) {
    double width;
    if (c <= kWideningStart)
      width = w0;
    else if (c > kWideningEnd)
      width = kWidestBand;
    else
      width = w0 + (kWidestBand - w0) * (c - kWideningStart) / (kWideningEnd - kWideningStart);
    // A peak counts for the band while it lies at most one band width outside the band's
    // core (the band itself), losing 30 dB per band width outside it.
    double top[3] = {-1000.0, -1000.0, -1000.0};
    int32_t found = 0;
    for (int32_t k = 0; k < frame.peakCount; ++k) {
      const float db = frame.peakMagnitudes[static_cast<size_t>(k)];
      if (db == kUnsetValue || db <= kNoLevel) continue;
      // The distance is counted in band widths from the band's edge and is negative inside. For a
      // band at 600 Hz of width 333, a peak at 900 Hz lies 0.4 widths outside and loses 12 dB.
      const double outside = (std::fabs(PeakHz(frame, k, f0, ratio) - c) - width / 2.0) / width;
      if (outside > 1.0) continue;
      const double v = db - kBandDrop * std::max(outside, 0.0);
      ++found;
      // The three strongest values are kept in descending order, so the new one replaces the
      // weakest and the sort restores the order.
      if (v > top[2]) {
        top[2] = v;
        std::sort(top, top + 3, [](double x, double y) { return x > y; });
      }
    }
    // Averaging just the values found keeps the -1000 placeholders out of the mean. A band without
    // peaks is written at -100 dB.
    const int32_t kept = std::min(found, 3);
    double mean = -100.0;
    if (kept > 0) {
      double sum = 0.0;
      for (int32_t i = 0; i < kept; ++i) sum += top[i];
      mean = sum / kept;
    }
    // The first band's start lies below 0: it writes the envelope's first point.
    destination.SetValue((c - width / 2.0) / S, static_cast<float>(mean));
    c += width;
  }
  const int32_t count = destination.GetCount();
  // The outermost bands take their neighbours' values. Two points are the least for which the
  // neighbour indices exist.
  if (count >= 2) {
    destination.SetPointValue(0, static_cast<float>(destination.GetPointValue(1)));
    destination.SetPointValue(count - 1, static_cast<float>(destination.GetPointValue(count - 2)));
  }
  // With no peak between 2000 and 3500 Hz this stays at -200, which puts the floor below at -213
  // dB.
  double presence = -200.0;
  for (int32_t k = 0; k < frame.peakCount; ++k) {
    const double f = PeakHz(frame, k, f0, ratio);
    const float db = frame.peakMagnitudes[static_cast<size_t>(k)];
    if (f >= kPresenceLow && f <= kPresenceHigh && db != kUnsetValue) presence = std::max(presence, double{db});
  }
  // Points from the third up to 3500 Hz are raised to at most 13 dB below the strongest presence
  // peak: a peak at -20 dB gives a floor of -33. Positions were stored divided by S, so the limit
  // is divided too, and stopping at the first point beyond it relies on rising positions.
  for (int32_t i = 2; i < count; ++i) {
    double x = 0.0;
    float v = 0.0f;
    destination.GetPoint(i, &x, &v);
    if (x >= kPresenceHigh / S) break;
    if (v < presence - kPresenceFloor) destination.SetPointValue(i, static_cast<float>(presence - kPresenceFloor));
  }
}
