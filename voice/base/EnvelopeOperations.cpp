// Operations that combine envelopes or analyse one over a range: morphs (weighted, scaled,
// time-aligned), composition, range rework, means, peaks and troughs, the centroid and a few
// helpers. They read this envelope and the ones passed in and write into a result the caller
// owns; results are written with SetValue (clamped, truncated for Integer envelopes) unless
// a step stores points directly. The "linear value" of an envelope at x is the straight line
// between its two neighbouring points there, whatever its interpolation.
//
// Allocation: only the result envelope grows. One thread at a time.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <vector>

#include "voice/base/Envelope.h"
#include "voice/base/Numbers.h"

namespace {

// Slack for comparing positions in the aligned morphs, so that two positions equal but for
// rounding count as one.
constexpr double kTolerance = 1e-8;
// MorphAligned stops once a written time reaches this, because the result's point at 1.0 has
// already been stored by then.
constexpr double kNearlyOne = 0.99999999;
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The masking curve's drops below a peak at f Hz, at distances up to 5000 Hz.
struct MaskingDrops {
  // Drops below the peak reached at 500, 1000, 3000 and 5000 Hz; Limit runs straight lines between
  // them.
  double a, b, c, d;
  bool farLimit;  // the 3000..5000 Hz zone has a limit only from 2000 Hz on

  explicit MaskingDrops(double f) {
    // Below 2000 Hz s is negative, which makes the first three drops larger. A peak at 1000 Hz
    // gives s = -20 and drops of 25, 35 and 45 instead of 5, 15 and 25.
    const double s = f < 2000.0 ? (f - 2000.0) * 0.02 : 0.0;
    a = 5.0 - s;
    b = 15.0 - s;
    c = 25.0 - s;
    d = 50.0;
    farLimit = f >= 2000.0;
  }

  // The lowest value allowed at distance `distance` (Hz) from a peak of value `peak`;
  // -infinity where there is no limit.
  double Limit(double peak, double distance) const {
    // Flat for the first 500 Hz. The factors below are 1/500 and 1/2000, one over each zone's
    // width, so the zones join without a jump: at 1000 Hz both formulas give peak - b.
    if (distance < 500.0) return peak - a;
    if (distance < 1000.0) return peak - a - (b - a) * (distance - 500.0) * 0.002;
    if (distance < 3000.0) return peak - b - (c - b) * (distance - 1000.0) * 0.0005;
    if (distance < 5000.0 && farLimit) return peak - c - (d - c) * (distance - 3000.0) * 0.0005;
    return -kInfinity;
  }
};

}  // namespace

// ---- helpers ----

double Envelope::LinearValueAt(double x) const {
  // Positions outside the points give the nearest end value. In point mode the segment is found by
  // binary search, so x must ascend through points_.
  if (IsPointMode()) {
    const int32_t n = pointCount_;
    if (n < 1) return 0.0;
    const EnvelopePoint* p = points_.data();
    // Written as a negation so that a NaN position also ends here and never reaches the search.
    if (!(x > p[0].x)) return p[0].y;
    if (x >= p[n - 1].x) return p[n - 1].y;
    // x now lies strictly between the first and last positions, so the search finds an index from
    // 1 to n - 1 and the element before it exists.
    const EnvelopePoint* upper = std::upper_bound(p, p + n, x, [](double v, const EnvelopePoint& q) { return v < q.x; });
    const EnvelopePoint& b = *upper;
    const EnvelopePoint& a = *(upper - 1);
    if (b.x == a.x) return a.y;
    return a.y + (static_cast<double>(b.y) - a.y) * (x - a.x) / (b.x - a.x);
  }
  if (mode_ == EnvelopeMode::Sampled) {
    const int32_t n = sampleCount_;
    if (n < 1) return 0.0;
    // In Sampled mode x counts samples, not the 0..1 span of the point modes. At x = 2.25 the
    // result is three quarters of sample 2 and one quarter of sample 3.
    if (!(x > 0.0)) return samples_[0];
    if (x >= n - 1) return samples_[static_cast<size_t>(n - 1)];
    const int32_t i = static_cast<int32_t>(x);
    const int32_t j = std::min(i + 1, n - 1);
    return samples_[static_cast<size_t>(i)] +
           (x - i) * (static_cast<double>(samples_[static_cast<size_t>(j)]) - samples_[static_cast<size_t>(i)]);
  }
  return 0.0;
}

// A weight envelope takes precedence over the constant f, which is then ignored.
double Envelope::Weight(float f, const Envelope* weight, double x) const {
  return weight != nullptr ? weight->GetValue(x) : static_cast<double>(f);
}

// Gives result this envelope's mode, value type, limits, default and hold setting. Callers then
// fill in values, some writing only y and relying on the positions Configure has laid down.
void Envelope::ConfigureLike(Envelope& result, int32_t count) const {
  result.Configure(mode_, valueType_, interpolation_, minValue_, maxValue_, defaultValue_, count, false,
                   holdAtMinimum_);
}

// Walks the breakpoints of this and other in ascending x from index 1 on and stores one
// value per breakpoint: combine(x, own value, the other envelope's linear value, fromThis).
template <typename Combine>
void Envelope::WalkBreakpoints(const Envelope& other, Envelope& result, Combine combine) const {
  // A merge of two ascending lists. Index 0 is skipped because callers store the value at 0.0
  // themselves before walking. With own points at 0, 0.5, 1 and the other's at 0, 0.25, 0.5, 1,
  // the steps are 0.25, 0.5 and 1.
  const int32_t n = pointCount_;
  const int32_t m = other.pointCount_;
  int32_t i = 1;
  int32_t j = 1;
  while (i < n || j < m) {
    // A side that has run out counts as infinitely far, so the other side supplies the remaining
    // breakpoints.
    const double xi = i < n ? points_[static_cast<size_t>(i)].x : kInfinity;
    const double xj = j < m ? other.points_[static_cast<size_t>(j)].x : kInfinity;
    double x;
    double value;
    if (xi <= xj) {
      x = xi;
      value = combine(x, points_[static_cast<size_t>(i)].y, other.LinearValueAt(x), true);
      // A position present in both envelopes is stored once; without this step the other's point
      // would be visited again at the same x.
      if (xj == xi) ++j;
      ++i;
    } else {
      x = xj;
      value = combine(x, other.points_[static_cast<size_t>(j)].y, LinearValueAt(x), false);
      ++j;
    }
    result.SetValue(x, static_cast<float>(value));
    if (x >= 1.0) break;
  }
}

