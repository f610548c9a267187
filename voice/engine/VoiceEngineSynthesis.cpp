// The live synthesis of one analysed frame: pulse-train resynthesis of voiced frames,
// reshaping of unvoiced noise, the looped breath, the shape filter and the robot and alien
// voices, then the output stage.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

#include "platform/crt/Random.h"
#include "voice/analysis/PhaseHelpers.h"
#include "voice/engine/PulseGrain.h"
#include "voice/engine/VoiceEngine.h"
#include "voice/model/UnitConversions.h"
#include "voice/base/ParameterSet.h"
#include "voice/base/Numbers.h"

namespace {

using namespace pulse_grain;

constexpr double kBandEdge = 22050.0;  // the synthesis's spectrum spans 0..22050 Hz

// Parameters read by the live synthesis.

constexpr double kVibratoRateScale = 10.0;
constexpr double kVibratoDepthScale = 1000.0;  // cents
constexpr double kTremoloScale = 0.1;
constexpr double kMaxVibratoJitter = 2.0;
// The exponent built from this pair runs from 0.6, where the vibrato cosine is 1, to 1.0, where it
// is -1. SynthesizeVoiced turns it into 2^T / 2, a band factor between about 0.758 and exactly 1.
constexpr double kBandExponentBase = 0.8;
constexpr double kBandExponentSwing = 0.2;

// Unvoiced reshaping: a noise level point per 1000 Hz, and the largest gain.
constexpr double kNoiseBandHz = 1000.0;
constexpr double kNoiseStretch = 0.05;
constexpr double kMaxNoiseGain = 5.0;

// Breath, linear form.
constexpr double kBreathGain = 0.65;
constexpr double kBreathPitchReference = 200.0;
constexpr double kBreathPitchMin = -3.0;
constexpr double kBreathPitchMax = 12.0;
constexpr double kBreathLowBoost = 1.41;
constexpr double kBreathLowEdge = 1500.0;
constexpr double kBreathMidEdge = 3000.0;
constexpr double kBreathMidSlope = 0.000273333;
constexpr double kBreathAirEdge = 6500.0;
constexpr double kBreathAirTop = 15000.0;
constexpr double kBreathCutScale = 0.01;
constexpr double kBreathCutTop = 7000.0;
// Joins the two parts of the cut: at 3000 Hz the divisor is 1 + 4000 * 0.02475 = 100, which
// matches the scale of 0.01 used below that, and at 7000 Hz it is 1. Changing an edge means
// changing this slope too.
constexpr double kBreathCutSlope = 0.02475;
constexpr double kBreathBaseShare = 0.25;
constexpr double kBreathRaisedShare = 0.75;
// Breath, dB form.
constexpr int32_t kLocalStep = 20;
constexpr int32_t kLocalFirst = 10;
constexpr double kDbBase = 3.0;
constexpr double kDbLowBoost = 3.0;
constexpr double kDbMidSlope = 0.002;
constexpr double kDbAirRise = 11.0;
constexpr double kDbAirSpan = 8500.0;
constexpr double kDbLift = 2.0;
constexpr double kDbCut = 40.0;
constexpr double kDbCutEdge = 4000.0;
constexpr double kDbCutTop = 8000.0;
// The dB form's slopes meet their plateaus as well: 4000 Hz * 0.01 gives the full 40 dB cut at
// 4000 Hz, and 1500 Hz * 0.002 gives the 3 dB low boost at 1500 Hz.
constexpr double kDbCutSlope = 0.01;
// The breath level never divides below one step of the 16-bit scale.
constexpr double kBreathLevelFloor = 1.0;
const double kBreathLevelFloorDb = 20.0 * std::log10(kBreathLevelFloor / kFullScale);

constexpr int32_t kShortFrame = 256;
constexpr int32_t kLongFrame = 512;

// One bin on for the first `lanes` pulses of a grain: each rotator turns by its step, and its
// term is the rotator times the bin's value X weighed by the pulse's weight. Pulse by pulse
// these are the float operations of one running sum; no pulse reads another's arrays, so
// whole groups of pulses go through together.
void RotatePulses(int32_t lanes, float* __restrict rotRe, float* __restrict rotIm, const float* __restrict stepRe,
                  const float* __restrict stepIm, const float* __restrict weights, float Xre, float Xim,
                  float* __restrict termRe, float* __restrict termIm) {
  for (int32_t j = 0; j < lanes; ++j) {
    // Both products need the rotator as it was before the turn, so the new pair is held in locals
    // and stored only once both are computed.
    const float rr = rotRe[j] * stepRe[j] - rotIm[j] * stepIm[j];
    const float ri = rotRe[j] * stepIm[j] + rotIm[j] * stepRe[j];
    rotRe[j] = rr;
    rotIm[j] = ri;
    const float vr = weights[j] * Xre;
    const float vi = weights[j] * Xim;
    termRe[j] = rr * vr - ri * vi;
    termIm[j] = rr * vi + ri * vr;
  }
}

// Adds to each of the first `bins` values of outRe and outIm its bin's `count` terms (a bin's
// terms start `stride` after the previous bin's), in pulse order as one running sum would take
// them: the sums of a group's kGroup bins go on side by side. A slot beyond `bins` is summed
// and left unused.
template <int32_t kGroup>
void SumTerms(int32_t count, const float* termRe, const float* termIm, int32_t stride, int32_t bins, float* outRe,
              float* outIm) {
  // Every slot of the group is read, even those beyond bins, so the term arrays must hold kGroup
  // blocks of stride values. Leftover terms in the unused slots do no harm because only the first
  // bins sums are added to the output.
  float sumRe[kGroup] = {};
  float sumIm[kGroup] = {};
  for (int32_t j = 0; j < count; ++j) {
    for (int32_t b = 0; b < kGroup; ++b) {
      sumRe[b] += termRe[b * stride + j];
      sumIm[b] += termIm[b * stride + j];
    }
  }
  for (int32_t b = 0; b < bins; ++b) {
    outRe[b] += sumRe[b];
    outIm[b] += sumIm[b];
  }
}

}  // namespace

