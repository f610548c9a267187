// The choir's rendering of one target harmonic: every singer takes the region around the
// harmonic from its own place in a looped choir model, moves it to its own (delayed,
// averaged, detuned) harmonic, levels it with its own delayed envelope and running phase and
// adds it into its output pair.
//
// Allocates nothing; one thread at a time, as the engine.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "voice/analysis/PhaseHelpers.h"
#include "voice/engine/VoiceEngine.h"
#include "voice/model/AnalysisFrame.h"
#include "voice/model/FrameList.h"
#include "voice/model/UnitConversions.h"
#include "voice/base/Numbers.h"

namespace {

// Each singer's model level is raised by this much against the voice's envelope (dB).
constexpr double kChoirLift = 3.0;

// A model frame whose residual the choir can read: its bin count, else 0.
int32_t ReadableBins(const AnalysisFrame* f) {
  if (f == nullptr || !f->HasAll(FrameContent::Residual)) return 0;
  return std::max(0, std::min({f->residualCount, static_cast<int32_t>(f->residualMagnitudes.size()),
                               static_cast<int32_t>(f->residualPhases.size())}));
}

bool HasPeakPhase(const AnalysisFrame* f, int32_t k) {
  return f != nullptr && f->Has(FrameContent::PeakPhases) && k < f->peakCount &&
         static_cast<size_t>(k) < f->peakPhases.size();
}

}  // namespace

