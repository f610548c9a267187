// The offline transformation's noise beside the voices of a voiced frame (the breath
// component, the whisper or robot layer, the two sub-harmonic roughness layers) and the
// hand-over of the accumulators into the frame; the unvoiced frame's residual reshaped for
// the lead, the harmony and the choir voices; and the turn of the voice delay lines.
//
// Allocates nothing but the breath frame's residual when the frame's size changes; one
// thread at a time (the random source and rand are process-wide).
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <complex>
#include <numbers>

#include "platform/crt/Random.h"
#include "voice/analysis/MainLobe.h"
#include "voice/engine/OfflineFrame.h"
#include "voice/engine/OfflineSpectra.h"
#include "voice/analysis/PhaseHelpers.h"
#include "voice/engine/RandomSource.h"
#include "voice/engine/VoiceEngine.h"
#include "voice/model/AnalysisFrame.h"
#include "voice/model/FrameList.h"
#include "voice/model/FrameOperations.h"
#include "voice/base/ParameterSet.h"
#include "voice/base/Numbers.h"

namespace {

using offline_spectra::Amplitude;
using offline_spectra::kEmptyLevel;
using offline_spectra::MapAt;
constexpr float kSilent = 1e-8f;

// The breath frames loop over 175 frames from frame 170 of the breath document.
constexpr int32_t kBreathLoopStart = 170;
constexpr int32_t kBreathLoopLength = 175;
constexpr int32_t kQualityFeature = 131;
// Unvoiced harmony and choir voices without unvoiced synthesis.
constexpr float kQuietLevel = -100.0f;
constexpr int32_t kJitterFrames = 10;
// The roughness layers stop at the first component above this (Hz) and use at most this
// many slots.
constexpr double kRoughnessTop = 8000.0;
constexpr int32_t kRoughnessSlots = 700;
constexpr int32_t kLobeHalfWidth = 4;

// Complex spectra of n bins to add a lobe into, each with its weight.
struct Target {
  float* re;
  float* im;
  double weight;
};

// The main lobe of a component at f Hz with amplitude A and phase phi over 9 bins of an
// n-bin spectrum, bins beyond either end folded back conjugated, bins 0 and n - 1 real and
// doubled; each value multiplied by `comb` and added to the targets.
void AddLobe(double f, double A, double phi, int32_t n, std::complex<double> comb, const Target* targets,
             int32_t targetCount) {
  const double b = (n - 1) * f / kNyquist;
  const double b0 = std::floor(b);
  const double frac = b - b0;
  for (int32_t d = -kLobeHalfWidth; d <= kLobeHalfWidth; ++d) {
    const double W = MainLobeSample(static_cast<float>(frac - d), 1.0f) * A;
    std::complex<double> value = std::polar(W, phi);
    int32_t bin = static_cast<int32_t>(b0) + d;
    if (bin < 0) {
      bin = -bin;
      value = std::conj(value);
    } else if (bin > n - 1) {
      bin = 2 * (n - 1) - bin;
      value = std::conj(value);
    }
    if (bin < 0 || bin > n - 1) continue;
    if (bin == 0 || bin == n - 1) value = {2.0 * value.real(), 0.0};
    value *= comb;
    for (int32_t t = 0; t < targetCount; ++t) {
      targets[t].re[bin] += static_cast<float>(value.real() * targets[t].weight);
      targets[t].im[bin] += static_cast<float>(value.imag() * targets[t].weight);
    }
  }
}

// The roughness weight of an amount r: (1000 q + s + 0.5)^3 r^2 limited to 0..1.
double RoughnessWeight(double r, const AnalysisFrame& F, float quality) {
  const double s = F.featureBlock ? F.featureBlock->Value(kQualityFeature) : 0.0;
  const double base = quality * 1000.0 + s + 0.5;
  return std::clamp(base * base * base * r * r, 0.0, 1.0);
}

// The level shape of the half-period roughness layer (dB over x), built once.
const Envelope& RoughnessShape() {
  static Envelope e;
  static const bool built = [] {
    e.Configure(EnvelopeMode::PointArray, EnvelopeValueType::Float, EnvelopeInterpolation::Linear, 0.0f, 30.0f, 0.0f, 1,
                false, false);
    e.Reset();
    e.SetValue(0.0, 6.0f);
    e.SetValue(1500.0 / kNyquist, 6.0f);
    e.SetValue(2500.0 / kNyquist, 12.0f);
    e.SetValue(5000.0 / kNyquist, 6.0f);
    e.SetValue(7500.0 / kNyquist, 3.0f);
    e.SetValue(1.0, 3.0f);
    return true;
  }();
  (void)built;
  return e;
}

// The phase step (radians per unit of x) of an unvoiced harmony or choir voice at jitter
// position c: between the fourth powers of entries c - 1 and c, less one.
double UnvoicedJitter(int32_t c, int32_t frameCounter) {
  const double a = std::pow(offline_spectra::SteadyJitter(c - 1), 4.0);
  const double b = std::pow(offline_spectra::SteadyJitter(c), 4.0);
  return (a + (b - a) * 0.1 * (frameCounter % kJitterFrames) - 1.0) * kTwoPi * kNyquist;
}

}  // namespace

