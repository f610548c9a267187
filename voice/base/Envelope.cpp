/*
 * Stores a curve as breakpoints over positions 0 to 1 or as samples at whole-number positions, and
 * reads, edits, copies and serialises it. Configure sets the mode, bounds and count that the other
 * operations branch on; pointCount_ or sampleCount_, not the size of the vectors, tells how many
 * entries are live. Single reads go through GetValue, while runs of positions go through
 * WalkRising, which keeps its place between rising positions and gives the same values. The
 * interval searches need the points in ascending order. ReadBody checks a stored body before it
 * clears the envelope and rebuilds it.
 */
#include "voice/base/Envelope.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "voice/base/ChunkTypeRegistry.h"

namespace {

const ChunkTypeRegistration kRegistration(Envelope::Create, Envelope::kTypeCode);

// Positions closer than this to a point or an end count as that point or end.
constexpr double kPositionTolerance = 1e-8;
// One minus kPositionTolerance, the same margin at the upper end.
constexpr double kNearlyOne = 0.99999999;
// A point moved onto a neighbour is kept this far from it.
constexpr double kNeighbourGap = 2e-8;
// Sample positions from which a sampled envelope is no longer extended.
constexpr double kMaxSamplePosition = 1 << 30;

// Serialised body.
constexpr uint32_t kBodyKindMask = 3;
// These three are values of the two low bits, not separate flags: 3 means samples, not constant
// plus points.
constexpr uint32_t kBodyConstant = 1;
constexpr uint32_t kBodyPoints = 2;
constexpr uint32_t kBodySamples = 3;
constexpr uint32_t kFlagPointList = 0x10000;
constexpr uint32_t kFlagFloat = 0x20000;
constexpr uint32_t kFlagLinear = 0x40000;
constexpr uint32_t kFlagHoldAtMinimum = 0x80000;
constexpr uint32_t kFlagUniform = 0x100000;
constexpr uint32_t kFlagBits8 = 0x200000;
constexpr uint32_t kFlagBits16 = 0x400000;
constexpr uint32_t kFlagPointArray = 0x800000;
constexpr uint32_t kFlagCubic = 0x1000000;
// Flags, data size, minimum, maximum and default value at 4 bytes each.
constexpr int64_t kFixedBodyBytes = 20;
constexpr double kScale8 = 255.0;
constexpr double kScale16 = 65535.0;

// Rounds n up to whole blocks for n of 1 or more: exactly one block stays one block, and one entry
// more gives two.
int32_t ConfigureCapacity(int32_t n) { return ((n - 1) / Envelope::kGrowthBlock + 1) * Envelope::kGrowthBlock; }
// Gives a capacity strictly above n, so that index n itself fits: a count of exactly one block
// already gives two.
int32_t GrowthCapacity(int32_t n) { return (n / Envelope::kGrowthBlock + 1) * Envelope::kGrowthBlock; }

// trunc(ratio * scale) kept inside 0..scale, so that a value outside the bounds (or not a
// number) cannot overflow the quantised field.
uint32_t Quantise(double ratio, double scale) {
  double q = ratio * scale;
  if (!(q > 0.0)) return 0;
  if (q >= scale) return static_cast<uint32_t>(scale);
  return static_cast<uint32_t>(q);
}

// The place of value between the bounds as a fraction: 50 within -200..200 gives 250 / 400 =
// 0.625. Equal bounds give an infinity or NaN, which Quantise confines to its field.
double Ratio(double value, float min, float max) { return (value - min) / (static_cast<double>(max) - min); }

// Appends the value's bytes as they stand in memory, which suits ChunkStream because it converts
// no byte order either.
template <typename T>
void Append(std::vector<uint8_t>& data, T value) {
  uint8_t bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  data.insert(data.end(), bytes, bytes + sizeof(T));
}

// Makes no bounds check: ReadBody derives its offsets from the data size it has already verified.
template <typename T>
T Take(const std::vector<uint8_t>& data, size_t offset) {
  T value;
  std::memcpy(&value, data.data() + offset, sizeof(T));
  return value;
}

}  // namespace

Envelope::Envelope() : ChunkObject(kTypeCode) {}

Envelope::Envelope(int32_t kind) : Envelope() { ConfigureKind(kind); }

Envelope::~Envelope() { Clear(false); }

// The non-throwing new turns a failed allocation into the null that a ChunkFactory may return.
ChunkObject* Envelope::Create() { return new (std::nothrow) Envelope(); }

int32_t Envelope::GetCount() const {
  if (IsPointMode()) return pointCount_;
  if (mode_ == EnvelopeMode::Sampled) return sampleCount_;
  return 0;
}

// Clamps first and then cuts toward zero for integer envelopes: within -200..200, 250.7 becomes
// 200 and -3.9 becomes -3.
float Envelope::Bound(float value) const {
  if (value < minValue_) value = minValue_;
  if (value > maxValue_) value = maxValue_;
  if (valueType_ == EnvelopeValueType::Integer) value = std::trunc(value);
  return value;
}

// Replaces the settings and rebuilds the live entries at the default value, so earlier contents
// are lost; storage that is already large enough is reused. Callers that want to keep values must
// write them back afterwards, as CopyTo and ReadBody do.
ParameterResult Envelope::Configure(EnvelopeMode mode, EnvelopeValueType valueType, EnvelopeInterpolation interpolation,
                                    float min, float max, float defaultValue, int32_t count, bool uniform,
                                    bool holdAtMinimum) {
  pointCount_ = 0;
  sampleCount_ = 0;
  valueType_ = valueType;
  minValue_ = min;
  mode_ = mode;
  interpolation_ = interpolation;
  // Reversed bounds collapse onto the minimum, because std::clamp on the next line requires its
  // lower bound not to exceed its upper one.
  maxValue_ = max < min ? min : max;
  defaultValue_ = std::clamp(defaultValue, minValue_, maxValue_);
  if (count < 0) count = 0;
  if (IsPointMode()) {
    // A point envelope needs both its ends, and the spacing below divides by count - 1.
    if (count < 2) count = 2;
    if (count > GetPointCapacity()) points_.assign(static_cast<size_t>(ConfigureCapacity(count)), EnvelopePoint{});
    pointCount_ = count;
    // Every point gets an ascending position; without `uniform` the caller fills them.
    for (int32_t i = 0; i < count; ++i)
      points_[static_cast<size_t>(i)] = EnvelopePoint{static_cast<double>(i) / (count - 1), defaultValue_};
  } else if (mode_ == EnvelopeMode::Sampled) {
    // The count has to be in place before Reset, which sizes and fills the samples from it.
    sampleCount_ = std::max(count, 1);
    Reset();
  }
  holdAtMinimum_ = holdAtMinimum;
  uniform_ = uniform;
  untouched_ = true;
  return ParameterResult::kOk;
}

