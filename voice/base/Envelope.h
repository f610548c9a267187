// A time-varying value: breakpoints over the normalised range 0..1 or samples indexed by
// sample position, read with step, linear or four-point cubic interpolation and bounded by
// a minimum and a maximum. The position 123456.0 stands for the whole envelope. Stored as
// an "ENV " chunk, optionally with 8- or 16-bit quantised data.
//
// Storage grows in blocks of 25 slots, so building an envelope point by point reallocates
// once every 25 points; reading and overwriting existing points never allocates. No lock:
// an envelope belongs to one owner, whose thread alone reads and changes it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "voice/base/ChunkObject.h"
#include "voice/base/ParameterResult.h"

enum class EnvelopeMode : uint8_t { Unconfigured = 0, PointList = 1, Sampled = 2, PointArray = 3 };
enum class EnvelopeValueType : uint8_t { Float = 1, Integer = 2 };
enum class EnvelopeInterpolation : uint8_t { Linear = 1, Step = 2, Cubic = 3 };
enum class EnvelopeQuantisation : uint8_t { Unquantised = 0, Bits8 = 1, Bits16 = 2 };

struct EnvelopePoint {
  double x;  // normalised position
  float y;
};

// A marker of WarpByMarkers: its sixth value is a time.
struct EnvelopeMarker {
  double values[5];
  double time;
};

class Envelope : public ChunkObject {
 public:
  static constexpr uint32_t kTypeCode = MakeChunkType("ENV ");
  static constexpr double kWholeEnvelope = 123456.0;
  static constexpr int32_t kGrowthBlock = 25;

  Envelope();
  explicit Envelope(int32_t kind);
  ~Envelope() override;

  // The factory registered for "ENV ".
  static ChunkObject* Create();

  ParameterResult Configure(EnvelopeMode mode, EnvelopeValueType valueType, EnvelopeInterpolation interpolation,
                            float min, float max, float defaultValue, int32_t count, bool uniform, bool holdAtMinimum);
  ParameterResult ConfigureKind(int32_t kind);
  ParameterResult Reset();
  ParameterResult Clear(bool keepStorage);
  // Back to the state of a newly made envelope (unconfigured, no points), keeping the point
  // and sample storage for the next configuration. Always succeeds.
  ParameterResult Renew();

  double GetValue(double x) const;
  // GetValue at many positions with one walk along the breakpoints instead of a search per
  // read, for positions that mostly rise (a falling one is searched for afresh). The values
  // equal GetValue's. GetEvenValues reads at i / divisor, i = 0 .. count - 1.
  void GetValues(const double* x, int32_t count, double* out) const;
  void GetEvenValues(int32_t count, double divisor, double* out) const;
  // The same at the n evenly spaced positions i / (n - 1) (0 alone for n = 1).
  void SampleEvenly(int32_t n, double* out) const;
  ParameterResult SetValue(double x, float value);
  double GetPointValue(int32_t i) const;
  ParameterResult SetPointValue(int32_t i, float value);
  ParameterResult SetFromArray(const float* values, int32_t count);

  int32_t IndexAt(double x) const;
  int32_t NearestIndex(double x) const;
  ParameterResult NearestPoint(double x, int32_t* index, double* position, float* value) const;
  int32_t PointsInRange(double x0, double x1, int32_t* first) const;
  ParameterResult RemovePoint(int32_t i);
  ParameterResult SetPointPosition(int32_t i, double x);
  ParameterResult RemoveRange(double x0, double x1);

  ParameterResult CopyTo(Envelope& destination) const;
  ParameterResult CloneNew(std::unique_ptr<Envelope>& out) const;
  // True when every read of this envelope gives what the same read of `other` gives: the
  // same mode, reading rules and points (a value that is not a number never compares equal).
  bool ReadsAs(const Envelope& other) const;

