/*
 * Turns the two parameters into linear gains in Update, so that the sample loop only multiplies
 * and compares. Process reads both gains under the lock Update takes, so one block never mixes old
 * and new settings.
 */
#include "audio/framework/Clip.h"

#include <cmath>
#include <cstdio>
#include <mutex>

#include "audio/framework/Fade.h"
#include "platform/Text.h"

AUDIO_GENERATION_BEGIN

namespace {
constexpr float kDriveRangeDb = 60.0f;
const char* const kNames[] = {"Clip", "Level"};

// One channel: amplify, limit to -1 .. 1, scale.
template <bool Accumulate>
void ClipChannel(const float* in, float* out, unsigned frames, float drive, float level) {
  // Each sample is read before its place is written, so in and out may be the same buffer.
  for (unsigned n = 0; n < frames; ++n) {
    float y = in[n] * drive;
    if (y > 1.0f)
      y = 1.0f;
    else if (y < -1.0f)
      y = -1.0f;
    const float z = y * level;
    if constexpr (Accumulate)
      out[n] += z;
    else
      out[n] = z;
  }
}
}  // namespace

CClip::CClip() {
  SetParameterCount(kParameterCount);
  // Derives both gains from the parameters, replacing the members' initial values before the first
  // block.
  Update();
}

void CClip::GetName(char* out) { platform::CopyText(out, kFilterTextSize, "Clip"); }

void CClip::GetParameterLabel(int index, char* out) {
  if (index == kClip || index == kLevel) platform::CopyText(out, kFilterTextSize, "dB");
}

void CClip::GetParameterName(int index, char* out) {
  if (index >= 0 && index < kParameterCount) platform::CopyText(out, kFilterTextSize, kNames[index]);
}

void CClip::GetParameterDisplay(int index, char* out) {
  const float v = GetParameter(index);
  if (index == kClip)
    std::snprintf(out, kFilterTextSize, "%.2f", static_cast<double>(kDriveRangeDb * v));
  else if (index == kLevel)
    WriteLevelDecibels(v, out);
}

void CClip::Update() {
  std::lock_guard<platform::CriticalSection> guard(lock);
  const float level = GetParameter(kLevel);
  // Decibels to a linear factor: 0 gives 1, 0.5 gives 30 dB or about 31.6, 1 gives 1000.
  drive = std::pow(10.0f, GetParameter(kClip) * kDriveRangeDb / 20.0f);
  // The square makes 0.5 a gain of 0.25, about -12 dB.
  outputGain = level * level;
}

bool CClip::Process(float* in[2], float* out[2], unsigned frames, bool accumulate) {
  std::lock_guard<platform::CriticalSection> guard(lock);
  for (int c = 0; c < 2; ++c) {
    // A channel lacking either buffer is skipped, its output left untouched.
    if (!in[c] || !out[c]) continue;
    if (accumulate)
      ClipChannel<true>(in[c], out[c], frames, drive, outputGain);
    else
      ClipChannel<false>(in[c], out[c], frames, drive, outputGain);
  }
  return true;
}

AUDIO_GENERATION_END
