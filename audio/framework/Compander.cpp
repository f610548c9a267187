#include "audio/framework/Compander.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <mutex>

#include "audio/framework/ParameterRange.h"
#include "platform/Text.h"

namespace {

constexpr float kGainRangeDb = 48.0f;  // pre and post gain span -24..+24 dB
constexpr float kThresholdRangeDb = 100.0f;
constexpr float kExpandLaw = 0.999f;
constexpr double kRatioDisplayLaw = 0.9999;  // keeps the displayed ratio finite at p = 1
constexpr float kMinAttack = 0.0001f;
constexpr float kMinRelease = 0.001f;
constexpr float kAttackScale = 10.0f;
constexpr float kSmoothingScale = 0.99f;
constexpr float kSilentLevel = 0.00001f;  // at or below: -100 dB
constexpr float kSilentLevelDb = -100.0f;
constexpr float kMakeUpShare = 0.8f;  // compression gives back 80 % of what it takes at 0 dB
constexpr float kEnvelopeFloor = 0.0001f;
constexpr float kEnvelopeKnee = 20.0f;  // above it the detector follows at 0.9 of the excess
constexpr float kEnvelopeSoftening = 0.9f;

const char* const kNames[] = {"Pre Gain", "Compress", "Threshold", "Expand",   "Threshold",
                              "Attack",   "Release",  "Smoothing", "Post Gain"};
// Smoothing (7) has no label: the text is left as it is.
const char* const kLabels[] = {"dB", "Ratio", "dB", "Ratio", "dB", "ms", "ms", nullptr, "dB"};

bool IsZeroDenormalOrNonFinite(float x) {
  const uint32_t e = std::bit_cast<uint32_t>(x) & 0x7F800000u;
  return e == 0 || e == 0x7F800000u;
}

}  // namespace

CCompander::CCompander() {
  SetParameterCount(kParameterCount);
  const float defaults[kParameterCount] = {0.5f, 0.0f, 0.8f, 0.0f, 0.4f, 0.02f, 0.04f, 0.5f, 0.5f};
  for (int i = 0; i < kParameterCount; ++i) current.SetValue(i, defaults[i]);
  Update();
}

void CCompander::GetName(char* out) { platform::CopyText(out, kFilterTextSize, "Compander"); }

void CCompander::GetParameterLabel(int index, char* out) {
  if (index >= 0 && index < kParameterCount && kLabels[index]) platform::CopyText(out, kFilterTextSize, kLabels[index]);
}

void CCompander::GetParameterName(int index, char* out) {
  if (index >= 0 && index < kParameterCount) platform::CopyText(out, kFilterTextSize, kNames[index]);
}

void CCompander::GetParameterDisplay(int index, char* out) {
  const float p = GetParameter(index);
  switch (index) {
    case kPreGain:
    case kPostGain:
      std::snprintf(out, kFilterTextSize, "%.1f", static_cast<double>(p * kGainRangeDb - kGainRangeDb / 2));
      break;
    case kCompress:
      std::snprintf(out, kFilterTextSize, "%.2f:1", 1.0 / (1.0 - p * kRatioDisplayLaw));
      break;
    case kExpand:
      std::snprintf(out, kFilterTextSize, "1:%.2f", 1.0 / (1.0 - p * kRatioDisplayLaw));
      break;
    case kCompressThreshold:
    case kExpandThreshold:
      std::snprintf(out, kFilterTextSize, "%d", TruncateToInt(static_cast<double>(p) * 100.0 - 100.0));
      break;
    case kAttack:
      std::snprintf(out, kFilterTextSize, "%.2f", static_cast<double>(p * 10.0f));
      break;
    case kRelease:
      std::snprintf(out, kFilterTextSize, "%.2f", static_cast<double>(p * 100.0f));
      break;
    case kSmoothing:
      std::snprintf(out, kFilterTextSize, "%.2f", static_cast<double>(p));
      break;
    default:
      break;
  }
}

void CCompander::Update() {
  std::lock_guard<platform::CriticalSection> guard(lock);
  compressSlope = 1.0f - GetParameter(kCompress);
  // The compression threshold never lies below the expansion threshold.
  if (GetParameter(kExpandThreshold) > GetParameter(kCompressThreshold))
    current.SetValue(kCompressThreshold, GetParameter(kExpandThreshold));
  compressThresholdDb = GetParameter(kCompressThreshold) * kThresholdRangeDb - kThresholdRangeDb;
  expandFactor = 1.0f / (1.0f - GetParameter(kExpand) * kExpandLaw);
  expandThresholdDb = GetParameter(kExpandThreshold) * kThresholdRangeDb - kThresholdRangeDb;
  attackCoef = kAttackScale / (std::fmax(GetParameter(kAttack), kMinAttack) * sampleRateF);
  releaseCoef = 1.0f / (std::fmax(GetParameter(kRelease), kMinRelease) * sampleRateF);
  postGainDb = GetParameter(kPostGain) * kGainRangeDb - kGainRangeDb / 2;
  preGainDb = GetParameter(kPreGain) * kGainRangeDb - kGainRangeDb / 2;
  smoothing = GetParameter(kSmoothing) * kSmoothingScale;
  smoothingRest = 1.0f - smoothing;
}

float CCompander::OutputLevel(float e) const {
  float level = std::fabs(e) <= kSilentLevel ? kSilentLevelDb : 20.0f * std::log10(e);
  level += preGainDb;
  const float tc = compressThresholdDb;
  if (level > tc)
    level = level * compressSlope + (1.0f - compressSlope) * tc;
  else if (level < expandThresholdDb)
    level = level * expandFactor + expandThresholdDb - expandFactor * expandThresholdDb;
  level = level - (1.0f - compressSlope) * tc * kMakeUpShare + postGainDb;
  return std::pow(10.0f, level / 20.0f);
}

bool CCompander::Process(float* in[2], float* out[2], unsigned frames, bool accumulate) {
  if (IsZeroDenormalOrNonFinite(envelope)) envelope = 0.0f;
  std::lock_guard<platform::CriticalSection> guard(lock);
  for (unsigned i = 0; i < frames; ++i) {
    for (int ch = 0; ch < 2; ++ch) {
      if (in[ch] == nullptr || out[ch] == nullptr) continue;
      const float x = in[ch][i];
      const float a = std::fabs(x);
      const float k = a < envelope ? releaseCoef : attackCoef;
      envelope = envelope + (a - envelope) * k;
      envelope = smoothing * smoothPrevious[ch] + envelope * smoothingRest;
      if (IsNonFinite(envelope)) envelope = 0.0f;
      smoothPrevious[ch] = envelope;
      if (envelope <= 0.0f)
        envelope = kEnvelopeFloor;
      else if (envelope > kEnvelopeKnee)
        envelope = kEnvelopeKnee + (envelope - kEnvelopeKnee) * kEnvelopeSoftening;
      // The gain first: x times the level alone can overflow where their ratio does not.
      const float y = x * (OutputLevel(envelope) / envelope);
      if (accumulate)
        out[ch][i] += y;
      else
        out[ch][i] = y;
    }
  }
  return true;
}

bool CCompander::Reset() {
  std::lock_guard<platform::CriticalSection> guard(lock);
  envelope = 0.0f;
  smoothPrevious[0] = smoothPrevious[1] = 0.0f;
  return true;
}
