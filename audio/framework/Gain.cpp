/*
 * Update turns the Gain parameter into one linear factor, and Process hands it to ApplyGain, which
 * scales each channel on its own. Both hold the lock, so one factor applies to a whole block. A
 * new parameter value is heard once Update has run.
 */
#include "audio/framework/Gain.h"

#include <cmath>
#include <cstdio>
#include <mutex>

#include "platform/Text.h"

AUDIO_GENERATION_BEGIN

namespace {
constexpr float kRangeDb = 40.0f;  // -20..+20 dB
}

void ApplyGain(float* in[2], float* out[2], unsigned frames, bool accumulate, float gain) {
  for (unsigned i = 0; i < frames; ++i) {
    for (int ch = 0; ch < 2; ++ch) {
      // A channel lacking either buffer is skipped with its output untouched; the other is still
      // processed.
      if (in[ch] == nullptr || out[ch] == nullptr) continue;
      if (accumulate)
        out[ch][i] += in[ch][i] * gain;
      else
        out[ch][i] = in[ch][i] * gain;
    }
  }
}

CGain::CGain() {
  SetParameterCount(kParameterCount);
  current.SetValue(kGain, 0.5f);
  Update();
}

void CGain::GetName(char* out) { platform::CopyText(out, kFilterTextSize, "Gain"); }

void CGain::GetParameterLabel(int index, char* out) {
  if (index == kGain) platform::CopyText(out, kFilterTextSize, "dB");
}

void CGain::GetParameterName(int index, char* out) {
  if (index == kGain) platform::CopyText(out, kFilterTextSize, "Gain");
}

void CGain::GetParameterDisplay(int index, char* out) {
  if (index != kGain) return;
  std::snprintf(out, kFilterTextSize, "%.2f", static_cast<double>(GetParameter(kGain) * kRangeDb - kRangeDb / 2));
}

void CGain::Update() {
  std::lock_guard<platform::CriticalSection> guard(lock);
  // This is 10^(dB / 20): p = 0 gives 0.1 (-20 dB), 0.5 gives 1 and 1 gives 10 (+20 dB), in step
  // with the display's p * 40 - 20.
  gain = std::pow(10.0f, (GetParameter(kGain) - 0.5f) * 2.0f);
}

bool CGain::Process(float* in[2], float* out[2], unsigned frames, bool accumulate) {
  std::lock_guard<platform::CriticalSection> guard(lock);
  ApplyGain(in, out, frames, accumulate, gain);
  return true;
}

AUDIO_GENERATION_END