// Maps a kind number to a mode and bounds: 0 and 6 give points, 3 and 7 give samples, both within
// -200..200, and 8 to 10 give points within 0..100000. Kinds 1, 2, 4 and 5 succeed but leave the
// envelope as it is; other numbers are refused.
ParameterResult Envelope::ConfigureKind(int32_t kind) {
  EnvelopeMode mode;
  float min = -200.0f;
  float max = 200.0f;
  switch (kind) {
    case 0:
    case 6:
      mode = EnvelopeMode::PointArray;
      break;
    case 3:
    case 7:
      mode = EnvelopeMode::Sampled;
      break;
    case 8:
    case 9:
    case 10:
      mode = EnvelopeMode::PointArray;
      min = 0.0f;
      max = 100000.0f;
      break;
    case 1:
    case 2:
    case 4:
    case 5:
      return ParameterResult::kOk;
    default:
      return ParameterResult::kWrongMode;
  }
  // Configure raises the count of 1 to two end points for a point envelope; a sampled one gets a
  // single sample.
  return Configure(mode, EnvelopeValueType::Float, EnvelopeInterpolation::Linear, min, max, 0.0f, 1, false, false);
}

// Point envelopes shrink to two end points, while sampled ones keep their length; in both cases
// the values become the default.
ParameterResult Envelope::Reset() {
  if (IsPointMode()) {
    // Clear may have released the storage, so room for the two ends is ensured first.
    if (GetPointCapacity() < 2) points_.assign(static_cast<size_t>(GrowthCapacity(2)), EnvelopePoint{});
    float value = defaultValue_;
    if (valueType_ == EnvelopeValueType::Integer) value = std::trunc(defaultValue_ + 0.5f);
    pointCount_ = 2;
    points_[0] = EnvelopePoint{0.0, value};
    points_[1] = EnvelopePoint{1.0, value};
  } else if (mode_ == EnvelopeMode::Sampled) {
    if (sampleCount_ > GetSampleCapacity()) samples_.assign(static_cast<size_t>(sampleCount_), 0.0f);
    std::fill_n(samples_.begin(), sampleCount_, defaultValue_);
  }
  return ParameterResult::kOk;
}

// The settings survive, so a point envelope is left without points until Configure or Reset
// supplies them. Swapping with an empty vector gives the memory back, which clear() on a vector
// need not do.
ParameterResult Envelope::Clear(bool keepStorage) {
  pointCount_ = 0;
  sampleCount_ = 0;
  if (!keepStorage) {
    std::vector<EnvelopePoint>().swap(points_);
    std::vector<float>().swap(samples_);
  }
  return ParameterResult::kOk;
}

// Returns to the unconfigured state but keeps the storage, so the next Configure can often do
// without an allocation.
ParameterResult Envelope::Renew() {
  Clear(true);
  mode_ = EnvelopeMode::Unconfigured;
  valueType_ = EnvelopeValueType::Float;
  interpolation_ = EnvelopeInterpolation::Linear;
  minValue_ = 0.0f;
  defaultValue_ = 0.0f;
  maxValue_ = 0.0f;
  untouched_ = false;
  holdAtMinimum_ = false;
  uniform_ = false;
  extendable_ = true;
  quantisation_ = EnvelopeQuantisation::Unquantised;
  return ParameterResult::kOk;
}

// ---- reading values ----

double Envelope::HoldRule(int32_t a, int32_t b, bool& held) const {
  // When one end of the interval lies at the minimum, the whole interval takes the other end's
  // value instead of sloping: with minimum 0, ends 5 and 0 read as 5 between them. held tells the
  // caller whether the rule applied; the returned 0 means nothing when it is false.
  held = false;
  if (!holdAtMinimum_) return 0.0;
  const float ya = points_[static_cast<size_t>(a)].y;
  const float yb = points_[static_cast<size_t>(b)].y;
  held = true;
  if (yb <= minValue_) return ya;
  if (ya <= minValue_) return yb;
  held = false;
  return 0.0;
}

// Four-point cubic Lagrange weights on equally spaced nodes i-1 .. i+2; the curve passes
// through y_i at t = 0 and y_{i+1} at t = 1.
static inline __attribute__((always_inline)) void CubicWeights(double t, double w[4]) {
  // At t = 0.5 the weights come to -0.0625, 0.5625, 0.5625 and -0.0625, which add up to 1. The
  // negative outer weights let the curve overshoot: neighbours 0, 1, 1, 0 give 1.125 halfway.
  const double s = 1.0 - t;
  w[0] = (s * s * s - s) / 6.0;
  w[1] = (2.0 - t) * (2.0 - t) * (2.0 - t) / 6.0 - (2.0 / 3.0) * s * s * s + s / 3.0 - t / 6.0;
  w[2] = (1.0 + t) * (1.0 + t) * (1.0 + t) / 6.0 - (2.0 / 3.0) * t * t * t + t / 3.0 - s / 6.0;
  w[3] = (t * t * t - t) / 6.0;
}

// The cubic through the four neighbours y0 .. y3 at t between y1 and y2.
static inline __attribute__((always_inline)) double CubicValue(double t, double y0, double y1, double y2, double y3) {
  double w[4];
  CubicWeights(t, w);
  // GetValue and SweepBatch share this order of additions; floating-point sums depend on it, so a
  // different order in one of them could make their values differ.
  double sum = 0.0;
  sum += w[0] * y0;
  sum += w[1] * y1;
  sum += w[2] * y2;
  sum += w[3] * y3;
  return sum;
}

// The straight line from (ax, ay) to (ax + dx, by) at x.
static inline double LinearValue(double x, double ax, double dx, double ay, double by) {
  // From (0.25, 10) to (0.75, 20), x = 0.5 gives 10 + 10 * 0.25 / 0.5 = 15. The caller ensures
  // that dx is not zero.
  return ay + (by - ay) * (x - ax) / dx;
}

