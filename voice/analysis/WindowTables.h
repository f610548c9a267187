// The stored master windows: for each window type 0..11 the window sampled at 10,001 points,
// normalised to sum 2 and rounded to six decimal places. SetWindow resamples them for sizes
// up to 10,001 instead of evaluating cosines or Bessel series on every window change.
//
// Table 10 holds the Kaiser alpha = 3.0 shape (the values of table 6), not the type-10
// cosine window: a window of type 10 read from the table is that Kaiser window.
//
// Generated once while the library loads; read-only afterwards.
#pragma once

#include <cstdint>

constexpr int32_t kStoredWindowTypes = 12;
constexpr int32_t kStoredWindowLength = 10001;

// The master table of a type 0..11.
const float* StoredWindowTable(int32_t type);
