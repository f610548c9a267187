/*
 * Modulates both channels with one sine whose phase carries on from block to block. Update turns
 * the two parameters and the sample rate into a depth and a phase step, which Process applies
 * frame by frame; the constructor makes the first Update call. Reset only returns the carrier to
 * phase 0.
 */
#include "audio/framework/RingMod.h"

#include <cmath>
#include <cstdio>
#include <mutex>
#include <numbers>

#include "audio/framework/Fade.h"
#include "platform/Text.h"

AUDIO_GENERATION_BEGIN

namespace {
// The carrier runs from 10 Hz at Frequency 0 to fs / 2.001 at 1; the display divides by 20.
constexpr float kTopDivisor = 20.01f;
// At 44100 Hz the top of the range reads 22050.00, while the carrier itself runs at about 22039
// Hz.
constexpr float kDisplayTopDivisor = 20.0f;
const char* const kNames[] = {"Frequency", "Amount"};
const char* const kLabels[] = {"Hz", "dB"};
}  // namespace

CRingMod::CRingMod() {
  SetParameterCount(kParameterCount);
  current.SetValue(kFrequency, 0.2f);
  current.SetValue(kAmount, 0.5f);
  Update();
}

void CRingMod::GetName(char* out) { platform::CopyText(out, kFilterTextSize, "RingMod"); }

void CRingMod::GetParameterLabel(int index, char* out) {
  if (index >= 0 && index < kParameterCount) platform::CopyText(out, kFilterTextSize, kLabels[index]);
}

void CRingMod::GetParameterName(int index, char* out) {
  if (index >= 0 && index < kParameterCount) platform::CopyText(out, kFilterTextSize, kNames[index]);
}

void CRingMod::GetParameterDisplay(int index, char* out) {
  const float v = GetParameter(index);
  if (index == kFrequency) {
    // In double, so the top of the range reads exactly half the rate.
    const double hz = std::pow(10.0, 1.0 + v * std::log10(static_cast<double>(sampleRateF) / kDisplayTopDivisor));
    std::snprintf(out, kFilterTextSize, "%.2f", hz);
  } else if (index == kAmount) {
    WriteLevelDecibels(v, out);
  }
}

void CRingMod::Update() {
  const float amount = GetParameter(kAmount);
  // Squared, so an Amount of 0.5 gives a depth of 0.25 and a gain between 0.75 and 1.25.
  depth = amount * amount;
  const float f = std::pow(10.0f, 1.0f + GetParameter(kFrequency) * std::log10(sampleRateF / kTopDivisor));
  increment = static_cast<double>(f) * 2.0 * std::numbers::pi / sampleRateF;
}

bool CRingMod::Reset() {
  phase = 0.0;
  return true;
}

bool CRingMod::Process(float* in[2], float* out[2], unsigned frames, bool accumulate) {
  std::lock_guard<platform::CriticalSection> guard(lock);
  for (unsigned i = 0; i < frames; ++i) {
    // Advanced once per frame, outside the channel loop, so both channels share one carrier and it
    // keeps time even when a channel without buffers is skipped.
    phase += increment;
    const float gain = std::sin(static_cast<float>(phase)) * depth + 1.0f;
    for (int c = 0; c < 2; ++c) {
      if (!in[c] || !out[c]) continue;
      const float y = gain * in[c][i];
      if (accumulate)
        out[c][i] += y;
      else
        out[c][i] = y;
    }
  }
  return true;
}

AUDIO_GENERATION_END