// The weights treat the four points as equally spaced even when they are not; uneven spacing
// enters only through t, the fraction of the middle interval.
double Envelope::CubicPoints(int32_t i, double t) const {
  const int32_t last = pointCount_ - 1;
  // Indices past either end are clamped, so in the first interval point 0 also serves as its own
  // left neighbour.
  auto y = [&](int32_t k) -> double { return points_[static_cast<size_t>(std::clamp(i - 1 + k, 0, last))].y; };
  return CubicValue(t, y(0), y(1), y(2), y(3));
}

double Envelope::CubicSamples(int32_t i, double t) const {
  const int32_t last = sampleCount_ - 1;
  // The same clamping as in CubicPoints: the end samples are repeated where a neighbour is
  // missing.
  auto y = [&](int32_t k) -> double { return samples_[static_cast<size_t>(std::clamp(i - 1 + k, 0, last))]; };
  return CubicValue(t, y(0), y(1), y(2), y(3));
}

// Narrows the search for the first point past x to the indices lo up to but not including hi, at
// most four of them, which the caller then scans. Index 0 is left out because callers look at the
// point before the one they find.
void Envelope::BisectInterval(double x, int32_t& lo, int32_t& hi) const {
  lo = 1;
  hi = pointCount_;
  if (pointCount_ - 1 <= 4) return;
  // Both ends are chosen by mask rather than by a branch: which half holds x is a coin toss
  // the processor cannot predict.
  const EnvelopePoint* p = points_.data();
  int32_t a = lo;
  int32_t b = hi;
  do {
    // With nine points and x between points 5 and 6, mid is 5, x is not below it and the range
    // becomes 5..8. Point mid stays in the range although it is not past x, because
    // SetPointModeValue must also find a point exactly at x.
    const int32_t mid = (a + b) / 2;
    const int32_t below = -static_cast<int32_t>(x < p[mid].x);  // all ones where x lies below mid
    b = ((mid + 1) & below) | (b & ~below);
    a = (a & below) | (mid & ~below);
  } while (b - a > 4);
  lo = a;
  hi = b;
}

// x is a fraction of the envelope for points but a sample index for samples, so the same number
// means different places in the two modes.
double Envelope::GetValue(double x) const {
  if (IsPointMode()) return GetPointModeValue(x);
  if (mode_ == EnvelopeMode::Sampled) return GetSampledValue(x);
  return 0.0;
}

// Point j is the first breakpoint past x (0 < x < 1); the value between it and the one before.
inline double Envelope::IntervalValue(int32_t j, double x) const {
  const EnvelopePoint& a = points_[static_cast<size_t>(j - 1)];
  const EnvelopePoint& b = points_[static_cast<size_t>(j)];
  bool held = false;
  switch (interpolation_) {
    case EnvelopeInterpolation::Linear: {
      // An exact hit is answered before the hold rule: with a.y at the minimum the rule would
      // return b.y here.
      if (x == a.x) return a.y;
      double h = HoldRule(j - 1, j, held);
      if (held) return h;
      return LinearValue(x, a.x, b.x - a.x, a.y, b.y);
    }
    case EnvelopeInterpolation::Step:
      return a.y;
    case EnvelopeInterpolation::Cubic: {
      if (x == a.x) return a.y;
      double h = HoldRule(j - 1, j, held);
      if (held) return h;
      // x lies strictly between the two points at this stage, so the divisor is positive and t
      // falls between 0 and 1.
      return CubicPoints(j - 1, (x - a.x) / (b.x - a.x));
    }
  }
  return points_[static_cast<size_t>(pointCount_ - 1)].y;
}

// Evenly spaced points (0 < x < 1) are indexed by the first interval, q = x / p[1].x; false
// when that index cannot be used and the points must be searched.
inline bool Envelope::UniformValue(double x, double& value) const {
  const int32_t n = pointCount_;
  const EnvelopePoint* p = points_.data();
  // Reads the second point without a check: both callers have already turned away envelopes with
  // fewer than two.
  const double d = p[1].x;
  const double q = x / d;
  // A NaN fails q >= 0.0 and goes to the search instead of being converted to an integer.
  if (!(uniform_ && d > 0.0 && q >= 0.0)) return false;
  // Rounding can carry q up to n - 1 for x just below 1; stopping here keeps point i + 1 inside
  // the array.
  if (q >= n - 1) {
    value = p[n - 1].y;
    return true;
  }
  // With five points d is 0.25, so x = 0.6 gives q = 2.4: interval 2, with 0.4 of it covered.
  const int32_t i = static_cast<int32_t>(q);
  bool held = false;
  switch (interpolation_) {
    case EnvelopeInterpolation::Linear: {
      if (x == p[i].x) {
        value = p[i].y;
        return true;
      }
      double h = HoldRule(i, i + 1, held);
      value = held ? h : p[i].y + (q - i) * (static_cast<double>(p[i + 1].y) - p[i].y);
      return true;
    }
    case EnvelopeInterpolation::Step:
      value = p[i].y;
      return true;
    case EnvelopeInterpolation::Cubic: {
      if (x == p[i].x) {
        value = p[i].y;
        return true;
      }
      double h = HoldRule(i, i + 1, held);
      value = held ? h : CubicPoints(i, q - i);
      return true;
    }
  }
  value = p[n - 1].y;
  return true;
}

double Envelope::GetPointModeValue(double x) const {
  const int32_t n = pointCount_;
  if (n < 1) return 0.0;
  const EnvelopePoint* p = points_.data();
  // Positions outside 0..1 take the value of the nearer end, so the code below sees only positions
  // between them, or NaN.
  if (x <= 0.0) return p[0].y;
  if (x >= 1.0 || n < 2) return p[n - 1].y;
  double value = 0.0;
  if (UniformValue(x, value)) return value;
  int32_t lo = 1;
  int32_t hi = n;
  BisectInterval(x, lo, hi);
  for (int32_t j = lo; j < hi; ++j) {
    if (x < p[j].x) return IntervalValue(j, x);
  }
  // Reached when no point lies past x: for a NaN, or when the last stored position is below 1.
  return p[n - 1].y;
}

namespace {

// Cubic reads of a sweep waiting for their interpolation: the walk finds each position's
// interval and its four neighbours, then the whole batch is interpolated in one loop apart
// from the walk, so that the nine divisions of many positions run side by side. Each value is
// the expression GetValue evaluates.
class SweepBatch {
 public:
  static constexpr int32_t kSize = 64;

  bool Full() const { return count_ == kSize; }

