// The engine's multi-voice render: several stored voices, each a track played through its own
// parameter set, synthesised together into the output stage hop by hop.
//
// RenderVoices allocates the voice states and their frames when it starts and frees them when
// it ends; a hop allocates only what the frames' contents need. One thread renders; another
// may set the stop request.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>
#include <vector>

#include "voice/analysis/FrameAtTime.h"
#include "voice/analysis/VoiceFeatureTables.h"
#include "voice/engine/MultiVoiceRender.h"
#include "voice/engine/VoiceEngine.h"
#include "voice/model/SoundChunk.h"
#include "voice/model/TrackChunk.h"
#include "voice/model/WavePlayer.h"
#include "voice/base/ParameterSet.h"
#include "voice/base/Numbers.h"

namespace {

using FC = FrameContent;

constexpr double kUnvoiced = -1.0;

// What a voice's frame is read with: every content the storage code knows.
constexpr uint32_t kVoiceMaskLow = 0x0FFFFFFF;
constexpr uint32_t kVoiceMaskHigh = 0x2F;
constexpr uint32_t kTemplateMaskLow = static_cast<uint32_t>(FC::Peaks | FC::Pitch | FC::PitchInCents);

// Parameters of a voice.

constexpr double kPhaseCurveRate = 22050.0;

double Wrap(double phase) { return phase - std::floor(phase / kTwoPi) * kTwoPi; }

// The value of one of the set's frequency curves at f / 22050; the set's time mode does not
// apply to frequency positions.
double CurveAt(ParameterSet& set, SetParam id, double f) {
  Envelope* curve = nullptr;
  if (set.GetEnvelope(id, &curve) != ParameterResult::kOk || curve == nullptr) return 0.0;
  return curve->GetValue(f / kPhaseCurveRate);
}

// The phase a harmonic of frequency f has at output time c when it set out at time 0 from
// its start phase. The start phase comes from the low curve (envelope 81) below the split
// frequency (envelope 79) and from the high curve (envelope 83) above it, crossing linearly
// in log frequency over the crossfade width (envelope 84, in octaves, centred on the split;
// 0 switches at the split); envelopes 80 and 82 switch each curve's part on (off: 0).
double StartPhase(ParameterSet& set, double t, double f, double c) {
  const double split = set.GetValue(SetParam::PhaseSplit, t);
  const double width = set.GetValue(SetParam::PhaseCrossfade, t);
  double high;
  if (split <= 0.0)
    high = 1.0;
  else if (width > 0.0)
    high = std::clamp(0.5 + std::log2(f / split) / width, 0.0, 1.0);
  else
    high = f >= split ? 1.0 : 0.0;
  const double low = set.GetValue(SetParam::LowPhaseOn, t) != 0.0 ? CurveAt(set, SetParam::LowPhaseCurve, f) : 0.0;
  const double up = set.GetValue(SetParam::HighPhaseOn, t) != 0.0 ? CurveAt(set, SetParam::HighPhaseCurve, f) : 0.0;
  return Wrap((1.0 - high) * low + high * up + c * kTwoPi * f);
}

// The pitch fluctuation pattern on a frame's pitch: a pitch held in Hz is multiplied, one
// held in cents moves by the same interval.
void ApplyPitchFactor(AnalysisFrame& frame, double factor) {
  if (frame.Has(FC::PitchInCents)) {
    if (frame.pitch != kNoLevel) frame.pitch = static_cast<float>(frame.pitch + 1200.0 * std::log2(factor));
  } else {
    frame.pitch = static_cast<float>(frame.pitch * factor);
  }
}

}  // namespace

RenderVoiceState::RenderVoiceState(const VoiceSource& source, double framePeriod)
    : parameters(source.parameters), period(framePeriod) {
  if (source.tracks != nullptr && source.trackIndex >= 0) track = source.tracks[source.trackIndex];
  trackRate = track != nullptr ? track->sampleRate : 0.0f;
}

int32_t VoiceEngine::RenderVoices(int32_t count, const VoiceSource* sources, int32_t hopLimit,
                                  const std::atomic<bool>* stopRequest) {
  outputPosition = 0;
  if (count < 1 || sources == nullptr) return 0;
  std::vector<RenderVoiceState> states;
  states.reserve(static_cast<size_t>(count));
  for (int32_t v = 0; v < count; ++v) {
    states.emplace_back(sources[v], framePeriod);
    // A voice without a track or parameters cannot play: nothing is rendered.
    if (states.back().track == nullptr || states.back().parameters == nullptr) return 0;
  }
  int32_t pass = 0;
  while ((hopLimit <= 0 || pass < hopLimit) &&
         (stopRequest == nullptr || !stopRequest->load(std::memory_order_acquire))) {
    pass += 1;
    ReadVoiceFrames(count, states.data(), pass);
    RenderVoiceHop(count, states.data());
    AdvanceVoices(count, states.data());
  }
  return pass;
}

