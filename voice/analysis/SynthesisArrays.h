// What the spectrum synthesis reads of a frame and keeps between frames, as plain arrays:
// a frame's sinusoids and residual spectrum, and the phase-vocoding history of the previous
// frame. A frame type hands its own arrays over in these views.
#pragma once

#include <cstdint>
#include <vector>

// A frame's sinusoidal peaks: `count` entries of frequency (Hz), level (dB re 32768; 10000
// marks an empty entry) and phase (radians). `phases` is null when the frame stores none,
// and `count` is 0 when the frame lacks levels or frequencies.
struct SinusoidArrays {
  int32_t count = 0;
  const float* frequencies = nullptr;
  const float* levels = nullptr;
  const float* phases = nullptr;
  float pitch = 0.0f;
};

// A frame's residual spectrum: `count` bins of level (dB) and phase (radians). The comb
// rewrites the frame's own arrays when the synthesis uses them in place. `phases` is null
// when the frame stores none; `kernelSpread` marks a residual written by the sinusoidal
// stage, which is spread over neighbouring bins instead of written bin by bin.
struct ResidualArrays {
  int32_t count = 0;
  float* levels = nullptr;
  float* phases = nullptr;
  bool kernelSpread = false;
};

// The previous frame as the sinusoid synthesis remembers it: its peak count, frequencies,
// levels, the phases it drew with, and its pitch. Storage grows with the largest peak count
// seen and keeps what it holds when it grows; it never shrinks.
struct SinusoidHistory {
  int32_t count = 0;
  std::vector<float> frequencies;
  std::vector<float> levels;
  std::vector<float> phases;
  float pitch = 0.0f;

  // Makes room for n entries, keeping the present ones (allocates only when n grows).
  void Reserve(int32_t n);
  void Clear() { count = 0; }
};
