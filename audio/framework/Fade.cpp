/*
 * Turns one level parameter into a squared gain and applies it to whole blocks. Update computes
 * the gain under the lock and Process holds the same lock, so a gain never changes in the middle
 * of a block.
 */
#include "audio/framework/Fade.h"

#include <cmath>
#include <cstdio>
#include <mutex>

#include "audio/framework/Gain.h"
#include "platform/Text.h"

AUDIO_GENERATION_BEGIN

namespace {
constexpr float kDecibelFloor = 3.16e-8f;  // at or below it the display reads "-150"
}

CFade::CFade() {
  SetParameterCount(kParameterCount);
  // The count must be set first, since SetValue ignores an index past it. Writing to the record
  // directly skips SetParameter, hence the Update call.
  current.SetValue(kFade, 1.0f);
  Update();
}

void CFade::GetName(char* out) { platform::CopyText(out, kFilterTextSize, "Fade"); }

void CFade::GetParameterLabel(int index, char* out) {
  if (index == kFade) platform::CopyText(out, kFilterTextSize, "dB");
}

void CFade::GetParameterName(int index, char* out) {
  if (index == kFade) platform::CopyText(out, kFilterTextSize, "Fade");
}

void WriteLevelDecibels(float p, char* out) {
  // The test also keeps zero and negatives away from the logarithm. For p = 0.5 the text is
  // "-6.02", while CFade's gain of 0.25 is about -12.04 dB.
  if (p > kDecibelFloor)
    std::snprintf(out, kFilterTextSize, "%.2f", static_cast<double>(20.0f * std::log10(p)));
  else
    platform::CopyText(out, kFilterTextSize, "-150");
}

void CFade::GetParameterDisplay(int index, char* out) {
  // The decibels of the parameter, not of the applied gain p squared.
  if (index == kFade) WriteLevelDecibels(GetParameter(kFade), out);
}

void CFade::Update() {
  std::lock_guard<platform::CriticalSection> guard(lock);
  const float p = GetParameter(kFade);
  gain = p * p;
}

bool CFade::Process(float* in[2], float* out[2], unsigned frames, bool accumulate) {
  std::lock_guard<platform::CriticalSection> guard(lock);
  ApplyGain(in, out, frames, accumulate, gain);
  return true;
}

AUDIO_GENERATION_END