// Works on the residual as a complex spectrum, with real parts in residualMagnitudes and imaginary
// parts in residualPhases. The order of the stages matters: the pulse train replaces the spectrum,
// breath is added to the result, the shape filter then weighs both, and the robot and alien voices
// come last because they discard phase. A null frame returns before the output stage, so neither
// the frame counter nor the output position moves.
void VoiceEngine::SynthesizeFrame(AnalysisFrame* frame, float, bool freeFrame) {
  if (frame == nullptr) return;
  ParameterSet& set = *Parameters();
  const double t = frameCounter * framePeriod;
  const double f0 = frame->GetPitchHz();
  const double pt = set.GetValue(SetParam::LeadVoice_PitchTransposition, t);
  Envelope* map = nullptr;
  set.GetEnvelope(SetParam::TimbreMapping, &map);
  // At least two bins are required because the bin positions below are all divided by
  // residualCount - 1.
  const bool spectrum = frame->HasAll(FrameContent::Residual) && frame->residualCount >= 2 &&
                        frame->residualMagnitudes.size() >= static_cast<size_t>(frame->residualCount) &&
                        frame->residualPhases.size() >= static_cast<size_t>(frame->residualCount);

  if (spectrum) {
    MapPositions(frame->residualCount, map);
    // A pitch above 0 but not above kVoicedPitch falls between the cases: the pulse train is reset
    // and no noise reshaping is done, yet breath may still be added.
    if (f0 > kVoicedPitch) {
      if (hasPulseTrain) SynthesizeVoiced(*frame, t, f0, pt);
    } else {
      ResetPulseTrain();
    }
    if (f0 <= 0.0) ReshapeUnvoiced(*frame, pt);
    if (f0 > 0.0 && BreathReady()) AddBreath(*frame, f0, pt, map);
    ApplyShapeFilter(*frame);
    if (set.GetValue(SetParam::Robotizer, 0.0) != 0.0) ApplyRobot(*frame);
    if (set.GetValue(SetParam::Alien, 0.0) != 0.0) ApplyAlien(*frame);
  } else if (!(f0 > kVoicedPitch)) {
    ResetPulseTrain();
  }
  // Read before the output stage, which may delete the frame, hand it to the track or overwrite
  // its time with the output position.
  const double time = frame->time;
  OverlapAddFrame(frame, freeFrame);
  lastFrameTime = time;
}

void VoiceEngine::MapPositions(int32_t n, const Envelope* map) {
  if (mappedPositions_.size() < static_cast<size_t>(n)) SizeBinArrays(n);
  if (frequencyCount_ != n) {
    for (int32_t k = 0; k < n; ++k) binFrequencies_[static_cast<size_t>(k)] = kBandEdge * (static_cast<double>(k) / (n - 1));
    frequencyCount_ = n;
  }
  if (map == nullptr) {
    for (int32_t k = 0; k < n; ++k) mappedPositions_[static_cast<size_t>(k)] = static_cast<double>(k) / (n - 1);
    // Zero marks the stored map as not in use, so the next frame that has a map reads it again
    // instead of keeping these straight positions.
    mappedCount_ = 0;
    LocateSourceBins(n);
    return;
  }
  // The map is a parameter: it stays as it was for frame after frame, and so do its reads.
  if (n == mappedCount_ && mapRead_.ReadsAs(*map)) return;
  map->CopyTo(mapRead_);
  map->GetEvenValues(n, n - 1, mappedPositions_.data());
  mappedCount_ = n;
  LocateSourceBins(n);
}

