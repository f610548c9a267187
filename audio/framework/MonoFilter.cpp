/*
 * Update splits the Pan parameter into a left share 1 - p and a right share p and turns each into
 * a gain; Process adds the two inputs and writes that sum to each output at its side's gain. The
 * lock keeps the two gains a matched pair for a whole block.
 */
#include "audio/framework/MonoFilter.h"

#include <cmath>
#include <cstdio>
#include <mutex>

#include "audio/framework/ParameterRange.h"
#include "platform/Text.h"

AUDIO_GENERATION_BEGIN

namespace {
constexpr float kDegreeScale = 180.9f;  // display: -90 (left) .. 90 (right)
constexpr int kDegreeOffset = 90;

// The gain of one side, by way of decibels as the block has always computed it.
float SideGain(float share) {
  // The square root makes the squares of both gains add up to 1: at the centre each is about
  // 0.707. A share of 0 returns early, before its logarithm is taken.
  const float root = std::sqrt(share);
  if (root <= 0.0f) return 0.0f;
  return std::pow(10.0f, 20.0f * std::log10(root) / 20.0f);
}
}  // namespace

CMonoFilter::CMonoFilter() {
  SetParameterCount(kParameterCount);
  current.SetValue(kPan, 0.5f);
  Update();
}

void CMonoFilter::GetName(char* out) { platform::CopyText(out, kFilterTextSize, "Mono"); }

void CMonoFilter::GetParameterLabel(int index, char* out) {
  if (index == kPan) platform::CopyText(out, kFilterTextSize, "");
}

void CMonoFilter::GetParameterName(int index, char* out) {
  if (index == kPan) platform::CopyText(out, kFilterTextSize, "Pan");
}

void CMonoFilter::GetParameterDisplay(int index, char* out) {
  if (index != kPan) return;
  std::snprintf(out, kFilterTextSize, "%d", TruncateToInt(kDegreeScale * GetParameter(kPan)) - kDegreeOffset);
}

void CMonoFilter::Update() {
  std::lock_guard<platform::CriticalSection> guard(lock);
  const float p = GetParameter(kPan);
  leftGain = SideGain(1.0f - p);
  rightGain = SideGain(p);
}

bool CMonoFilter::Process(float* in[2], float* out[2], unsigned frames, bool accumulate) {
  std::lock_guard<platform::CriticalSection> guard(lock);
  // The sum needs both inputs, so one missing buffer leaves both outputs untouched.
  if (!in[0] || !in[1] || !out[0] || !out[1]) return true;
  for (unsigned i = 0; i < frames; ++i) {
    // Both inputs are read before either output is written, so the outputs may be the input
    // buffers.
    const float m = in[0][i] + in[1][i];
    if (accumulate) {
      out[0][i] += m * leftGain;
      out[1][i] += m * rightGain;
    } else {
      out[0][i] = m * leftGain;
      out[1][i] = m * rightGain;
    }
  }
  return true;
}

AUDIO_GENERATION_END