  // ---- operations combining envelopes or analysing one over a range (EnvelopeOperations.cpp)
  // Results go into an envelope the caller owns (the New forms make it); inputs of different
  // modes succeed and write nothing where noted.
  // result = this + (other - this) * w, w = f or the weight envelope's value.
  ParameterResult Morph(const Envelope& other, Envelope& result, float f, const Envelope* weight) const;
  // result = a * this + b * other.
  ParameterResult MorphScaled(const Envelope& other, Envelope& result, float a, float b) const;
  // The morph along a time alignment (points (u, v) pair a position of this envelope with one
  // of other), resampled on a grid of `step` when step > 0. The last values of both inputs
  // change while it runs and are restored before it returns.
  ParameterResult MorphAligned(Envelope& other, Envelope& result, float a, float b, const Envelope* alignment,
                               double step);
  // The same for two uniform envelopes of equal spacing, onto this envelope's points.
  ParameterResult MorphAlignedUniform(const Envelope& other, Envelope& result, float a, float b,
                                      const Envelope* alignment) const;
  // result(x_i) = this(map(x_i)) at this envelope's points.
  ParameterResult Compose(const Envelope* map, Envelope& result) const;
  // A copy of this, reworked within [x0, x1) by a multiplier, an offset and a replacement.
  ParameterResult ReplaceRange(const Envelope* multiplier, const Envelope* offset, const Envelope* replacement,
                               double x0, double x1, Envelope& result) const;
  ParameterResult RangeMean(double x0, double x1, float& mean) const;
  ParameterResult RangeAbsMean(double x0, double x1, float& mean) const;
  ParameterResult MeanInRange(float* meanPosition, float* meanValue, double x0, double x1) const;
  ParameterResult PeakInRange(float* value, double* position, double x0, double x1, int32_t* index) const;
  ParameterResult TroughInRange(float* value, double* position, double x0, double x1) const;
  ParameterResult LocalPeak(float* value, float* depth, double* position, double x0, double x1, int32_t* index) const;
  // Centroid of the area under the envelope and the mean distance of the values from it.
  ParameterResult Centroid(float& centroid, float& spread) const;
  ParameterResult AddOffset(float d);
  ParameterResult SortSamples();
  // Raises the values next to spectral peaks to a masking curve; x * scale is in Hz.
  ParameterResult SpreadPeaks(float scale);
  // Re-times a uniform point array between two marker lists.
  ParameterResult WarpByMarkers(int32_t last, int32_t count, const EnvelopeMarker* source,
                                const EnvelopeMarker* destination, Envelope& result, float rate) const;
  ParameterResult MorphNew(const Envelope& other, std::unique_ptr<Envelope>& result, float f,
                           const Envelope* weight) const;
  ParameterResult MorphScaledNew(const Envelope& other, std::unique_ptr<Envelope>& result, float a, float b) const;
  ParameterResult ReplaceRangeNew(const Envelope* multiplier, const Envelope* offset, const Envelope* replacement,
                                  double x0, double x1, std::unique_ptr<Envelope>& result) const;
  // New bounds, with every value brought inside them (a value that is not a number becomes
  // the minimum).
  ParameterResult LimitRange(float min, float max);
  static double PowInt(double x, int32_t n);
  static double AbsF32(float x);
  static double AbsF64(double x);

  ChunkResult WriteBody(ChunkStream& stream) override;
  ChunkResult ReadBody(ChunkStream& stream) override;

