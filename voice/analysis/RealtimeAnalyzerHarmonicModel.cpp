// The harmonic-model road of the RealtimeAnalyzer's step: the autocorrelation pitch of the
// newest frame with the look-ahead smoothing of the pitch track, the harmonics of the head
// frame at the multiples of its pitch, and the harmonic phase and spectral envelope model.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

#include "voice/analysis/AutocorrelationPitch.h"
#include "voice/analysis/HarmonicMeasurement.h"
#include "voice/analysis/RealtimeAnalyzer.h"
#include "voice/analysis/PhaseHelpers.h"
#include "voice/model/AnalysisFrame.h"
#include "voice/base/Envelope.h"
#include "voice/base/ParameterBlock.h"
#include "voice/base/Numbers.h"

namespace {


// Envelopes of the phase model run over x = frequency / 22050, whatever the sample rate.
constexpr double kEnvelopeRate = 22050.0;
constexpr float kEnvelopeLimit = 20000.0f;
// Continuity with the previous voiced frame over its first ten harmonics, pulled 90 %.
constexpr int32_t kContinuityHarmonics = 10;
constexpr double kContinuityPull = 0.9;
// Jump tracking of the phase steps.
constexpr double kDecayStep = 0.2;
constexpr double kSlopeThreshold = 1.5;
constexpr double kLowPitch = 100.0;
constexpr double kLowPitchExtra = 2.0;
constexpr double kLowPitchRate = 0.02;
constexpr int32_t kLongHop = 512;
constexpr double kJumpLimit = 5.183628;  // 1.65 pi
constexpr double kJumpTrackingTop = 3500.0;
constexpr int32_t kSettledRun = 5;

// Level 0 corresponds to 32768 and -20 to 3276.8. -FLT_MAX marks silence and gives exactly 0.
float Amplitude(float level) {
  if (level == -FLT_MAX) return 0.0f;
  return static_cast<float>(std::pow(10.0, level / 20.0) * 32768.0);
}

}  // namespace

// Expects the newest frame and its feature block to exist. It must run after MeasureWaveform has
// handled the same frame, because that method clears the whole block and with it the values
// written here.
void RealtimeAnalyzer::MeasureNewestPitch(int32_t position) {
  AnalysisFrame& frame = *slots[static_cast<size_t>(slotCount - 1)]->frame;
  const int32_t L = autocorrelation_pitch::kSegmentLength;
  const float* segment = Segment(position, L);
  const autocorrelation_pitch::Result r = autocorrelation_pitch::Measure(
      segment, L, pitchWindow.data(), pitchWork.data(), spectral, static_cast<float>(sampleRate), pitchTaper.data());
  FeatureBlock& features = *frame.featureBlock;
  features.Value(1) = r.zeroCrossingRate;
  features.Value(3) = r.energy;
  features.Value(5) = r.lowBandPeak;
  features.Value(9) = r.score;
  frame.contentMask |= FrameContent::Pitch;
  frame.pitch = r.pitch;
}

// Copies the pitches of the newest slots into a cents track, smooths it together with the pitch f0
// and the current voiced run, and writes the results back into the same frames.
void RealtimeAnalyzer::SmoothPitchLookahead(float f0) {
  if (!pitchEstimation || pitchEstimation->analysedIndex <= 0) return;
  if (slots[static_cast<size_t>(curveView)]->frame == nullptr) return;
  // Covers the analysedIndex + 1 newest slots, or all slots if there are fewer: with 8 slots and
  // index 3, first is 4 and D is 3, which means slots 4 to 7.
  const int32_t first = std::max(0, slotCount - pitchEstimation->analysedIndex - 1);
  const int32_t D = slotCount - 1 - first;
  float cents[PitchEstimationStage::kMaxF0Candidates];
  if (D + 1 > static_cast<int32_t>(std::size(cents))) return;
  for (int32_t j = 0; j <= D; ++j) {
    const AnalysisFrame* frame = slots[static_cast<size_t>(first + j)]->frame;
    // A slot without a frame enters the track as pitch 0, so the track keeps one entry per slot
    // and the indices match when writing back.
    cents[j] = autocorrelation_pitch::HzToTrackCents(frame != nullptr ? frame->pitch : 0.0f);
  }
  autocorrelation_pitch::SmoothTrack(cents, D, voicedRunLength, f0);
  for (int32_t j = 0; j <= D; ++j) {
    AnalysisFrame* frame = slots[static_cast<size_t>(first + j)]->frame;
    if (frame != nullptr) frame->pitch = autocorrelation_pitch::TrackCentsToHz(cents[j]);
  }
}

