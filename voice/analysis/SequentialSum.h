// The double-precision sum of a run of floats added one after another from zero, as the
// analyser's measures add their segments: the value `for (i...) sum += x[i]` gives, bit for
// bit, worked out several values at a time wherever no partial sum of a block can round.
//
// Pure and allocation-free; any thread.
#pragma once

#include <cstdint>

double SequentialSum(const float* x, int32_t n);