// ---- morphs ----

ParameterResult Envelope::Morph(const Envelope& other, Envelope& result, float f, const Envelope* weight) const {
  // Envelopes of different modes leave result untouched and still return kOk, so the return code
  // alone does not show that a morph took place.
  if (other.mode_ != mode_) return ParameterResult::kOk;
  if (mode_ == EnvelopeMode::Sampled) return MorphSampled(other, result, f, weight);
  if (!IsPointMode()) return ParameterResult::kWrongMode;

  const int32_t n = pointCount_;
  const int32_t m = other.pointCount_;
  // This case and the next do not configure result; they write into whatever form the caller gave
  // it.
  if (n == 0) {
    result.SetValue(0.0, defaultValue_);
    result.SetValue(1.0, defaultValue_);
    return ParameterResult::kOk;
  }
  // An empty other envelope counts as zero everywhere: a value of 80 with weight 0.25 becomes 60.
  if (m == 0) {
    for (int32_t i = 0; i < n; ++i) {
      const EnvelopePoint& p = points_[static_cast<size_t>(i)];
      result.SetValue(p.x, static_cast<float>((1.0 - Weight(f, weight, p.x)) * p.y));
    }
    return ParameterResult::kOk;
  }
  // The shortcuts below need one weight for the whole length; a weight envelope goes straight to
  // the general walk.
  if (weight == nullptr) {
    // Equal counts and an equal first step on uniform envelopes mean both share one grid, so
    // points pair up by index without a search. They are stored directly, without clamping or
    // truncation.
    if (n == m && uniform_ && other.uniform_ && points_[1].x == other.points_[1].x) {
      result.Configure(EnvelopeMode::PointArray, valueType_, interpolation_, minValue_, maxValue_, defaultValue_, n,
                       true, false);
      for (int32_t i = 0; i < n; ++i) {
        const EnvelopePoint& p = points_[static_cast<size_t>(i)];
        const float o = other.points_[static_cast<size_t>(i)].y;
        result.points_[static_cast<size_t>(i)] = EnvelopePoint{p.x, static_cast<float>(p.y + (o - p.y) * f)};
      }
      return ParameterResult::kOk;
    }
    // The end weights return plain copies, which avoids rounding and extra breakpoints from the
    // other envelope.
    if (f == 0.0f) return CopyTo(result);
    if (f == 1.0f) return other.CopyTo(result);
    // Two points make this envelope a straight line over 0..1, so the other's breakpoints are
    // enough to describe the morph and no merge is needed.
    if (n == 2) {
      const float y0 = points_[0].y;
      const float y1 = points_[1].y;
      if (m == 2) {
        ConfigureLike(result, 2);
        result.points_[0].y = static_cast<float>(y0 + (other.points_[0].y - y0) * f);
        result.points_[1].y = static_cast<float>(y1 + (other.points_[1].y - y1) * f);
        return ParameterResult::kOk;
      }
      other.CopyTo(result);
      for (int32_t i = 0; i < result.pointCount_; ++i) {
        const EnvelopePoint& p = result.points_[static_cast<size_t>(i)];
        // The result starts as a copy of the other, and each point moves from the line toward its
        // copied value. With ends 100 and 200, a point (0.25, 165) and f = 0.5, the line gives 125
        // and the result is 145.
        const double line = y0 + (static_cast<double>(y1) - y0) * p.x;
        result.SetPointValue(i, static_cast<float>(line + (p.y - line) * f));
      }
      return ParameterResult::kOk;
    }
  }

  // General case: the value at 0.0 is stored first, then the walk adds one value for each later
  // breakpoint of either envelope.
  ConfigureLike(result, 2);
  const double w0 = Weight(f, weight, 0.0);
  const double start = GetValue(0.0);
  result.SetValue(0.0, static_cast<float>(start + (other.GetValue(0.0) - start) * w0));
  // Weight 0 means this envelope and 1 the other, whichever side supplied the breakpoint. With own
  // 100, opposite 200 and w = 0.25 the result is 125 at one of this envelope's points, but 175 at
  // one of the other's.
  WalkBreakpoints(other, result, [&](double x, double own, double opposite, bool fromThis) {
    const double w = Weight(f, weight, x);
    return fromThis ? own + (opposite - own) * w : opposite + (own - opposite) * w;
  });
  return ParameterResult::kOk;
}

// Called from Morph once the modes are known to match. It works sample by sample, and when the
// counts differ the shorter envelope is stretched to the longer one by linear reading.
ParameterResult Envelope::MorphSampled(const Envelope& other, Envelope& result, float f, const Envelope* weight) const {
  const int32_t n = sampleCount_;
  const int32_t m = other.sampleCount_;
  if (n == 0) {
    result.SetValue(0.0, defaultValue_);
    result.SetValue(1.0, defaultValue_);
    return ParameterResult::kOk;
  }
  if (m == 0) {
    for (int32_t i = 0; i < n; ++i) {
      // A weight envelope is read by index here, one weight point for each sample.
      const double w = weight != nullptr ? weight->GetPointValue(i) : f;
      result.SetPointValue(i, static_cast<float>((1.0 - w) * samples_[static_cast<size_t>(i)]));
    }
    return ParameterResult::kOk;
  }
  if (weight == nullptr) {
    if (f == 0.0f) return CopyTo(result);
    if (f == 1.0f) return other.CopyTo(result);
    if (n == 2 && m == 2) {
      result.Configure(EnvelopeMode::Sampled, valueType_, interpolation_, minValue_, maxValue_, defaultValue_, 2, false,
                       false);
      for (int32_t i = 0; i < 2; ++i) {
        const float s = samples_[static_cast<size_t>(i)];
        result.SetPointValue(i, static_cast<float>(s + (other.samples_[static_cast<size_t>(i)] - s) * f));
      }
      return ParameterResult::kOk;
    }
    // Two samples are treated as a straight line laid over the other's samples, as in the point
    // version.
    if (n == 2) {
      other.CopyTo(result);
      const int32_t count = result.sampleCount_;
      for (int32_t i = 0; i < count; ++i) {
        // The line advances by i / count, so with four samples it is read at 0, 0.25, 0.5 and
        // 0.75.
        const double line = samples_[0] + (static_cast<double>(samples_[1]) - samples_[0]) * i / count;
        const double r = result.samples_[static_cast<size_t>(i)];
        result.SetPointValue(i, static_cast<float>(line + (r - line) * f));
      }
      return ParameterResult::kOk;
    }
  }
  // The larger count is kept so that the longer envelope loses no samples.
  const int32_t count = std::max(n, m);
  result.Configure(EnvelopeMode::Sampled, valueType_, interpolation_, minValue_, maxValue_, defaultValue_, count, false,
                   false);
  for (int32_t i = 0; i < count; ++i) {
    double value;
    if (n == m) {
      const double w = weight != nullptr ? weight->GetValue(static_cast<double>(i) / count) : f;
      const double s = samples_[static_cast<size_t>(i)];
      value = s + (other.samples_[static_cast<size_t>(i)] - s) * w;
    } else if (n > m) {
      const double w = weight != nullptr ? weight->GetPointValue(i) : f;
      const double s = samples_[static_cast<size_t>(i)];
      // The index is scaled into the shorter envelope: with n = 8 and m = 4, sample 3 reads the
      // other at 1.5, halfway between its samples 1 and 2.
      value = s + (other.LinearValueAt(static_cast<double>(i) * m / n) - s) * w;
    } else {
      // The mirrored case: p is the matching position in this shorter envelope, and the weight is
      // read at the same p.
      const double p = static_cast<double>(i) * n / m;
      const double w = weight != nullptr ? weight->GetValue(p) : f;
      const double a = LinearValueAt(p);
      value = a + (other.samples_[static_cast<size_t>(i)] - a) * w;
    }
    result.SetPointValue(i, static_cast<float>(value));
  }
  return ParameterResult::kOk;
}