// Analyses the input round the head frame again with a window suited to its pitch, then measures
// each harmonic from that spectrum into the frame's peak arrays. Frames without a positive pitch
// are left as they are.
void RealtimeAnalyzer::MeasureHeadHarmonics(int32_t position) {
  AnalysisFrame* H = slots[0]->frame;
  if (H == nullptr) return;
  const float f0 = static_cast<float>(H->GetPitchHz());
  if (!(f0 > 0.0f)) return;
  const bool liveRoad = parameters->GetValue(BlockParam::HarmonicModel, 0.0f) != 0.0;
  const float t = static_cast<float>(analysisTime);
  const float rate = static_cast<float>(sampleRate);

  const int32_t stageWindow = sinusoidal ? sinusoidal->windowLength : 0;
  const int32_t Lw = harmonic_measurement::WindowLength(f0, stageWindow, liveRoad);
  // Distance in samples between the head frame and the current analysis time: 0.02 s at 44100 Hz
  // is 882. The segment is taken that far behind position, wrapped round the input buffer.
  const int64_t back = std::llround(std::fabs(H->time - analysisTime) * sampleRate);
  const float* segment = Segment(Wrap(static_cast<int64_t>(position) - back), Lw);

  // Scratch buffers receive this spectrum, so the spectra held by the slots stay as the regular
  // step left them.
  float* P = processScratch[0].data();
  float* X = processScratch[1].data();
  float* noPhases = nullptr;
  int32_t M = 0;
  spectral.AnalyzeFrame(segment, Lw, stepWindowType,
                        static_cast<int32_t>(parameters->GetValue(BlockParam::ActivityThreshold, t)), P, noPhases, M,
                        SpectralAnalyzer::kPowerSpectrum, &X, harmonic_measurement::kZeroPadFactor,
                        WindowsFromTables(), false);
  if (M <= 0) return;

  int32_t n = H->peakCount;
  if (liveRoad) {
    // The live road sets its own number of harmonics from pitch and rate and allocates the peaks
    // for it. The other road keeps the existing count and overwrites the peaks already there.
    n = harmonic_measurement::HarmonicCount(f0, rate);
    H->AllocPeaks(n, kSinusoidContent, 0, 1);
  }
  if (n <= 0 || !H->HasAll(kSinusoidContent)) return;
  harmonic_measurement::Measure(P, X, M, f0, rate, n, liveRoad, harmonicKernel.data(), H->peakFrequencies.data(),
                                H->peakMagnitudes.data(), H->peakPhases.data());
}

