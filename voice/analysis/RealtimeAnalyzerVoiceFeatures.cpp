// The voice features of the RealtimeAnalyzer: an autocorrelation period of the raw input,
// and from it pitch, jitter, shimmer and a sub-harmonic measure of the oldest frame.
#include <algorithm>
#include <cmath>

#include "voice/analysis/RealtimeAnalyzer.h"
#include "voice/analysis/VoiceFeatureTables.h"
#include "voice/model/AnalysisFrame.h"

namespace {

// Window of the period search while the mean period is not yet known, in samples.
constexpr int32_t kInitialWindow = 1323;
// Frames measured before the window follows the mean period, and its length in periods.
constexpr int32_t kInitialFrames = 10;
constexpr int32_t kWindowPeriods = 3;
// The extremes of a window start at these bounds.
constexpr float kLowestPeak = -100.0f;
constexpr float kHighestTrough = 100.0f;
// Centre-clipping scales of the two passes.
constexpr double kFirstPassScale = 0.78;
constexpr double kSecondPassScale = 0.45;
constexpr int32_t kStartLag = 900;
constexpr int32_t kMinLag = 60;
// A correlation peak must reach this share of the sum at the first lag.
constexpr double kPeakThreshold = 0.27;
constexpr int32_t kMinPeriod = 60;
constexpr int32_t kMaxPeriod = 1700;
// Frames quieter than these have no pitch value, and no sub-harmonic measure.
constexpr float kMinPitchEnergy = 0.005f;
constexpr float kMinSubHarmonicEnergy = 0.01f;
// The sub-harmonic search covers this many periods.
constexpr int32_t kSubHarmonicPeriods = 6;
constexpr float kUnvoicedNoiseRatio = -20.0f;
constexpr int32_t kEnergyFeature = 3;
constexpr uint32_t kVoiceFeatureHighBit = 1u << 3;

}  // namespace

int32_t RealtimeAnalyzer::VoicePitchOfPeriod(int32_t period, int32_t rate) {
  return period >= kMinPeriod && period <= kMaxPeriod ? rate / period : 0;
}

int32_t RealtimeAnalyzer::AutocorrelationPeriod(int32_t start, int32_t end, int32_t n, double low, double high,
                                                int32_t ringSize, const float* in, float* out, double scale,
                                                int32_t pass, int32_t startLag, int32_t minLag, int32_t mode) {
  if (ringSize < 1 || in == nullptr || out == nullptr) return 0;
  auto wrap = [ringSize](int64_t i) {
    const int64_t r = i % ringSize;
    return static_cast<int32_t>(r < 0 ? r + ringSize : r);
  };
  start = wrap(start);
  end = wrap(end);
  const int32_t span = wrap(static_cast<int64_t>(end) - start);  // samples after start, to end
  const double lo = low * scale;
  const double hi = high * scale;
  for (int32_t j = 0, i = start; j <= span; ++j, i = i + 1 == ringSize ? 0 : i + 1) {
    if (mode == 0) {
      out[i] = in[i] >= hi ? 1.0f : (in[i] <= lo ? -1.0f : 0.0f);
    } else {
      out[i] = in[i];
    }
  }

  auto correlation = [&](int32_t k) {
    // Positions start .. end - k - 1 paired with k samples later.
    double sum = 0.0;
    const int32_t terms = span - k;
    int32_t i = start;
    int32_t j = wrap(static_cast<int64_t>(start) + k);
    for (int32_t m = 0; m < terms; ++m) {
      sum += static_cast<double>(out[i]) * out[j];
      if (++i == ringSize) i = 0;
      if (++j == ringSize) j = 0;
    }
    return sum;
  };

  double best = 0.0;
  int32_t result = 0;
  int32_t candidate = startLag;
  bool rising = false;
  double value = 0.0;
  if (minLag < n / 2) {
    double previous = correlation(minLag);
    const double threshold = kPeakThreshold * previous;
    for (int32_t k = minLag + 1; k < n / 2; ++k) {
      const double r = correlation(k);
      if (r > threshold && r > best && r > previous) {
        best = r;
        candidate = k;
        rising = true;
      }
      if (rising && r < previous) {
        result = candidate;
        best = r;
        rising = false;
        if (mode == 1) value = std::trunc(in[wrap(static_cast<int64_t>(start) + candidate)]);
      }
      previous = r;
    }
  }
  if (pass == 0) {
    voiceFeatureState.firstPassBest = best;
  } else if (voiceFeatureState.firstPassBest > best) {
    return ringSize;
  }
  if (mode == 1) {
    const double c = voiceFeatureState.periodPeakValue;
    if (value > 2.0 * c) {
      voiceFeatureState.peakRatio = 1.0f;
    } else if (value <= c) {
      voiceFeatureState.peakRatio = 0.0f;
      result = 0;
    } else {
      voiceFeatureState.peakRatio = static_cast<float>((value - c) / (2.0 * c));
    }
  }
  return result;
}