// Forms a weighted sum, with a on this envelope and b on the other in the general case. The two
// factors are independent and need not add up to 1. As in Morph, differing modes leave result
// untouched and return kOk.
ParameterResult Envelope::MorphScaled(const Envelope& other, Envelope& result, float a, float b) const {
  if (other.mode_ != mode_) return ParameterResult::kOk;
  if (!IsPointMode()) return ParameterResult::kWrongMode;
  const int32_t n = pointCount_;
  const int32_t m = other.pointCount_;
  if (n == 0) {
    result.SetValue(0.0, 0.0f);
    result.SetValue(1.0, 0.0f);
    return ParameterResult::kOk;
  }
  if (m == 0) {
    for (int32_t i = 0; i < n; ++i)
      result.SetValue(points_[static_cast<size_t>(i)].x, static_cast<float>(b * points_[static_cast<size_t>(i)].y));
    return ParameterResult::kOk;
  }
  if (n == 2 && m == 2) {
    ConfigureLike(result, 2);
    for (int32_t k = 0; k < 2; ++k)
      result.SetPointValue(k, static_cast<float>((points_[static_cast<size_t>(k)].y +
                                                  static_cast<double>(other.points_[static_cast<size_t>(k)].y)) *
                                                 b));
    return ParameterResult::kOk;
  }
  // This envelope is a straight line over 0..1, so the sum only needs the other's breakpoints. The
  // result starts as a copy of the other, and each point is read before it is overwritten.
  if (n == 2) {
    other.CopyTo(result);
    const double y0 = points_[0].y;
    const double y1 = points_[1].y;
    for (int32_t i = 0; i < result.pointCount_; ++i) {
      const EnvelopePoint& p = result.points_[static_cast<size_t>(i)];
      result.SetPointValue(i, static_cast<float>(a * (y0 + (y1 - y0) * p.x) + b * p.y));
    }
    return ParameterResult::kOk;
  }
  ConfigureLike(result, 2);
  result.SetValue(0.0, static_cast<float>(a * GetValue(0.0) + b * other.GetValue(0.0)));
  // The factor follows the envelope, not the side that supplied the point. With a = 0.5, b = 2,
  // own 10 and opposite 20, a point of this envelope gives 45 and a point of the other gives 30.
  WalkBreakpoints(other, result, [&](double, double own, double opposite, bool fromThis) {
    return fromThis ? a * own + b * opposite : a * opposite + b * own;
  });
  return ParameterResult::kOk;
}