void VoiceEngine::ReadVoiceFrames(int32_t count, RenderVoiceState* states, int32_t pass) {
  const VoiceFeatureTable& table = VoiceFeatures();
  const int32_t selector = std::clamp(patternSelector, 0, VoiceFeatureTable::kPatternCount - 1);
  for (int32_t v = 0; v < count; ++v) {
    RenderVoiceState& s = states[v];
    const TrackChunk& track = *s.track;
    if (s.time >= track.endTime) s.time = 0.0;
    double t = s.time;
    if (s.parameters->GetValue(SetParam::SnapToFrames, t) != 0.0 && track.framePeriod > 0.0)
      t = std::trunc(t / track.framePeriod + 0.5) * track.framePeriod;
    GetFrameAtTime(track, t, *s.frame, kVoiceMaskLow, kVoiceMaskHigh, nullptr, frameSize, sampleRate,
                   sampleRate > 0 ? 2.0f * s.trackRate / static_cast<float>(sampleRate) : 1.0f, nullptr, 1);
    if (s.period != framePeriod) {
      const int32_t length = table.patternLengths[selector];
      if (length > 0) ApplyPitchFactor(*s.frame, table.patterns[selector][pass % length]);
    }
  }
}

void VoiceEngine::AdvanceVoices(int32_t count, RenderVoiceState* states) {
  for (int32_t v = 0; v < count; ++v) {
    RenderVoiceState& s = states[v];
    // The pitch is read before the contents go (it stays readable as a value regardless).
    s.voiced = s.frame->GetPitchHz() > 0.0 ? 1 : 0;
    s.frame->FreeContent(kVoiceMaskLow, kVoiceMaskHigh, 1);
  }
  for (int32_t v = 0; v < count; ++v) {
    RenderVoiceState& s = states[v];
    ParameterSet& set = *s.parameters;
    if (set.timeMode == 1) {
      const double speed = set.GetValue(SetParam::TimeStretch, 0.0);
      if (speed > 0.0) s.period = framePeriod / speed;
      if (set.GetValue(SetParam::UnvoicedUnstretched, 0.0) != 0.0 && s.voiced == 0 && framePeriod > 0.0) {
        s.time = std::trunc(s.time / framePeriod + 0.5) * framePeriod;
        s.period = framePeriod;
      }
    }
    s.time += s.period;
  }
}

