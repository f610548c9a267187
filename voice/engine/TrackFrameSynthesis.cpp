// The offline synthesis of one output hop from a recorded track: the pulse resynthesis of the
// live road, with every pulse's grain read from the track frames at the pulse's own source
// time, then the breath, the unvoiced reshaping and the track road's output stage.
//
// The track frames hold complex residual bins, as the analyser leaves them. A grain is read
// between two bins and between two frames in polar form (the level linearly, the phase the
// shorter way round) and turned back into a complex value.
//
// Allocates only when the output frame first gets its spectrum; one thread at a time, never
// interleaved with the live synthesis on the same engine (they share the pulse train).
#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/crt/Random.h"
#include "voice/analysis/FrameContentCoding.h"
#include "voice/analysis/PhaseHelpers.h"
#include "voice/engine/PulseGrain.h"
#include "voice/engine/VoiceEngine.h"
#include "voice/model/RegionChunk.h"
#include "voice/model/TrackChunk.h"
#include "voice/model/UnitConversions.h"
#include "voice/base/ParameterSet.h"
#include "voice/base/Numbers.h"

namespace {

using namespace pulse_grain;

constexpr double kBandEdge = 22050.0;

// The output stage: what the residual synthesis draws (bit 0 sinusoids, bit 1 residual), and
// the comb over the residual, its teeth at multiples of the pitch times parameter 15.
// A second model's levels and phases replace the track's below kBlendFull Hz and fade out
// linearly up to kBlendTop Hz.
constexpr double kBlendFull = 5000.0;
constexpr double kBlendTop = 8000.0;
// What a frame bound for the output track derives its spectral envelope from.
constexpr uint32_t kOutputEnvelopeContents = 0x3f;
// Below kNarrowWindowLimit the pulses summed into a hop lie within kNarrowHalfWindow hops of
// it (widened for low voices) rather than half a transform.
constexpr double kNarrowWindowLimit = 1.00000001;
constexpr double kNarrowHalfWindow = 1.5;
constexpr double kLowVoice = 100.0;
constexpr double kLowVoiceWidening = 0.02;
constexpr double kLowVoiceMaxWidening = 2.0;

// The vibrato phase moves by (2u + kVibratoBase) steps a hop, u uniform in 0..1.
constexpr double kVibratoStep = 0.07295002;
constexpr double kVibratoBase = 4.5;
// Unvoiced reshaping in dB: a level point per 250 Hz, the point at 0 Hz lowered by 3 dB, a
// target of exactly 0 dB counting as silence, and the gain capped at 5 times.
constexpr double kNoiseBandHz = 250.0;
constexpr double kLowestPointDrop = 3.0;
constexpr double kSilentDb = -200.0;
const double kMaxNoiseGainDb = 20.0 * std::log10(5.0);
// The breath loop of the track road counts short hops, whatever the frame size.
constexpr int32_t kBreathLoopLength = 175;
constexpr int32_t kBreathLoopFirst = 170;
constexpr int32_t kLongFrame = 512;

// The source time (s) of an output time (s): the map holds thousands of seconds on both axes.
double SourceTime(const Envelope* map, double t) { return map != nullptr ? 1000.0 * map->GetValue(t * 0.001) : t; }

// The track frames around a source time and the weight toward the second; false outside the
// track or where no frame is found.
struct SourcePair {
  AnalysisFrame* a = nullptr;
  AnalysisFrame* b = nullptr;
  float weight = 0.0f;
};

bool FindSourcePair(const TrackChunk* track, double s, SourcePair& pair) {
  pair = SourcePair{};
  if (track == nullptr || !std::isfinite(s)) return false;
  int32_t r = -1;
  if (track->FindRegionIndex(s, r) != ChunkResult::kOk || r < 0 || r >= track->GetRegionCount()) return false;
  const RegionChunk* region = track->GetRegion(r);
  if (region == nullptr) return false;
  if (region->GetFramePairAtTime(s - track->GetRegionStart(r), pair.a, pair.b, pair.weight) != ChunkResult::kOk ||
      pair.a == nullptr || pair.b == nullptr) {
    pair = SourcePair{};
    return false;
  }
  return true;
}

// The mean pitch (Hz) of the pair's voiced frames; 0 when neither is voiced.
double PairPitch(const SourcePair& pair) {
  double sum = 0.0;
  int32_t count = 0;
  for (const AnalysisFrame* f : {pair.a, pair.b}) {
    const double hz = f->GetPitchHz();
    if (hz > 0.0 && std::isfinite(hz)) sum += hz, ++count;
  }
  return count > 0 ? sum / count : 0.0;
}

// A frame whose residual can be read: level and phase for each of at least two bins.
bool Readable(const AnalysisFrame* f) {
  return f != nullptr && f->HasAll(FrameContent::Residual) && f->residualCount >= 2 &&
         f->residualMagnitudes.size() >= static_cast<size_t>(f->residualCount) &&
         f->residualPhases.size() >= static_cast<size_t>(f->residualCount);
}

// Level and phase of complex bin b of a frame's residual.
void PolarBin(const AnalysisFrame& f, int32_t b, double& level, double& phase) {
  const double re = f.residualMagnitudes[static_cast<size_t>(b)];
  const double im = f.residualPhases[static_cast<size_t>(b)];
  level = std::hypot(re, im);
  phase = std::atan2(im, re);
}

// Level and phase of a frame's residual at normalised frequency x, between its two nearest
// bins: the level linearly, the phase the shorter way round. Each frame is read over its own
// bin count, so frames of another resolution than the output are read in place.
void ReadBin(const AnalysisFrame& f, double x, double& level, double& phase) {
  const int32_t m = f.residualCount;
  const double p = std::clamp(x, 0.0, 1.0) * (m - 1);
  const int32_t b0 = std::min(static_cast<int32_t>(p), m - 1);
  const int32_t b1 = std::min(b0 + 1, m - 1);
  const double frac = p - b0;
  double l0 = 0.0, p0 = 0.0, l1 = 0.0, p1 = 0.0;
  PolarBin(f, b0, l0, p0);
  PolarBin(f, b1, l1, p1);
  level = l0 + (l1 - l0) * frac;
  phase = p0 + PhaseDifference(p1, p0) * frac;
}

// The pair read at x and interpolated by its weight, the same way.
void ReadPair(const SourcePair& pair, double x, double& level, double& phase) {
  double la = 0.0, pa = 0.0;
  ReadBin(*pair.a, x, la, pa);
  if (pair.b == pair.a || pair.weight <= 0.0f || !Readable(pair.b)) {
    level = la;
    phase = pa;
    return;
  }
  double lb = 0.0, pb = 0.0;
  ReadBin(*pair.b, x, lb, pb);
  level = la + (lb - la) * pair.weight;
  phase = pa + PhaseDifference(pb, pa) * pair.weight;
}

// Point i's value of a gain curve of at least two points; 1 when the curve is not set.
double CurvePoint(const Envelope* curve, int32_t i) {
  if (curve == nullptr || curve->GetCount() < 2) return 1.0;
  return curve->GetPointValue(std::clamp(i, 0, curve->GetCount() - 1));
}

// How much of a second model's grain replaces the track's at fk Hz.
double BlendWeight(double fk) {
  if (fk < kBlendFull) return 1.0;
  if (fk >= kBlendTop) return 0.0;
  return (kBlendTop - fk) / (kBlendTop - kBlendFull);
}

}  // namespace

