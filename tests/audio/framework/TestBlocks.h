// Small blocks for framework tests: their outputs are easy to work out by hand.
#pragma once

#include <mutex>

#include "audio/framework/Filter.h"

// out = in * (gain * 4) + offset, per channel; counts its Updates and Starts.
class CScaleTestBlock : public CFilter {
 public:
  // Writing through current does not run Update as SetParameter does, so the constructor calls it
  // itself, which leaves a fresh block with updates at 1.
  CScaleTestBlock() {
    SetParameterCount(2);
    current.SetValue(0, 0.25f);  // gain 1
    Update();
  }
  CFilterInterface* Clone() override { return CloneBlock(*this); }
  CFilterInterface* CreateInstance() override { return new (std::nothrow) CScaleTestBlock(); }
  void GetParameterName(int index, char* out) override {
    const char* names[] = {"Gain", "Offset"};
    if (index >= 0 && index < 2) std::snprintf(out, kFilterTextSize, "%s", names[index]);
  }
  void GetParameterLabel(int index, char* out) override { std::snprintf(out, kFilterTextSize, "%s", index == 0 ? "x" : ""); }
  void GetParameterDisplay(int index, char* out) override {
    std::snprintf(out, kFilterTextSize, "%.3f", static_cast<double>(GetParameter(index)));
  }
  // Shares its lock with Process, so scale and offset change together between two calls and never
  // in the middle of a buffer.
  void Update() override {
    std::lock_guard<platform::CriticalSection> guard(lock);
    ++updates;
    scale = GetParameter(0) * 4.0f;
    offset = GetParameter(1);
    rateSeenAtUpdate = sampleRate;
  }
  void Start() override { ++starts; }
  bool Reset() override { ++resets; return true; }
  bool SetBlockSize(int n) override {
    CFilter::SetBlockSize(n);
    return true;
  }
  // A call longer than the block size is counted but still processed in full, so a test sees the
  // breach in oversizedCalls and not in the samples. Each result is worked out before it is
  // stored, which lets in and out be the same buffer, and a channel with a null pointer is
  // skipped.
  bool Process(float* in[2], float* out[2], unsigned frames, bool accumulate) override {
    std::lock_guard<platform::CriticalSection> guard(lock);
    if (frames > static_cast<unsigned>(blockSize)) ++oversizedCalls;
    for (int ch = 0; ch < 2; ++ch) {
      if (!in[ch] || !out[ch]) continue;
      for (unsigned i = 0; i < frames; ++i) {
        float y = in[ch][i] * scale + offset;
        out[ch][i] = accumulate ? out[ch][i] + y : y;
      }
    }
    return true;
  }

  int updates = 0, starts = 0, resets = 0, oversizedCalls = 0;
  int rateSeenAtUpdate = 0;
  float scale = 1.0f, offset = 0.0f;
};