int32_t RealtimeAnalyzer::MeasureVoiceFeatures() {
  AnalysisFrame* frame = slots[0]->frame;
  if (frame == nullptr || frame->time < 0.0) return 0;
  FrameContentSizes sizes;
  sizes.maskHigh = kVoiceFeatureHighBit;
  if (frame->AllocContent(sizes, 1) != ChunkResult::kOk || !frame->voiceFeatures) return 0;
  std::array<float, AnalysisFrame::kVoiceFeatureCount>& v = *frame->voiceFeatures;
  VoiceFeatureState& s = voiceFeatureState;
  const float energy = frame->featureBlock ? frame->featureBlock->Value(kEnergyFeature) : 0.0f;

  if (s.lastPeriod != 0) ++s.voicedFrames;
  ++s.framesSeen;
  s.periodSum += s.lastPeriod;
  // Until a frame has been voiced there is no mean period to follow; the window always
  // stays well inside the ring.
  int32_t N = kInitialWindow;
  if (s.framesSeen > kInitialFrames && s.voicedFrames > 0) {
    N = static_cast<int32_t>(kWindowPeriods * static_cast<double>(s.periodSum) / s.voicedFrames);
  }
  N = std::clamp(N, 1, ringLength / 2);
  s.windowLength = N;

  const int32_t end = Wrap(static_cast<int64_t>(readPosition) + hop - 1);
  const int32_t start = Wrap(static_cast<int64_t>(end) - N);
  float largest = kLowestPeak;
  float smallest = kHighestTrough;
  for (int32_t j = 0, i = start; j <= N; ++j, i = i + 1 == ringLength ? 0 : i + 1) {
    const float x = inputRing[static_cast<size_t>(i)];
    smoothedInput[static_cast<size_t>(i)] = x;
    largest = std::max(largest, x);
    smallest = std::min(smallest, x);
  }

  s.periodPeakValue = 0;
  int32_t p = 0;
  for (int32_t pass = 0; pass < 2; ++pass) {
    p = AutocorrelationPeriod(start, end, N, smallest, largest, ringLength, smoothedInput.data(),
                              clippedInput.data(), pass == 0 ? kFirstPassScale : kSecondPassScale, pass, kStartLag,
                              kMinLag, 0);
  }
  // A rejected pass is no measure.
  if (p == ringLength) p = 0;
  s.lastPeriod = p;

  if (p == 0) {
    v[kVoicePitch] = 0.0f;
    v[kVoiceAmplitude] = 0.0f;
  } else {
    v[kVoicePitch] = static_cast<float>(VoicePitchOfPeriod(p, sampleRate));
    if (frame->pitch != 0.0f && frame->Has(FrameContent::PeakMagnitudes) && frame->peakCount > 0) {
      v[kVoiceAmplitude] = frame->peakMagnitudes[0];
    }
  }
  if (energy < kMinPitchEnergy) v[kVoicePitch] = 0.0f;
  s.periodPeakValue = static_cast<int32_t>(std::fabs(inputRing[static_cast<size_t>(start)]));

  if (p == 0) {
    v[kVoiceSubHarmonic] = 0.0f;
  } else {
    const int32_t length = std::min(kSubHarmonicPeriods * p, ringLength / 2);
    const int32_t from = Wrap(static_cast<int64_t>(end) - length);
    int32_t r = AutocorrelationPeriod(from, end, length, smallest, largest, ringLength, inputRing.data(),
                                      smoothedInput.data(), kSecondPassScale, 2, kStartLag, p, 1);
    if (r == ringLength) r = 0;
    if (r != 0 && energy >= kMinSubHarmonicEnergy) {
      // The samples one period and one sub-harmonic period after the search's start.
      const double a = std::fabs(inputRing[static_cast<size_t>(Wrap(static_cast<int64_t>(from) + p))]);
      const double b = inputRing[static_cast<size_t>(Wrap(static_cast<int64_t>(from) + r))];
      double ratio = 0.0;
      if (b > 2.0 * a) ratio = 1.0;
      else if (a < b) ratio = (std::fabs(b) - a) / a;
      v[kVoiceSubHarmonic] = static_cast<float>(std::trunc(static_cast<double>(r) / p - 1.0 + 0.5) * ratio);
    }
  }
  v[kVoiceEnergy] = energy;

  if (frame->pitch != 0.0f) {
    v[kVoiceJitter] = std::fabs(s.previousPitch - v[kVoicePitch]) * 0.5f;
    const bool all = s.previousAmplitude != 0.0f && s.previousPitch != 0.0f && v[kVoiceAmplitude] != 0.0f &&
                     v[kVoicePitch] != 0.0f;
    v[kVoiceShimmer] =
        all ? static_cast<float>(std::fabs(std::log(std::fabs((static_cast<double>(s.previousPitch) * s.previousAmplitude) /
                                                              (static_cast<double>(v[kVoiceAmplitude]) * v[kVoicePitch])))))
            : 0.0f;
    s.previousAmplitude = v[kVoiceAmplitude];
    s.previousPitch = v[kVoicePitch];
  }
  v[kVoiceNoiseToHarmonics] = v[kVoicePitch] == 0.0f ? kUnvoicedNoiseRatio : 0.0f;
  return 0;
}