// For a voiced frame, builds the amplitude envelope, aligns the harmonic phases to the running
// reference and to the previous voiced frame, and may derive the residual spectrum. For an
// unvoiced one it ends the voiced run and, if the residual is wanted, fills it from a plain
// spectrum.
void RealtimeAnalyzer::ModelPhaseAndEnvelope(int32_t position) {
  AnalysisSlot& slot = *slots[static_cast<size_t>(curveView)];
  if (slot.frame == nullptr || !(slot.frame->time >= 0.0)) return;
  AnalysisFrame& S = *slot.frame;
  const float f0 = static_cast<float>(S.GetPitchHz());
  // The track must be advanced before EstimatePhaseAlignment runs, since that method addresses it
  // relative to the newest entry. Unvoiced frames are entered too, which is how it recognises
  // gaps.
  std::rotate(pitchTrack.begin(), pitchTrack.begin() + 1, pitchTrack.end());
  pitchTrack.back() = f0;
  const int32_t Q = (sinusoidal ? sinusoidal->windowLength : 0) / 4 + 1;

  if (f0 > 0.0f && S.HasAll(kSinusoidContent) && S.peakCount > 0) {
    // Corrections gathered in an earlier voiced run say nothing about this one, so a new run
    // starts from zero.
    if (voicedRunLength == 0) std::fill(phaseCorrections.begin(), phaseCorrections.end(), 0.0f);
    ++voicedRunLength;
    const int32_t count = S.peakCount;
    float* freq = S.peakFrequencies.data();
    float* level = S.peakMagnitudes.data();
    float* phase = S.peakPhases.data();
    // Places harmonic k at its exact multiple of the pitch, not at its measured frequency: with f0
    // = 220.5, k = 0 lies at 0.01.
    auto harmonicX = [f0](int32_t k) { return (k + 1.0) * f0 / kEnvelopeRate; };

    // Amplitudes of the harmonics against normalised frequency.
    // The frame's own envelope when it has one, renewed: a recycled frame builds it in
    // the storage it kept.
    std::unique_ptr<Envelope> E = std::move(S.spectralShape);
    if (E)
      E->Renew();
    else
      E = S.NewEnvelope();
    E->Configure(EnvelopeMode::PointArray, EnvelopeValueType::Float, EnvelopeInterpolation::Linear, -kEnvelopeLimit,
                 kEnvelopeLimit, 0.0f, 1, false, false);
    float firstAmplitude = 0.0f;
    float lastAmplitude = 0.0f;
    bool any = false;
    for (int32_t k = 0; k < count; ++k) {
      if (!(freq[k] > 0.0f)) continue;
      const float a = Amplitude(level[k]);
      E->SetValue(harmonicX(k), a);
      if (!any) firstAmplitude = a;
      lastAmplitude = a;
      any = true;
    }
    // The outer points repeat the first and last amplitudes, so the envelope is flat outside the
    // harmonics. If no harmonic has a frequency, both are 0.
    E->SetValue(1.0, lastAmplitude);
    E->SetValue(0.0, firstAmplitude);
    S.spectralShape = std::move(E);
    S.contentMask |= FrameContent::SpectralShape;

    referencePhase = EstimatePhaseAlignment(referencePhase, f0, S);
    const double p0 = phase[0];
    // The turn that brings the first harmonic to the reference phase. Harmonic k gets k + 1 times
    // as much, which is a pure time shift and keeps the waveform's shape: a delta of -0.3 turns
    // the third harmonic by -0.9.
    const double delta = NearTurn(p0, referencePhase) - p0;
    for (int32_t k = 0; k < count; ++k) {
      if (freq[k] > 0.0f) phase[k] = static_cast<float>(WrapPhase(phase[k] + (k + 1) * delta));
    }

    AnalysisFrame& R = *previousVoicedFrame;
    if (voicedRunLength > 1 && R.HasAll(kSinusoidContent) && R.peakCount > 0) {
      double sum = 0.0;
      int32_t n = 0;
      for (int32_t h = 0; h < kContinuityHarmonics && h < count && h < R.peakCount; ++h) {
        if (!(freq[h] > 0.0f) || !(R.peakFrequencies[static_cast<size_t>(h)] > 0.0f)) continue;
        // Takes the previous phase within half a turn of the present one. Dividing by h + 1
        // expresses the gap as a shift of the first harmonic, so the harmonics can be averaged:
        // 0.4 at the second counts as 0.2.
        const double rp = NearTurn(phase[h], R.peakPhases[static_cast<size_t>(h)]);
        sum += (rp - phase[h]) / (h + 1);
        ++n;
      }
      if (n > 0) {
        const double c = kContinuityPull * sum / n;
        for (int32_t k = 0; k < count; ++k) {
          if (freq[k] > 0.0f) phase[k] = static_cast<float>(WrapPhase(phase[k] + (k + 1) * c));
        }
      }
    }
    // Copied only now, after the comparison that still needs the old contents and after both
    // shifts, so that the next voiced frame is compared with the aligned phases.
    S.CopyContent(R, kSinusoidContent, 0, 1);

    // The phase curve and its jump corrections serve the residual alone.
    if (modelResidual) {
      // Unwrapped phase against normalised frequency, with decaying jump corrections.
      Envelope& P = *phaseEnvelope;
      P.Reset();
      P.SetValue(0.0, phase[0]);
      double lambda = kDecayStep;
      double threshold = kSlopeThreshold;
      // Below 100 Hz the threshold rises with the distance: 75 Hz gives 1.5 + 2 * 0.5 = 2.5, and
      // from 50 Hz down it stays at 3.5.
      if (f0 < kLowPitch)
        threshold = kSlopeThreshold + kLowPitchExtra * std::min(1.0, (kLowPitch - f0) * kLowPitchRate);
      const float slope = S.featureBlock ? S.featureBlock->Value(10) : 0.0f;
      // lambda is how far a jump correction shrinks per step. Beyond the threshold it becomes pi,
      // so that old corrections die out within a few steps.
      if (slope > threshold || slope < -threshold) lambda = kPi;
      if (hop == kLongHop) lambda *= 2.0;

      double y = phase[0];
      double firstPoint = 0.0;
      double lastPoint = 0.0;
      bool anyPoint = false;
      for (int32_t k = 0; k < count; ++k) {
        if (!(freq[k] > 0.0f)) continue;
        const double r = WrapPhase(y);
        // The step from the running phase to this harmonic's phase, taken the short way round.
        // Adding it to y unwraps the curve.
        const double d = NearTurn(r, phase[k]) - r;
        double correction = 0.0;
        if (k < kHarmonicTableLength) {
          float& corr = phaseCorrections[static_cast<size_t>(k)];
          float& step = phaseSteps[static_cast<size_t>(k)];
          // High harmonics and the first five frames of a run carry no correction. Their step is
          // still stored below, so that the sixth frame has something to compare with.
          if (freq[k] > kJumpTrackingTop || voicedRunLength <= kSettledRun) {
            corr = 0.0f;
          } else {
            // A step that flips from one side of the half turn to the other would make the curve
            // jump: 3.0 followed by -3.0 differs by 6.0, above the limit, so 6.0 is added to the
            // correction. It then shrinks by lambda per step and stops at zero without changing
            // sign.
            if (std::fabs(d - step) > kJumpLimit) corr += static_cast<float>(step - d);
            corr = corr > 0.0f ? static_cast<float>(std::max(0.0, corr - lambda))
                               : static_cast<float>(std::min(0.0, corr + lambda));
          }
          step = static_cast<float>(d);
          correction = corr;
        }
        y = y + d + correction;
        P.SetValue(harmonicX(k), static_cast<float>(y));
        if (!anyPoint) firstPoint = y;
        lastPoint = y;
        anyPoint = true;
      }
      if (anyPoint) {
        // Replaces the provisional start value and closes the curve at x = 1, both held flat from
        // the nearest harmonic.
        P.SetValue(0.0, static_cast<float>(firstPoint));
        P.SetValue(1.0, static_cast<float>(lastPoint));
      }
      // Harmonics without a frequency get the value the curve already has at their place. This
      // comes after the end points are set, so gaps at either edge also have a neighbour on both
      // sides.
      for (int32_t k = 0; k < count; ++k) {
        if (!(freq[k] > 0.0f)) P.SetValue(harmonicX(k), static_cast<float>(P.GetValue(harmonicX(k))));
      }

      S.AllocResidual(Q, static_cast<uint32_t>(FrameContent::Residual), 0, 1);
      for (std::vector<double>& v : modelSamples) {
        if (v.size() < static_cast<size_t>(Q)) v.resize(static_cast<size_t>(Q));
      }
      double* amplitudes = modelSamples[0].data();
      double* phases = modelSamples[1].data();
      S.spectralShape->SampleEvenly(Q, amplitudes);
      P.SampleEvenly(Q, phases);
      for (int32_t i = 0; i < Q; ++i) {
        const double a = amplitudes[i];
        const double p = phases[i];
        // Amplitude and phase become real and imaginary parts here: residualMagnitudes holds the
        // real part and residualPhases the imaginary part, as in the unvoiced branch.
        S.residualMagnitudes[static_cast<size_t>(i)] = static_cast<float>(a * std::cos(p));
        S.residualPhases[static_cast<size_t>(i)] = static_cast<float>(a * std::sin(p));
      }
    }
  } else if (!modelResidual) {
    voicedRunLength = 0;
  } else {
    const int32_t D = pitchEstimation ? pitchEstimation->analysedIndex : 0;
    // Goes back D hops from the write position: position 5000 with hop 256 and D = 3 gives 4232.
    const int32_t centre = Wrap(static_cast<int64_t>(position) - static_cast<int64_t>(hop) * D);
    const float* segment = Segment(centre, windowLength);
    const float t = static_cast<float>(analysisTime);
    float* noPhases = nullptr;
    // Writes into the slot's own spectrum and may change its bin count, so X and M are read from
    // the slot only after this call.
    spectral.AnalyzeFrame(segment, windowLength, stepWindowType,
                          static_cast<int32_t>(parameters->GetValue(BlockParam::ActivityThreshold, t)),
                          slot.powerSpectrum, noPhases, slot.binCount, SpectralAnalyzer::kPowerSpectrum,
                          &slot.complexSpectrum, static_cast<float>(parameters->GetValue(BlockParam::ZeroPad, 0.0f)),
                          WindowsFromTables(), false);
    voicedRunLength = 0;
    // Bins per residual entry: an exponent of 0 gives 2 and an exponent of 1 gives 4.
    const int32_t m =
        2 * static_cast<int32_t>(std::exp2(parameters->GetValue(BlockParam::ZeroPadExponent, 0.0f)) + 0.5);
    S.AllocResidual(Q, static_cast<uint32_t>(FrameContent::Residual), 0, 1);
    const float* X = slot.complexSpectrum;
    const int32_t M = slot.binCount;
    float* re = S.residualMagnitudes.data();
    float* im = S.residualPhases.data();
    if (Q > 0) {
      // The spectrum packs the real Nyquist value into X[1], so both ends of the residual are
      // filled separately with a zero imaginary part. Entries whose bin lies outside the spectrum
      // become zero.
      re[0] = M > 0 ? X[0] : 0.0f;
      im[0] = 0.0f;
      re[Q - 1] = M > 0 ? X[1] : 0.0f;
      im[Q - 1] = 0.0f;
    }
    for (int32_t i = 1; i <= Q - 2; ++i) {
      const int32_t bin = m > 1 ? i * m : m + i - 1;
      const bool inside = bin > 0 && bin < M;
      re[i] = inside ? X[2 * bin] : 0.0f;
      im[i] = inside ? X[2 * bin + 1] : 0.0f;
    }
  }
  // Counts voiced and unvoiced steps alike, but not those that returned early.
  // EstimatePhaseAlignment uses it to wait until its histories hold enough entries.
  ++phaseFrameCount;
}