void VoiceEngine::AddOfflineLayers(OfflineFrame& v) {
  AnalysisFrame& F = *v.frame;
  ParameterSet& set = *Parameters();
  const auto param = [&](SetParam id) { return set.GetValue(id, 0.0); };
  const int32_t n = offline_spectra::SpectrumBins(F, kSpectrumLength);
  const double p = v.p;
  const double T = v.T;
  const Envelope& E = noiseLevelEnvelope;
  const double pan = param(SetParam::LeadVoice_Panning);
  const bool second = stereoOutput != 0 && !secondAccumulatorRe.empty();
  const auto x = [&](int32_t i) { return n > 1 ? static_cast<double>(i) / (n - 1) : 0.0; };

  // The breath frame of this step; none when the breath document does not reach the loop.
  const int32_t breathIndex = kBreathLoopStart + frameCounter % kBreathLoopLength;
  const AnalysisFrame* B = breathFrames != nullptr && breathIndex < breathFrames->GetFrameCount()
                               ? breathFrames->GetFrame(breathIndex)
                               : nullptr;
  const int32_t breathBins = B != nullptr ? offline_spectra::SpectrumBins(*B, kSpectrumLength) : 0;

  // 1. The breath component, into breathNoiseFrame's residual.
  if (v.breathiness > kSilent && B != nullptr && n > 0) {
    AnalysisFrame& out = *breathNoiseFrame;
    if (out.residualCount != n || out.residualMagnitudes.size() < static_cast<size_t>(n)) {
      out.AllocResidual(n, LowWord(FrameContent::Residual), 0, 1);
    }
    BuildBreathShape(p);
    const double top = std::max(E.GetValue(p / kNyquist), E.GetValue(2.0 * p / kNyquist)) - 23.0;
    for (int32_t i = 0; i < n; ++i) {
      const double xi = x(i);
      const double f = xi * kNyquist;
      double L = E.GetValue(MapAt(v.timbreMap, xi)) + breathShapeEnvelope.GetValue(xi) + 2.0;
      L = std::min(L, f < 5000.0 ? top : top - (f - 4000.0) * 0.002);
      L += breathGainOffset;
      // Bins past the breath frame's own are silent.
      const bool held = i < breathBins;
      out.residualMagnitudes[static_cast<size_t>(i)] =
          held ? static_cast<float>(L - breathLevelDb.GetValue(xi) + B->residualMagnitudes[static_cast<size_t>(i)])
               : kEmptyLevel;
      out.residualPhases[static_cast<size_t>(i)] = held ? B->residualPhases[static_cast<size_t>(i)] : 0.0f;
    }
  }

  // 2. The whisper layer, or else the robot layer, into channel 1.
  if ((v.whisper > kSilent || v.robot > kSilent) && B != nullptr) {
    const double low = 3.0 * T * p;
    const double weight = 1.0 - pan;
    for (int32_t i = 0; i < std::min(n, breathBins); ++i) {
      const double xi = x(i);
      const double f = xi * kNyquist;
      const double mapped = MapAt(v.timbreMap, xi);
      const double shape = v.shapeFilter != nullptr ? v.shapeFilter->GetValue(mapped) : 0.0;
      double L = E.GetValue(mapped) + shape + 5.0 - breathLevelDb.GetValue(xi) - 8.0;
      if (f < 5500.0) L -= (5500.0 - f) / 275.0;
      if (f < low) L -= (low - f) / low * 30.0;
      const double level = B->residualMagnitudes[static_cast<size_t>(i)];
      if (v.whisper > kSilent) {
        const double A = Amplitude(L + level) * weight;
        const double phi = B->residualPhases[static_cast<size_t>(i)];
        accumulatorRe[static_cast<size_t>(i)] += static_cast<float>(A * std::cos(phi));
        accumulatorIm[static_cast<size_t>(i)] += static_cast<float>(A * std::sin(phi));
      } else {
        double Lr = L + level + 5.0;
        if (f < 1500.0) Lr -= (1.0 - f / 1500.0) * 25.0;
        const double A = Amplitude(Lr) * weight;
        accumulatorRe[static_cast<size_t>(i)] += static_cast<float>(A);
        accumulatorIm[static_cast<size_t>(i)] += static_cast<float>(A);
      }
    }
  }

  const double P = T * p;
  const int32_t peaks = std::min(F.peakCount, static_cast<int32_t>(F.peakFrequencies.size()));
  const auto peakOn = [&](int32_t h) {
    return h >= 0 && h < peaks && F.peakFrequencies[static_cast<size_t>(h)] > 0.0f;
  };
  const auto levelAt = [&](double xf) { return E.GetValue(MapAt(v.timbreMap, xf)) + v.gainOffset; };

  // 3. The half-period roughness layer: components halfway between the harmonics, each
  // averaged with a copy delayed by a slightly random period.
  const double r176 = param(SetParam::HalfRoughness);
  if (r176 != 0.0 && P > 0.0 && n > 1) {
    const double w = RoughnessWeight(r176, F, v.voiceQuality);
    if (w > 0.0) {
      RandomSource random;
      int32_t seed = static_cast<int32_t>(-crt::rand() * 0.0030517578125);
      const double D = 1.0 + 0.03 * w * random.Gaussian(seed);
      const Envelope& shape = RoughnessShape();
      const Target targets[2] = {
          {accumulatorRe.data(), accumulatorIm.data(), (1.0 - pan) * w},
          {second ? secondAccumulatorRe.data() : nullptr, second ? secondAccumulatorIm.data() : nullptr, pan * w}};
      const int32_t M = std::min(kRoughnessSlots, static_cast<int32_t>(kNyquist / (P / 2.0)));
      for (int32_t j = 0; j < M; j += 2) {
        const int32_t h = j / 2;
        if (!peakOn(h)) continue;
        const double f = (h + 1) * P + P / 2.0;
        if (f > kRoughnessTop) break;
        if (f < p) continue;
        const double ramp = std::min(f * 0.0004, 1.0);
        const double xf = f / kNyquist;
        const double a = crt::rand() * shape.GetValue(xf) / 32768.0 + levelAt(xf) - (1.0 - ramp) * 15.0;
        const double A = Amplitude(a) * param(SetParam::VoiceGain) * (1.0 + 1.5 * w);
        double& step = peakPhaseSteps[static_cast<size_t>(j)];
        step += ((j + 1) / 2.0 - (h + 1)) * P * v.hop * kTwoPi;
        const double phi = WrapPhase(F.peakPhases[static_cast<size_t>(h)] + leadPhaseAccumulator + step);
        // The delayed copy turns by the component's own frequency over D periods.
        const std::complex<double> combAt = (1.0 + std::polar(1.0, WrapPhase(-kTwoPi * f * D / P))) / 2.0;
        AddLobe(f, A, phi, n, combAt, targets, second ? 2 : 1);
      }
    }
  }

  // 4. The quarter-period roughness layer: three components between each pair of
  // harmonics, their phases following a sub-harmonic cycle of four periods.
  const double r175 = param(SetParam::SubHarmonicRoughness);
  if (r175 != 0.0 && P > 0.0 && n > 1 && peakOn(0)) {
    const double tau = alignTimeShift;
    const double phiR = WrapPhase(kTwoPi * v.hop * P + roughnessPhase);
    double theta = kTwoPi * P * tau + F.peakPhases[0];
    while (theta > phiR + kPi) theta -= kTwoPi;
    while (theta <= phiR - kPi) theta += kTwoPi;
    const double cycles = (theta - phiR) / kTwoPi + v.hop * P + roughnessCycles;
    roughnessCycles = cycles - 4.0 * std::trunc(cycles / 4.0);
    roughnessPhase = theta;
    double c = roughnessCycles;
    if (c < 0.0) c += 4.0;
    const double w = RoughnessWeight(r175, F, v.voiceQuality);
    const Target targets[2] = {
        {accumulatorRe.data(), accumulatorIm.data(), 1.0 - pan},
        {second ? secondAccumulatorRe.data() : nullptr, second ? secondAccumulatorIm.data() : nullptr, pan}};
    const int32_t M = w > 0.0 ? std::min(kRoughnessSlots, static_cast<int32_t>(kNyquist / (P / 4.0))) : 0;
    // The slots below the fundamental (h = -1) have no peak to follow and are not made.
    for (int32_t j = 4; j < M; ++j) {
      const int32_t m = j % 4;
      const int32_t h = j / 4 - 1;
      if (m == 3) continue;
      const double f = (h + 1) * P + (m + 1) * P / 4.0;
      if (f > kRoughnessTop) break;
      if (!peakOn(h)) continue;
      const double L0 = std::min(levelAt((h + 1) * P / kNyquist), levelAt((h + 2) * P / kNyquist)) + 15.0 + 9.0 - 5.0;
      const int32_t mw = m + 1 > 2 ? 4 - (m + 1) : m + 1;
      double k = 10.0;
      double L1 = L0;
      if (f < 500.0) {
        k = 25.0;
        L1 = L0 - 10.0;
      } else if (f < 1500.0) {
        // The 10 dB cut below 500 Hz fades out linearly up to 1500 Hz.
        k = 25.0 - 15.0 * (f - 500.0) * 0.001;
        L1 = L0 - 10.0 * (1500.0 - f) * 0.001;
      }
      const double A = Amplitude(L1 - 0.5 * k * mw - 0.008 * P);
      const double phi =
          F.peakPhases[static_cast<size_t>(h)] + (h + 1) * kTwoPi * P * tau + mw * kPi + (m + 1) * c * kPi / 2.0;
      AddLobe(f, A * w, phi, n, 1.0, targets, second ? 2 : 1);
    }
  }

  // 5. The accumulators become the frame's spectrum; the factors are kept for the next frame.
  const float gain = v.voiceGain;
  for (int32_t i = 0; i < n; ++i) {
    F.residualMagnitudes[static_cast<size_t>(i)] = accumulatorRe[static_cast<size_t>(i)] * gain;
    F.residualPhases[static_cast<size_t>(i)] = accumulatorIm[static_cast<size_t>(i)] * gain;
  }
  if (second && v.reference != nullptr) {
    AnalysisFrame& R = *v.reference;
    const int32_t n2 = offline_spectra::SpectrumBins(R, kSpectrumLength);
    for (int32_t i = 0; i < n2; ++i) {
      R.residualMagnitudes[static_cast<size_t>(i)] = secondAccumulatorRe[static_cast<size_t>(i)] * gain;
      R.residualPhases[static_cast<size_t>(i)] = secondAccumulatorIm[static_cast<size_t>(i)] * gain;
    }
  }
  previousRatio = v.T;
  std::copy(v.harmony.begin(), v.harmony.end(), previousVoiceFactors.begin());
  F.pitch *= v.T;
}