void VoiceEngine::SizeBinArrays(int32_t n) {
  const size_t size = static_cast<size_t>(std::max(n, 0));
  for (std::vector<double>* bins : {&mappedPositions_, &binValues_, &binPositions_, &binReads_, &binFrequencies_}) {
    bins->resize(size);
  }
  sourceBins_.resize(size);
  breathBins_.resize(size);
}

// Splits each mapped position into a whole bin and the fraction towards the next. With n = 5, a
// position of 0.6 gives p = 2.4, so bin 2 and fraction 0.4. Positions past the ends are held at
// the first or last bin, and one that is not finite reads bin 0, which keeps the index within the
// spectrum.
void VoiceEngine::LocateSourceBins(int32_t n) {
  for (int32_t k = 0; k < n; ++k) {
    const double mapped = mappedPositions_[static_cast<size_t>(k)];
    const double p = std::isfinite(mapped) ? std::clamp(mapped * (n - 1), 0.0, static_cast<double>(n - 1)) : 0.0;
    const int32_t b0 = static_cast<int32_t>(p);
    sourceBins_[static_cast<size_t>(k)] = SourceBin{b0, static_cast<float>(p - b0)};
  }
}

// A full train drops its oldest pulse: with room for four, times 1, 2, 3, 4 become 2, 3, 4, 5 when
// 5 is appended. Callers must append in rising time order, since SynthesizeVoiced takes the last
// entry as the newest and searches the train as a sorted list. pulseSerial goes on counting
// dropped pulses.
void VoiceEngine::AppendPulse(double time, float gain, float bandFactor) {
  if (pulseCount >= pulseCapacity) {
    for (int32_t j = 1; j < pulseCount; ++j) {
      pulseTimes[j - 1] = pulseTimes[j];
      pulseGains[j - 1] = pulseGains[j];
      pulseBandFactors[j - 1] = pulseBandFactors[j];
      pulseAux[j - 1] = pulseAux[j];
    }
    --pulseCount;
  }
  pulseTimes[pulseCount] = time;
  pulseGains[pulseCount] = gain;
  pulseBandFactors[pulseCount] = bandFactor;
  ++pulseCount;
  ++pulseSerial;
}

// An empty train makes the next voiced frame seed a new one at its own time. The vibrato phase is
// not touched, so vibrato resumes where it stood after an unvoiced stretch.
void VoiceEngine::ResetPulseTrain() {
  if (pulseCount > 0) std::fill(peakPhaseSteps.begin(), peakPhaseSteps.end(), 0.0);
  pulseCount = 0;
  pulseSerial = 0;
  pulseGroupStart = 0;
  pulsePeriod = 4;
  pulseGroupCount = 0;
  pulseLongPeriod = 4;
  pulseShortPeriod = 3;
  leadPhaseAccumulator = 0.0;
  mapChangeShift = 0.0;
}