  // Does not check for room; WalkRising flushes as soon as the batch is full.
  void Add(int32_t slot, double x, double ax, double dx, double y0, double y1, double y2, double y3) {
    slot_[count_] = slot;
    x_[count_] = x;
    ax_[count_] = ax;
    dx_[count_] = dx;
    y_[0][count_] = y0;
    y_[1][count_] = y1;
    y_[2][count_] = y2;
    y_[3][count_] = y3;
    ++count_;
  }

  // Writes the cubic through y0 .. y3 at each position into out[slot]. Where the processor has
  // AVX the batch runs four divisions at once; neither form fuses a multiply and an add, so the
  // values stay GetValue's.
  void FlushCubic(double* out) {
    // The processor is asked once, at the first flush, and the answer is kept.
    static const bool kAvx = __builtin_cpu_supports("avx");
    if (kAvx)
      InterpolateAvx();
    else
      InterpolatePlain();
    Scatter(out);
  }

 private:
  // The two forms are chosen at run time rather than by an indirect-function resolver, which
  // runs before the thread sanitizer's run time is ready.
  __attribute__((always_inline)) void Interpolate() {
    for (int32_t k = 0; k < count_; ++k)
      value_[k] = CubicValue((x_[k] - ax_[k]) / dx_[k], y_[0][k], y_[1][k], y_[2][k], y_[3][k]);
  }
  // The target attribute covers the loop inlined into this function, so one source gives two
  // builds of it. This one may run only on a processor that has AVX.
  __attribute__((target("avx"))) void InterpolateAvx() { Interpolate(); }
  void InterpolatePlain() { Interpolate(); }

  void Scatter(double* out) {
    // slot_ leads each value back to the index of its position, since positions answered directly
    // leave gaps between the batched ones.
    for (int32_t k = 0; k < count_; ++k) out[slot_[k]] = value_[k];
    count_ = 0;
  }

  int32_t count_ = 0;
  // One array for each operand rather than one record for each read lets the loop load several
  // neighbouring positions at once.
  int32_t slot_[kSize];
  double x_[kSize];
  double ax_[kSize];
  double dx_[kSize];
  double y_[4][kSize];
  double value_[kSize];
};

}  // namespace

// One walk along the breakpoints for positions that rise: the point past the last position
// is where the search for the next one starts. A position below the last one (or not a number)
// starts afresh with the search GetValue makes. With kCubicBatch, cubic values wait in a batch
// (each written after its position is read, so out may be the positions themselves); the
// other interpolations walk without it.
template <bool kCubicBatch, typename PositionAt>
void Envelope::WalkRising(int32_t count, PositionAt at, double* out) const {
  const int32_t n = pointCount_;
  // Samples and incomplete point envelopes have no intervals to walk, so each position is read on
  // its own.
  if (!IsPointMode() || n < 2) {
    for (int32_t i = 0; i < count; ++i) out[i] = GetValue(at(i));
    return;
  }
  const EnvelopePoint* p = points_.data();
  [[maybe_unused]] SweepBatch batch;
  // Between positions, j is the first point past last, or n when there is none; points before it
  // need no second look while x rises.
  int32_t j = 1;
  double last = 0.0;
  for (int32_t i = 0; i < count; ++i) {
    const double x = at(i);
    if (x <= 0.0) {
      out[i] = p[0].y;
      continue;
    }
    if (x >= 1.0) {
      out[i] = p[n - 1].y;
      continue;
    }
    if (UniformValue(x, out[i])) continue;
    // The negated comparison is true for NaN on either side, so a NaN also makes the position
    // after it search afresh, as last then holds the NaN.
    if (!(x >= last)) {
      // Only the low end of the search is needed, since the loop below walks on from j; hi is
      // dropped.
      int32_t hi = n;
      BisectInterval(x, j, hi);
    }
    last = x;
    while (j < n && !(x < p[j].x)) ++j;
    if (j == n) {
      out[i] = p[n - 1].y;
      continue;
    }
    if constexpr (kCubicBatch) {
      // IntervalValue(j, x) with its interpolation deferred to the batch.
      const EnvelopePoint& a = p[j - 1];
      const EnvelopePoint& b = p[j];
      bool held = false;
      // Called for its held flag alone; when that is set, IntervalValue below works out the value.
      if (x != a.x) HoldRule(j - 1, j, held);
      if (x == a.x || held) {
        out[i] = IntervalValue(j, x);
        continue;
      }
      // The outer neighbours are clamped just as CubicPoints clamps them: for j = 1 the left one
      // is point 0 again.
      batch.Add(i, x, a.x, b.x - a.x, p[std::max(j - 2, 0)].y, a.y, b.y, p[std::min(j + 1, n - 1)].y);
      if (batch.Full()) batch.FlushCubic(out);
    } else {
      out[i] = IntervalValue(j, x);
    }
  }
  // Writes the reads still waiting in a batch that did not fill up; without it their slots in out
  // would stay unwritten.
  if constexpr (kCubicBatch) batch.FlushCubic(out);
}

template <typename PositionAt>
void Envelope::ReadRising(int32_t count, PositionAt at, double* out) const {
  // Chosen once for the whole run, which keeps the batch out of the loop for linear and step
  // envelopes.
  if (interpolation_ == EnvelopeInterpolation::Cubic)
    WalkRising<true>(count, at, out);
  else
    WalkRising<false>(count, at, out);
}

void Envelope::GetValues(const double* x, int32_t count, double* out) const {
  ReadRising(count, [x](int32_t i) { return x[i]; }, out);
}

void Envelope::GetEvenValues(int32_t count, double divisor, double* out) const {
  ReadRising(count, [divisor](int32_t i) { return static_cast<double>(i) / divisor; }, out);
}

// Both ends are included: n = 5 reads 0, 0.25, 0.5, 0.75 and 1, and n = 1 reads position 0 alone.
void Envelope::SampleEvenly(int32_t n, double* out) const {
  ReadRising(n, [n](int32_t i) { return n > 1 ? static_cast<double>(i) / (n - 1) : 0.0; }, out);
}

double Envelope::GetSampledValue(double x) const {
  const int32_t n = sampleCount_;
  if (n < 1) return 0.0;
  const float* s = samples_.data();
  // NaN is caught here because converting it to an integer further down would be undefined.
  if (x <= 0.0 || std::isnan(x)) return s[0];
  if (x >= n - 1) {
    // The last sample holds for half a step beyond its place, then an extendable envelope reads as
    // the default: with four samples 3.4 gives sample 3 and 3.5 the default. SetSampledValue
    // appends from the same limit.
    if (extendable_ && x + 0.5 >= n) return defaultValue_;
    return s[n - 1];
  }
  const int32_t i = static_cast<int32_t>(x);
  switch (interpolation_) {
    case EnvelopeInterpolation::Linear: {
      const int32_t j = std::min(i + 1, n - 1);
      return s[i] + (x - i) * (static_cast<double>(s[j]) - s[i]);
    }
    case EnvelopeInterpolation::Cubic:
      return CubicSamples(i, x - i);
    default:
      // Step reads of samples take the nearest one, unlike points, which hold the one before: 2.4
      // gives sample 2 and 2.5 gives sample 3.
      return s[static_cast<int32_t>(x + 0.5)];
  }
}