// Adds the two envelopes along a time map whose points pair a position in this envelope (x) with
// one in the other (y). Each breakpoint is moved to the mixed time of its pair, so matching events
// meet. A positive step places the results on a grid; otherwise they keep their exact times.
ParameterResult Envelope::MorphAligned(Envelope& other, Envelope& result, float a, float b, const Envelope* alignment,
                                       double step) {
  // Checked first, since at least one segment is needed to map anything, and returning here leaves
  // both inputs unchanged.
  if (alignment == nullptr || !alignment->IsPointMode() || alignment->pointCount_ < 2)
    return ParameterResult::kMissingMap;
  if (other.mode_ != mode_) return ParameterResult::kOk;
  if (!IsPointMode()) return ParameterResult::kWrongMode;
  const int32_t n = pointCount_;
  const int32_t m = other.pointCount_;
  if (n == 0) {
    result.SetValue(0.0, 0.0f);
    result.SetValue(1.0, 0.0f);
    return ParameterResult::kOk;
  }
  if (m == 0) {
    for (int32_t i = 0; i < n; ++i) {
      double x = points_[static_cast<size_t>(i)].x;
      // Rounds to the nearest multiple of the step: x = 0.26 with step 0.1 goes to 0.3.
      if (step > 0.0) x = Trunc(x / step + 0.5) * step;
      result.SetValue(x, static_cast<float>(b * points_[static_cast<size_t>(i)].y));
    }
    return ParameterResult::kOk;
  }

  ConfigureLike(result, 2);
  const double startValue = a * GetValue(0.0) + b * other.GetValue(0.0);
  result.SetValue(0.0, static_cast<float>(startValue));
  // While the walk runs, each input's last point takes the value of the one before it.
  const float savedThis = points_[static_cast<size_t>(n - 1)].y;
  const float savedOther = other.points_[static_cast<size_t>(m - 1)].y;
  // These writes change both inputs, which is why neither this envelope nor other is const here.
  // Any return added between here and the restoring calls at the end would leave the inputs
  // altered.
  if (n >= 2) points_[static_cast<size_t>(n - 1)].y = points_[static_cast<size_t>(n - 2)].y;
  if (m >= 2) other.points_[static_cast<size_t>(m - 1)].y = other.points_[static_cast<size_t>(m - 2)].y;
  // Stored after the replacement above, so the end of the result is built from the changed last
  // values. The walk normally leaves this end point alone.
  result.SetValue(1.0, static_cast<float>(a * GetValue(1.0) + b * other.GetValue(1.0)));

  // The last grid step written and its value, from which emit draws a line to the next one.
  int32_t lastGrid = 0;
  double lastValue = startValue;
  // Stores one value at time t. On a grid it also fills the steps skipped since the last value:
  // from 10 at step 2 to 40 at step 5, steps 3 and 4 receive 20 and 30.
  auto emit = [&](double t, double value) {
    if (step <= 0.0) {
      result.SetValue(t, static_cast<float>(value));
      return;
    }
    const int32_t g = Trunc(t / step + 0.5);
    if (g > lastGrid + 1)
      for (int32_t k = lastGrid + 1; k < g; ++k)
        result.SetValue(k * step,
                        static_cast<float>(lastValue + (value - lastValue) * (k - lastGrid) / (g - lastGrid)));
    result.SetValue(g * step, static_cast<float>(value));
    lastGrid = g;
    lastValue = value;
  };

  const int32_t segments = alignment->pointCount_ - 1;
  int32_t i = 1;
  int32_t j = 1;
  int32_t k = 0;
  // k is the current map segment, i and j the next unused breakpoints of this envelope and the
  // other. Each turn either moves to the next segment or stores one value and uses up at least one
  // breakpoint, so the loop ends.
  while (k < segments && (i < n || j < m)) {
    const EnvelopePoint& s0 = alignment->points_[static_cast<size_t>(k)];
    const EnvelopePoint& s1 = alignment->points_[static_cast<size_t>(k + 1)];
    const double u0 = s0.x;
    const double v0 = s0.y;
    const double du = s1.x - s0.x;
    const double dv = static_cast<double>(s1.y) - s0.y;
    const double xi = i < n ? points_[static_cast<size_t>(i)].x : kInfinity;
    const double xj = j < m ? other.points_[static_cast<size_t>(j)].x : kInfinity;
    // A breakpoint at or past the segment's end waits for the next segment. An exhausted side is
    // at infinity and so counts as beyond too. In the last segment, a breakpoint at its end is not
    // stored by the walk.
    const bool beyondI = xi >= s1.x - kTolerance;
    const bool beyondJ = xj >= s1.y - kTolerance;
    if (beyondI && beyondJ) {
      ++k;
      continue;
    }
    // A degenerate segment maps nothing across it.
    const double vPerU = du != 0.0 ? dv / du : 0.0;
    // The inverse slope, used to carry the other's breakpoints back to this envelope.
    const double uPerV = dv != 0.0 ? du / dv : 0.0;
    const double base = a * u0 + b * v0;
    // Equals a * u + b * v for the matching pair when a + b = 1. With a segment from (0, 0) to
    // (0.5, 0.25) and a = b = 0.5, xi = 0.4 pairs with 0.2 and gives 0.4 * 0.75 = 0.3.
    const double t = beyondI ? kInfinity : base + (xi - u0) * (1.0 + b * (vPerU - 1.0));
    // The same for a breakpoint of the other: in that segment xj = 0.1 pairs with 0.2 here and
    // gives 0.1 * 1.5 = 0.15.
    const double tOther = beyondJ ? kInfinity : base + (xj - v0) * (1.0 + a * (uPerV - 1.0));
    double time;
    // The earlier time goes first, since emit fills the grid forward from its last step. Near ties
    // go to the other branch, which can use up both breakpoints.
    if (tOther + kTolerance < t) {
      // The position in this envelope that the map pairs with the other's breakpoint.
      const double p = u0 + (xj - v0) * uPerV;
      time = tOther;
      emit(time, a * LinearValueAt(p) + b * other.points_[static_cast<size_t>(j)].y);
      ++j;
    } else {
      const double q = v0 + (xi - u0) * vPerU;
      time = t;
      emit(time, a * points_[static_cast<size_t>(i)].y + b * other.LinearValueAt(q));
      // Both breakpoints fall on one time, so the value just stored serves for both.
      if (std::fabs(tOther - t) <= kTolerance) ++j;
      ++i;
    }
    if (time >= kNearlyOne) break;
  }
  if (step > 0.0) result.uniform_ = true;

  // Both inputs get their last values back.
  SetValue(1.0, savedThis);
  other.SetValue(1.0, savedOther);
  return ParameterResult::kOk;
}

// The version for two envelopes on one shared grid. Instead of moving breakpoints, it visits each
// map segment, finds the result's grid points inside it and reads both inputs at the paired
// positions. The inputs stay unchanged, so other can be const.
ParameterResult Envelope::MorphAlignedUniform(const Envelope& other, Envelope& result, float a, float b,
                                              const Envelope* alignment) const {
  if (alignment == nullptr || !alignment->IsPointMode() || alignment->pointCount_ < 2)
    return ParameterResult::kMissingMap;
  if (!uniform_ || !other.uniform_) return ParameterResult::kNotUniform;
  if (other.mode_ != mode_) return ParameterResult::kWrongMode;
  if (!IsPointMode() || pointCount_ < 2 || other.pointCount_ < 2) return ParameterResult::kWrongMode;
  // Both must have the same step, because one spacing d serves to index the grid below.
  if (points_[1].x != other.points_[1].x) return ParameterResult::kNotUniform;
  const int32_t n = pointCount_;
  result.Configure(mode_, valueType_, interpolation_, minValue_, maxValue_, defaultValue_, n, true, holdAtMinimum_);
  const double d = points_[1].x;
  for (int32_t k = 0; k + 1 < alignment->pointCount_; ++k) {
    const EnvelopePoint& s0 = alignment->points_[static_cast<size_t>(k)];
    const EnvelopePoint& s1 = alignment->points_[static_cast<size_t>(k + 1)];
    const double du = s1.x - s0.x;
    const double dv = static_cast<double>(s1.y) - s0.y;
    // m0 and m1 bound the segment in the result's time, each end being the mixed position of its
    // pair.
    const double m0 = a * s0.x + b * static_cast<double>(s0.y);
    const double m1 = a * s1.x + b * static_cast<double>(s1.y);
    // The division gives a starting index at or just before m0, and the loop then moves up to the
    // first grid point inside. With m0 = 0.26 and d = 0.1 it starts at 2 and moves to 3.
    int32_t i = std::max(Trunc(m0 / d + kTolerance), 0);
    while (i < n && points_[static_cast<size_t>(i)].x < m0 - kTolerance) ++i;
    const int32_t last = std::min(Trunc(m1 / d + kTolerance), n - 1);
    for (; i <= last; ++i) {
      const double x = result.points_[static_cast<size_t>(i)].x;
      // The fraction of the segment passed at x; both inputs are read at that same fraction. With
      // m0 = 0.2, m1 = 0.4 and x = 0.3 it is 0.5. A segment of no length uses its start.
      const double t = m1 != m0 ? (x - m0) / (m1 - m0) : 0.0;
      // GetValue is used here rather than the linear value, and the sum is stored directly without
      // clamping.
      const double value = a * GetValue(s0.x + t * du) + b * other.GetValue(s0.y + t * dv);
      result.points_[static_cast<size_t>(i)].y = static_cast<float>(value);
    }
  }
  return ParameterResult::kOk;
}