void VoiceEngine::SynthesizeTrackFrame(Envelope* timeMap, TrackChunk* track, AnalysisFrame* outputFrame, float rate,
                                       bool ownsFrame) {
  if (outputFrame == nullptr) return;
  ParameterSet& set = *Parameters();
  const double t = frameCounter * framePeriod;
  SourcePair source;
  const bool found = FindSourcePair(track, SourceTime(timeMap, t), source) && Readable(source.a);
  const double f0 = found ? source.a->GetPitchHz() : 0.0;

  ShiftOutputHop();
  std::fill(outputSpectrum.begin(), outputSpectrum.end(), 0.0f);

  const double pt = set.GetValue(SetParam::LeadVoice_PitchTransposition, t);
  set.SetValue(SetParam::LeadVoice, 1.0f, set.timeMode == 1 ? 0.0 : Envelope::kWholeEnvelope);
  Envelope* map = nullptr;
  set.GetEnvelope(SetParam::TimbreMapping, &map);

  // The output frame takes the engine's own resolution, whatever the track's frames hold.
  const int32_t n = fftSize / 2 + 1;
  const size_t bins = static_cast<size_t>(n);
  if (outputFrame->residualMagnitudes.size() < bins) outputFrame->residualMagnitudes.resize(bins);
  if (outputFrame->residualPhases.size() < bins) outputFrame->residualPhases.resize(bins);
  outputFrame->residualCount = n;
  outputFrame->contentMask |= FrameContent::Residual;
  float* outRe = outputFrame->residualMagnitudes.data();
  float* outIm = outputFrame->residualPhases.data();
  std::fill_n(outRe, n, 0.0f);
  std::fill_n(outIm, n, 0.0f);
  MapPositions(n, map);

  if (f0 > kVoicedPitch && hasPulseTrain && pt > 0.0) {
    SynthesizeTrackPulses(timeMap, track, *source.a, *outputFrame, t, f0, pt);
  } else {
    ResetPulseTrain();
    // An unvoiced hop keeps the recording's noise, reshaped on its band levels in dB. A pitch
    // between 0 and the voiced limit gives a hop without voice.
    if (found && f0 <= 0.0) {
      for (int32_t k = 0; k < n; ++k) {
        double level = 0.0, phase = 0.0;
        ReadPair(source, static_cast<double>(k) / (n - 1), level, phase);
        outRe[k] = static_cast<float>(level * std::cos(phase));
        outIm[k] = static_cast<float>(level * std::sin(phase));
      }
      ReshapeUnvoicedDb(*outputFrame, pt);
    }
  }

  if (BreathReady()) {
    const int32_t r = (frameSize == kLongFrame ? 2 * frameCounter : frameCounter) % kBreathLoopLength;
    const int32_t breathFrame = kBreathLoopFirst + r;
    // The loop runs over 175 breath frames from 170 at either frame size; a breath document
    // made for the long frames alone holds fewer, and hops past its end add no breath.
    if (breathFrame < breathLoop.FrameCount()) {
      // The breath follows the recording's level where the recording has a frame here.
      double* power = nullptr;
      if (found) {
        power = binReads_.data();
        for (int32_t k = 0; k < n; ++k) {
          double level = 0.0, phase = 0.0;
          ReadPair(source, static_cast<double>(k) / (n - 1), level, phase);
          power[k] = level * level;
        }
      }
      AddBreathDb(*outputFrame, map, breathFrame, static_cast<double>(r) / (kBreathLoopLength - 1), power);
    }
  }

  SendTrackHop(outputFrame, t, f0, rate, ownsFrame);
  lastFrameTime = t;
}

