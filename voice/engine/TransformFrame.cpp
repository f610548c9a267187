// One frame of the offline pass: the frame's pitch in Hz, up to three copy voices, the
// envelope stage, then either the ZVX transformations or the copy voices' pulse-clock
// phases; the synthesis of the voices (and of the breath component and the direct samples)
// into one output hop of each channel, and the hop and the frame to their destinations.
//
// Allocates the copy voices' frames and the reference frame (once); one thread at a time.
#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <functional>
#include <numbers>

#include "voice/analysis/FrameContentCoding.h"
#include "voice/engine/OfflineFrame.h"
#include "voice/engine/OfflineSpectra.h"
#include "voice/engine/VoiceEngine.h"
#include "voice/model/AnalysisFrame.h"
#include "voice/model/TrackChunk.h"
#include "voice/base/ParameterSet.h"
#include "voice/base/Numbers.h"

namespace {

using FC = FrameContent;

constexpr int32_t kCopyVoices = 3;

constexpr int32_t kSinusoidFlag = 1;
constexpr int32_t kResidualFlag = 2;
constexpr int32_t kDirectFlag = 4;
// The contents a copy voice takes from its frame, and those the re-analysis re-derives.
constexpr uint32_t kCopyVoiceContents = 0x07F00687;
constexpr uint32_t kReanalysedSteps = 63;
// Output frames get their envelope from every step, unvoiced ones without harmonic frequencies.
constexpr uint32_t kVoicedEnvelopeSteps = 63;
constexpr uint32_t kUnvoicedEnvelopeSteps = 61;
// Below this pitch (Hz) the time-domain buffer holds no period.
constexpr double kLowestBufferPitch = 60.0;

// A pitch held in cents becomes Hz (no pitch: 0).
void PitchToHz(AnalysisFrame* frame) {
  if (frame == nullptr || !frame->Has(FC::PitchInCents)) return;
  frame->pitch = static_cast<float>(frame->GetPitchHz());
  frame->contentMask &= ~FC::PitchInCents;
}

// The residual's levels (dB) and phases become real and imaginary parts.
void ResidualToComplex(AnalysisFrame& frame) {
  const int32_t n = std::min({frame.residualCount, static_cast<int32_t>(frame.residualMagnitudes.size()),
                              static_cast<int32_t>(frame.residualPhases.size())});
  for (int32_t i = 0; i < n; ++i) {
    const float L = frame.residualMagnitudes[static_cast<size_t>(i)];
    const double a = L <= -FLT_MAX ? 0.0 : 32768.0 * std::pow(10.0, L / 20.0);
    const double phi = frame.residualPhases[static_cast<size_t>(i)];
    frame.residualMagnitudes[static_cast<size_t>(i)] = static_cast<float>(a * std::cos(phi));
    frame.residualPhases[static_cast<size_t>(i)] = static_cast<float>(a * std::sin(phi));
  }
}

// The shift that brings a first peak phase to pi.
double ShiftToPi(double phi) {
  if (phi > kTwoPi) return 3.0 * kPi - phi;
  if (phi < 0.0) return -kPi - phi;
  return kPi - phi;
}

}  // namespace

void VoiceEngine::ApplyTransformations(float T, AnalysisFrame* frame, int32_t, double hop, double timeOffset,
                                       AnalysisFrame* reference) {
  if (frame == nullptr || accumulatorRe.empty() || voiceBufferRe.empty()) return;
  OfflineFrame v;
  BeginOfflineFrame(T, *frame, hop, v);
  v.reference = reference;
  v.timeOffset = timeOffset;
  ShapePitchContour(v);
  ChooseHarmonyPitches(v);
  FinishOfflineFrame(v);
  lastFrameTime = frame->time;
}

