// Small operations that the analysis, EpR, track and transformation code share: an envelope
// pair read at a frequency ratio, the neighbour links of a sorted resonance list and
// least-squares line fits that skip unset values. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <vector>

class Envelope;
class ResonanceChunk;

// x = a / b; the first envelope at x when firstOnly is set, else the morph between the two
// by the weight (secondOnly clear) or the second envelope (secondOnly set). A missing
// envelope reads 0.
double EvaluateAtRatio(float a, float b, const Envelope* first, const Envelope* second, float weight,
                       int32_t firstOnly, int32_t secondOnly);

// For each resonance of a list sorted by frequency: the frequency up to which a point lies
// between resonances linkLower[i] and linkUpper[i] (-1 when there is no upper neighbour).
struct FrequencyLinks {
  std::vector<float> linkFrequency;
  std::vector<int32_t> linkLower;
  std::vector<int32_t> linkUpper;
};

// Fills the links of n resonances; the last segment reaches the top frequency. For n <= 0 the
// links stay empty. The fourth argument is not read.
void MakeFrequencyLinks(ResonanceChunk* const* resonances, int32_t n, float topFrequency, int32_t unused,
                        FrequencyLinks& links);

// A point of the record form of the line fits (16 bytes).
struct FitPoint {
  double x;
  float y;
};

// Least-squares lines y = intercept + slope * x. Points whose y is 10000.0 (unset) are
// skipped, and so, in the record forms, are points with x 0 or not a number. With fewer than
// two usable points, or all usable x equal, the slope is 0 and the intercept the mean of the
// usable y (0 with none). All return 0.
int32_t FitLineToPoints(int32_t n, const FitPoint* points, float& intercept, float& slope);
int32_t FitLineToPointRefs(int32_t n, const FitPoint* const* points, float& intercept, float& slope);
int32_t FitLineToArrays(int32_t n, const float* x, const float* y, float& intercept, float& slope);
int32_t FitLineToIndex(int32_t n, const float* y, float& intercept, float& slope);