void VoiceEngine::SynthesizeTrackPulses(const Envelope* timeMap, const TrackChunk* track, const AnalysisFrame& source,
                                        AnalysisFrame& out, double t, double f0, double pt) {
  ParameterSet& set = *Parameters();
  const int32_t n = out.residualCount;
  const double h = static_cast<double>(fftSize) / (2.0 * frameSize);
  const double fallback = 1.0 / (pt * f0);

  // A voiced run starts on the recording's own pitch mark: p periods of the source pitch
  // before the hop when the source frame lies in the first half of its period, else on the
  // next mark; without a mark one transposed period before the hop.
  if (pulseCount < 1) {
    pulseCount = 0;
    const double p = source.pitchMarkPhase;
    double seed = t - fallback;
    if (p >= 0.0 && p <= 1.0) seed = p < 0.5 ? t - p / f0 : t + (1.0 - p) / f0;
    AppendPulse(seed, static_cast<float>(CurvePoint(pulseSeedGains, 1)), 1.0f);
    pulseSerial = 1;
  }
  // Each next pulse follows the recording's pitch at the source time of the one before, its
  // gain cycling through the gain pattern's points (all but the last) when one is set.
  const int32_t patternLength = pulseGainPattern != nullptr ? pulseGainPattern->GetCount() - 1 : 0;
  const double end = t + (h + 2.0) * framePeriod;
  for (double newest = pulseTimes[pulseCount - 1];;) {
    SourcePair pair;
    const double pitch = FindSourcePair(track, SourceTime(timeMap, newest), pair) ? PairPitch(pair) : 0.0;
    const double spacing = pitch > 0.0 ? 1.0 / (pitch * pt) : fallback;
    if (!(spacing > 0.0) || !std::isfinite(spacing)) break;
    const double next = newest + spacing;
    if (!(next < end)) break;
    const double gain = patternLength > 0 ? CurvePoint(pulseGainPattern, pulseSerial % patternLength) : 1.0;
    AppendPulse(next, static_cast<float>(gain), 1.0f);
    newest = next;
  }
  const double u = static_cast<double>(crt::rand()) / crt::kRandMax;
  vibratoPhase = static_cast<float>(WrapPhase(vibratoPhase + (2.0 * u + kVibratoBase) * kVibratoStep));

  double halfHops = h;
  if (set.GetValue(SetParam::TimeStretch, t) < kNarrowWindowLimit) {
    halfHops = kNarrowHalfWindow;
    if (f0 < kLowVoice) halfHops += kLowVoiceMaxWidening * std::min((kLowVoice - f0) * kLowVoiceWidening, 1.0);
    // Never wider than half a transform: a grain delayed further would wrap round the
    // transform and sound at the wrong time.
    halfHops = std::min(halfHops, h);
  }
  const double halfWidth = halfHops * framePeriod;
  const double G = kGrainGain / (f0 * fftSize);
  const double delta = kBandEdge / (n - 1);
  const double cutTop = pt * f0 - 3.0 * delta;
  const double cutBottom = pt * f0 - 6.0 * delta;
  float* outRe = out.residualMagnitudes.data();
  float* outIm = out.residualPhases.data();

  for (int32_t j = 0; j < pulseCount; ++j) {
    const double delay = pulseTimes[j] - t;
    if (std::fabs(delay) > halfWidth) continue;
    const double sourceTime = SourceTime(timeMap, pulseTimes[j]);
    SourcePair pair;
    // A pulse adds nothing where its source time finds no readable frame, or only frames
    // without voice: a grain is a voiced frame's spectrum, never the recording's noise.
    if (!FindSourcePair(track, sourceTime, pair) || !Readable(pair.a) || !(PairPitch(pair) > kVoicedPitch)) continue;
    // The second model at the same source time, when it has a readable frame there.
    SourcePair second;
    const bool blend = secondModel != nullptr && FindSourcePair(secondModel, sourceTime, second) && Readable(second.a);
    const double theta = -kTwoPi * kBandEdge * delay / (n - 1);
    const double level = G * pulseGains[j];
    const double b = pulseBandFactors[j];
    for (int32_t k = 0; k < n; ++k) {
      const double fk = delta * k;
      double c = 1.0;
      if (fk < cutBottom) {
        c = 0.0;
      } else if (fk < cutTop) {
        c = (fk - cutBottom) / (3.0 * delta);
      }
      if (c == 0.0) continue;
      const double x = mappedPositions_[static_cast<size_t>(k)];
      double amplitude = 0.0, phase = 0.0;
      ReadPair(pair, x, amplitude, phase);
      // The second model's level and phase come in by the blend weight: the level moves
      // linearly toward the second model's (the track's level times the blended ratio), the
      // phase the shorter way round.
      if (blend && fk < kBlendTop) {
        double level2 = 0.0, phase2 = 0.0;
        ReadPair(second, x, level2, phase2);
        const double w = BlendWeight(fk);
        amplitude += w * (level2 - amplitude);
        phase += w * PhaseDifference(phase2, phase);
      }
      const double weight = level * c * BandFactor(b, fk) * amplitude;
      // The grain delayed to the pulse: its phase turns by theta per bin.
      const double turned = phase + theta * k;
      outRe[k] = static_cast<float>(outRe[k] + weight * std::cos(turned));
      outIm[k] = static_cast<float>(outIm[k] + weight * std::sin(turned));
    }
  }
}