double Envelope::GetPointValue(int32_t i) const {
  if (i < 0 || i >= GetCount()) return 0.0;
  return IsPointMode() ? points_[static_cast<size_t>(i)].y : samples_[static_cast<size_t>(i)];
}

// ---- writing values ----

ParameterResult Envelope::SetValue(double x, float value) {
  // Bounding the value here, before the mode is looked at, spares both writers below a check of
  // their own.
  value = Bound(value);
  if (IsPointMode())
    SetPointModeValue(x, value);
  else if (mode_ == EnvelopeMode::Sampled)
    SetSampledValue(x, value);
  untouched_ = false;
  return ParameterResult::kOk;
}

// Makes room ahead of a known number of insertions; resize keeps the existing points and
// pointCount_ does not change.
void Envelope::ReservePoints(int32_t count) {
  if (count > GetPointCapacity()) points_.resize(static_cast<size_t>(ConfigureCapacity(count)));
}

// Opens a gap at index `at` and fills it; keeping the positions in ascending order is up to the
// caller.
void Envelope::InsertPoint(int32_t at, double x, float value) {
  if (pointCount_ >= GetPointCapacity()) points_.resize(static_cast<size_t>(GrowthCapacity(pointCount_)));
  if (at == pointCount_ - 1) {
    // Before the last point, as a model built point by point in rising order inserts.
    points_[static_cast<size_t>(pointCount_)] = points_[static_cast<size_t>(at)];
  } else {
    // Taken after the resize above, which may have moved the storage.
    auto begin = points_.begin();
    std::move_backward(begin + at, begin + pointCount_, begin + pointCount_ + 1);
  }
  points_[static_cast<size_t>(at)] = EnvelopePoint{x, value};
  ++pointCount_;
}

void Envelope::SetPointModeValue(double x, float value) {
  const int32_t n = pointCount_;
  if (n < 2) return;  // emptied and not reset: nothing to write into
  if (x == kWholeEnvelope) {
    // Drops the inner points and leaves two ends, whose default value is then overwritten.
    Reset();
    points_[0].y = value;
    points_[1].y = value;
    return;
  }
  // A point array snaps positions within kPositionTolerance of an end onto that end, while a point
  // list does so only at 0 and 1 or beyond: 5e-9 writes point 0 in an array but goes on to the
  // search in a list.
  const bool list = mode_ == EnvelopeMode::PointList;
  if (list ? x <= 0.0 : x <= kPositionTolerance) {
    points_[0].y = value;
    return;
  }
  if (list ? x >= 1.0 : x >= kNearlyOne) {
    points_[static_cast<size_t>(n - 1)].y = value;
    return;
  }
  // Positions written in rising order end here and need no search. The new point breaks the even
  // spacing, so reads must no longer index by it.
  if (x >= points_[static_cast<size_t>(n - 2)].x + kPositionTolerance) {
    InsertPoint(n - 1, x, value);
    uniform_ = false;
    return;
  }

  int32_t lo;
  int32_t hi;
  // Catches positions less than the tolerance past the last inner point. The scan reads point j -
  // 1, so lo has to be at least 1, which is why n must exceed 2.
  if (x > points_[static_cast<size_t>(n - 2)].x && n > 2) {
    lo = n - 2;
    hi = n;
  } else if (uniform_) {
    const double q = x / points_[1].x;
    // A NaN fails q >= 0.0 and takes 0, so only values that fit are converted to an integer.
    const int32_t i = q >= 0.0 ? (q < n - 1 ? static_cast<int32_t>(q) : n - 1) : 0;
    // The window starts at point i itself so that an exact hit on it is found. With five even
    // points x = 0.6 gives i = 2 and a window of 2..4, and the scan inserts at index 3.
    lo = i;
    hi = i + 3;
    if (i >= n - 1) {
      lo = n - 2;
      hi = n;
    }
    if (lo <= 0) {
      lo = 1;
      hi = 5;
    }
    hi = std::min(hi, n);
    // Cleared before the scan, whether that inserts a point or only overwrites one; later reads
    // then use the search.
    uniform_ = false;
  } else {
    BisectInterval(x, lo, hi);
  }
  for (int32_t j = lo; j < hi; ++j) {
    // Inserting strictly between two points and overwriting on an exact hit keeps two points from
    // sharing a position.
    if (points_[static_cast<size_t>(j - 1)].x < x && x < points_[static_cast<size_t>(j)].x) {
      InsertPoint(j, x, value);
      return;
    }
    if (x == points_[static_cast<size_t>(j)].x) {
      points_[static_cast<size_t>(j)].y = value;
      return;
    }
  }
}

void Envelope::SetSampledValue(double x, float value) {
  const int32_t n = sampleCount_;
  if (n < 1) return;
  if (x == kWholeEnvelope) {
    std::fill_n(samples_.begin(), n, value);
    return;
  }
  if (x <= 0.0) {
    samples_[0] = value;
    return;
  }
  if (x < n - 1) {
    // Rounds to the nearest sample; x is below n - 1, so the index cannot pass the last one.
    samples_[static_cast<size_t>(x + 0.5)] = value;
    return;
  }
  if (!extendable_ || x == n - 1) {
    samples_[static_cast<size_t>(n - 1)] = value;
    return;
  }
  // Limits how far one write can extend the samples and keeps the conversion below within range;
  // the negated test turns away NaN too.
  if (!(x < kMaxSamplePosition)) return;
  // x lies above the last sample; below n - 0.5 it still rounds to it.
  const int32_t r = static_cast<int32_t>(x + 0.5);
  if (r < n) {
    samples_[static_cast<size_t>(n - 1)] = value;
    return;
  }
  // Index r has to fit, and GrowthCapacity(r) is strictly above r.
  if (r >= GetSampleCapacity()) samples_.resize(static_cast<size_t>(GrowthCapacity(r)));
  // Samples skipped by the write become 0, not the default: four samples written at 6 gain zeros
  // at 4 and 5 and then hold seven. The fill is needed because storage past the live count may
  // still contain old values.
  std::fill(samples_.begin() + n, samples_.begin() + r, 0.0f);
  samples_[static_cast<size_t>(r)] = value;
  sampleCount_ = r + 1;
}

