/*
 * Scores one frame in three stages: gather its measures, fuzzify them, combine the memberships.
 * ComputeVoiceTypeWeights makes sure a weight block exists and fills Measures from the feature
 * block, with HarmonicDeviationMembership working out and storing feature 8 on the way. Fuzzify
 * then spreads the measures over one flat array, which Combine reads by bare slot number. The
 * breakpoint counts, the start offsets and those slot numbers therefore have to change together.
 */
#include "voice/analysis/VoiceTypeWeights.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "voice/model/AnalysisFrame.h"

namespace voice_type_weights {
namespace {

// Breakpoints of the eight memberships and where their outputs go.
constexpr float kLevelBreaks[] = {-60.0f, -40.0f, -22.7f, -10.0f};
constexpr float kCrossingBreaks[] = {0.08f, 0.2f, 0.45f};
constexpr float kNoisinessBreaks[] = {0.00015f, 0.0004f, 0.002f};
constexpr float kVoicingBreaks[] = {0.0f, 1.5f, 3.0f};
constexpr float kTiltBreaks[] = {0.1f, 0.25f, 0.8f};
constexpr float kLowBandBreaks[] = {0.1f, 0.6f, 0.9f};
constexpr float kDeviationBreaks[] = {0.3f, 1.0f, 10.0f};
constexpr float kLevelChangeBreaks[] = {-5.0f, -1.0f, 0.0f, 1.0f, 5.0f};

// Each offset is the one before plus that measure's breakpoint count, ending with 22 + 5 =
// kMembershipCount.
constexpr int32_t kLevelAt = 0;
constexpr int32_t kCrossingAt = 4;
constexpr int32_t kNoisinessAt = 7;
constexpr int32_t kVoicingAt = 10;
constexpr int32_t kTiltAt = 13;
constexpr int32_t kLowBandAt = 16;
constexpr int32_t kDeviationAt = 19;
constexpr int32_t kLevelChangeAt = 22;

// The noisiness offset: (f0 / 85 - 1) / 128 above 85 Hz.
constexpr float kNoisinessPitch = 1.0f / 85.0f;
constexpr float kNoisinessSlope = 1.0f / 128.0f;
// The per-hop analysis leaves feature 5 at this value when it does not set it.
constexpr float kUnsetFeature = -1.0f;

template <size_t N>
void Apply(float x, const float (&T)[N], float* out) {
  FuzzyMembership(x, T, static_cast<int32_t>(N), out);
}

}  // namespace

void FuzzyMembership(float x, const float* T, int32_t n, float* out) {
  // The negated test carries a NaN past every breakpoint; x >= T[i] would stop it at the first.
  int32_t i = 0;
  while (i < n && !(x < T[i])) ++i;
  if (i == 0) {
    out[0] = 1.0f;
    return;
  }
  if (i == n) {
    out[n - 1] = 1.0f;
    return;
  }
  // Neighbouring memberships share 1 in proportion to distance: a level of -45 between -60 and -40
  // has span 20 and d 15, giving 0.25 and 0.75.
  const float span = T[i] - T[i - 1];
  const float d = x - T[i - 1];
  const float r = 1.0f / span;
  out[i - 1] = (span - d) * r;
  out[i] = r * d;
}

float NoisinessProduct(float curvatureChangeRate, float zeroCrossingRate, float pitchHz) {
  // At 170 Hz a is 1 and the offset 1/128, about 0.0078; at 85 Hz or below nothing is subtracted.
  const float a = pitchHz * kNoisinessPitch - 1.0f;
  const float offset = a > 0.0f ? a * kNoisinessSlope : 0.0f;
  return std::max(0.0f, curvatureChangeRate - offset) * std::max(0.0f, zeroCrossingRate - offset);
}

Memberships Fuzzify(const Measures& x) {
  // FuzzyMembership writes only one or two slots per measure, so Combine relies on these zeros for
  // the rest.
  Memberships m{};
  Apply(x.level, kLevelBreaks, m.data() + kLevelAt);
  Apply(x.zeroCrossingRate, kCrossingBreaks, m.data() + kCrossingAt);
  Apply(x.noisiness, kNoisinessBreaks, m.data() + kNoisinessAt);
  Apply(x.voicingScore, kVoicingBreaks, m.data() + kVoicingAt);
  Apply(x.spectralTilt, kTiltBreaks, m.data() + kTiltAt);
  Apply(x.lowBandPeak, kLowBandBreaks, m.data() + kLowBandAt);
  Apply(x.harmonicDeviation, kDeviationBreaks, m.data() + kDeviationAt);
  Apply(x.levelChange, kLevelChangeBreaks, m.data() + kLevelChangeAt);
  return m;
}

// Slots: 0-3 level, 4-6 zero crossings, 7-9 noisiness, 10-12 voicing, 13-15 tilt, 16-18 low band,
// 19-21 deviation, 22-26 level change. The order of the steps matters, because quiet and the
// rising and falling weights are subtracted from later ones.
Weights Combine(const Memberships& m, const Measures& x) {
  const float p = x.pitchField;
  auto clamp01 = [](float v) { return std::clamp(v, 0.0f, 1.0f); };
  Weights w{};

  float quiet = 0.1f * (m[15] + m[6]) + 0.9f * m[0];
  // Loud frames lose quietness gradually: from -10 dB up m[3] is 1 and the value is divided by 4.
  if (m[3] > 0.0f) quiet /= 3.0f * m[3] + 1.0f;
  w[kQuiet] = quiet;

  // The coefficients sum to 1, so no clamp is needed.
  w[kVoicedSteady] = p > 0.0f ? 0.1f * m[16] + 0.2f * m[13] + 0.4f * m[3] + 0.3f * m[10] : 0.0f;

  // A rise of 3 dB sets m[25] and m[26] to 0.5 each, so the first term is 0.8 * (0.1 + 0.5) =
  // 0.48.
  float rising = 0.8f * (0.2f * m[25] + m[26] - m[22]) + 0.05f * (m[0] + m[1] + m[20] + m[21]) + 0.05f * m[11];
  if (p == 0.0f) rising *= 1.0f / 3.0f;
  // Only the lower bound needs enforcing: the positive terms reach at most 0.8 + 0.1 + 0.05 =
  // 0.95.
  w[kLevelRising] = std::max(0.0f, rising);

  float falling = 0.6f * (0.5f * m[23] + m[22] - m[26]) + 0.2f * (m[0] + m[1]) + 0.25f * (m[20] + m[21]) + 0.05f * m[11];
  if (p == 0.0f) falling *= 0.2f;
  w[kLevelFalling] = clamp01(falling);

  float steady = 0.25f * m[8] + m[7] - w[kLevelRising] - w[kLevelFalling];
  // The sum passes 0.6 below about -33 dB, where m[1] is roughly 10.4 / 17.3.
  if (m[0] + m[1] > 0.6f) steady *= 0.2f;
  w[kSteadyWaveform] = clamp01(steady);

  w[kNoisy] = clamp01(0.75f * (0.3f * m[5] + m[6] + m[14] + m[15]) - quiet);

  float mixed;
  // An unset feature 5 lies below the first low-band breakpoint, so m[18] would add nothing; this
  // branch drops it and weighs tilt and zero crossings more heavily instead.
  if (p > 0.0f && x.lowBandPeak == kUnsetFeature) {
    mixed = 0.5f * (0.5f * m[14] + m[13] + m[5]) + 0.05f * (m[22] + m[26]) + 0.1f * m[12] - quiet;
  } else if (p > 0.0f) {
    mixed = 0.2f * (0.5f * m[14] + m[13]) + 0.05f * (m[22] + m[26]) + 0.1f * m[12] + 0.5f * m[18] + 0.3f * m[5] -
            quiet;
  } else {
    mixed = 0.7f * (0.5f * m[14] + m[13]) + 0.1f * (m[22] + m[26]) + 0.3f * m[5] - quiet;
  }
  // The divisor jumps to 1.2 as soon as m[0] leaves 0 and grows to 2.2 at -60 dB and below.
  if (m[0] != 0.0f) mixed /= m[0] + 1.2f;
  w[kMixed] = clamp01(mixed);
  return w;
}

}  // namespace voice_type_weights