// Rebuilds the frame as a sum of copies of its own spectrum, one for each pulse in the analysis
// window, each delayed to its pulse's time. Pulse spacing sets the new pitch while the mapped bins
// set the timbre, so the two move independently. The train persists between calls, and pulses
// already placed keep their times when the pitch changes.
void VoiceEngine::SynthesizeVoiced(AnalysisFrame& frame, double t, double f0, double pt) {
  ParameterSet& set = *Parameters();
  const int32_t n = frame.residualCount;
  const size_t bins = static_cast<size_t>(n);
  if (workFrame.residualMagnitudes.size() < bins) workFrame.residualMagnitudes.resize(bins);
  if (workFrame.residualPhases.size() < bins) workFrame.residualPhases.resize(bins);
  workFrame.residualCount = n;
  workFrame.contentMask |= FrameContent::Residual;
  float* outRe = workFrame.residualMagnitudes.data();
  float* outIm = workFrame.residualPhases.data();
  // If no pulse falls inside the window these zeros are the result, and the frame becomes silent.
  std::fill_n(outRe, n, 0.0f);
  std::fill_n(outIm, n, 0.0f);

  const double P = 1.0 / (pt * f0);
  const double h = static_cast<double>(fftSize) / (2.0 * frameSize);
  if (pulseCount < 1) {
    pulseCount = 0;
    // Seeded one period back so that, without vibrato, the first pulse made below lands exactly on
    // t. With f0 = 100 and pt = 1.25 the period is 1 / 125 = 0.008 s.
    AppendPulse(t - P, 1.0f, 1.0f);
    pulseSerial = 1;
  }
  const double newest = pulseTimes[pulseCount - 1];

  double r = kVibratoRateScale * set.GetValue(SetParam::VibratoFreq, 0.0);
  if (r > 0.0) {
    const double u = static_cast<double>(crt::rand()) / crt::kRandMax;
    // Spreads the rate by at most 1 either way: a rate of 5 gives min(2.5, 2) = 2, so the result
    // lies between 4 and 6. No random number is drawn when vibrato is off.
    r = r + (u - 0.5) * std::min(r / 2.0, kMaxVibratoJitter);
  }
  const double F = set.GetValue(SetParam::SampleRate, 0.0) / set.GetValue(SetParam::FrameSize, 0.0);
  // F is the number of hops per second, so each voiced frame turns the phase by its share of a
  // cycle: at 16000 / 320 = 50 hops per second and a rate of 5, a tenth of a turn.
  vibratoPhase = static_cast<float>(WrapPhase(vibratoPhase + kTwoPi * r / F));
  const double phi = vibratoPhase;
  const double d = kVibratoDepthScale * set.GetValue(SetParam::VibratoDepth, 0.0);
  // Without a vibrato rate the phase stands still: its depth would only detune the voice.
  const double S = r > 0.0 ? P * std::exp2(d * std::cos(phi) / 1200.0) : P;
  const double T = d > 0.0 && r > 0.0 ? kBandExponentBase - kBandExponentSwing * std::cos(phi) : 1.0;
  const double A = r > 0.0 ? kTremoloScale * set.GetValue(SetParam::VibratoTremolo, 0.0) * std::cos(phi) : 0.0;

  // A step of zero or less would never carry the loop below to its end time.
  if (S > 0.0 && std::isfinite(S)) {
    // Pulses are laid two hops beyond the window's far edge; the next frame continues from the
    // newest of them.
    const double end = t + (h + 2.0) * framePeriod;
    const float bandFactor = T == 1.0 ? 1.0f : static_cast<float>(std::exp2(T) / 2.0);
    for (double next = newest + S; next < end; next += S) AppendPulse(next, static_cast<float>(1.0 + A), bandFactor);
  }

  // A higher pitch puts more pulses in the window, so each one is weighted down in proportion.
  const double G = kGrainGain / (f0 * fftSize);
  const double halfWidth = h * framePeriod;
  int32_t first = -1;
  // Times rise along the train, so the pulses inside the window are one unbroken run and its two
  // ends are enough to describe it.
  for (int32_t j = 0; j < pulseCount; ++j) {
    if (std::fabs(pulseTimes[j] - t) <= halfWidth) {
      first = j;
      break;
    }
  }
  if (first >= 0) {
    int32_t last = first;
    while (last + 1 < pulseCount && std::fabs(pulseTimes[last + 1] - t) <= halfWidth) ++last;
    const int32_t count = last - first + 1;
    // A pulse whose band factor is 1 has B = 1 in every bin, and a bin above the cut has c = 1:
    // its weight is then G times the pulse's gain, the same float however it is reached.
    bool flat = true;
    for (int32_t j = 0; j < count; ++j) {
      // A delay of tau seconds turns a bin at f Hz by -2 pi f tau, so neighbouring bins differ by
      // a constant angle. With n = 442 the bins are 50 Hz apart, and a pulse 0.002 s after t turns
      // by -0.628 radians per bin.
      const double theta = -kTwoPi * kBandEdge * (pulseTimes[first + j] - t) / (n - 1);
      stepRe_[j] = static_cast<float>(std::cos(theta));
      stepIm_[j] = static_cast<float>(std::sin(theta));
      // The rotator starts one step behind, as the step's conjugate, because RotatePulses turns
      // before it uses the value; bin 0 then gets angle 0.
      rotatorRe_[j] = stepRe_[j];
      rotatorIm_[j] = -stepIm_[j];
      pulseLevels_[j] = G * pulseGains[first + j];
      pulseWeights_[j] = static_cast<float>(pulseLevels_[j]);
      flat = flat && pulseBandFactors[first + j] == 1.0f;
    }
    // The padding turns by nothing and stays finite; its terms are never summed.
    const int32_t lanes = (count + kPulseLanes - 1) / kPulseLanes * kPulseLanes;
    for (int32_t j = count; j < lanes; ++j) {
      stepRe_[j] = rotatorRe_[j] = 1.0f;
      stepIm_[j] = rotatorIm_[j] = 0.0f;
      pulseWeights_[j] = binWeights_[j] = 0.0f;
    }
    const float* re = frame.residualMagnitudes.data();
    const float* im = frame.residualPhases.data();
    const double delta = kBandEdge / (n - 1);
    // Fades out what lies below the new pitch, over three bins. With bins 50 Hz apart and a new
    // pitch of 400 Hz, everything below 100 Hz is dropped, 150 Hz is weighted by 50 / 150 = 0.33,
    // and from 250 Hz up the weight is 1.
    const double cutTop = pt * f0 - 3.0 * delta;
    const double cutBottom = pt * f0 - 6.0 * delta;
    for (int32_t k = 0; k < n; ++k) {
      const double fk = binFrequencies_[static_cast<size_t>(k)];
      const int32_t b0 = sourceBins_[static_cast<size_t>(k)].bin;
      const int32_t b1 = std::min(b0 + 1, n - 1);
      const float frac = sourceBins_[static_cast<size_t>(k)].fraction;
      const float Xre = re[b0] + (re[b1] - re[b0]) * frac;
      const float Xim = im[b0] + (im[b1] - im[b0]) * frac;
      double c = 1.0;
      if (fk < cutBottom) {
        c = 0.0;
      } else if (fk < cutTop) {
        c = (fk - cutBottom) / (3.0 * delta);
      }
      const float* weights = pulseWeights_.data();
      if (!flat) {
        for (int32_t j = 0; j < count; ++j) {
          binWeights_[j] = static_cast<float>(pulseLevels_[j] * c * BandFactor(pulseBandFactors[first + j], fk));
        }
        weights = binWeights_.data();
      } else if (c != 1.0) {
        for (int32_t j = 0; j < count; ++j) binWeights_[j] = static_cast<float>(pulseLevels_[j] * c);
        weights = binWeights_.data();
      }
      // Each bin of a group keeps its terms apart; the group's sums then run side by side.
      const int32_t slot = k % kBinGroup;
      // Must run for every bin in order, even where the weight is 0: skipping one would leave the
      // rotators a step short for all the bins after it.
      RotatePulses(lanes, rotatorRe_.data(), rotatorIm_.data(), stepRe_.data(), stepIm_.data(), weights, Xre, Xim,
                   termRe_.data() + slot * kPulseScratch, termIm_.data() + slot * kPulseScratch);
      if (slot == kBinGroup - 1 || k == n - 1) {
        SumTerms<kBinGroup>(count, termRe_.data(), termIm_.data(), kPulseScratch, slot + 1, outRe + (k - slot),
                            outIm + (k - slot));
      }
    }
  }
  // The frame takes the new spectrum without a copy, and its old arrays become the scratch for the
  // next voiced frame. The input had to stay intact until here because mapped bins may be read in
  // any order.
  std::swap(frame.residualMagnitudes, workFrame.residualMagnitudes);
  std::swap(frame.residualPhases, workFrame.residualPhases);
}