void VoiceEngine::ReshapeOfflineUnvoiced(OfflineFrame& v) {
  AnalysisFrame& F = *v.frame;
  ParameterSet& set = *Parameters();
  const auto param = [&](SetParam id) { return set.GetValue(id, 0.0); };
  const int32_t n = offline_spectra::SpectrumBins(F, kSpectrumLength);
  const bool second = stereoOutput != 0 && !secondAccumulatorRe.empty();
  const bool unvoicedOn = param(SetParam::SynthUnvoiced) != 0.0;
  const auto x = [&](int32_t i) { return n > 1 ? static_cast<double>(i) / (n - 1) : 0.0; };

  // 1. The pulse mode starts its train afresh.
  if (static_cast<int32_t>(param(SetParam::PulseSynthesis)) != 0) {
    pulseCount = 0;
    pulseSerial = 0;
    pulsePeriod = 4;
    pulseShortPeriod = 3;
    pulseLongPeriod = 4;
    pulseGroupCount = 0;
  }

  // 2. A lowered voice reads the envelope slightly higher.
  const auto unvoicedFactor = [&](float factor) {
    return v.p == 0.0 && factor > 0.0f && factor < 1.0f ? 1.0 + 0.05 * (1.0 / factor - 1.0) : 1.0;
  };

  // 3. The frame's envelope; empty accumulators.
  const Envelope& E = noiseLevelEnvelope;
  offline_spectra::BuildPeakEnvelope(F, noiseLevelEnvelope, {true, kEmptyLevel, 0.0f, -3.0f});
  std::fill_n(accumulatorRe.begin(), n, 0.0f);
  std::fill_n(accumulatorIm.begin(), n, 0.0f);
  const int32_t n2 =
      second && v.reference != nullptr ? offline_spectra::SpectrumBins(*v.reference, kSpectrumLength) : 0;
  if (second) {
    std::fill_n(secondAccumulatorRe.begin(), n2, 0.0f);
    std::fill_n(secondAccumulatorIm.begin(), n2, 0.0f);
  }

  if (choirEnabled == 0) {
    // 4. The lead voice: each bin moved to the level the envelope has at its mapped place.
    if (param(SetParam::LeadVoice) != 0.0) {
      const double u = unvoicedFactor(v.T);
      for (int32_t i = 0; i < n; ++i) {
        const double xi = x(i);
        const double L0 = E.GetValue(xi);
        const double L1 = unvoicedOn ? E.GetValue(MapAt(v.timbreMap, xi) * u) : kEmptyLevel;
        const double A = Amplitude(L1 + F.residualMagnitudes[static_cast<size_t>(i)] - L0) * v.voiceGain;
        const double phi = F.residualPhases[static_cast<size_t>(i)];
        accumulatorRe[static_cast<size_t>(i)] = static_cast<float>(A * std::cos(phi));
        accumulatorIm[static_cast<size_t>(i)] = static_cast<float>(A * std::sin(phi));
        if (second && i < n2) {
          secondAccumulatorRe[static_cast<size_t>(i)] = accumulatorRe[static_cast<size_t>(i)];
          secondAccumulatorIm[static_cast<size_t>(i)] = accumulatorIm[static_cast<size_t>(i)];
        }
      }
    }
    // 5. The harmony voices, each into its slot of the delay line.
    for (int32_t k = 0; k < kHarmonyVoices; ++k) {
      if (param(VoiceGroupParam(SetParam::LeadVoice, k + 1)) == 0.0) continue;
      const double gain = param(VoiceGroupParam(SetParam::LeadVoice_Gain, k + 1)) * param(SetParam::VoiceGain);
      const double d = UnvoicedJitter(std::max(voiceJitterCounters[static_cast<size_t>(k)], 1), frameCounter);
      const double u = unvoicedFactor(v.harmony[static_cast<size_t>(k)]);
      float* re = voiceBufferRe[static_cast<size_t>(k)].data();
      float* im = voiceBufferIm[static_cast<size_t>(k)].data();
      for (int32_t i = 0; i < n; ++i) {
        const double xi = x(i);
        const double phi = F.residualPhases[static_cast<size_t>(i)] + xi * d;
        const double A = Amplitude(unvoicedOn ? E.GetValue(xi * u) : kQuietLevel) * gain;
        re[i] += static_cast<float>(A * std::cos(phi));
        im[i] += static_cast<float>(A * std::sin(phi));
      }
    }
  } else {
    // 6. The choir: each singer's jitter position starts at its own place in the pattern.
    for (int32_t c = 0; c < static_cast<int32_t>(choirVoices.size()); ++c) {
      const ChoirVoice& singer = choirVoices[static_cast<size_t>(c)];
      const int32_t position = (std::abs((c + 5) * (c + 17)) + frameCounter) % offline_spectra::SteadyJitterLength();
      const double d = UnvoicedJitter(position, frameCounter);
      const int32_t slot = singer.outputPair - 1;
      if (slot >= kVoiceBufferCount) continue;
      float* re = slot >= 0 ? voiceBufferRe[static_cast<size_t>(slot)].data() : accumulatorRe.data();
      float* im = slot >= 0 ? voiceBufferIm[static_cast<size_t>(slot)].data() : accumulatorIm.data();
      float* re2 = !second     ? nullptr
                   : slot >= 0 ? secondVoiceBufferRe[static_cast<size_t>(slot)].data()
                               : secondAccumulatorRe.data();
      float* im2 = !second     ? nullptr
                   : slot >= 0 ? secondVoiceBufferIm[static_cast<size_t>(slot)].data()
                               : secondAccumulatorIm.data();
      for (int32_t i = 0; i < n; ++i) {
        const double xi = x(i);
        const double phi = F.residualPhases[static_cast<size_t>(i)] + xi * d;
        const double A = Amplitude(unvoicedOn ? E.GetValue(singer.warp.GetValue(xi)) : kQuietLevel) * singer.gain;
        const double cr = std::cos(phi) * A;
        const double ci = std::sin(phi) * A;
        if (singer.left > 0.0) {
          re[i] += static_cast<float>(cr * singer.left);
          im[i] += static_cast<float>(ci * singer.left);
        }
        if (re2 != nullptr && singer.right > 0.0 && (slot >= 0 || i < n2)) {
          re2[i] += static_cast<float>(cr * singer.right);
          im2[i] += static_cast<float>(ci * singer.right);
        }
      }
    }
  }

  // 7. The delay line's current slot sounds now.
  offline_spectra::AddSpectrum(voiceBufferRe[0], voiceBufferIm[0], n, accumulatorRe, accumulatorIm);
  if (n2 > 0) {
    offline_spectra::AddSpectrum(secondVoiceBufferRe[0], secondVoiceBufferIm[0], n2, secondAccumulatorRe,
                                 secondAccumulatorIm);
  }

  // 8. The accumulators become the frame's spectrum (copied: the engine's arrays keep their
  // full length for any later frame).
  std::copy_n(accumulatorRe.begin(), n, F.residualMagnitudes.begin());
  std::copy_n(accumulatorIm.begin(), n, F.residualPhases.begin());
  if (n2 > 0) {
    std::copy_n(secondAccumulatorRe.begin(), n2, v.reference->residualMagnitudes.begin());
    std::copy_n(secondAccumulatorIm.begin(), n2, v.reference->residualPhases.begin());
  }
  previousRatio = -1.0f;
  previousVoiceFactors.fill(-1.0f);
}

void VoiceEngine::RotateVoiceDelayLines(int32_t n) {
  const size_t count = static_cast<size_t>(std::clamp(n, 0, kSpectrumLength));
  for (auto* line : {&voiceBufferRe, &voiceBufferIm, &secondVoiceBufferRe, &secondVoiceBufferIm}) {
    if (line->empty()) continue;
    std::rotate(line->begin(), line->begin() + 1, line->end());
    std::fill_n(line->back().begin(), std::min(count, line->back().size()), 0.0f);
  }
}
