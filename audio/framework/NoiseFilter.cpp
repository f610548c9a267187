/*
 * Makes noise and ignores the input. Update derives two low-pass weights and an output gain from
 * the parameters; Process draws random integers, maps them to -1..1, smooths them per channel with
 * those weights and applies the gain. Each channel's last filter value stays in noiseState between
 * calls, so the noise runs on smoothly across blocks until Reset clears it.
 */
#include "audio/framework/NoiseFilter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "audio/framework/Fade.h"
#include "audio/framework/ParameterRange.h"
#include "platform/Text.h"
#include "platform/crt/Random.h"

AUDIO_GENERATION_BEGIN

namespace {
constexpr float kFilterLaw = 0.99f;     // b = 1 - p * 0.99, from 1 down to 0.01
constexpr unsigned kNoiseMask = 0xFFF;  // 4096 steps
// Spreads the values 0..4095 over a width of 2, so that both -1 and 1 are reached exactly.
constexpr float kNoiseStep = 2.0f / 4095.0f;
}  // namespace

CNoiseFilter::CNoiseFilter() {
  SetParameterCount(kParameterCount);
  current.SetValue(kSignal, 0.5f);
  current.SetValue(kFilter, 0.1f);
  Update();
}

void CNoiseFilter::GetName(char* out) { platform::CopyText(out, kFilterTextSize, "Noise"); }

void CNoiseFilter::GetParameterLabel(int index, char* out) {
  // Filter has no label: its text is left as it is.
  if (index == kSignal) platform::CopyText(out, kFilterTextSize, "dB");
}

void CNoiseFilter::GetParameterName(int index, char* out) {
  if (index == kSignal) platform::CopyText(out, kFilterTextSize, "Signal");
  if (index == kFilter) platform::CopyText(out, kFilterTextSize, "Filter");
}

void CNoiseFilter::GetParameterDisplay(int index, char* out) {
  const float p = GetParameter(index);
  if (index == kSignal) {
    WriteLevelDecibels(p, out);
  } else if (index == kFilter) {
    std::snprintf(out, kFilterTextSize, "%.1f", static_cast<double>(p * 100.0f));
  }
}

void CNoiseFilter::Update() {
  // Read within 0..1, so b never reaches 0.
  const float b = 1.0f - UnitValue(GetParameter(kFilter)) * kFilterLaw;
  const float signal = GetParameter(kSignal);
  // Smoothing with weight b * b lowers the noise's RMS level by b / sqrt(2 - b * b), so dividing
  // by b makes up for most of it. With the defaults b is 0.901 and the gain 0.25 / 0.901, about
  // 0.277.
  outputGain = signal * signal / b;
  newWeight = b * b;
  // The two weights add up to 1, so a steady input would pass at its own level. At b = 1 nothing
  // is kept and the noise stays unfiltered.
  keepWeight = 1.0f - b * b;
}

namespace {

constexpr unsigned kDrawPiece = 512;  // frames of one channel drawn at a time

inline float NoiseValue(int r) {
  // Keeps the low 12 bits: 0 gives -1, 4095 gives 1, and 2048 lands just above 0.
  return static_cast<float>(static_cast<unsigned>(r) & kNoiseMask) * kNoiseStep - 1.0f;
}

inline void Put(float* out, unsigned i, float y, bool accumulate) {
  if (accumulate)
    out[i] += y;
  else
    out[i] = y;
}

}  // namespace

bool CNoiseFilter::Process(float*[2], float* out[2], unsigned frames, bool accumulate) {
  // The left channel takes the generator's next frames values, then the right the ones after.
  int draws[2 * kDrawPiece];
  // The draw buffer holds both channels only up to kDrawPiece frames; longer blocks, or a missing
  // output, take the loop below.
  if (out[0] && out[1] && frames <= kDrawPiece) {
    // Both draws first; then the two channels' low passes run side by side.
    crt::RandFill(draws, static_cast<int>(2 * frames));
    float left = noiseState[0], right = noiseState[1];
    for (unsigned i = 0; i < frames; ++i) {
      left = left * keepWeight + NoiseValue(draws[i]) * newWeight;
      // The right channel's values start at index frames, after all of the left's.
      right = right * keepWeight + NoiseValue(draws[frames + i]) * newWeight;
      Put(out[0], i, left * outputGain, accumulate);
      Put(out[1], i, right * outputGain, accumulate);
    }
    noiseState[0] = left;
    noiseState[1] = right;
    return true;
  }
  for (int c = 0; c < 2; ++c) {
    // A missing channel draws nothing and keeps its filter state.
    if (out[c] == nullptr) continue;
    float state = noiseState[c];
    // The whole left channel is drawn before the right one starts, so a block gets the same
    // numbers in the same places as on the path above.
    for (unsigned start = 0; start < frames; start += kDrawPiece) {
      const unsigned n = std::min(kDrawPiece, frames - start);
      crt::RandFill(draws, static_cast<int>(n));
      for (unsigned i = 0; i < n; ++i) {
        state = state * keepWeight + NoiseValue(draws[i]) * newWeight;
        Put(out[c], start + i, state * outputGain, accumulate);
      }
    }
    noiseState[c] = state;
  }
  return true;
}

bool CNoiseFilter::Reset() {
  // Clears only the filter memory; the random generator runs on, so the noise after a Reset is not
  // a repeat.
  noiseState[0] = noiseState[1] = 0.0f;
  return true;
}

AUDIO_GENERATION_END