// ---- composition and range rework ----

ParameterResult Envelope::Compose(const Envelope* map, Envelope& result) const {
  // Result at x is this envelope read at map(x): if the map gives 0.2 at 0.5, the result at 0.5
  // takes the value found here at 0.2. The breakpoints stay those of this envelope.
  if (map == nullptr || map->GetCount() < 2) return ParameterResult::kMissingMap;
  if (!IsPointMode()) return ParameterResult::kWrongMode;
  const int32_t n = pointCount_;
  result.Configure(mode_, valueType_, interpolation_, minValue_, maxValue_, defaultValue_, n, true, holdAtMinimum_);
  for (int32_t i = 0; i < n; ++i) {
    const double x = points_[static_cast<size_t>(i)].x;
    // Bound is applied by hand because the point is stored directly rather than through SetValue.
    result.points_[static_cast<size_t>(i)] = EnvelopePoint{x, result.Bound(static_cast<float>(GetValue(map->GetValue(x))))};
  }
  return ParameterResult::kOk;
}

ParameterResult Envelope::ReplaceRange(const Envelope* multiplier, const Envelope* offset, const Envelope* replacement,
                                       double x0, double x1, Envelope& result) const {
  if (!IsPointMode()) return ParameterResult::kWrongMode;
  // The range is cut to 0..1 before it is tested, so one lying wholly outside is reported as
  // empty. The negated test also rejects a NaN bound, and result is not touched before it.
  if (x1 > 1.0) x1 = 1.0;
  if (x0 < 0.0) x0 = 0.0;
  if (!(x1 > x0)) return ParameterResult::kEmptyRange;
  CopyTo(result);

  // One pass: the positions are x0 and every breakpoint of the result and of the pass
  // envelope inside (x0, x1); values are computed from the result as it was before the pass.
  struct Stored {
    double x;
    double value;
  };
  std::vector<Stored> stored;
  std::vector<double> positions;
  auto pass = [&](const Envelope& e, auto combine) {
    // Reading from a copy matters: the values stored at the end of the pass would otherwise change
    // the lines that later positions are read from.
    Envelope before;
    result.CopyTo(before);
    // x0 always gets a point, even where no breakpoint lies. x1 gets none, since the range
    // excludes it.
    positions.assign(1, x0);
    auto collect = [&](const Envelope& from) {
      // An envelope that is not in a point mode adds no positions; it is only read at those
      // already collected.
      if (!from.IsPointMode()) return;
      for (int32_t i = 0; i < from.pointCount_; ++i) {
        const double x = from.points_[static_cast<size_t>(i)].x;
        if (x > x0 && x < x1) positions.push_back(x);
      }
    };
    collect(before);
    collect(e);
    std::sort(positions.begin(), positions.end());
    // A breakpoint common to both envelopes is computed once. This relies on the sort just before
    // it.
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    stored.clear();
    for (double x : positions) stored.push_back({x, combine(before, e, x)});
    for (const Stored& s : stored) result.SetValue(s.x, static_cast<float>(s.value));
  };

  // The passes run in a fixed order, each on the outcome of the one before: 100 with multiplier
  // 1.5 and offset -20 gives 130. A null envelope skips its pass.
  if (multiplier != nullptr)
    pass(*multiplier,
         [](const Envelope& r, const Envelope& e, double x) { return r.LinearValueAt(x) * e.LinearValueAt(x); });
  if (offset != nullptr)
    pass(*offset,
         [](const Envelope& r, const Envelope& e, double x) { return r.LinearValueAt(x) + e.LinearValueAt(x); });
  if (replacement != nullptr)
    pass(*replacement, [](const Envelope& r, const Envelope& e, double x) {
      // A replacement of 0 or less means that the value already there stays.
      const double own = r.LinearValueAt(x);
      const double p = e.LinearValueAt(x);
      if (!e.IsPointMode() || e.pointCount_ < 1) return p > 0.0 ? p : own;
      // At a point of the replacement its own value decides; elsewhere both of its
      // neighbouring points must be above 0 as well.
      const EnvelopePoint* first = e.points_.data();
      const EnvelopePoint* end = first + e.pointCount_;
      const EnvelopePoint* at = std::lower_bound(first, end, x, [](const EnvelopePoint& q, double v) { return q.x < v; });
      // Exact comparison works because x was copied from a breakpoint.
      if (at != end && at->x == x) return at->y > 0.0f ? static_cast<double>(at->y) : own;
      // Between a point at 0 and one at 150 the line is already above 0, yet the range there is
      // kept as it was; this stops a replacement from fading in out of its unset points.
      const bool lowerAbove = at == first || (at - 1)->y > 0.0f;
      const bool upperAbove = at == end || at->y > 0.0f;
      return lowerAbove && upperAbove && p > 0.0 ? p : own;
    });
  return ParameterResult::kOk;
}

// ---- means, peaks and troughs ----

