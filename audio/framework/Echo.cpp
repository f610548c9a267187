#include "audio/framework/Echo.h"

#include <cstdio>
#include <mutex>

#include "audio/framework/ParameterRange.h"
#include "platform/Text.h"

AUDIO_GENERATION_BEGIN

namespace {
constexpr double kShortestDelay = 0.0001;  // samples; a tap at or below it is off
constexpr float kFeedbackRange = 1.99f;
constexpr float kDampingScale = 0.99f;
constexpr float kEchoLimit = 1000.0f;
const char* const kNames[] = {"Delay A", "Delay B", "Feedback", "Damping", "Mix"};
}  // namespace

void EchoTap::Configure(int channelCount, double delay, float wetGain, float feedbackGain, float dampingWeight) {
  if (!(delay > kShortestDelay)) {
    active = false;
    return;
  }
  channels = ClampCount(channelCount, 1, 2);
  damping = dampingWeight;
  complement = 1.0f - dampingWeight;
  const int length = TruncateToInt(delay) + 1;
  for (int c = 0; c < channels; ++c) lines[c].SetDelayLength(length, Generation::kEchoChorusResize);
  wet = wetGain;
  feedback = feedbackGain;
  active = true;
}

void EchoTap::Start() {
  for (int c = 0; c < channels; ++c) {
    lines[c].Allocate();
    states[c] = 0.0f;
  }
}

void EchoTap::Stop() {
  for (int c = 0; c < channels; ++c) lines[c].Free();
}

void EchoTap::Reset() {
  for (int c = 0; c < channels; ++c) {
    lines[c].ClearLine();
    states[c] = 0.0f;
  }
}

float EchoTap::Read(int a) {
  if (!active) return 0.0f;
  const float r = lines[a].ReadOldest();
  float y = damping * r + complement * states[a];
  if (!(y > -kEchoLimit && y < kEchoLimit)) y = 0.0f;
  states[a] = y;
  return y * wet;
}

void EchoTap::Feed(int a, float x) {
  if (active) lines[(a + 1) % channels].Write(states[a] * feedback + x);
}

CEcho::CEcho() {
  SetParameterCount(kParameterCount);
  const float defaults[kParameterCount] = {0.1f, 0.0f, 0.4f, 0.5f, 0.5f};
  for (int i = 0; i < kParameterCount; ++i) current.SetValue(i, defaults[i]);
  Update();
}

void CEcho::GetName(char* out) { platform::CopyText(out, kFilterTextSize, "Echo"); }

void CEcho::GetParameterLabel(int index, char* out) {
  platform::CopyText(out, kFilterTextSize, index == kDelayA || index == kDelayB ? "ms" : "");
}

void CEcho::GetParameterName(int index, char* out) {
  if (index >= 0 && index < kParameterCount) platform::CopyText(out, kFilterTextSize, kNames[index]);
}

void CEcho::GetParameterDisplay(int index, char* out) {
  const float v = GetParameter(index);
  switch (index) {
    case kDelayA:
    case kDelayB:
      if (v == 0.0f)
        platform::CopyText(out, kFilterTextSize, "Off");
      else
        std::snprintf(out, kFilterTextSize, "%d", TruncateToInt(static_cast<double>(v) * 1000.0));
      break;
    case kFeedback:
      std::snprintf(out, kFilterTextSize, "%.1f", static_cast<double>((v - 0.5f) * 200.0f));
      break;
    case kDamping:
      std::snprintf(out, kFilterTextSize, "%.1f", static_cast<double>(v * 100.0f));
      break;
    case kMix:
      std::snprintf(out, kFilterTextSize, "%d", TruncateToInt((static_cast<double>(v) - 0.5) * 200.0));
      break;
    default:
      break;
  }
}

void CEcho::Update() {
  mix = GetParameter(kMix);
  dry = 1.0f - mix;
  const float feedback = (GetParameter(kFeedback) - 0.5f) * kFeedbackRange;
  const float root = 1.0f - kDampingScale * GetParameter(kDamping);
  const float damping = root * root;
  std::lock_guard<platform::CriticalSection> guard(lock);
  // The delays are read within 0..1 (at most a second), so a line never outgrows that.
  taps[0].Configure(2, static_cast<double>(UnitValue(GetParameter(kDelayA)) * sampleRateF), mix, feedback, damping);
  taps[1].Configure(2, static_cast<double>(UnitValue(GetParameter(kDelayB)) * sampleRateF), mix, feedback, damping);
}

void CEcho::Start() {
  std::lock_guard<platform::CriticalSection> guard(lock);
  taps[0].Start();
  taps[1].Start();
}

void CEcho::Stop() {
  std::lock_guard<platform::CriticalSection> guard(lock);
  taps[0].Stop();
  taps[1].Stop();
}

bool CEcho::Reset() {
  taps[0].Reset();
  taps[1].Reset();
  return true;
}

bool CEcho::Process(float* in[2], float* out[2], unsigned frames, bool accumulate) {
  std::lock_guard<platform::CriticalSection> guard(lock);
  for (unsigned i = 0; i < frames; ++i) {
    // Every line of the frame is read before any is written: a channel's write lands in the
    // other channel's line, which that channel must not see until the next frame.
    float x[2] = {0.0f, 0.0f};
    float echo[2] = {0.0f, 0.0f};
    for (int j = 0; j < 2; ++j) {
      if (!in[j] || !out[j]) continue;
      x[j] = in[j][i];
      echo[j] = taps[0].Read(j) + taps[1].Read(j);
    }
    for (int j = 0; j < 2; ++j) {
      if (!in[j] || !out[j]) continue;
      taps[0].Feed(j, x[j]);
      taps[1].Feed(j, x[j]);
      const float y = echo[j] + dry * x[j];
      if (accumulate)
        out[j][i] += y;
      else
        out[j][i] = y;
    }
  }
  return true;
}

AUDIO_GENERATION_END
