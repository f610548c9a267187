/*
 * Blends each channel's input with the opposite channel's, the latter taken from a pair of
 * circular lines. Update turns the three parameters into two gains and two line lengths; it has to
 * precede Start, since a line of length 0 gets no memory, and the constructor sees to that. Before
 * Start and after Stop the lines yield silence, so Process puts out only the dry share.
 */
#include "audio/framework/Delay.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "audio/framework/ParameterRange.h"
#include "platform/Text.h"

AUDIO_GENERATION_BEGIN

namespace {
constexpr float kDelayDivisor = 10.0f;  // a delay parameter of 1 is a tenth of a second
const char* const kNames[] = {"Delay Left", "Delay Right", "Mix"};

// Line length for a delay parameter: the delay in samples plus one. The parameter is read
// within 0..1, so the line never outgrows the longest delay.
int LineLength(float p, float sampleRate) {
  // A line's oldest value was written length - 1 steps earlier, hence the extra slot: at 44100 Hz
  // a parameter of 0.5 gives 2205 samples, so length 2206 and 50 ms.
  return TruncateToInt(UnitValue(p) * (sampleRate / kDelayDivisor)) + 1;
}
}  // namespace

CDelay::CDelay() {
  SetParameterCount(kParameterCount);
  current.SetValue(kDelayLeft, 0.1f);
  current.SetValue(kDelayRight, 0.2f);
  current.SetValue(kMix, 0.5f);
  Update();
}

void CDelay::GetName(char* out) { platform::CopyText(out, kFilterTextSize, "Delay"); }

void CDelay::GetParameterLabel(int index, char* out) {
  platform::CopyText(out, kFilterTextSize, index == kDelayLeft || index == kDelayRight ? "ms" : "");
}

void CDelay::GetParameterName(int index, char* out) {
  // An index outside the table leaves the caller's text untouched.
  if (index >= 0 && index < kParameterCount) platform::CopyText(out, kFilterTextSize, kNames[index]);
}

void CDelay::GetParameterDisplay(int index, char* out) {
  const float p = GetParameter(index);
  switch (index) {
    case kDelayLeft:
    case kDelayRight:
      if (p == 0.0f)
        platform::CopyText(out, kFilterTextSize, "Off");
      else
        std::snprintf(out, kFilterTextSize, "%d", TruncateToInt(static_cast<double>(p) * 100.0));
      break;
    case kMix:
      // A signed balance: 0 shows -100 (dry only), 0.5 shows 0, 1 shows 100 (delayed only).
      std::snprintf(out, kFilterTextSize, "%d", TruncateToInt((static_cast<double>(p) - 0.5) * 200.0));
      break;
    default:
      break;
  }
}

void CDelay::Update() {
  wet = GetParameter(kMix);
  dry = 1.0f - wet;
  std::lock_guard<platform::CriticalSection> guard(lock);
  // Once a line has memory, a changed length swaps its buffer, which must not happen while Process
  // reads it; an unchanged length returns at once.
  lines[0].SetDelayLength(LineLength(GetParameter(kDelayLeft), sampleRateF));
  lines[1].SetDelayLength(LineLength(GetParameter(kDelayRight), sampleRateF));
}

void CDelay::Start() {
  std::lock_guard<platform::CriticalSection> guard(lock);
  lines[0].Allocate();
  lines[1].Allocate();
}

void CDelay::Stop() {
  std::lock_guard<platform::CriticalSection> guard(lock);
  lines[0].Free();
  lines[1].Free();
}

bool CDelay::Reset() {
  lines[0].ClearLine();
  lines[1].ClearLine();
  return true;
}

bool CDelay::Process(float* in[2], float* out[2], unsigned frames, bool accumulate) {
  std::lock_guard<platform::CriticalSection> guard(lock);
  constexpr unsigned kPiece = 256;
  float delayed[2][kPiece];
  for (unsigned start = 0; start < frames; start += kPiece) {
    const int n = static_cast<int>(std::min(kPiece, frames - start));
    // Each line takes the other channel's input; both lines run over the piece before any
    // output is written, so in-place buffers are safe.
    for (int c = 0; c < 2; ++c)
      if (in[c] && in[1 - c] && out[c]) lines[c].OldestThenWrite(in[1 - c] + start, delayed[c], n);
    for (int c = 0; c < 2; ++c) {
      // Same test as in the loop above, so only filled delayed samples are read; if either input
      // is null, neither output is written.
      if (!in[c] || !in[1 - c] || !out[c]) continue;
      const float* x = in[c] + start;
      float* to = out[c] + start;
      if (accumulate)
        for (int i = 0; i < n; ++i) to[i] += x[i] * dry + delayed[c][i] * wet;
      else
        for (int i = 0; i < n; ++i) to[i] = x[i] * dry + delayed[c][i] * wet;
    }
  }
  return true;
}

AUDIO_GENERATION_END