// Measures a smoothed level curve of the spectrum and leaves two readings of it: binValues_ has
// the level at each bin itself, binReads_ the level at the place the bin is mapped to. Both are
// shared scratch and hold only until a later stage writes them.
void VoiceEngine::ReadNoiseLevels(const AnalysisFrame& frame, double pt, const NoiseLevelForm& form) {
  ParameterSet& set = *Parameters();
  const int32_t n = frame.residualCount;
  const float* re = frame.residualMagnitudes.data();
  const float* im = frame.residualPhases.data();
  // Lowering the pitch also reads the curve slightly higher up, which moves its shape down: pt =
  // 0.5 gives 1 + 0.05 * 1 = 1.05.
  const double u = pt < 1.0 ? 1.0 + kNoiseStretch * (1.0 / pt - 1.0) : 1.0;

  Envelope& level = noiseLevelEnvelope;
  level.Reset();
  // Points are s bins apart and each averages s bins on both sides, so neighbouring windows
  // overlap. With n = 442 and 1000 Hz bands s is 20: points at bins 0, 20, 40, the last over bins
  // 20 to 60. The floor of 1 keeps the loop advancing when a band is narrower than a bin.
  const double s = std::max((n - 1) * form.bandHz / kBandEdge, 1.0);
  for (int32_t i = 0; i < n - 1; i = static_cast<int32_t>(i + s + 0.5)) {
    const int32_t lo = static_cast<int32_t>(std::max(i - s, 0.0));
    const int32_t hi = static_cast<int32_t>(std::min(i + s, static_cast<double>(n - 1)));
    double sum = 0.0;
    for (int32_t k = lo; k <= hi; ++k) sum += static_cast<double>(re[k]) * re[k] + static_cast<double>(im[k]) * im[k];
    const double mean = sum / (hi - lo + 1);
    double value = mean;
    if (form.inDb) {
      value = mean > 0.0 ? 10.0 * std::log10(mean / (kFullScale * kFullScale)) : form.silent;
      value = std::max(value, form.silent);
    }
    level.SetValue(static_cast<double>(i) / (n - 1), static_cast<float>(value));
  }
  const int32_t points = level.GetCount();
  if (points >= 3) {
    level.SetValue(1.0, level.GetPoint(points - 2).y);
    level.SetValue(0.0, static_cast<float>(level.GetPoint(1).y - form.lowestDrop));
  }
  level.SetUniform(true);

  const bool synthesise = set.GetValue(SetParam::SynthUnvoiced, 0.0) != 0.0;
  double* P = binValues_.data();
  double* Q = binReads_.data();
  level.SampleEvenly(n, P);
  if (synthesise) {
    double* at = binPositions_.data();
    for (int32_t k = 0; k < n; ++k) at[k] = mappedPositions_[static_cast<size_t>(k)] * u;
    level.GetValues(at, n, Q);
  } else {
    // With unvoiced synthesis off the target is silence everywhere, so ReshapeUnvoiced gets a
    // factor of 0 wherever the measured level is not 0.
    std::fill_n(Q, n, form.silent);
  }
}