void VoiceEngine::SendTrackHop(AnalysisFrame* frame, double t, double f0, float rate, bool ownsFrame) {
  ParameterSet& set = *Parameters();
  const int32_t H = frameSize;
  frame->FreeContent(LowWord(FrameContent::Peaks), 0, 0);
  const auto flags = static_cast<int32_t>(set.GetValue(SetParam::ContentSwitches, 0.0));
  const auto combOn = static_cast<int32_t>(set.GetValue(SetParam::ResidualComb, t));
  const float combFrequency = f0 > 0.0 ? static_cast<float>(set.GetValue(SetParam::SinusoidShapeGain, t) * f0) : 0.0f;
  // The residual spans the track's band, 0 .. rate Hz.
  const float band = rate > 0.0f ? rate : static_cast<float>(kBandEdge);

  // The output frame holds complex bins, which the residual synthesis packs as they are when
  // it writes its input unconverted. Its comb, and its usual form, read levels in dB and
  // phases: then it gets a copy in that form and converts it back itself.
  AnalysisFrame* residual = frame;
  const int32_t raw = rawResidual;
  if (raw == 0 || (combOn != 0 && combFrequency > 0.0f)) {
    AnalysisFrame& polar = trackPolarFrame_;
    const int32_t n = frame->residualCount;
    const auto bins = static_cast<size_t>(n);
    if (polar.AllocResidual(n, LowWord(FrameContent::Residual), 0, 0) == ChunkResult::kOk &&
        polar.residualMagnitudes.size() >= bins && polar.residualPhases.size() >= bins) {
      polar.residualCount = n;
      for (int32_t k = 0; k < n; ++k) {
        const double re = frame->residualMagnitudes[static_cast<size_t>(k)];
        const double im = frame->residualPhases[static_cast<size_t>(k)];
        polar.residualMagnitudes[static_cast<size_t>(k)] = AmplitudeToDb(static_cast<float>(std::hypot(re, im)));
        polar.residualPhases[static_cast<size_t>(k)] = static_cast<float>(std::atan2(im, re));
      }
      residual = &polar;
      rawResidual = 0;
    }
  }
  AnalysisFrame* frames[1] = {residual};
  AnalysisFrame* states[1] = {&trackSynthesisState_};
  SynthesizeFrames(flags, outputSpectrum.data(), sampleRate, static_cast<int32_t>(2.0f * band), H, H, 1, frames, states,
                   combOn, combFrequency);
  rawResidual = raw;
  PlaceOutputHop();

  if ((outputFlags & kTrackFlag) != 0 && outputTrack != nullptr) {
    BuildOutputFrameEnvelope(*frame, kOutputEnvelopeContents);
  }
  if (!SendToDestinations(frame) && ownsFrame) delete frame;
  frameCounter += 1;
  outputPosition += H;
}

