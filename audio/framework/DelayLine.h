// CDelayLine: a circular float buffer with a write position, whole-sample and fractional
// reads, and a resize that stretches its content to the new length or keeps it as it lies. The delay, echo and
// chorus blocks use it. Allocates in Allocate and SetDelayLength only; no lock of its own
// (its owner calls it under the owner's lock).
#pragma once

#include <memory>

#include "audio/framework/Generation.h"

AUDIO_GENERATION_BEGIN

class CDelayLine {
 public:
  CDelayLine() = default;
  CDelayLine(const CDelayLine&) = delete;
  CDelayLine& operator=(const CDelayLine&) = delete;

  // A new length (below 1 taken as 1); an existing buffer is replaced by one holding the old
  // content, resampled to the new length or kept as it lies (cut, or followed by silence).
  void SetDelayLength(int n, DelayResize how = DelayResize::kResample);
  void Allocate();
  void Free();
  void ClearLine();
  void Write(float x);
  // n Writes of x[0] .. x[n - 1] in turn.
  void WriteRun(const float* x, int n);
  // The value written length - 1 writes earlier (for length 1, the previous value).
  float ReadOldest() const;
  // The value d - 1 writes earlier, interpolated linearly; d below 2 reads as 2.
  float ReadAt(double d) const;

  // A feedback sum beyond this size (or not a number) is written as 0: a line holding values
  // near the float range would overflow whatever adds its taps up, long after the input
  // that filled it. Ordinary audio lies many orders of magnitude below.
  static constexpr float kLargestHeld = 1e30f;

  // n steps of a swinging tap that feeds back into its own line: with d the float nearest
  // base + swing[i], y[i] = ReadAt(d), then Write(y[i] * feedback + x[i]), a sum beyond
  // kLargestHeld written as 0 so that nothing the line holds outlives it. The same as those calls
  // one by one, with the position held in a register. Without memory every y[i] is 0 and
  // nothing is stored.
  void FeedbackTap(const float* swing, double base, const float* x, float feedback, float* y, int n);
  // n steps of y[i] = ReadOldest(), then Write(x[i]); y and x may not overlap.
  void OldestThenWrite(const float* x, float* y, int n);

  bool HasBuffer() const { return buffer != nullptr; }
  int GetLength() const { return length; }
  int GetPosition() const { return position; }
  // Stored value i (0 .. length), 0 without memory.
  float GetSample(int i) const { return buffer && i >= 0 && i <= length ? buffer[i] : 0.0f; }

 private:
  void KeepContent(std::unique_ptr<float[]>& resized, int n);

  // length + 1 values; the last mirrors the first, so a read of index + 1 never wraps.
  std::unique_ptr<float[]> buffer;
  int length = 0;
  int position = 0;
};

AUDIO_GENERATION_END