void VoiceEngine::SynthesizeChoirRegion(int32_t k, float, float, float, AnalysisFrame& outFrame,
                                        const std::vector<std::unique_ptr<Envelope>>& ring, float, float r) {
  const ChoirModel& first = choirModels[0];
  // Without the first model (no file, or fewer frames than its loop) the choir is silent.
  if (first.frames == nullptr || k < 0 || k >= maxPeaks) return;
  const AnalysisFrame* processed = envelopeStage.frame;
  int32_t nc = processed != nullptr ? processed->residualCount : 0;
  if (nc < 2) nc = outFrame.residualCount;
  // Bins written are bins the output frame and the engine's arrays hold.
  const int32_t writable = std::min({outFrame.residualCount, static_cast<int32_t>(outFrame.residualMagnitudes.size()),
                                     static_cast<int32_t>(outFrame.residualPhases.size()), kSpectrumLength});
  if (nc < 2 || writable < 1) return;
  const double T = framePeriod;

  for (size_t v = 0; v < choirVoices.size() && v < choirPhases.size(); ++v) {
    const ChoirVoice& voice = choirVoices[v];
    if (!(voice.gain > 0.0f)) continue;
    std::vector<double>& phases = choirPhases[v];
    if (static_cast<size_t>(k) >= phases.size()) continue;
    // 1. The model: the second for odd singers when it is there.
    const ChoirModel& model = v % 2 == 1 && choirModels[1].frames != nullptr ? choirModels[1] : first;
    const int32_t lo = model.firstFrame;
    const int32_t hi = model.lastFrame;
    if (hi <= lo || model.frames->GetFrameCount() < hi || lo < 0) continue;
    const double P = model.pitch;

    // 2. The output pair.
    std::vector<float>* firstRe = &transformReal;
    std::vector<float>* firstIm = &transformImag;
    std::vector<float>* secondRe = &secondAccumulatorRe;
    std::vector<float>* secondIm = &secondAccumulatorIm;
    if (voice.outputPair >= 1) {
      const size_t pair = static_cast<size_t>(voice.outputPair - 1);
      if (pair >= voiceBufferRe.size()) continue;
      firstRe = &voiceBufferRe[pair];
      firstIm = &voiceBufferIm[pair];
      secondRe = pair < secondVoiceBufferRe.size() ? &secondVoiceBufferRe[pair] : nullptr;
      secondIm = pair < secondVoiceBufferIm.size() ? &secondVoiceBufferIm[pair] : nullptr;
    }
    if (firstRe->size() < static_cast<size_t>(kSpectrumLength) || firstIm->size() < static_cast<size_t>(kSpectrumLength)) {
      continue;
    }

    // 3. The singer's pitch: the mean over its window of recent target pitches.
    const ShiftRegister& pitches = targetPitchHistory;
    const int32_t span = std::min(voice.pitchSpan, voicedRun);
    double m = pitches.values[static_cast<size_t>(pitches.length - 1)];
    if (voice.pitchDelay < span) {
      double sum = 0.0;
      for (int32_t age = voice.pitchDelay; age < span; ++age) {
        sum += pitches.values[static_cast<size_t>(std::max(pitches.length - 1 - age, 0))];
      }
      m = sum / (span - voice.pitchDelay);
    }

    // 4. The singer's harmonic and the model's.
    const double fv = m * r * (k + 1.0) * voice.detune;
    const double fm = P * (k + 1.0);
    const double levelModel = model.envelope.GetValue(fm / kNyquist);

    // 5. The model frame: each singer at its own offset along the loop.
    const int32_t offset = std::abs((static_cast<int32_t>(v) + 5) * (static_cast<int32_t>(v) + 17));
    const int32_t i = (frameCounter + offset) % (hi - lo) + lo;
    const AnalysisFrame* F = model.frames->GetFrame(i);
    const int32_t modelBins = ReadableBins(F);

    // 6. The running phase, corrected where the loop starts again.
    double& phase = phases[static_cast<size_t>(k)];
    phase = WrapPhase(phase + (fv / fm - 1.0) * T * fm * kTwoPi);
    if (i == lo) {
      const AnalysisFrame* end = model.frames->GetFrame(hi - 1);
      const AnalysisFrame* start = model.frames->GetFrame(lo);
      if (HasPeakPhase(end, k) && HasPeakPhase(start, k)) {
        const double startPhase = start->peakPhases[static_cast<size_t>(k)];
        double predicted = WrapPhase(end->peakPhases[static_cast<size_t>(k)] + fm * T * kTwoPi);
        if (predicted > startPhase + kPi) {
          predicted -= kTwoPi;
        } else if (predicted < startPhase - kPi) {
          predicted += kTwoPi;
        }
        phase = WrapPhase(phase + predicted - startPhase);
      }
    }
    if (modelBins < 2) continue;

    // 7. The region: half the model's harmonic spacing each side of the singer's harmonic.
    const double s0 = (fm - fv) * (nc - 1) / kNyquist;
    const int32_t c = Trunc((nc - 1) * fv / kNyquist + 0.5);
    const int32_t h = Trunc((nc - 1) * P / (2.0 * kNyquist) + 0.5);
    const int32_t first0 = std::max(c - h, 0);
    const int32_t last = std::min({c + h, nc - 1, writable});

    // 8. The level: the singer's delayed, averaged envelope at its warped harmonic.
    const double x = voice.warp.GetValue(fv / kNyquist);
    const int32_t ringCount = static_cast<int32_t>(ring.size());
    const int32_t e = std::min({voicedRun, ringCount, voice.envelopeSpan});
    double E = 0.0;
    if (ringCount > 0) {
      if (voice.envelopeDelay >= e) {
        E = ring.back()->GetValue(x);
      } else {
        for (int32_t age = voice.envelopeDelay; age < e; ++age) E += ring[static_cast<size_t>(ringCount - 1 - age)]->GetValue(x);
        E /= e - voice.envelopeDelay;
      }
    }
    const double gainAdj = E - levelModel + kChoirLift;

    // 9, 10. Both channels, each bin read from the model frame at its own frequency.
    const bool toFirst = voice.left > 0.0;
    const bool toSecond = voice.right > 0.0 && secondRe != nullptr && secondIm != nullptr &&
                          secondRe->size() >= static_cast<size_t>(kSpectrumLength) &&
                          secondIm->size() >= static_cast<size_t>(kSpectrumLength);
    if (!toFirst && !toSecond) continue;
    // The model frame is read at the same frequency, in its own bins: a track analysed at
    // twice the model's resolution would otherwise take the model's harmonics an octave up,
    // each lobe spread over twice the bins (a grain half a step long), and the choir would
    // buzz at the step rate.
    const double toModel = static_cast<double>(modelBins - 1) / (nc - 1);
    for (int32_t b = first0; b < last; ++b) {
      const double s = (b + s0) * toModel;
      if (s < 0.0 || s > modelBins - 1) continue;
      const double level = CubicLagrangeSample(F->residualMagnitudes.data(), modelBins, s) + gainAdj;
      const double ph = WrapPhase(PhaseInterpolate(F->residualPhases.data(), modelBins, s, 0.0, 0.0, nullptr) + phase);
      const double a = DbToAmplitude(static_cast<float>(level)) * voice.gain;
      const double re = a * std::cos(ph);
      const double im = a * std::sin(ph);
      if (toFirst) {
        outFrame.residualMagnitudes[static_cast<size_t>(b)] = static_cast<float>(level);
        outFrame.residualPhases[static_cast<size_t>(b)] = static_cast<float>(ph);
        (*firstRe)[static_cast<size_t>(b)] += static_cast<float>(re * voice.left);
        (*firstIm)[static_cast<size_t>(b)] += static_cast<float>(im * voice.left);
      }
      if (toSecond) {
        (*secondRe)[static_cast<size_t>(b)] += static_cast<float>(re * voice.right);
        (*secondIm)[static_cast<size_t>(b)] += static_cast<float>(im * voice.right);
      }
    }
  }
}