ParameterResult Envelope::RangeIntegral(double x0, double x1, bool absolute, float& mean) const {
  // Integrates piece by piece over [x0, x1] and divides by the width. On any kBadRange return mean
  // is left unwritten.
  if (!IsPointMode()) return ParameterResult::kBadRange;
  if (x1 < x0) return ParameterResult::kBadRange;
  // A range of no width gives the value itself, which also avoids dividing by zero below.
  if (x1 == x0) {
    const double v = GetValue(x0);
    mean = static_cast<float>(absolute ? std::fabs(v) : v);
    return ParameterResult::kOk;
  }
  const int32_t n = pointCount_;
  if (n < 2) return ParameterResult::kBadRange;
  const EnvelopePoint* p = points_.data();
  // Finds the first point beyond x0, so x0 lies in the segment from j - 1 to j. A start at or past
  // the last point has no such segment and is refused.
  int32_t j = 1;
  while (j < n && !(x0 < p[j].x)) ++j;
  if (j >= n) return ParameterResult::kBadRange;
  int32_t k = j;
  while (k < n && !(x1 < p[k].x)) ++k;
  // The range reaches the last point or passes it, so it is ended at 1.0 and the last segment
  // becomes the final one.
  if (k >= n) {
    x1 = 1.0;
    k = n - 1;
  }

  auto part = [absolute](double area) { return absolute ? std::fabs(area) : area; };
  double integral = 0.0;
  // With Step interpolation a point's value holds until the next point, so each area is a plain
  // rectangle. k <= j means that both ends share one segment.
  if (interpolation_ == EnvelopeInterpolation::Step) {
    if (k <= j) {
      integral = part(p[j - 1].y * (x1 - x0));
    } else {
      integral = part(p[j - 1].y * (p[j].x - x0));
      // Only whole steps are added here; the two cut ones are handled before and after.
      for (int32_t s = j; s < k - 1; ++s) integral += part(p[s].y * (p[s + 1].x - p[s].x));
      // The last step: [x_{k-1}, x1] inside the range (x1 at the last point when the range
      // ran past it).
      integral += part(p[k - 1].y * (x1 - p[k - 1].x));
    }
  } else {
    const double v0 = GetValue(x0);
    const double v1 = GetValue(x1);
    if (k <= j) {
      integral = part((v0 + v1) * (x1 - x0) / 2.0);
    } else if (!absolute) {
      // Whole segments up to x_k, less the part of the last one beyond x1.
      integral = (v0 + p[j].y) * (p[j].x - x0) / 2.0;
      for (int32_t s = j; s < k; ++s)
        integral += (static_cast<double>(p[s].y) + p[s + 1].y) * (p[s + 1].x - p[s].x) / 2.0;
      // The width x1 - x_k is zero or negative, so this addition takes away what the loop counted
      // beyond x1.
      integral += (v1 + p[k].y) * (x1 - p[k].x) / 2.0;
    } else {
      // Each part inside the range counts with the size of its area.
      integral = part((v0 + p[j].y) * (p[j].x - x0) / 2.0);
      for (int32_t s = j; s < k - 1; ++s)
        integral += part((static_cast<double>(p[s].y) + p[s + 1].y) * (p[s + 1].x - p[s].x) / 2.0);
      integral += part((p[k - 1].y + v1) * (x1 - p[k - 1].x) / 2.0);
    }
  }
  mean = static_cast<float>(integral / (x1 - x0));
  return ParameterResult::kOk;
}

ParameterResult Envelope::RangeMean(double x0, double x1, float& mean) const {
  return RangeIntegral(x0, x1, false, mean);
}

ParameterResult Envelope::RangeAbsMean(double x0, double x1, float& mean) const {
  return RangeIntegral(x0, x1, true, mean);
}

// A plain average over the points inside the range, each counting once however far apart they are,
// unlike RangeMean. Points (0.1, 10), (0.2, 20) and (0.9, 60) give position 0.4 and value 30.
ParameterResult Envelope::MeanInRange(float* meanPosition, float* meanValue, double x0, double x1) const {
  if (!IsPointMode()) return ParameterResult::kWrongMode;
  if (pointCount_ < 1) return ParameterResult::kEmpty;
  double sumX = 0.0;
  double sumY = 0.0;
  int32_t inside = 0;
  for (int32_t i = 0; i < pointCount_; ++i) {
    const EnvelopePoint& p = points_[static_cast<size_t>(i)];
    // Stopping early relies on points being in ascending x.
    if (p.x > x1) break;
    if (p.x < x0) continue;
    sumX += p.x;
    sumY += p.y;
    ++inside;
  }
  double position;
  double value;
  if (inside > 0) {
    position = sumX / inside;
    value = sumY / inside;
  } else {
    // With no point inside, the middle of the range and the value there stand in.
    position = (x0 + x1) / 2.0;
    value = GetValue(position);
  }
  if (meanPosition) *meanPosition = static_cast<float>(position);
  if (meanValue) *meanValue = static_cast<float>(value);
  return ParameterResult::kOk;
}

// Finds the highest stored point or sample, not an interpolated maximum. Each output pointer may
// be null.
ParameterResult Envelope::PeakInRange(float* value, double* position, double x0, double x1, int32_t* index) const {
  // The search starts at the lower limit and compares strictly. The first of equal peaks wins, and
  // when nothing exceeds the limit the outcome is minValue_ at position 0 and index 0, still with
  // kOk.
  float best = minValue_;
  double bestPosition = 0.0;
  int32_t bestIndex = 0;
  if (mode_ == EnvelopeMode::Unconfigured) {
    best = 0.0f;
  } else if (GetCount() < 1) {
    return ParameterResult::kEmpty;
  } else if (IsPointMode()) {
    for (int32_t i = 0; i < pointCount_; ++i) {
      const EnvelopePoint& p = points_[static_cast<size_t>(i)];
      if (p.x > x1) break;
      if (p.x >= x0 && p.y > best) {
        best = p.y;
        bestPosition = p.x;
        bestIndex = i;
      }
    }
  } else {
    const int32_t last = sampleCount_ - 1;
    // For samples the bounds are rounded to indices and kept inside the data, so 2.6 means sample
    // 3. A reversed range shrinks to the single sample s0.
    const int32_t s0 = std::clamp(Trunc(x0 + 0.5), 0, last);
    const int32_t s1 = std::max(std::clamp(Trunc(x1 + 0.5), 0, last), s0);
    // A single sample is reported with its own position even when it does not exceed minValue_.
    if (s0 == s1) {
      best = samples_[static_cast<size_t>(s0)];
      bestPosition = s0;
      bestIndex = s0;
    } else {
      for (int32_t s = s0; s <= s1; ++s)
        if (samples_[static_cast<size_t>(s)] > best) {
          best = samples_[static_cast<size_t>(s)];
          bestPosition = s;
          bestIndex = s;
        }
    }
  }
  if (value) *value = best;
  if (position) *position = bestPosition;
  if (index) *index = bestIndex;
  return ParameterResult::kOk;
}