  EnvelopeMode GetMode() const { return mode_; }
  EnvelopeValueType GetValueType() const { return valueType_; }
  EnvelopeInterpolation GetInterpolation() const { return interpolation_; }
  float GetMinValue() const { return minValue_; }
  float GetMaxValue() const { return maxValue_; }
  float GetDefaultValue() const { return defaultValue_; }
  bool IsUntouched() const { return untouched_; }
  void SetUntouched(bool untouched) { untouched_ = untouched; }
  bool IsHoldAtMinimum() const { return holdAtMinimum_; }
  bool IsUniform() const { return uniform_; }
  // Marks the points as evenly spaced (reads then index by the first interval).
  void SetUniform(bool uniform) { uniform_ = uniform; }
  bool IsExtendable() const { return extendable_; }
  void SetExtendable(bool extendable) { extendable_ = extendable; }
  EnvelopeQuantisation GetQuantisation() const { return quantisation_; }
  void SetQuantisation(EnvelopeQuantisation quantisation) { quantisation_ = quantisation; }
  // Points (point modes) or samples (sampled mode) in use.
  int32_t GetCount() const;
  const EnvelopePoint& GetPoint(int32_t i) const { return points_[static_cast<size_t>(i)]; }
  // Point i (sample i at x = i in sampled mode) through whichever pointers are given; (0, 0)
  // for an index outside the envelope or an unconfigured one. Always succeeds.
  ParameterResult GetPoint(int32_t i, double* x, float* y) const;
  // Sampled mode only (0 otherwise): sample i for 0 < x < count - 1, sample 0 for x <= 0, the
  // last sample from count - 1 on, or the default value past the end of an extendable one.
  float SampleAt(double x, int32_t i) const;
  int32_t GetPointCapacity() const { return static_cast<int32_t>(points_.size()); }
  int32_t GetSampleCapacity() const { return static_cast<int32_t>(samples_.size()); }
  // Room for `count` points at once, for a caller about to insert them one by one; the points
  // held stay as they are.
  void ReservePoints(int32_t count);

 private:
  bool IsPointMode() const { return mode_ == EnvelopeMode::PointList || mode_ == EnvelopeMode::PointArray; }
  float Bound(float value) const;
  double HoldRule(int32_t a, int32_t b, bool& held) const;
  double CubicPoints(int32_t i, double t) const;
  double CubicSamples(int32_t i, double t) const;
  double GetPointModeValue(double x) const;
  // The point-mode value at x inside the interval from point j - 1 to point j.
  double IntervalValue(int32_t j, double x) const;
  bool UniformValue(double x, double& value) const;
  template <typename PositionAt>
  void ReadRising(int32_t count, PositionAt at, double* out) const;
  template <bool kCubicBatch, typename PositionAt>
  void WalkRising(int32_t count, PositionAt at, double* out) const;
  double GetSampledValue(double x) const;
  void SetPointModeValue(double x, float value);
  void SetSampledValue(double x, float value);
  void InsertPoint(int32_t at, double x, float value);
  void BisectInterval(double x, int32_t& lo, int32_t& hi) const;
  int32_t WritePointData(ChunkStream& stream, uint32_t& flags, std::vector<uint8_t>& data) const;
  // The straight-line value between the two neighbouring points (samples) at x.
  double LinearValueAt(double x) const;
  double Weight(float f, const Envelope* weight, double x) const;
  // The walk over the breakpoints of this and other shared by Morph and MorphScaled.
  template <typename Combine>
  void WalkBreakpoints(const Envelope& other, Envelope& result, Combine combine) const;
  ParameterResult MorphSampled(const Envelope& other, Envelope& result, float f, const Envelope* weight) const;
  void ConfigureLike(Envelope& result, int32_t count) const;
  ParameterResult RangeIntegral(double x0, double x1, bool absolute, float& mean) const;

  EnvelopeMode mode_ = EnvelopeMode::Unconfigured;
  EnvelopeValueType valueType_ = EnvelopeValueType::Float;
  EnvelopeInterpolation interpolation_ = EnvelopeInterpolation::Linear;
  float minValue_ = 0.0f;
  float defaultValue_ = 0.0f;
  float maxValue_ = 0.0f;
  bool untouched_ = false;
  bool holdAtMinimum_ = false;
  bool uniform_ = false;
  int32_t pointCount_ = 0;
  // Both point modes keep their breakpoints in one contiguous store whose size is the
  // capacity; the mode still decides the stored layout flag and the end tests of SetValue.
  std::vector<EnvelopePoint> points_;
  int32_t sampleCount_ = 0;
  std::vector<float> samples_;
  bool extendable_ = true;
  EnvelopeQuantisation quantisation_ = EnvelopeQuantisation::Unquantised;
};

// Envelopes made configured: breakpoints (kind 0) and samples (kind 3).
class PointEnvelope : public Envelope {
 public:
  PointEnvelope() : Envelope(0) {}
};

class SampledEnvelope : public Envelope {
 public:
  SampledEnvelope() : Envelope(3) {}
};
