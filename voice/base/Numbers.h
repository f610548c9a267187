// Numbers every voice layer uses: the circle constants, the Nyquist frequency of the engine's
// fixed 44100 Hz rate, and truncation to a 32-bit int that saturates instead of overflowing.
// Pure; any thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <numbers>

constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 2.0 * std::numbers::pi;
// The single-precision constants the parameter tables and frame modulations were written with
// (3.1415927f and 6.2831855f), kept apart from the double ones.
constexpr float kPiFloat = std::numbers::pi_v<float>;
constexpr float kTwoPiFloat = 2.0f * std::numbers::pi_v<float>;

// Half of the engine's 44100 Hz sample rate (Hz); normalised frequencies are fractions of it.
constexpr double kNyquist = 22050.0;

// v truncated toward zero, held inside the int32_t range; 0 for a value that is not a number.
inline int32_t Trunc(double v) {
  if (!(v == v)) return 0;
  return static_cast<int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
}