namespace {

constexpr int32_t kDeviationPeaks = 11;
// Sits on the middle deviation breakpoint, so a frame without usable pitch or peaks gets m[20] =
// 1.
constexpr float kNoDeviation = 1.0f;

}  // namespace

float HarmonicDeviationMembership(AnalysisFrame& frame, float nyquist) {
  float deviation = kNoDeviation;
  if (frame.pitch > 0.0f && frame.Has(FrameContent::PeakFrequencies)) {
    const double f0 = frame.GetPitchHz();
    const Envelope* shape = frame.Has(FrameContent::SpectralShape) ? frame.spectralShape.get() : nullptr;
    double h = f0;
    double sum = 0.0;
    double amplitude = 0.0;
    int32_t n = 0;
    const int32_t count = std::min(frame.peakCount, kDeviationPeaks);
    for (int32_t i = 0; i < count; ++i) {
      const double f = frame.peakFrequencies[static_cast<size_t>(i)];
      // A skipped peak does not advance h, so the next usable peak is compared with the same
      // harmonic.
      if (!(f > 0.0)) continue;
      if (shape != nullptr) {
        const double E = shape->GetValue(h / nyquist);
        if (E != -FLT_MAX) amplitude += 32768.0 * std::pow(10.0, E / 20.0);
      }
      // With f0 at 100 Hz, peaks at 102, 199 and 300 add 0.02, 0.01 and 0; without a shape the
      // mean is 0.01.
      sum += std::fabs(h - f) / f0;
      ++n;
      h += f0;
    }
    if (n > 0) {
      // A shape without level at the harmonics leaves no amplitude: the deviation is then
      // beyond every breakpoint.
      if (shape == nullptr) {
        deviation = static_cast<float>(sum / n);
      } else {
        deviation = amplitude * n > 0.0 ? static_cast<float>(sum / (amplitude * n)) : FLT_MAX;
      }
    }
  }
  if (frame.featureBlock) frame.featureBlock->Value(8) = deviation;
  return deviation;
}

