#include "audio/framework/NoiseGate.h"

#include <cmath>
#include <cstdio>
#include <mutex>

#include "audio/framework/ParameterRange.h"
#include "platform/Text.h"

AUDIO_GENERATION_BEGIN

namespace {
constexpr float kRangeDb = 100.0f;        // Threshold 0..1 is -100..0 dB
constexpr float kRampFloor = 0.001f;      // seconds added to either ramp, so 0 still ramps
constexpr float kReleaseStretch = 10.0f;  // the release ramp runs ten times the Release value
// The texts show the Attack value times 100 and the Release value times 1000, in "ms": a
// tenth of the real ramp times, which users of the effects know them by.
constexpr double kAttackShown = 100.0;
constexpr double kReleaseShown = 1000.0;

const char* const kNames[] = {"Threshold", "Attack", "Release"};
const char* const kLabels[] = {"dB", "ms", "ms"};
}  // namespace

CNoiseGate::CNoiseGate() {
  SetParameterCount(kParameterCount);
  current.SetValue(kAttack, 0.02f);
  current.SetValue(kRelease, 0.04f);
  current.SetValue(kThreshold, 0.8f);
  Update();
}

void CNoiseGate::GetName(char* out) { platform::CopyText(out, kFilterTextSize, "Noise Gate"); }

void CNoiseGate::GetParameterLabel(int index, char* out) {
  if (index >= 0 && index < kParameterCount) platform::CopyText(out, kFilterTextSize, kLabels[index]);
}

void CNoiseGate::GetParameterName(int index, char* out) {
  if (index >= 0 && index < kParameterCount) platform::CopyText(out, kFilterTextSize, kNames[index]);
}

void CNoiseGate::GetParameterDisplay(int index, char* out) {
  // The products are formed in double from the float value, then truncated: 0.015 shows 14.
  const double v = GetParameter(index);
  switch (index) {
    case kThreshold:
      std::snprintf(out, kFilterTextSize, "%d", TruncateToInt(v * kRangeDb - kRangeDb));
      break;
    case kAttack:
      std::snprintf(out, kFilterTextSize, "%.2f", v * kAttackShown);
      break;
    case kRelease:
      std::snprintf(out, kFilterTextSize, "%d", TruncateToInt(v * kReleaseShown));
      break;
    default:
      break;
  }
}

void CNoiseGate::Update() {
  std::lock_guard<platform::CriticalSection> guard(lock);
  const float threshold01 = GetParameter(kThreshold);
  attackStep = 1.0f / ((GetParameter(kAttack) + kRampFloor) * sampleRateF);
  releaseStep = 1.0f / ((GetParameter(kRelease) + kRampFloor) * sampleRateF * kReleaseStretch);
  threshold = std::pow(10.0f, (threshold01 * kRangeDb - kRangeDb) / 20.0f);
  negativeThreshold = -threshold;
}

bool CNoiseGate::Reset() {
  std::lock_guard<platform::CriticalSection> guard(lock);
  gateState = kClosed;
  gain = 0.0;
  return true;
}

bool CNoiseGate::Process(float* in[2], float* out[2], unsigned frames, bool accumulate) {
  std::lock_guard<platform::CriticalSection> guard(lock);
  for (unsigned n = 0; n < frames; ++n) {
    // A frame is scaled by the gain reached after the previous frame.
    const float g = static_cast<float>(gain);
    for (int c = 0; c < 2; ++c) {
      if (in[c] == nullptr || out[c] == nullptr) continue;
      const float x = in[c][n];
      if (x >= threshold || x <= negativeThreshold) gateState = kOpening;
      const float y = g * x;
      if (accumulate)
        out[c][n] += y;
      else
        out[c][n] = y;
    }
    if (gateState == kOpening) {
      gain += attackStep;
      if (gain >= 1.0) {
        gain = 1.0;
        gateState = kClosing;
      }
    } else if (gateState == kClosing) {
      gain -= releaseStep;
      if (gain <= 0.0) {
        gain = 0.0;
        gateState = kClosed;
      }
    }
  }
  return true;
}

AUDIO_GENERATION_END
