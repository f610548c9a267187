// The largest value of a spectrum within band b of a band-edge table.
#pragma once

#include <cstdint>

// Bins from edges[b - 1] (bin 0 for b = 0) up to, not including, edges[b + 1] (bin n - 1
// for b = count), with the frequency of bin n - 1 given; -FLT_MAX for an empty range.
float MaxInBand(const float* spectrum, int32_t n, float lastBinFrequency, int32_t b, const float* edges,
                int32_t count);