ChunkResult ComputeVoiceTypeWeights(AnalysisFrame& frame, float nyquist) {
  using namespace voice_type_weights;
  if (!frame.Has(FrameContent::VoiceTypeWeights) || !frame.voiceTypeWeights) {
    // A zeroed block: the frame's own, or one it kept aside, or a new one.
    if (frame.voiceTypeWeights) {
      *frame.voiceTypeWeights = VoiceTypeWeights{};
      frame.contentMask |= FrameContent::VoiceTypeWeights;
    } else {
      // The mask bit may be set although no block exists, so it is cleared before the block is
      // requested.
      frame.contentMask &= ~FrameContent::VoiceTypeWeights;
      FrameContentSizes sizes;
      sizes.maskLow = LowWord(FrameContent::VoiceTypeWeights);
      sizes.maskHigh = HighWord(FrameContent::VoiceTypeWeights);
      if (frame.AllocContent(sizes, 1) != ChunkResult::kOk) return ChunkResult::kNoMemory;
    }
  }
  if (!frame.featureBlock) return ChunkResult::kOk;
  const FeatureBlock& features = *frame.featureBlock;
  Measures x;
  x.pitchField = frame.pitch;
  x.level = features.Value(6);
  x.zeroCrossingRate = features.Value(1);
  x.noisiness = NoisinessProduct(features.Value(2), features.Value(1), static_cast<float>(frame.GetPitchHz()));
  x.voicingScore = features.Value(9);
  x.spectralTilt = features.Value(7);
  x.lowBandPeak = features.Value(5);
  // This call also writes feature 8 into the block that `features` refers to.
  x.harmonicDeviation = HarmonicDeviationMembership(frame, nyquist);
  x.levelChange = features.Value(10);
  const Weights w = Combine(Fuzzify(x), x);
  std::copy(w.begin(), w.end(), frame.voiceTypeWeights->weights);
  return ChunkResult::kOk;
}