void VoiceEngine::SetVoicePhases(RenderVoiceState& s, double t) {
  AnalysisFrame& f = *s.frame;
  ParameterSet& set = *s.parameters;
  const uint32_t phaseBit = LowWord(FC::PeakPhases);
  if (set.GetValue(SetParam::PhaseRules, t) == 0.0) {
    s.grainStart = s.grainEnd = kUnvoiced;
    f.FreeContent(phaseBit, 0, 1);
    return;
  }
  if (set.GetValue(SetParam::KeepPhases, t) == 0.0) f.FreeContent(phaseBit, 0, 1);
  const double f0 = f.GetPitchHz();
  if (f0 <= 0.0) {
    s.grainStart = s.grainEnd = kUnvoiced;
    return;
  }
  const double newPeriod = 1.0 / f0;
  const double c = sampleRate > 0 ? static_cast<double>(outputPosition) / sampleRate : 0.0;
  const bool hasPeaks = f.Has(FC::PeakFrequencies) && f.peakCount > 0;

  // Harmonic numbers become frequencies: the frame is read anew every hop, so every voiced
  // hop makes them.
  if (hasPeaks && (f.Has(FC::PitchNormalised) || set.GetValue(SetParam::HarmonicReset, t) == 1.0)) {
    for (int32_t k = 0; k < f.peakCount; ++k)
      if (f.peakFrequencies[static_cast<size_t>(k)] > 0.0f)
        f.peakFrequencies[static_cast<size_t>(k)] = static_cast<float>((k + 1) * f0);
    f.contentMask &= ~FC::PitchNormalised;
  }
  const bool first = s.grainStart == kUnvoiced;
  if (first) {
    s.grainStart = c;
    s.grainEnd = c + newPeriod;
  } else {
    const double oldPeriod = s.grainEnd - s.grainStart;
    int32_t m = oldPeriod > 0.0 ? static_cast<int32_t>((c - s.grainStart) / oldPeriod) : 0;
    const double behind = c - s.grainEnd;
    if (behind > 0.0 && behind < framePeriod / 2.0) m += 1;
    if (m > 0) {
      s.grainStart += m * oldPeriod;
      s.grainEnd = s.grainStart + newPeriod;
    }
  }
  if (!hasPeaks || f.AllocPeaks(f.peakCount, phaseBit, 0, 0) != ChunkResult::kOk) return;

  // The template's phases at the voice's time, interpolated on the circle between its frames.
  const AnalysisFrame* shape = nullptr;
  if (s.phaseTemplate != nullptr) {
    if (!s.templateFrame) s.templateFrame = std::make_unique<AnalysisFrame>();
    if (GetFrameAtTime(*s.phaseTemplate, s.time, *s.templateFrame, kTemplateMaskLow, 0, nullptr, frameSize, sampleRate,
                       1.0f, nullptr, 1) == ChunkResult::kOk &&
        s.templateFrame->Has(FC::PeakPhases))
      shape = s.templateFrame.get();
  }
  // Otherwise a harmonic the previous hop synthesised moves on by its mean frequency over the
  // hop; a new one starts as if it had run since time 0.
  const AnalysisFrame& previous = *s.spareFrame;
  const int32_t continued = !first && previous.HasAll(FC::PeakFrequencies | FC::PeakPhases) ? previous.peakCount : 0;
  const double hop = sampleRate > 0 ? static_cast<double>(frameSize) / sampleRate : 0.0;
  for (int32_t k = 0; k < f.peakCount; ++k) {
    const size_t i = static_cast<size_t>(k);
    const double freq = f.peakFrequencies[i];
    double phase;
    if (shape != nullptr && k < shape->peakCount)
      phase = shape->peakPhases[i];
    else if (k < continued && previous.peakFrequencies[i] > 0.0f)
      phase = Wrap(previous.peakPhases[i] + std::numbers::pi * (freq + previous.peakFrequencies[i]) * hop);
    else
      phase = StartPhase(set, t, freq, c);
    f.peakPhases[i] = static_cast<float>(phase);
  }
}

int32_t VoiceEngine::RenderVoiceHop(int32_t count, RenderVoiceState* states) {
  const int32_t H = frameSize;
  ShiftOutputHop();
  std::fill(outputSpectrum.begin(), outputSpectrum.end(), 0.0f);

  for (int32_t v = 0; v < count; ++v) {
    RenderVoiceState& s = states[v];
    AnalysisFrame* frames[1] = {s.frame.get()};
    AnalysisFrame* seconds[1] = {s.spareFrame.get()};
    ParameterSet& set = *s.parameters;
    const double t = s.frame->time;
    envelopeStage.ProcessFrame(s.frame.get(), s.trackRate, s.stageState, &set);
    SetVoicePhases(s, t);
    // The comb over the residual sits on multiples of the pitch times envelope 15; a frame
    // without pitch gets none.
    const int32_t flags = static_cast<int32_t>(set.GetValue(SetParam::ContentSwitches, 0.0));
    const int32_t combOn = static_cast<int32_t>(set.GetValue(SetParam::ResidualComb, t));
    const float combFrequency =
        s.frame->Has(FC::Pitch)
            ? static_cast<float>(set.GetValue(SetParam::SinusoidShapeGain, t) * s.frame->GetPitchHz())
            : 0.0f;
    // The residual is read over the track's band, 0 .. trackRate Hz.
    SynthesizeFrames(flags, outputSpectrum.data(), sampleRate, static_cast<int32_t>(2.0f * s.trackRate), H, H, 1,
                     frames, seconds, combOn, combFrequency);
  }
  PlaceOutputHop();

  if (frameCounter > 0) {
    if ((outputFlags & kPreviewFlag) != 0 && previewPlayer) previewPlayer->Write(outputSamples16.data());
    if ((outputFlags & kSoundOutputFlag) != 0 && soundOutput != nullptr)
      soundOutput->MixSamples(outputSamples16.data(), H, static_cast<int32_t>(outputPosition - H));
  }
  outputPosition += H;
  frameCounter += 1;
  return 0;
}