void VoiceEngine::BuildOutputFrameEnvelope(AnalysisFrame& frame, uint32_t contents) {
  // A frame bound for the output track derives its spectral envelope from its contents
  // (selector `contents`) over the band up to half the sample rate.
  EncodeContent(frame, contents, 0, envelopeStage.halfRate, true);
}

void VoiceEngine::ReshapeUnvoicedDb(AnalysisFrame& frame, double pt) {
  ReadNoiseLevels(frame, pt, NoiseLevelForm{kNoiseBandHz, true, kLowestPointDrop, kSilentDb});
  const int32_t n = frame.residualCount;
  float* re = frame.residualMagnitudes.data();
  float* im = frame.residualPhases.data();
  const double g = Parameters()->GetValue(SetParam::Gain, 0.0);
  const double gainDb = g > 0.0 ? 20.0 * std::log10(g) : kSilentDb;
  const double* P = binValues_.data();
  const double* Q = binReads_.data();
  for (int32_t k = 0; k < n; ++k) {
    const double power = static_cast<double>(re[k]) * re[k] + static_cast<double>(im[k]) * im[k];
    if (!(power > 0.0)) continue;  // a silent bin stays silent
    const double target = Q[k] == 0.0 ? kSilentDb : Q[k];
    const double L = 10.0 * std::log10(power / (kFullScale * kFullScale)) +
                     std::min(gainDb + target - P[k], kMaxNoiseGainDb);
    const double amplitude = L <= kSilentDb ? 0.0 : kFullScale * std::pow(10.0, L / 20.0);
    const double phase = std::atan2(im[k], re[k]);
    re[k] = static_cast<float>(amplitude * std::cos(phase));
    im[k] = static_cast<float>(amplitude * std::sin(phase));
  }
}
