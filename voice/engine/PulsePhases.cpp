// Peak phases of a copy voice from its pulse clock: the time of the voice's last glottal
// pulse and the expected time of the next one, moved on by whole pulse periods up to the
// output time.
#include <cmath>

#include "voice/analysis/PhaseHelpers.h"
#include "voice/engine/VoiceEngine.h"
#include "voice/model/AnalysisFrame.h"
#include "voice/base/ParameterSet.h"
#include "voice/base/Numbers.h"

namespace {

using FC = FrameContent;
constexpr double kJitterScale = 22050.0;  // the jitter envelope spans 0..22050 Hz

}  // namespace

// Starts the pulse clock on the first voiced frame and afterwards moves it on by whole periods,
// deriving each peak's phase from the signed distance between the output time and the chosen
// pulse. With keep set, existing phases or the context's phase curve are used in place of the
// jitter and parameter curves.
void VoiceEngine::SetPulsePhases(AnalysisFrame& frame, AnalysisFrame& previous, VoiceState& state, bool keep,
                                 float rate) {
  const double p = frame.GetPitchHz();
  // The negated test also catches a NaN pitch. Setting both times to -1 makes the next voiced
  // frame start a new clock.
  if (!(p > 0.0)) {
    state.lastPulseTime = state.nextPulseTime = -1.0;
    return;
  }
  const ParameterSet* set = Parameters();
  // Without a parameter set every value reads 0, so the split lies at 0 Hz and both pulse switches
  // are off.
  auto value = [&](SetParam id) { return set != nullptr ? set->GetValue(id, frame.time) : 0.0; };
  const double t = sampleRate > 0 ? static_cast<double>(outputPosition) / sampleRate : 0.0;
  const double period = 1.0 / p;
  const double limit = value(SetParam::PhaseSplit);
  auto harmonic = [p](int32_t i) { return (i + 1) * p; };
  auto jitter = [this](double h) { return phaseJitter.GetValue(h / kJitterScale); };
  // Positive peak frequencies become the exact harmonics.
  auto snapFrequencies = [&]() {
    if (!frame.Has(FC::PeakFrequencies)) return;
    for (int32_t i = 0; i < frame.peakCount; ++i)
      if (frame.peakFrequencies[static_cast<size_t>(i)] > 0.0f) frame.peakFrequencies[static_cast<size_t>(i)] = static_cast<float>(harmonic(i));
  };

  // The clock also restarts when the last pulse is not before the output time, so d below is
  // always positive.
  if (state.lastPulseTime == -1.0 || state.lastPulseTime >= t) {
    state.lastPulseTime = t;
    state.nextPulseTime = t + period;
    if (frame.peakCount < 3 || frame.Has(FC::PeakPhases)) return;
    snapFrequencies();
    if (frame.AllocPeaks(frame.peakCount, LowWord(FC::PeakPhases), 0, 0) != ChunkResult::kOk) return;
    const auto* context = static_cast<const VoiceContext*>(state.context);
    if (keep && context != nullptr && context->phases != nullptr) {
      for (int32_t i = 0; i < frame.peakCount; ++i)
        frame.peakPhases[static_cast<size_t>(i)] = static_cast<float>(context->phases->GetValue(harmonic(i) / rate));
      return;
    }
    // The pulse falls exactly at t here, so the phases need no linear term.
    for (int32_t i = 0; i < frame.peakCount; ++i) {
      const double h = harmonic(i);
      frame.peakPhases[static_cast<size_t>(i)] =
          static_cast<float>(h < limit ? jitter(h) + value(SetParam::LowPhaseCurve)
                                       : jitter(h) * value(SetParam::PhaseCrossfade) + value(SetParam::HighPhaseCurve));
    }
    return;
  }

  const double last = state.lastPulseTime;
  // Averages the interval expected so far with the current period, which softens pitch jumps: 10
  // ms expected and a period of 8 ms give 9 ms.
  const double mean = ((state.nextPulseTime - last) + period) / 2.0;
  state.nextPulseTime = last + mean;
  const double d = t - last;
  int32_t n = static_cast<int32_t>(d / mean);
  // Takes the coming pulse when it is less than half a frame period away. With a mean of 10 ms and
  // a frame period of 5 ms, d = 18 ms leaves 8 ms, above 7.5, so n becomes 2 and delta is -2 ms; d
  // = 17 ms keeps n = 1 and delta 7 ms.
  if (mean - framePeriod / 2.0 < d - n * mean) ++n;
  if (value(SetParam::HarmonicReset) != 0.0 && n < 0) return;
  const double delta = d - n * mean;

  if (frame.peakCount > 0) {
    if (keep) {
      if (frame.HasAll(FC::PeakFrequencies | FC::PeakPhases))
        for (int32_t i = 0; i < frame.peakCount; ++i) {
          float& phase = frame.peakPhases[static_cast<size_t>(i)];
          phase = static_cast<float>(WrapPhase(phase + kTwoPi * frame.peakFrequencies[static_cast<size_t>(i)] * delta));
        }
    } else if (frame.AllocPeaks(frame.peakCount, LowWord(FC::PeakPhases), 0, 0) == ChunkResult::kOk) {
      snapFrequencies();
      const bool upperPulses = value(SetParam::HighPhaseOn) != 0.0;
      const bool lowerPulses = value(SetParam::LowPhaseOn) != 0.0;
      const bool previousPhases = previous.Has(FC::PeakPhases);
      for (int32_t i = 0; i < frame.peakCount; ++i) {
        const double h = harmonic(i);
        const double linear = kTwoPi * h * delta;
        float& phase = frame.peakPhases[static_cast<size_t>(i)];
        // A harmonic exactly at the split counts as upper. When the switch for its side is off,
        // the peak falls through to the continuation below.
        if (h >= limit && upperPulses) {
          phase = static_cast<float>(jitter(h) * value(SetParam::PhaseCrossfade) + value(SetParam::HighPhaseCurve) +
                                     linear);
        } else if (h < limit && lowerPulses) {
          phase = static_cast<float>(jitter(h) + value(SetParam::LowPhaseCurve) + linear);
        } else if (previousPhases && i < previous.peakCount) {
          // Continuation: the sum of a frequency in Hz and a phase in radians, as it is.
          float& q = previous.peakPhases[static_cast<size_t>(i)];
          const double f = frame.Has(FC::PeakFrequencies) ? frame.peakFrequencies[static_cast<size_t>(i)] : 0.0;
          // The advanced phase is stored in the previous frame as well, through the reference, so
          // this call modifies both frames.
          q = static_cast<float>(q + (f + q) * 0.5 * framePeriod * kTwoPi);
          phase = q;
        }
      }
    }
  }
  // With n = 0 the last pulse stays, and only the expected time has moved to the average.
  // Otherwise the next interval restarts from the current period, not the mean: last = 1.000 s, n
  // = 2 and a mean of 9 ms give 1.018 s, and a period of 8 ms puts the next pulse at 1.026 s.
  if (n >= 1) {
    state.lastPulseTime = last + n * mean;
    state.nextPulseTime = state.lastPulseTime + period;
  }
}