void VoiceEngine::TransformFrame(AnalysisFrame* F, AnalysisFrame* G, float r, bool ownsFrames, VoiceContext* context) {
  if (F == nullptr) {
    if (ownsFrames) delete G;
    return;
  }
  ParameterSet& set = *Parameters();
  const auto value = [&](SetParam id, double t) { return set.GetValue(id, t); };
  const int32_t H = envelopeStage.hopSize;
  const int32_t fs = frameSize;
  // The ZVX path needs the model data's arrays, made at construction with setting 263.
  const bool zvx =
      Trunc(value(SetParam::LoadModelData, 0.0)) != 0 && breathNoiseFrame != nullptr && !accumulatorRe.empty();
  const bool stereo = stereoOutput != 0 && !secondAccumulator.empty() && !secondSpectrum.empty();

  // 1. Channel 2's frame, a copy of the first frame's residual.
  if (stereoOutput != 0 && referenceFrame == nullptr) {
    referenceFrameStorage = std::make_unique<AnalysisFrame>();
    F->CopyContent(*referenceFrameStorage, LowWord(FC::Residual), 0, 0);
    referenceFrame = referenceFrameStorage.get();
  }

  // 2. Pitches in Hz.
  PitchToHz(F);
  PitchToHz(G);
  const double p0 = F->GetPitchHz();

  // 3. The output buffers move on by one hop.
  ShiftBlock(outputAccumulator);
  std::fill(outputSpectrum.begin(), outputSpectrum.end(), 0.0f);
  if (zvx) {
    ShiftBlock(breathAccumulator);
    std::fill(breathSpectrum.begin(), breathSpectrum.end(), 0.0f);
  }
  if (stereo) {
    ShiftBlock(secondAccumulator);
    std::fill(secondSpectrum.begin(), secondSpectrum.end(), 0.0f);
  }

  // 4., 5. The voices: the frame, and the copy voices of a voiced frame.
  std::array<AnalysisFrame*, kHarmonyVoices> voices{F};
  std::array<AnalysisFrame*, kHarmonyVoices> scratch{&voiceFrames[0]};
  std::array<int32_t, kHarmonyVoices> enable{Trunc(value(SetParam::PhaseRules, F->time))};
  std::array<int32_t, kHarmonyVoices> keep{Trunc(value(SetParam::KeepPhases, F->time))};
  for (VoiceState& state : voiceState) state.context = context;
  int32_t count = 1;
  if (p0 > 0.0) {
    for (int32_t j = 0; j < kCopyVoices; ++j) {
      const double t = F->time;
      F->pitch = static_cast<float>((F->pitch - F->pitchNormalisedValue) * value(SetParam::PitchBlend, t) +
                                    F->pitchNormalisedValue);
      if (value(CopyVoiceParam(SetParam::CopyVoice, j), t) == 0.0) continue;
      auto* C = new AnalysisFrame();
      F->CopyContent(*C, kCopyVoiceContents, 0, 1);
      double factor = value(CopyVoiceParam(SetParam::CopyVoice_Pitch, j), t);
      const double extra = value(CopyVoiceParam(SetParam::PitchFactor, j), t);
      if (extra != 0.0) factor *= extra;
      C->pitch = static_cast<float>(C->pitch * factor);
      const double gain = value(CopyVoiceParam(SetParam::CopyVoice_Gain, j), t);
      C->peakLevel = C->peakLevel <= -FLT_MAX || !(gain > 0.0)
                         ? -FLT_MAX
                         : static_cast<float>(C->peakLevel + 20.0 * std::log10(gain));
      FrameSequenceOptions reanalysis;
      reanalysis.stepsLow = kReanalysedSteps;
      reanalysis.residualSize = H;
      reanalysis.shapeScale = r;
      reanalysis.modelLimit = r;
      reanalysis.nearestPoint = factor > 1.0;
      AnalyzeFrameSequence(*C, reanalysis);
      voices[static_cast<size_t>(count)] = C;
      scratch[static_cast<size_t>(count)] = &voiceFrames[static_cast<size_t>(count)];
      enable[static_cast<size_t>(count)] = Trunc(value(CopyVoiceParam(SetParam::CopyVoice_Enable, j), t));
      keep[static_cast<size_t>(count)] = Trunc(value(CopyVoiceParam(SetParam::CopyVoice_Keep, j), t));
      ++count;
    }
  }

  // 6. The envelope stage.
  envelopeStage.ProcessFrame(F, r, G, nullptr);

  // 7. The copy-voice path: pulse-clock phases for every enabled voiced voice.
  bool phasesSaved = false;
  if (!zvx && F->Has(FC::PeakPhases)) {
    if ((outputFlags & kTrackFlag) != 0 && outputTrack != nullptr && p0 > 0.0) {
      const size_t n = std::min(F->peakPhases.size(), static_cast<size_t>(std::max(F->peakCount, 0)));
      savedPhases.assign(F->peakPhases.begin(), F->peakPhases.begin() + static_cast<std::ptrdiff_t>(n));
      phasesSaved = true;
    }
    if (!(p0 > 0.0)) {
      for (VoiceState& s : voiceState) s.lastPulseTime = s.nextPulseTime = -1.0;
    }
    for (int32_t k = 0; k < count; ++k) {
      AnalysisFrame& V = *voices[static_cast<size_t>(k)];
      VoiceState& state = voiceState[static_cast<size_t>(k)];
      if (F->GetPitchHz() > 0.0 && enable[static_cast<size_t>(k)] != 0) {
        if (keep[static_cast<size_t>(k)] == 0) V.FreeContent(LowWord(FC::PeakPhases), 0, 0);
        if (F->Has(FC::PeakPhases) && F->peakCount > 0 && !F->peakPhases.empty()) {
          // The whole frame moves in time so that its first peak's phase becomes pi.
          const double d = ShiftToPi(F->peakPhases[0]);
          const int32_t n = std::min(F->peakCount, static_cast<int32_t>(F->peakPhases.size()));
          for (int32_t i = 0; i < n; ++i) {
            float& phase = F->peakPhases[static_cast<size_t>(i)];
            phase = static_cast<float>(phase + (i + 1) * d);
          }
        }
        SetPulsePhases(V, *scratch[static_cast<size_t>(k)], state, keep[static_cast<size_t>(k)] != 0, r);
      } else {
        V.FreeContent(LowWord(FC::PeakPhases), 0, 0);
        state.lastPulseTime = state.nextPulseTime = -1.0;
      }
    }
  }

  // 8. The ZVX path.
  if (zvx) {
    const float T = static_cast<float>(value(SetParam::LeadVoice_PitchTransposition, F->time));
    set.SetValue(SetParam::LeadVoice, 1.0f, set.timeMode == 1 ? 0.0 : Envelope::kWholeEnvelope);
    ApplyTransformations(T, F, sampleRate, static_cast<double>(fs) / sampleRate, 0.0, referenceFrame);
    F->FreeContent(LowWord(FC::Peaks), 0, 0);
  }

  // 9. Synthesis of the voices into the output spectrum (and channel 2's residual).
  const int32_t e69 = Trunc(value(SetParam::ResidualComb, F->time));
  const double pitchX = F->GetPitchHz() > 0.0 ? p0 * value(SetParam::SinusoidShapeGain, F->time) : 0.0;
  const int32_t flags = Trunc(value(SetParam::ContentSwitches, 0.0));
  const int32_t twiceRate = Trunc(2.0 * r);
  SynthesizeFrames(flags, outputSpectrum.data(), sampleRate, twiceRate, H, fs, count, voices.data(), scratch.data(),
                   e69, static_cast<float>(pitchX));
  if (stereo && (flags & kSinusoidFlag) == 0 && (flags & kResidualFlag) != 0 && referenceFrame != nullptr &&
      referenceFrame->HasAll(FC::Residual) && referenceFrame->residualCount > 0) {
    int32_t half = fftSize / 2;
    if (overlapSetting == 0.0f) half /= 2;
    SynthesizeResidual(*referenceFrame, secondSpectrum.data(), sampleRate, twiceRate / 2, half, e69,
                       static_cast<float>(pitchX));
  }
  float* output = outputSpectrum.data();
  InverseTransformFrame(output);
  if (stereo) InverseTransformFrame(secondSpectrum.data());

  // 10. The frame's own time samples, faded in and out over the block.
  if ((flags & kDirectFlag) != 0 && F->Has(FC::Waveform)) {
    const double t = F->time;
    const double gain = value(SetParam::Gain, t) * value(SetParam::ResidualGain, t);
    const bool buffer = e69 != 0 && static_cast<int32_t>(timeDomainBuffer.size()) >= 2 * fs;
    double mix = 0.0;
    if (e69 != 0) {
      if (buffer) {
        std::copy(timeDomainBuffer.begin() + fs, timeDomainBuffer.end(), timeDomainBuffer.begin());
        std::fill(timeDomainBuffer.end() - fs, timeDomainBuffer.end(), 0.0f);
      }
      mix = value(SetParam::DirectMix, t);
    }
    const bool smooth = value(SetParam::DirectSmoothing, t) != 0.0;
    const bool periodic = buffer && pitchX >= kLowestBufferPitch;
    int32_t L = std::min({F->waveformCount, 2 * fs, static_cast<int32_t>(F->waveform.size())});
    L -= L % 2;
    const int32_t h = (L + 1) / 2;
    const int16_t* s = F->waveform.data();
    const auto sample = [&](int32_t j) {
      return smooth ? (s[j - 1] + 2.0 * s[j] + s[j + 1]) / 4.0 : static_cast<double>(s[j]);
    };
    float* tail = buffer ? timeDomainBuffer.data() + (timeDomainBuffer.size() - 2 * static_cast<size_t>(fs)) : nullptr;
    for (int32_t i = 0; i < h; ++i) {
      const double w = static_cast<double>(i) / h;
      const bool edge = smooth && i == 0;
      const double a = edge ? 0.0 : sample(i) * w;
      const double b = edge ? 0.0 : sample(L - 1 - i) * w;
      const double g = periodic ? (1.0 - mix) * gain : gain;
      output[i] = static_cast<float>(output[i] + g * a);
      output[L - 1 - i] = static_cast<float>(output[L - 1 - i] + g * b);
      if (tail != nullptr) {
        tail[i] = static_cast<float>(tail[i] + a);
        tail[L - 1 - i] = static_cast<float>(tail[L - 1 - i] + b);
      }
    }
    if (periodic) {
      const int32_t B = static_cast<int32_t>(timeDomainBuffer.size()) - 2 * fs;
      const int32_t start = std::clamp(Trunc(B - sampleRate / pitchX), 0, B);
      for (int32_t i = 0; i < 2 * fs; ++i) {
        const double w = static_cast<double>(i < fs ? i : 2 * fs - i) / fs;
        output[i] = static_cast<float>(output[i] + w * timeDomainBuffer[static_cast<size_t>(start + i)] * gain * mix);
      }
    }
  }

  // 11. The breath component of the ZVX path, synthesised on its own.
  if (zvx) {
    AnalysisFrame* breath = breathNoiseFrame.get();
    ResidualToComplex(*breath);
    AnalysisFrame breathState;
    AnalysisFrame* state = &breathState;
    SynthesizeFrames(flags, breathSpectrum.data(), sampleRate, twiceRate, H, fs, 1, &breath, &state, e69,
                     static_cast<float>(pitchX));
    // The component sounds once: until a frame writes a new one its levels are silent.
    std::fill(breath->residualMagnitudes.begin(), breath->residualMagnitudes.end(), -FLT_MAX);
    std::fill(breath->residualPhases.begin(), breath->residualPhases.end(), 0.0f);
    InverseTransformFrame(breathSpectrum.data());
    PlaceBlock(breathSpectrum.data(), breathAccumulator.data());
    if (F->GetPitchHz() > 0.0) {
      std::transform(breathAccumulator.begin(), breathAccumulator.begin() + 2 * fs, outputAccumulator.begin(),
                     outputAccumulator.begin(), std::plus<float>());
    }
  }

  // 12., 13. The blocks into the accumulators, and the hop into 16-bit samples.
  PlaceBlock(output, outputAccumulator.data());
  ConvertOutputHop();
  if (stereo) {
    PlaceBlock(secondSpectrum.data(), secondAccumulator.data());
    ConvertHop(secondAccumulator.data(), secondSamples16.data());
  }

  // 14., 15. The hop to the player and the sound files, the frame to the output track.
  if ((outputFlags & kTrackFlag) != 0 && outputTrack != nullptr) {
    if (phasesSaved) {
      F->FreeContent(LowWord(FC::PeakPhases), 0, 0);
      if (F->AllocPeaks(F->peakCount, LowWord(FC::PeakPhases), 0, 0) == ChunkResult::kOk) {
        const size_t n = std::min({savedPhases.size(), F->peakPhases.size(), static_cast<size_t>(F->peakCount)});
        std::copy_n(savedPhases.begin(), n, F->peakPhases.begin());
      }
    }
    BuildOutputFrameEnvelope(*F, F->GetPitchHz() > 0.0 ? kVoicedEnvelopeSteps : kUnvoicedEnvelopeSteps);
  }
  const bool kept = SendToDestinations(F);
  if (!kept && ownsFrames) delete F;

  // 16. The next hop.
  outputPosition += fs;
  frameCounter += 1;
  if (ownsFrames) delete G;
  for (int32_t k = 1; k < count; ++k) delete voices[static_cast<size_t>(k)];
}