// The counterpart of PeakInRange, starting from the upper limit and looking for lower values. If
// nothing lies below maxValue_, that limit is returned at position 0.
ParameterResult Envelope::TroughInRange(float* value, double* position, double x0, double x1) const {
  float best = maxValue_;
  double bestPosition = 0.0;
  if (mode_ == EnvelopeMode::Unconfigured) {
    best = 0.0f;
  } else if (GetCount() < 1) {
    return ParameterResult::kEmpty;
  } else if (IsPointMode()) {
    for (int32_t i = 0; i < pointCount_; ++i) {
      const EnvelopePoint& p = points_[static_cast<size_t>(i)];
      if (p.x > x1) break;
      if (p.x >= x0 && p.y < best) {
        best = p.y;
        bestPosition = p.x;
      }
    }
  } else {
    const int32_t last = sampleCount_ - 1;
    const int32_t s0 = std::clamp(Trunc(x0 + 0.5), 0, last);
    const int32_t s1 = std::max(std::clamp(Trunc(x1 + 0.5), 0, last), s0);
    if (s0 == s1) {
      best = samples_[static_cast<size_t>(s0)];
      bestPosition = s0;
    } else {
      for (int32_t s = s0; s <= s1; ++s)
        if (samples_[static_cast<size_t>(s)] < best) {
          best = samples_[static_cast<size_t>(s)];
          bestPosition = s;
        }
    }
  }
  if (value) *value = best;
  if (position) *position = bestPosition;
  return ParameterResult::kOk;
}

// Unlike PeakInRange this wants a true local maximum, strictly above both neighbours, and returns
// the highest in the range. Flat tops do not count.
ParameterResult Envelope::LocalPeak(float* value, float* depth, double* position, double x0, double x1,
                                    int32_t* index) const {
  // Outputs are set before any check, so they hold defined values on every error return.
  if (value) *value = minValue_;
  if (depth) *depth = 0.0f;
  if (position) *position = 0.0;
  if (index) *index = 0;
  if (!IsPointMode()) return ParameterResult::kWrongMode;
  if (pointCount_ < 1) return ParameterResult::kEmpty;
  float best = minValue_;
  bool found = false;
  // The first and last points lack a neighbour and cannot be peaks. The neighbours compared may
  // lie outside the range.
  for (int32_t i = 1; i + 1 < pointCount_; ++i) {
    const EnvelopePoint& p = points_[static_cast<size_t>(i)];
    if (p.x > x1) break;
    const float before = points_[static_cast<size_t>(i - 1)].y;
    const float after = points_[static_cast<size_t>(i + 1)].y;
    if (p.x >= x0 && p.y > before && p.y > after && p.y > best) {
      best = p.y;
      found = true;
      if (value) *value = p.y;
      // Height above the lower neighbour: a peak of 100 between 80 and 95 has depth 20.
      if (depth) *depth = p.y - std::min(before, after);
      if (position) *position = p.x;
      if (index) *index = i;
    }
  }
  return found ? ParameterResult::kOk : ParameterResult::kEmpty;
}

ParameterResult Envelope::Centroid(float& centroid, float& spread) const {
  double c = 0.0;
  int32_t n = 0;
  auto value = [&](int32_t i) {
    return IsPointMode() ? static_cast<double>(points_[static_cast<size_t>(i)].y) : samples_[static_cast<size_t>(i)];
  };
  if (mode_ == EnvelopeMode::Sampled) {
    n = sampleCount_;
    double sum = 0.0;
    double moment = 0.0;
    for (int32_t i = 0; i < n; ++i) {
      sum += samples_[static_cast<size_t>(i)];
      moment += i * static_cast<double>(samples_[static_cast<size_t>(i)]);
    }
    // The mean index weighted by sample value: samples 1, 1, 2 give 5 / 4 = 1.25. A sum that is
    // not positive gives 0 instead of a division.
    c = sum > 0.0 ? moment / sum : 0.0;
  } else if (IsPointMode()) {
    n = pointCount_;
    double area = 0.0;
    double moment = 0.0;
    for (int32_t i = 0; i + 1 < n; ++i) {
      const double xa = points_[static_cast<size_t>(i)].x;
      const double xb = points_[static_cast<size_t>(i + 1)].x;
      const double ya = points_[static_cast<size_t>(i)].y;
      const double yb = points_[static_cast<size_t>(i + 1)].y;
      const double width = xb - xa;
      // Two points at one position enclose no area, and the formula below would divide by their
      // width.
      if (!(width > 0.0)) continue;
      if (interpolation_ == EnvelopeInterpolation::Step) {
        area += ya * width;
        moment += ya * (xb * xb - xa * xa) / 2.0;
      } else {
        area += (ya + yb) * width / 2.0;
        // The exact integral of x times the line between the two points. From (0, 0) to (1, 1) it
        // is 2 / 6, and with an area of 1/2 the centroid falls at 2/3.
        moment += (2.0 * (xb * xb * xb - xa * xa * xa) * (yb - ya) +
                   3.0 * (xb * xb - xa * xa) * (width * ya - (yb - ya) * xa)) /
                  (6.0 * width);
      }
    }
    c = area != 0.0 ? moment / area : 0.0;
  } else {
    return ParameterResult::kBadRange;
  }
  double distance = 0.0;
  for (int32_t i = 0; i < n; ++i) distance += std::fabs(c - value(i));
  centroid = static_cast<float>(c);
  spread = n > 0 ? static_cast<float>(distance / n) : 0.0f;
  return ParameterResult::kOk;
}

// ---- helpers that change this envelope ----

ParameterResult Envelope::AddOffset(float d) {
  // The mode is part of both loop conditions, so at most one loop runs. Values are shifted in
  // place without clamping and can leave the limits; LimitRange brings them back.
  for (int32_t i = 0; IsPointMode() && i < pointCount_; ++i) points_[static_cast<size_t>(i)].y += d;
  for (int32_t i = 0; mode_ == EnvelopeMode::Sampled && i < sampleCount_; ++i) samples_[static_cast<size_t>(i)] += d;
  return ParameterResult::kOk;
}

ParameterResult Envelope::SortSamples() {
  if (mode_ != EnvelopeMode::Sampled) return ParameterResult::kBadRange;
  // An ordinary sort: samples of any value, 2000 and above included, sort correctly.
  std::sort(samples_.begin(), samples_.begin() + sampleCount_);
  return ParameterResult::kOk;
}