void VoiceEngine::ReshapeUnvoiced(AnalysisFrame& frame, double pt) {
  ReadNoiseLevels(frame, pt, NoiseLevelForm{kNoiseBandHz, false, 0.0, 0.0});
  const int32_t n = frame.residualCount;
  float* re = frame.residualMagnitudes.data();
  float* im = frame.residualPhases.data();
  const double g = Parameters()->GetValue(SetParam::Gain, 0.0);
  const double* P = binValues_.data();
  const double* Q = binReads_.data();
  for (int32_t k = 0; k < n; ++k) {
    const double Pk = P[k];
    const double Qk = Q[k];
    // Only the level changes; the noise keeps its phases and fine detail. A gain of 1 with levels
    // 4 and 2 gives 0.5, while 1 and 20 would give 20 and is held at 5, so near-silent bands are
    // not blown up. A level of exactly 0 leaves the bin alone and avoids the division.
    const double factor = Pk == 0.0 ? 1.0 : std::min(g * Qk / Pk, kMaxNoiseGain);
    re[k] = static_cast<float>(re[k] * factor);
    im[k] = static_cast<float>(im[k] * factor);
  }
}

void VoiceEngine::AddBreath(AnalysisFrame& frame, double f0, double pt, const Envelope* map) {
  int32_t source = 0;
  double frac = 0.0;
  BreathLoop::Position(frameSize, frameCounter, source, frac);
  if (source >= breathLoop.FrameCount()) return;
  if (frame.Has(FrameContent::SpectralShape) && frame.spectralShape) {
    AddBreathLinear(frame, f0, pt, source, frac);
  } else {
    AddBreathDb(frame, map, source, frac);
  }
}