ParameterResult Envelope::SetPointValue(int32_t i, float value) {
  value = Bound(value);
  // An index outside the live entries is ignored and still reported as success; this call does not
  // extend the envelope.
  if (i < 0 || i >= GetCount()) return ParameterResult::kOk;
  if (IsPointMode())
    points_[static_cast<size_t>(i)].y = value;
  else
    samples_[static_cast<size_t>(i)] = value;
  untouched_ = false;
  return ParameterResult::kOk;
}

ParameterResult Envelope::SetFromArray(const float* values, int32_t count) {
  if (values == nullptr) return ParameterResult::kBadRange;
  if (IsPointMode() && count < 2) return ParameterResult::kBadRange;
  // Keeps the settings and adopts the new count. values must not point into this envelope's own
  // storage, since Configure overwrites that before the copy.
  Configure(mode_, valueType_, interpolation_, minValue_, maxValue_, defaultValue_, count, uniform_, holdAtMinimum_);
  if (IsPointMode()) {
    for (int32_t i = 0; i < count; ++i)
      points_[static_cast<size_t>(i)] = EnvelopePoint{static_cast<double>(i) / (count - 1), values[i]};
    uniform_ = true;
  } else if (mode_ == EnvelopeMode::Sampled) {
    // With a count of 0 or less nothing is copied, and the single sample Configure made keeps the
    // default value.
    std::copy_n(values, std::max(count, 0), samples_.begin());
  }
  return ParameterResult::kOk;
}

// ---- points ----

int32_t Envelope::IndexAt(double x) const {
  // Finds the last point at or before x: with points at 0, 0.25 and 1, x = 0.2 gives 0, 0.25 gives
  // 1 and 1 gives 2.
  if (!IsPointMode() || pointCount_ < 2) return 0;
  x = std::clamp(x, 0.0, 1.0);
  if (x < points_[1].x) return 0;
  if (x >= 1.0) return pointCount_ - 1;
  int32_t lo;
  int32_t hi;
  BisectInterval(x, lo, hi);
  for (int32_t j = lo; j < hi; ++j)
    if (x < points_[static_cast<size_t>(j)].x) return j - 1;
  return 0;
}

// Compares x with the midpoints between neighbours, and a tie goes to the later point: with points
// at 0, 0.5 and 1, x = 0.25 gives 1.
int32_t Envelope::NearestIndex(double x) const {
  const int32_t n = pointCount_;
  if (!IsPointMode() || n < 2) return 0;
  x = std::clamp(x, 0.0, 1.0);
  if (x < points_[1].x / 2.0) return 0;
  if (x > (points_[static_cast<size_t>(n - 2)].x + 1.0) / 2.0) return n - 1;
  for (int32_t j = 1; j < n; ++j) {
    const double xj = points_[static_cast<size_t>(j)].x;
    if (x <= xj) {
      const double previous = points_[static_cast<size_t>(j - 1)].x;
      return x < (previous + xj) / 2.0 ? j - 1 : j;
    }
  }
  return 0;
}

ParameterResult Envelope::NearestPoint(double x, int32_t* index, double* position, float* value) const {
  int32_t i = 0;
  double px = 0.0;
  float py = 0.0f;
  if (IsPointMode() && pointCount_ > 0) {
    i = NearestIndex(x);
    px = points_[static_cast<size_t>(i)].x;
    py = points_[static_cast<size_t>(i)].y;
  } else if (mode_ == EnvelopeMode::Sampled && sampleCount_ > 0) {
    py = samples_[0];
  }
  // Each output may be null; with no entries to report, those given receive zeros.
  if (index) *index = i;
  if (position) *position = px;
  if (value) *value = py;
  return ParameterResult::kOk;
}

// Counts the points strictly between x0 and x1. The clamping therefore leaves out points at 0 and
// 1 themselves. With points at 0, 0.25, 0.5 and 1, the range 0.25 to 1 gives a count of 1 and
// first = 2. first is untouched when no point lies past x0.
int32_t Envelope::PointsInRange(double x0, double x1, int32_t* first) const {
  if (!IsPointMode()) return 0;
  if (x0 < 0.0) x0 = 0.0;
  if (x1 > 1.0) x1 = 1.0;
  if (x1 <= x0) return 0;
  int32_t i = 0;
  while (i < pointCount_ && !(points_[static_cast<size_t>(i)].x > x0)) ++i;
  if (i >= pointCount_) return 0;
  if (first) *first = i;
  int32_t count = 0;
  while (i + count < pointCount_ && points_[static_cast<size_t>(i + count)].x < x1) ++count;
  return count;
}

ParameterResult Envelope::RemovePoint(int32_t i) {
  if (IsPointMode()) {
    // The two end points cannot be removed, so a request for one of them is ignored.
    if (i <= 0 || i >= pointCount_ - 1) return ParameterResult::kOk;
    std::move(points_.begin() + i + 1, points_.begin() + pointCount_, points_.begin() + i);
    --pointCount_;
  } else if (mode_ == EnvelopeMode::Sampled) {
    if (i < 0 || i >= sampleCount_) return ParameterResult::kOk;
    // Later samples move down by one, so their positions change as well as the count.
    std::move(samples_.begin() + i + 1, samples_.begin() + sampleCount_, samples_.begin() + i);
    --sampleCount_;
  }
  return ParameterResult::kOk;
}

ParameterResult Envelope::SetPointPosition(int32_t i, double x) {
  if (!IsPointMode() || i <= 0 || i >= pointCount_ - 1) return ParameterResult::kOk;
  const double previous = points_[static_cast<size_t>(i - 1)].x;
  const double next = points_[static_cast<size_t>(i + 1)].x;
  // Keeps the point between its neighbours, since the searches depend on the order: with the next
  // point at 0.5, a request for 0.6 ends at 0.49999998.
  if (x <= previous + kPositionTolerance)
    x = previous + kNeighbourGap;
  else if (x >= next - kPositionTolerance)
    x = next - kNeighbourGap;
  points_[static_cast<size_t>(i)].x = x;
  untouched_ = false;
  return ParameterResult::kOk;
}