// Raises points to the right of each peak so that none lies further below it than the masking
// curve allows. The first and last points are never changed.
ParameterResult Envelope::SpreadPeaks(float scale) {
  if (!IsPointMode()) return ParameterResult::kOk;
  const int32_t n = pointCount_;
  // Going from right to left, each point is tested as a peak before a peak on its left can raise
  // it, so the tests see the original values.
  for (int32_t i = n - 2; i >= 1; --i) {
    EnvelopePoint* p = points_.data();
    if (!(p[i].y > p[i - 1].y && p[i].y > p[i + 1].y) || i >= n - 2) continue;
    // scale turns positions into Hz: with scale 8000 a peak at 0.25 lies at 2000 Hz.
    const MaskingDrops drops(static_cast<double>(scale) * p[i].x);
    for (int32_t j = i + 1; j <= n - 2; ++j) {
      // A peak of 80 at 2000 Hz allows no less than 80 - 5 - 5 = 70 at 750 Hz away, so a 60 there
      // becomes 70. Where there is no limit, -infinity changes nothing.
      const double limit = drops.Limit(p[i].y, (p[j].x - p[i].x) * scale);
      if (limit > p[j].y) p[j].y = static_cast<float>(limit);
    }
  }
  return ParameterResult::kOk;
}

// Stretches the envelope between markers so that each source marker's position lands on the
// matching destination marker. Every stretch is filled on the result's grid by reading this
// envelope at the matching source position.
ParameterResult Envelope::WarpByMarkers(int32_t last, int32_t count, const EnvelopeMarker* source,
                                        const EnvelopeMarker* destination, Envelope& result, float rate) const {
  if (mode_ != EnvelopeMode::PointArray) return ParameterResult::kWrongMode;
  const int32_t n = pointCount_;
  result.Configure(mode_, valueType_, interpolation_, minValue_, maxValue_, defaultValue_, n, true, holdAtMinimum_);
  if (n < 2 || source == nullptr || destination == nullptr) return ParameterResult::kOk;
  const double d = points_[1].x;
  // Turns a marker's time into a grid index kept inside the points: with d = 0.01 and rate 2, a
  // time of 0.5 gives index 25.
  auto grid = [&](double time) { return std::clamp(Trunc(time / d / rate), 0, n - 1); };
  int32_t end = 0;
  for (int32_t m = 0; m < count; ++m) {
    // From the first marker after last onwards, all points not yet covered are set to 0. Setting
    // end to n leaves nothing for further markers to do.
    if (m > last) {
      for (int32_t i = end; i < n; ++i) result.points_[static_cast<size_t>(i)] = {points_[static_cast<size_t>(i)].x, 0.0f};
      end = n;
      continue;
    }
    const int32_t sourceStart = m == 0 ? 0 : grid(source[m - 1].time);
    const int32_t start = m == 0 ? 0 : grid(destination[m - 1].time);
    const int32_t stop = grid(destination[m].time);
    // An empty destination stretch has no points to fill, and its slope would divide by zero.
    if (stop != start) {
      // Source steps per destination step. Source 10..20 onto destination 10..30 gives 0.5, so
      // destination index 20 reads source index 15.
      const double slope = static_cast<double>(grid(source[m].time) - sourceStart) / (stop - start);
      for (int32_t i = start; i < stop; ++i) {
        const double x = points_[static_cast<size_t>(i)].x;
        const double from = (x - points_[static_cast<size_t>(start)].x) * slope + points_[static_cast<size_t>(sourceStart)].x;
        result.points_[static_cast<size_t>(i)] = {x, static_cast<float>(GetValue(from))};
      }
    }
    end = std::max(end, stop);
  }
  return ParameterResult::kOk;
}

// On failure result is null and every error is reported as kWrongMode. Differing modes count as
// success in Morph, so result is then a new envelope that nothing was written to.
ParameterResult Envelope::MorphNew(const Envelope& other, std::unique_ptr<Envelope>& result, float f,
                                   const Envelope* weight) const {
  // The assignment destroys whatever result held before, so result must not own an envelope that
  // is still needed as an input.
  result = std::make_unique<Envelope>();
  if (Morph(other, *result, f, weight) != ParameterResult::kOk) {
    result.reset();
    return ParameterResult::kWrongMode;
  }
  return ParameterResult::kOk;
}

// Follows the pattern of MorphNew, including the single error code.
ParameterResult Envelope::MorphScaledNew(const Envelope& other, std::unique_ptr<Envelope>& result, float a,
                                         float b) const {
  result = std::make_unique<Envelope>();
  if (MorphScaled(other, *result, a, b) != ParameterResult::kOk) {
    result.reset();
    return ParameterResult::kWrongMode;
  }
  return ParameterResult::kOk;
}

// Passes on the code of ReplaceRange unchanged, so an empty range can be told from a wrong mode.
// result is null on failure.
ParameterResult Envelope::ReplaceRangeNew(const Envelope* multiplier, const Envelope* offset,
                                          const Envelope* replacement, double x0, double x1,
                                          std::unique_ptr<Envelope>& result) const {
  result = std::make_unique<Envelope>();
  const ParameterResult code = ReplaceRange(multiplier, offset, replacement, x0, x1, *result);
  if (code != ParameterResult::kOk) result.reset();
  return code;
}

ParameterResult Envelope::LimitRange(float min, float max) {
  minValue_ = min;
  // A maximum below the minimum is raised to it, since std::clamp requires ordered bounds. The
  // range then holds one value.
  maxValue_ = max < min ? min : max;
  defaultValue_ = std::clamp(defaultValue_, minValue_, maxValue_);
  // NaN is caught separately because std::clamp would let it through.
  auto limit = [this](float v) { return std::isnan(v) ? minValue_ : std::clamp(v, minValue_, maxValue_); };
  for (int32_t i = 0; IsPointMode() && i < pointCount_; ++i)
    points_[static_cast<size_t>(i)].y = limit(points_[static_cast<size_t>(i)].y);
  for (int32_t i = 0; mode_ == EnvelopeMode::Sampled && i < sampleCount_; ++i)
    samples_[static_cast<size_t>(i)] = limit(samples_[static_cast<size_t>(i)]);
  return ParameterResult::kOk;
}

// Repeated squaring, with one turn for each bit of the exponent: x to the 5th is built as x times
// x to the 4th. An exponent of 0 gives 1 for any x.
double Envelope::PowInt(double x, int32_t n) {
  const bool invert = n < 0;
  // Widened to 64 bits before negating, because the lowest int32_t value has no positive
  // counterpart in 32 bits.
  uint64_t e = invert ? static_cast<uint64_t>(-static_cast<int64_t>(n)) : static_cast<uint64_t>(n);
  double result = 1.0;
  double base = x;
  while (e != 0) {
    if (e & 1) result *= base;
    base *= base;
    e >>= 1;
  }
  return invert ? 1.0 / result : result;
}

double Envelope::AbsF32(float x) { return std::fabs(x); }
double Envelope::AbsF64(double x) { return std::fabs(x); }