void VoiceEngine::AddBreathLinear(AnalysisFrame& frame, double f0, double pt, int32_t source, double frac) {
  const int32_t n = frame.residualCount;
  const int32_t m = breathLoop.BinCount(source);
  // The loop's frame may have finer bins than this one, so every q-th is used: 513 loop bins
  // against 257 give q = 2, and the last read is bin 512.
  const int32_t q = (m - 1) / (n - 1);
  const float* Bre = breathLoop.Real(source);
  const float* Bim = breathLoop.Imag(source);
  float* re = frame.residualMagnitudes.data();
  float* im = frame.residualPhases.data();
  const Envelope& E = *frame.spectralShape;
  const double a = 6.0 * std::log2(pt);
  // Breath rises 6 dB per octave of pitch above 200 Hz: 400 Hz gives +6 dB, while 100 Hz would
  // give -6 and is held at -3. The transposition adds its own 6 dB per octave without a limit.
  const double c = std::clamp(6.0 * std::log2(f0 / kBreathPitchReference), kBreathPitchMin, kBreathPitchMax);
  const double gain = std::pow(10.0, (a + c) / 20.0);
  const double tau = pt > 1.0 ? kBreathBaseShare + kBreathRaisedShare * (pt - 1.0) : kBreathBaseShare;
  // The per-bin factors depend only on the bin count and breathLevel, and are rebuilt only when
  // the count differs. Code that changes breathLevel must also clear breathBinCount_, or the old
  // levels stay in use.
  if (breathBinCount_ != n) PrepareBreathBins(n);
  const BreathBin* bins = breathBins_.data();
  double* shape = binValues_.data();
  E.GetValues(mappedPositions_.data(), n, shape);
  const double level = kBreathGain * gain;
  const double rise = BreathLoop::AirRise(frac);
  for (int32_t k = 0; k < n; ++k) {
    double v = level * shape[k];
    // A factor of exactly 1 leaves v as it is: its division is skipped.
    const BreathBin& bin = bins[k];
    v *= bin.boost;
    if (bin.airRun != 0.0) v *= 1.0 + rise * bin.airRun / bin.airSpan;
    v *= bin.cutScale;
    if (bin.cutDivisor != 1.0) v /= bin.cutDivisor;
    if (bin.divisor != 1.0) v /= bin.divisor;
    v *= tau;
    const size_t b = static_cast<size_t>(k) * static_cast<size_t>(q);
    re[k] = static_cast<float>(re[k] + v * Bre[b]);
    im[k] = static_cast<float>(im[k] + v * Bim[b]);
  }
}

void VoiceEngine::PrepareBreathBins(int32_t n) {
  if (breathBins_.size() < static_cast<size_t>(n)) breathBins_.resize(static_cast<size_t>(n));
  for (int32_t k = 0; k < n; ++k) {
    const double x = static_cast<double>(k) / (n - 1);
    const double f = kBandEdge * x;
    BreathBin& bin = breathBins_[static_cast<size_t>(k)];
    bin = BreathBin{std::max(breathLevel.GetValue(x), kBreathLevelFloor), 1.0, 0.0, 1.0, 1.0, 1.0};
    if (f < kBreathLowEdge) {
      bin.boost = kBreathLowBoost;
    } else if (f < kBreathMidEdge) {
      bin.boost = 1.0 + (kBreathMidEdge - f) * kBreathMidSlope;
    }
    BreathLoop::AirSpan(f, bin.airRun, bin.airSpan);
    if (f < kBreathMidEdge) {
      bin.cutScale = kBreathCutScale;
    } else if (f < kBreathCutTop) {
      bin.cutDivisor = 1.0 + (kBreathCutTop - f) * kBreathCutSlope;
    }
  }
  breathBinCount_ = n;
}

void VoiceEngine::AddBreathDb(AnalysisFrame& frame, const Envelope* map, int32_t source, double frac,
                              const double* levelPower) {
  (void)map;
  const int32_t n = frame.residualCount;
  const int32_t m = breathLoop.BinCount(source);
  const int32_t q = (m - 1) / (n - 1);
  const float* level = breathLoop.LevelDb(source);
  const float* phase = breathLoop.Phase(source);
  float* re = frame.residualMagnitudes.data();
  float* im = frame.residualPhases.data();

  Envelope& local = localLevel_;
  local.Reset();
  // Each step averages 20 bins and puts the result at their middle: c = 10 covers bins 0 to 9 and
  // is placed at bin 0, c = 30 covers 10 to 29 at bin 20.
  for (int32_t c = kLocalFirst; c - kLocalFirst < n; c += kLocalStep) {
    const int32_t lo = std::max(c - 2 * kLocalFirst, 0);
    const int32_t hi = std::min(c, n) - 1;
    double sum = 0.0;
    for (int32_t k = lo; k <= hi; ++k) {
      const double power = levelPower != nullptr
                               ? levelPower[k]
                               : static_cast<double>(re[k]) * re[k] + static_cast<double>(im[k]) * im[k];
      // The logarithm of zero is replaced by a huge negative level that still fits a float;
      // converted back to an amplitude it underflows to 0, so silence receives no breath.
      sum += power > 0.0 ? 10.0 * std::log10(power / kFullScale) : -FLT_MAX / 2.0;
    }
    const double mean = hi >= lo ? sum / (hi - lo + 1) : -FLT_MAX / 2.0;
    local.SetValue(static_cast<double>(c - kLocalFirst) / (n - 1), static_cast<float>(std::max(mean, -FLT_MAX / 2.0)));
  }
  const int32_t points = local.GetCount();
  if (points >= 2) local.SetValue(1.0, local.GetPoint(points - 2).y);
  local.SetUniform(true);

  for (int32_t k = 0; k < n; ++k) {
    const double x = static_cast<double>(k) / (n - 1);
    const double f = kBandEdge * x;
    double L = local.GetValue(x) + kDbBase;
    if (f < kBreathLowEdge) {
      L += kDbLowBoost;
    } else if (f < kBreathMidEdge) {
      L += (kBreathMidEdge - f) * kDbMidSlope;
    }
    // The rise peaks at 6500 Hz and returns to 0 at 15000 Hz, scaled by the position in the loop.
    // At 6500 Hz with frac = 1 the whole tilt is 3 + 11 + 2 - 15 = +1 dB.
    if (f < kBreathAirEdge) {
      L += kDbAirRise * frac * f / kBreathAirEdge;
    } else if (f < kBreathAirTop) {
      L += (kBreathAirTop - f) * frac * kDbAirRise / kDbAirSpan;
    }
    L += kDbLift;
    if (f < kDbCutEdge) {
      L -= kDbCut;
    } else if (f < kDbCutTop) {
      L -= (kDbCutTop - f) * kDbCutSlope;
    }
    const size_t b = static_cast<size_t>(k) * static_cast<size_t>(q);
    // Removing the loop's average level and adding this bin's own leaves the breath's fine
    // structure riding on the level measured in the frame.
    L = L - std::max(breathLevelDb.GetValue(x), kBreathLevelFloorDb) + level[b];
    if (!(L > -FLT_MAX) || !std::isfinite(L)) continue;
    const double amplitude = kFullScale * std::pow(10.0, L / 20.0);
    re[k] = static_cast<float>(re[k] + amplitude * std::cos(phase[b]));
    im[k] = static_cast<float>(im[k] + amplitude * std::sin(phase[b]));
  }
}