ParameterResult Envelope::RemoveRange(double x0, double x1) {
  if (!IsPointMode()) return ParameterResult::kOk;
  int32_t first = 0;
  const int32_t k = PointsInRange(x0, x1, &first);
  // When no inner point would remain, Reset also puts both ends back to the default value, so
  // their old values go too.
  if (k >= pointCount_ - 2) return Reset();
  if (k > 0) {
    std::move(points_.begin() + first + k, points_.begin() + pointCount_, points_.begin() + first);
    pointCount_ -= k;
  }
  return ParameterResult::kOk;
}

// ---- copies ----

ParameterResult Envelope::CopyTo(Envelope& destination) const {
  // Without this test Configure would overwrite the values of a copy onto itself before they were
  // copied.
  if (&destination == this) return ParameterResult::kOk;
  // With equal modes the destination's storage is reused; otherwise it is released, as the new
  // mode keeps its values in the other vector or in the same one afresh.
  if (destination.mode_ == mode_) {
    destination.pointCount_ = 0;
    destination.sampleCount_ = 0;
  } else {
    destination.Clear(false);
  }
  const bool sampled = mode_ == EnvelopeMode::Sampled;
  const int32_t count = GetCount();
  destination.Configure(mode_, valueType_, interpolation_, minValue_, maxValue_, defaultValue_, count,
                        !sampled && uniform_, !sampled && holdAtMinimum_);
  if (IsPointMode())
    std::copy_n(points_.begin(), count, destination.points_.begin());
  else if (sampled)
    std::copy_n(samples_.begin(), count, destination.samples_.begin());
  return ParameterResult::kOk;
}

// Compares settings and stored entries exactly, so two envelopes that trace the same curve through
// different points count as different. The counts are matched first, which lets the loops index
// both envelopes with one counter.
bool Envelope::ReadsAs(const Envelope& other) const {
  if (mode_ != other.mode_ || valueType_ != other.valueType_ || interpolation_ != other.interpolation_ ||
      minValue_ != other.minValue_ || defaultValue_ != other.defaultValue_ || holdAtMinimum_ != other.holdAtMinimum_ ||
      uniform_ != other.uniform_ || extendable_ != other.extendable_ || GetCount() != other.GetCount()) {
    return false;
  }
  const int32_t count = GetCount();
  if (IsPointMode()) {
    for (int32_t i = 0; i < count; ++i) {
      const EnvelopePoint& a = points_[static_cast<size_t>(i)];
      const EnvelopePoint& b = other.points_[static_cast<size_t>(i)];
      if (a.x != b.x || a.y != b.y) return false;
    }
  } else if (mode_ == EnvelopeMode::Sampled) {
    for (int32_t i = 0; i < count; ++i) {
      if (samples_[static_cast<size_t>(i)] != other.samples_[static_cast<size_t>(i)]) return false;
    }
  }
  return true;
}

ParameterResult Envelope::CloneNew(std::unique_ptr<Envelope>& out) const {
  // Whatever out held is destroyed before the copy starts, so it must not own this envelope.
  out = std::make_unique<Envelope>();
  return CopyTo(*out);
}

// ---- chunk body ----

ChunkResult Envelope::WriteBody(ChunkStream& stream) {
  if (!stream.IsOpen()) return ChunkResult::kNoFile;
  uint32_t flags = 0;
  if (quantisation_ == EnvelopeQuantisation::Bits8) flags = kFlagBits8;
  if (quantisation_ == EnvelopeQuantisation::Bits16) flags = kFlagBits16;
  std::vector<uint8_t> data;

  if (IsPointMode()) {
    flags |= mode_ == EnvelopeMode::PointList ? kFlagPointList : kFlagPointArray;
    const int32_t n = pointCount_;
    const float first = static_cast<float>(GetValue(0.0));
    // Two ends of equal value need only that value stored: unquantised, 4 bytes instead of 16.
    if (n == 2 && first == static_cast<float>(GetValue(1.0))) {
      flags |= kBodyConstant;
      // Quantising cuts down to a step: 0 within -200..200 has ratio 0.5, 127.5 of 255, and is
      // stored as 127.
      if (quantisation_ == EnvelopeQuantisation::Bits8)
        Append(data, static_cast<uint8_t>(Quantise(Ratio(first, minValue_, maxValue_), kScale8)));
      else if (quantisation_ == EnvelopeQuantisation::Bits16)
        Append(data, static_cast<uint16_t>(Quantise(Ratio(first, minValue_, maxValue_), kScale16)));
      else
        Append(data, first);
    } else {
      flags |= kBodyPoints;
      if (quantisation_ == EnvelopeQuantisation::Unquantised) {
        for (int32_t i = 0; i < n; ++i) {
          Append(data, static_cast<float>(points_[static_cast<size_t>(i)].x));
          Append(data, points_[static_cast<size_t>(i)].y);
        }
      } else {
        // The quantised form stores all positions first and then all values, unlike the
        // interleaved float form. Three points at 8 bits take 6 + 3 = 9 bytes.
        for (int32_t i = 0; i < n; ++i)
          Append(data, static_cast<uint16_t>(Quantise(points_[static_cast<size_t>(i)].x, kScale16)));
        for (int32_t i = 0; i < n; ++i) {
          const double ratio = Ratio(points_[static_cast<size_t>(i)].y, minValue_, maxValue_);
          if (quantisation_ == EnvelopeQuantisation::Bits8)
            Append(data, static_cast<uint8_t>(Quantise(ratio, kScale8)));
          else
            Append(data, static_cast<uint16_t>(Quantise(ratio, kScale16)));
        }
      }
    }
  } else {
    const int32_t n = sampleCount_;
    flags |= n == 1 ? kBodyConstant : kBodySamples;
    // Samples are written as whole floats whatever quantisation_ says; ReadBody heeds the
    // bit-depth flags for points alone.
    for (int32_t i = 0; i < n; ++i) Append(data, samples_[static_cast<size_t>(i)]);
  }

  if (valueType_ == EnvelopeValueType::Float) flags |= kFlagFloat;
  if (interpolation_ == EnvelopeInterpolation::Linear) flags |= kFlagLinear;
  if (interpolation_ == EnvelopeInterpolation::Cubic) flags |= kFlagCubic;
  if (holdAtMinimum_) flags |= kFlagHoldAtMinimum;
  if (uniform_) flags |= kFlagUniform;

  // The data was gathered beforehand because its size precedes it. ReadBody takes the fields in
  // this same order.
  stream.WriteUInt32(flags);
  stream.WriteUInt32(static_cast<uint32_t>(data.size()));
  stream.WriteFloat(minValue_);
  stream.WriteFloat(maxValue_);
  stream.WriteFloat(defaultValue_);
  stream.WriteBytes(data.data(), data.size());
  return ChunkResult::kOk;
}

