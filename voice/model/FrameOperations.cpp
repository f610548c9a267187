/*
 * Holds stateless helpers that work only on what the caller passes in. The line fits share one
 * path: each walks its own form of input, feeds a local LineSums and lets Solve turn the sums into
 * slope and intercept, so the rule for unset y and the degenerate cases live in one place. The
 * link builder refills the caller's vectors, and the envelope reader goes through Read, where a
 * null envelope counts as 0.
 */
#include "voice/model/FrameOperations.h"

#include <cmath>

#include "voice/model/ResonanceChunk.h"
#include "voice/model/UnitConversions.h"
#include "voice/base/Envelope.h"

namespace {

double Read(const Envelope* e, double x) { return e != nullptr ? e->GetValue(x) : 0.0; }

// Running sums of a least-squares fit.
struct LineSums {
  double n = 0.0;
  double x = 0.0;
  double y = 0.0;
  double xx = 0.0;
  double xy = 0.0;

  void Add(double px, float py) {
    if (py == kUnsetValue) return;
    n += 1.0;
    x += px;
    y += py;
    xx += px * px;
    xy += px * py;
  }

  // Points (1, 2) and (3, 6) give n 2, x 4, y 8, xx 10 and xy 20: the denominator is 4, the slope
  // (40 - 32) / 4 = 2 and the intercept 0. A single point makes the denominator 0, hence the flat
  // line through the mean.
  void Solve(float& intercept, float& slope) const {
    const double denominator = n * xx - x * x;
    if (n < 2.0 || !(denominator != 0.0)) {
      slope = 0.0f;
      intercept = n > 0.0 ? static_cast<float>(y / n) : 0.0f;
      return;
    }
    const double s = (n * xy - x * y) / denominator;
    slope = static_cast<float>(s);
    intercept = static_cast<float>((y - s * x) / n);
  }
};

// The array and index fits do not apply this test: they keep x = 0, which is the first element of
// an index fit.
bool UsableRecord(const FitPoint& p) { return p.x != 0.0 && !std::isnan(p.x); }

}  // namespace

double EvaluateAtRatio(float a, float b, const Envelope* first, const Envelope* second, float weight,
                       int32_t firstOnly, int32_t secondOnly) {
  const double x = static_cast<double>(a) / b;
  // firstOnly wins when both flags are set.
  if (firstOnly) return Read(first, x);
  if (!secondOnly) {
    const float e1 = static_cast<float>(Read(first, x));
    const float e2 = static_cast<float>(Read(second, x));
    return e1 + (e2 - e1) * weight;
  }
  return Read(second, x);
}

void MakeFrequencyLinks(ResonanceChunk* const* resonances, int32_t n, float topFrequency, int32_t,
                        FrequencyLinks& links) {
  links.linkFrequency.clear();
  links.linkLower.clear();
  links.linkUpper.clear();
  if (n <= 0 || resonances == nullptr) return;
  links.linkFrequency.resize(static_cast<size_t>(n));
  links.linkLower.resize(static_cast<size_t>(n));
  links.linkUpper.resize(static_cast<size_t>(n));
  if (n == 1) {
    links.linkFrequency[0] = topFrequency;
    links.linkLower[0] = 0;
    links.linkUpper[0] = -1;
    return;
  }
  // Centres 500, 1500 and 2500 with top 5000 give frequencies 1500, 2500, 5000, lower 0, 1, 1 and
  // upper 1, 2, 2. Points below the first centre thus use the first pair, and those above the last
  // centre reuse the last pair.
  for (int32_t i = 0; i + 1 < n; ++i) {
    links.linkFrequency[static_cast<size_t>(i)] = static_cast<float>(resonances[i + 1]->centreFrequency);
    links.linkLower[static_cast<size_t>(i)] = i;
    links.linkUpper[static_cast<size_t>(i)] = i + 1;
  }
  const size_t last = static_cast<size_t>(n - 1);
  links.linkFrequency[last] = topFrequency;
  links.linkLower[last] = links.linkLower[last - 1];
  links.linkUpper[last] = links.linkUpper[last - 1];
}

int32_t FitLineToPoints(int32_t n, const FitPoint* points, float& intercept, float& slope) {
  LineSums sums;
  for (int32_t i = 0; i < n && points != nullptr; ++i)
    if (UsableRecord(points[i])) sums.Add(points[i].x, points[i].y);
  sums.Solve(intercept, slope);
  return 0;
}

int32_t FitLineToPointRefs(int32_t n, const FitPoint* const* points, float& intercept, float& slope) {
  LineSums sums;
  for (int32_t i = 0; i < n && points != nullptr; ++i)
    if (points[i] != nullptr && UsableRecord(*points[i])) sums.Add(points[i]->x, points[i]->y);
  sums.Solve(intercept, slope);
  return 0;
}

int32_t FitLineToArrays(int32_t n, const float* x, const float* y, float& intercept, float& slope) {
  LineSums sums;
  for (int32_t i = 0; i < n && x != nullptr && y != nullptr; ++i) sums.Add(x[i], y[i]);
  sums.Solve(intercept, slope);
  return 0;
}

int32_t FitLineToIndex(int32_t n, const float* y, float& intercept, float& slope) {
  LineSums sums;
  for (int32_t i = 0; i < n && y != nullptr; ++i) sums.Add(i, y[i]);
  sums.Solve(intercept, slope);
  return 0;
}