// The curve's values are used as plain factors, with 1.0 neutral. A curve of at most two points
// that are all 1, or with no points, is skipped as having no effect; a longer one is always
// applied.
void VoiceEngine::ApplyShapeFilter(AnalysisFrame& frame) {
  Envelope* D = nullptr;
  if (Parameters()->GetEnvelope(SetParam::DbSineShapeFilter, &D) != ParameterResult::kOk || D == nullptr) return;
  const int32_t count = D->GetCount();
  if (count <= 2) {
    bool flat = true;
    for (int32_t i = 0; i < count; ++i) flat = flat && D->GetPointValue(i) == 1.0;
    if (flat) return;
  }
  const int32_t n = frame.residualCount;
  float* re = frame.residualMagnitudes.data();
  float* im = frame.residualPhases.data();
  double* gains = binValues_.data();
  D->GetEvenValues(n, n, gains);
  for (int32_t k = 0; k < n; ++k) {
    const float g = static_cast<float>(gains[k]);
    re[k] *= g;
    im[k] *= g;
  }
}

// Dropping the phases lines up all the bins at the same point of every frame, so the sound repeats
// at the hop rate instead of following the voice's pitch. Frame sizes other than the two handled
// leave the spectrum as it is.
void VoiceEngine::ApplyRobot(AnalysisFrame& frame) {
  const int32_t setting = static_cast<int32_t>(Parameters()->GetValue(SetParam::FrameSize, 0.0));
  if (setting != kShortFrame && setting != kLongFrame) return;
  const float sign = setting == kShortFrame && (frameCounter % 2) != 0 ? -1.0f : 1.0f;
  float* re = frame.residualMagnitudes.data();
  float* im = frame.residualPhases.data();
  for (int32_t k = 0; k < frame.residualCount; ++k) {
    re[k] = sign * std::sqrt(re[k] * re[k] + im[k] * im[k]);
    im[k] = 0.0f;
  }
}

// Gives every bin a fixed phase made from its real part alone; the imaginary part is discarded. A
// bin of (2, 5) becomes (2, 2) at the long frame size and (1.414, 1.414) at the short one, which
// keeps the real part's magnitude. After ApplyRobot the real part is the bin's signed magnitude,
// so running the two in this order uses the bin's whole level.
void VoiceEngine::ApplyAlien(AnalysisFrame& frame) {
  float* re = frame.residualMagnitudes.data();
  float* im = frame.residualPhases.data();
  if (frameSize == kLongFrame) {
    std::copy_n(re, frame.residualCount, im);
  } else if (frameSize == kShortFrame) {
    const float c = static_cast<float>(std::cos(kPi / 4.0));
    const float s = static_cast<float>(std::sin(kPi / 4.0));
    for (int32_t k = 0; k < frame.residualCount; ++k) {
      const float old = re[k];
      re[k] = old * c;
      im[k] = old * s;
    }
  }
}