ChunkResult Envelope::ReadBody(ChunkStream& stream) {
  if (!stream.IsOpen()) return ChunkResult::kNoFile;
  if (stream.Remaining() < kFixedBodyBytes) return ChunkResult::kMalformedBody;
  uint32_t flags = 0;
  uint32_t dataSize = 0;
  float min = 0.0f;
  float max = 0.0f;
  float defaultValue = 0.0f;
  stream.ReadUInt32(flags);
  stream.ReadUInt32(dataSize);
  stream.ReadFloat(min);
  stream.ReadFloat(max);
  stream.ReadFloat(defaultValue);
  // The data must lie inside the chunk; the envelope stays as it was otherwise.
  if (dataSize > stream.Remaining()) return ChunkResult::kMalformedBody;
  // The test above keeps this allocation within what the chunk still holds, whatever size the file
  // states.
  std::vector<uint8_t> data(dataSize);
  if (stream.ReadBytes(data.data(), data.size()) != static_cast<int64_t>(dataSize)) return ChunkResult::kMalformedBody;

  // Either flag means points, and both kinds are rebuilt below as a point array.
  const bool points = (flags & (kFlagPointArray | kFlagPointList)) != 0;
  const bool constant = (flags & kBodyKindMask) == kBodyConstant;
  EnvelopeQuantisation quantised = EnvelopeQuantisation::Unquantised;
  if (points && (flags & kFlagBits8))
    quantised = EnvelopeQuantisation::Bits8;
  else if (points && (flags & kFlagBits16))
    quantised = EnvelopeQuantisation::Bits16;
  size_t constantBytes = 4;
  if (quantised == EnvelopeQuantisation::Bits8) constantBytes = 1;
  if (quantised == EnvelopeQuantisation::Bits16) constantBytes = 2;
  // A constant body must contain its one value, as the code below reads it without looking at the
  // size again.
  if (constant && dataSize < constantBytes) return ChunkResult::kMalformedBody;

  const EnvelopeValueType type = (flags & kFlagFloat) ? EnvelopeValueType::Float : EnvelopeValueType::Integer;
  EnvelopeInterpolation interpolation = EnvelopeInterpolation::Step;
  // Cubic takes precedence if both flags are set; with neither, the envelope is a step one.
  if (flags & kFlagCubic)
    interpolation = EnvelopeInterpolation::Cubic;
  else if (flags & kFlagLinear)
    interpolation = EnvelopeInterpolation::Linear;
  const bool hold = (flags & kFlagHoldAtMinimum) != 0;
  const bool uniform = (flags & kFlagUniform) != 0;
  // The float (double) nearest a stored step can lie just below it and quantise to the
  // step before; the value just above is taken then, so that an envelope read and written
  // again stores the same steps instead of sinking by one at every pass.
  auto dequantise = [min, max](uint32_t q, double scale) {
    // The limit of four steps also ends the loop for NaN bounds, where no next value would ever
    // reach q.
    float v = static_cast<float>(min + (static_cast<double>(max) - min) * q / scale);
    for (int32_t step = 0; step < 4 && Quantise(Ratio(v, min, max), scale) < q; ++step) v = std::nextafter(v, HUGE_VALF);
    return v;
  };
  auto position = [](uint32_t q) {
    double x = q / kScale16;
    for (int32_t step = 0; step < 4 && Quantise(x, kScale16) < q; ++step) x = std::nextafter(x, HUGE_VAL);
    return x;
  };

  // The checks that can reject the body are behind this line, so the old contents may go now.
  Clear(false);
  if (points && constant) {
    // The count of 0 is raised to the two end points, which the SetValue calls below fill with the
    // bounded value.
    Configure(EnvelopeMode::PointArray, type, interpolation, min, max, defaultValue, 0, uniform, hold);
    float v;
    if (quantised == EnvelopeQuantisation::Bits8)
      v = dequantise(data[0], kScale8);
    else if (quantised == EnvelopeQuantisation::Bits16)
      v = dequantise(Take<uint16_t>(data, 0), kScale16);
    else
      v = Take<float>(data, 0);
    SetValue(0.0, v);
    SetValue(1.0, v);
  } else if (points) {
    size_t pointBytes = 8;
    if (quantised == EnvelopeQuantisation::Bits8) pointBytes = 3;
    if (quantised == EnvelopeQuantisation::Bits16) pointBytes = 4;
    // A remainder too short for a whole point is ignored, and a count of 0 leaves the two default
    // points Configure makes.
    const int32_t n = static_cast<int32_t>(dataSize / pointBytes);
    Configure(EnvelopeMode::PointArray, type, interpolation, min, max, defaultValue, n, uniform, hold);
    for (int32_t i = 0; i < n; ++i) {
      EnvelopePoint point;
      if (quantised == EnvelopeQuantisation::Unquantised) {
        point.x = Take<float>(data, 8 * static_cast<size_t>(i));
        point.y = Take<float>(data, 8 * static_cast<size_t>(i) + 4);
      } else {
        point.x = position(Take<uint16_t>(data, 2 * static_cast<size_t>(i)));
        // The values begin after n positions of 2 bytes each: at offset 6 for three points.
        const size_t yAt = 2 * static_cast<size_t>(n);
        if (quantised == EnvelopeQuantisation::Bits8)
          point.y = dequantise(data[yAt + static_cast<size_t>(i)], kScale8);
        else
          point.y = dequantise(Take<uint16_t>(data, yAt + 2 * static_cast<size_t>(i)), kScale16);
      }
      if (n == 1) {
        // A lone stored point makes the envelope constant at its value.
        points_[0].y = point.y;
        points_[1].y = point.y;
      } else {
        points_[static_cast<size_t>(i)] = point;
      }
    }
  } else {
    const int32_t n = static_cast<int32_t>(dataSize / 4);
    // Configure makes at least one sample, so an empty body reads as the default value.
    Configure(EnvelopeMode::Sampled, type, interpolation, min, max, defaultValue, n, uniform, hold);
    if (constant)
      SetValue(0.0, Take<float>(data, 0));
    else
      for (int32_t i = 0; i < n; ++i) SetPointValue(i, Take<float>(data, 4 * static_cast<size_t>(i)));
  }
  return ChunkResult::kOk;
}
