// Safe readings of parameter values. A host may hand a block any float, NaN included;
// counts and indexes derived from a parameter must stay within the block's arrays, and a
// float-to-integer conversion must stay defined. For values inside the parameter's range
// both helpers give exactly the plain computation.
#pragma once

#include <cmath>
#include <limits>

// The parameter value limited to 0..1; NaN reads as 0.
inline float UnitValue(float p) { return p >= 0.0f ? (p <= 1.0f ? p : 1.0f) : 0.0f; }

// The integer part (truncation toward zero), saturated at the int range; NaN gives 0.
inline int TruncateToInt(double v) {
  if (!(v == v)) return 0;
  if (v >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  if (v <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}

// n limited to lo..hi.
inline int ClampCount(int n, int lo, int hi) { return n < lo ? lo : (n > hi ? hi : n); }

// True for infinity and not-a-number.
inline bool IsNonFinite(float x) { return !std::isfinite(x); }
