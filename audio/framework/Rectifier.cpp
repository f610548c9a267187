/*
 * Full-wave rectifies each channel at double height, subtracts the running mean of that rectified
 * signal to take out its offset, and blends the result with the untouched input. The mean comes
 * from a ring of past values and a running sum per channel, while both channels share one ring
 * position. Update sets the blend and Process applies it, both under the lock.
 */
#include "audio/framework/Rectifier.h"

#include <cmath>
#include <cstdio>
#include <mutex>

#include "platform/Text.h"

AUDIO_GENERATION_BEGIN

namespace {
constexpr float kDefaultRectify = 0.9f;
constexpr float kRingLengthF = static_cast<float>(CRectifier::kRingLength);
}  // namespace

CRectifier::CRectifier() {
  SetParameterCount(kParameterCount);
  Reset();
  current.SetValue(kRectify, kDefaultRectify);
  Update();
}

void CRectifier::GetName(char* out) { platform::CopyText(out, kFilterTextSize, "Rectifier"); }

void CRectifier::GetParameterLabel(int index, char* out) {
  if (index == kRectify) platform::CopyText(out, kFilterTextSize, "%");
}

void CRectifier::GetParameterName(int index, char* out) {
  if (index == kRectify) platform::CopyText(out, kFilterTextSize, "Rectify");
}

void CRectifier::GetParameterDisplay(int index, char* out) {
  if (index == kRectify)
    std::snprintf(out, kFilterTextSize, "%.1f", static_cast<double>(100.0f * GetParameter(kRectify)));
}

void CRectifier::Update() {
  std::lock_guard<platform::CriticalSection> guard(lock);
  wet = GetParameter(kRectify);
  // The weights add up to 1: the default 0.9 leaves 0.1 of the input.
  dry = 1.0f - wet;
}

bool CRectifier::Reset() {
  std::lock_guard<platform::CriticalSection> guard(lock);
  for (auto& ring : rings)
    for (float& r : ring) r = 0.0f;
  // Sums and rings are cleared together, since each sum must match its ring's contents.
  sums[0] = sums[1] = 0.0f;
  position = 0;
  return true;
}

bool CRectifier::Process(float* in[2], float* out[2], unsigned frames, bool accumulate) {
  std::lock_guard<platform::CriticalSection> guard(lock);
  const bool run[2] = {in[0] != nullptr && out[0] != nullptr, in[1] != nullptr && out[1] != nullptr};
  for (unsigned n = 0; n < frames; ++n) {
    // Advances once per frame, even for a skipped channel, whose ring and sum simply stand still.
    if (++position == kRingLength) position = 0;
    for (int c = 0; c < 2; ++c) {
      if (!run[c]) continue;
      const float x = in[c][n];
      const float r = 2.0f * std::fabs(x);
      // Each step rounded to float, as the running sum has always been kept.
      const float grown = sums[c] + r;
      // The slot still holds the value from kRingLength frames ago, so it is subtracted before
      // being overwritten.
      sums[c] = grown - rings[c][position];
      rings[c][position] = r;
      // A steady 0.5 gives r = 1; once the ring is full the mean is 1 too, and at the default only
      // 0.5 * 0.1 = 0.05 remains.
      const float y = (r - sums[c] / kRingLengthF) * wet + x * dry;
      if (accumulate)
        out[c][n] += y;
      else
        out[c][n] = y;
    }
  }
  return true;
}

AUDIO_GENERATION_END
