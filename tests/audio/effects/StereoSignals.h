// Planar host signals to and from the interleaved form the numpy references read and
// write, and the largest difference between two signals.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "hosts/vst2/VstHost.h"

namespace stereo {

inline std::vector<float> Interleave(const vsthost::Channels& c) {
  std::vector<float> v(2 * c[0].size());
  for (size_t i = 0; i < c[0].size(); ++i) {
    v[2 * i] = c[0][i];
    v[2 * i + 1] = c[1][i];
  }
  return v;
}

inline vsthost::Channels Deinterleave(const std::vector<float>& v) {
  vsthost::Channels c(2, std::vector<float>(v.size() / 2));
  for (size_t i = 0; i < v.size() / 2; ++i) {
    c[0][i] = v[2 * i];
    c[1][i] = v[2 * i + 1];
  }
  return c;
}

// The largest |a - b| over both channels (infinite when the shapes differ).
inline double MaxDifference(const vsthost::Channels& a, const vsthost::Channels& b) {
  if (a.size() != b.size()) return INFINITY;
  double worst = 0.0;
  for (size_t c = 0; c < a.size(); ++c) {
    if (a[c].size() != b[c].size()) return INFINITY;
    for (size_t i = 0; i < a[c].size(); ++i)
      worst = std::max(worst, std::fabs(static_cast<double>(a[c][i]) - static_cast<double>(b[c][i])));
  }
  return worst;
}

}  // namespace stereo
