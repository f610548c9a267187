// Pitch in cents relative to 440 Hz back to Hz, and the read path of a frame's pitch field,
// which holds Hz, or cents when the frame's content mask has its cents bit set. Pure
// functions; any thread.
#pragma once

#include <cstdint>

// Content-mask bit that marks a pitch held in cents.
constexpr uint64_t kPitchInCentsMask = uint64_t{1} << 31;

// 440 * 2^(cents / 1200) in double; 0 for -FLT_MAX ("no pitch"); NaN stays NaN.
double CentsToHz(float cents);

// The frame's pitch in Hz from its content mask and pitch field: the field itself when the
// cents bit is clear, else CentsToHz of it.
double PitchFieldToHz(uint64_t contentMask, float pitch);
