// Envelope operations: morphs (by weight, scaled, aligned with and without a grid, uniform),
// composition, range rework, range means against hand integrals, the centroid against a
// numerical integration in numpy, peaks, troughs, the sample sort and the masking spread.
#include <gtest/gtest.h>

#include <cmath>

#include <string>
#include <vector>

#include "tests/voice/model/ModelOracle.h"
#include "voice/base/ChunkStream.h"
#include "voice/base/Envelope.h"

namespace {

struct P {
  double x;
  float y;
};

// A float point array through the given points, over -1000..1000 (uniform: the points are
// taken as equally spaced).
void Points(Envelope& e, const std::vector<P>& points, EnvelopeInterpolation interpolation = EnvelopeInterpolation::Linear,
            int32_t uniform = 0) {
  // Configuring leaves two end points, at 0 and 1, holding the default 0. A list that names 0 and
  // 1 overwrites them, so three listed points give a count of 3 and not 5.
  e.Configure(EnvelopeMode::PointArray, EnvelopeValueType::Float, interpolation, -1000.0f, 1000.0f, 0.0f, 2, false,
              false);
  // SetFromArray takes values alone and spaces them evenly over 0..1, so the x of each point is
  // dropped here. Five values land on 0, 0.25, 0.5, 0.75 and 1, and callers list those same
  // positions.
  if (uniform) {
    std::vector<float> values;
    for (const P& p : points) values.push_back(p.y);
    e.SetFromArray(values.data(), static_cast<int32_t>(values.size()));
    return;
  }
  for (const P& p : points) e.SetValue(p.x, p.y);
}

// A y tolerance of 0 demands the exact float, while x is held to 1e-9 throughout. The count is
// asserted first because GetPoint is then called for each expected index; a failed assertion
// leaves only this helper, and the calling test runs on.
void ExpectPoints(const Envelope& e, const std::vector<P>& expected, double tolerance = 1e-5) {
  ASSERT_EQ(e.GetCount(), static_cast<int32_t>(expected.size()));
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_NEAR(e.GetPoint(static_cast<int32_t>(i)).x, expected[i].x, 1e-9) << i;
    EXPECT_NEAR(e.GetPoint(static_cast<int32_t>(i)).y, expected[i].y, tolerance) << i;
  }
}

// With tolerance 0 the blend may leave no rounding error at either end of the weight, nor a
// breakpoint from the envelope that has no weight. The reused r has to give up its three points
// for four.
TEST(EnvelopeMorph, AtZeroAndOneCopiesEitherEnvelope) {
  Envelope a;
  Envelope b;
  Points(a, {{0, 1}, {0.3, 4}, {1, 2}});
  Points(b, {{0, 7}, {0.5, -3}, {0.8, 9}, {1, 5}});
  Envelope r;
  ASSERT_EQ(a.Morph(b, r, 0.0f, nullptr), ParameterResult::kOk);
  ExpectPoints(r, {{0, 1}, {0.3, 4}, {1, 2}}, 0);
  ASSERT_EQ(a.Morph(b, r, 1.0f, nullptr), ParameterResult::kOk);
  ExpectPoints(r, {{0, 7}, {0.5, -3}, {0.8, 9}, {1, 5}}, 0);
}

TEST(EnvelopeMorph, OfALineAndThreePointsFollowsTheLine) {
  Envelope a;
  Envelope b;
  Points(a, {{0, 0}, {1, 10}});
  Points(b, {{0, 10}, {0.5, 0}, {1, 10}});
  Envelope r;
  ASSERT_EQ(a.Morph(b, r, 0.5f, nullptr), ParameterResult::kOk);
  ExpectPoints(r, {{0, 5}, {0.5, 2.5}, {1, 10}});
}

TEST(EnvelopeMorph, WalksTheBreakpointsOfBoth) {
  Envelope a;
  Envelope b;
  Points(a, {{0, 0}, {0.3, 6}, {1, 2}});
  Points(b, {{0, 4}, {0.6, 8}, {1, 0}});
  const float f = 0.25f;
  // At a point of one envelope: its value moved toward the other's straight-line value.
  const double otherAt03 = 4 + (8 - 4) * (0.3 / 0.6);
  // 0.6 lies 0.3 into a's segment from 0.3 to 1, which is 0.7 wide, so a reads about 4.286 there.
  // A quarter of the way on to b's 8 gives about 5.214.
  const double thisAt06 = 6 + (2 - 6) * (0.3 / 0.7);
  Envelope r;
  ASSERT_EQ(a.Morph(b, r, f, nullptr), ParameterResult::kOk);
  ExpectPoints(r, {{0, 0 + 4 * f},
                   {0.3, static_cast<float>(6 + (otherAt03 - 6) * f)},
                   {0.6, static_cast<float>(thisAt06 + (8 - thisAt06) * f)},
                   {1, 2 + (0 - 2) * f}});

  // A weight envelope gives the weight point by point.
  Envelope w;
  // The weight equals x here and takes the place of the 0.0f argument. At 1.0 the weight is 1 and
  // the result is b's 0; the plain weight 0 would have left a's 2.
  Points(w, {{0, 0}, {1, 1}});
  ASSERT_EQ(a.Morph(b, r, 0.0f, &w), ParameterResult::kOk);
  EXPECT_NEAR(r.GetValue(0.3), 6 + (otherAt03 - 6) * 0.3, 1e-5);
  EXPECT_NEAR(r.GetValue(1.0), 0.0, 1e-6);

  // Different modes: nothing happens.
  SampledEnvelope s;
  // kOk does not tell that a result was written: a point array and a sampled envelope are not
  // blended, and the result stays unconfigured. A caller has to look at the modes.
  Envelope untouched;
  EXPECT_EQ(a.Morph(s, untouched, 0.5f, nullptr), ParameterResult::kOk);
  EXPECT_EQ(untouched.GetMode(), EnvelopeMode::Unconfigured);
}

TEST(EnvelopeMorph, OfSampledEnvelopesMorphsSampleBySample) {
  SampledEnvelope a;
  SampledEnvelope b;
  a.Configure(EnvelopeMode::Sampled, EnvelopeValueType::Float, EnvelopeInterpolation::Linear, -100, 100, 0, 4, false,
              false);
  b.Configure(EnvelopeMode::Sampled, EnvelopeValueType::Float, EnvelopeInterpolation::Linear, -100, 100, 0, 4, false,
              false);
  for (int32_t i = 0; i < 4; ++i) {
    a.SetPointValue(i, 10.0f * i);
    b.SetPointValue(i, -5.0f * i);
  }
  Envelope r;
  ASSERT_EQ(a.Morph(b, r, 0.4f, nullptr), ParameterResult::kOk);
  ASSERT_EQ(r.GetCount(), 4);
  for (int32_t i = 0; i < 4; ++i) { EXPECT_NEAR(r.GetPointValue(i), 10.0 * i + (-15.0 * i) * 0.4, 1e-5); }
}

// The two weights are separate factors and need not add up to 1, unlike the single weight of
// Morph. At 0 the sum is 1 + 2.5 = 3.5, and at 1 it is 2 + 5 = 7.
TEST(EnvelopeMorphScaled, AddsTheWeightedEnvelopes) {
  Envelope a;
  Envelope b;
  Points(a, {{0, 2}, {0.4, 6}, {1, 4}});
  Points(b, {{0, 10}, {0.4, 0}, {1, 20}});
  Envelope r;
  ASSERT_EQ(a.MorphScaled(b, r, 0.5f, 0.25f), ParameterResult::kOk);
  ExpectPoints(r, {{0, 0.5f * 2 + 0.25f * 10}, {0.4, 0.5f * 6}, {1, 0.5f * 4 + 0.25f * 20}});
}

TEST(EnvelopeMorphAligned, OnAGridLeavesExactlyTheGridPointsAndRestoresTheInputs) {
  Envelope a;
  Envelope b;
  Envelope alignment;
  // In steps of 0.25 the point at 0.4 sits at 1.6 and the one at 0.7 at 2.8, hence grids 2 and 3.
  // With the real last values the end would be 10 + 2.5 = 12.5 instead of the 4 + 1.5 = 5.5
  // expected below.
  Points(a, {{0, 0}, {0.4, 8}, {1, 20}});
  Points(b, {{0, 10}, {0.7, 3}, {1, 5}});
  Points(alignment, {{0, 0}, {1, 1}});
  Envelope r;
  ASSERT_EQ(a.MorphAligned(b, r, 0.5f, 0.5f, &alignment, 0.25), ParameterResult::kOk);
  // Identity alignment: points keep their times. While it runs the last values are those
  // before them (8 and 3). The point of a at 0.4 lands on grid 2, of b at 0.7 on grid 3;
  // grid 1 lies between the start (5) and grid 2 (7).
  const float start = 0.5f * 0 + 0.5f * 10;
  const float at04 = 0.5f * 8 + 0.5f * static_cast<float>(10 + (3 - 10) * (0.4 / 0.7));
  const float at07 = 0.5f * 8 + 0.5f * 3;
  ExpectPoints(r, {{0, start}, {0.25, (start + at04) / 2}, {0.5, at04}, {0.75, at07}, {1, at07}});
  EXPECT_TRUE(r.IsUniform());
  EXPECT_EQ(a.GetPointValue(2), 20.0f);
  EXPECT_EQ(b.GetPointValue(2), 5.0f);
  EXPECT_FALSE(a.IsUntouched());

  // Without a grid the points come at their morphed times.
  ASSERT_EQ(a.MorphAligned(b, r, 0.5f, 0.5f, &alignment, 0.0), ParameterResult::kOk);
  ExpectPoints(r, {{0, start}, {0.4, at04}, {0.7, at07}, {1, at07}});
  EXPECT_EQ(a.MorphAligned(b, r, 0.5f, 0.5f, nullptr, 0.0), ParameterResult::kMissingMap);
}

TEST(EnvelopeMorphAligned, MapsTimesAlongTheAlignment) {
  // This envelope's 0.5 is aligned with other's 0.25; halfway morphs meet at 0.375.
  Envelope a;
  Envelope b;
  Envelope alignment;
  Points(a, {{0, 0}, {0.5, 10}, {0.9, 10}, {1, 0}});
  Points(b, {{0, 0}, {0.25, 30}, {0.9, 30}, {1, 0}});
  // The alignment's x is a time in a and its y the matching time in b. With equal weights the
  // result's time is their mean, 0.375, and its value there is 5 + 15 = 20.
  Points(alignment, {{0, 0}, {0.5, 0.25}, {1, 1}});
  Envelope r;
  ASSERT_EQ(a.MorphAligned(b, r, 0.5f, 0.5f, &alignment, 0.0), ParameterResult::kOk);
  EXPECT_NEAR(r.GetValue(0.375), 20.0, 1e-5);
}

TEST(EnvelopeMorphAlignedUniform, MorphsOntoThisEnvelopesPoints) {
  Envelope a;
  Envelope b;
  Envelope alignment;
  Points(a, {{0, 0}, {0.25, 4}, {0.5, 8}, {0.75, 4}, {1, 0}}, EnvelopeInterpolation::Linear, 1);
  Points(b, {{0, 10}, {0.25, 10}, {0.5, 20}, {0.75, 10}, {1, 10}}, EnvelopeInterpolation::Linear, 1);
  Points(alignment, {{0, 0}, {1, 1}});
  Envelope r;
  ASSERT_EQ(a.MorphAlignedUniform(b, r, 0.25f, 0.75f, &alignment), ParameterResult::kOk);
  ExpectPoints(r, {{0, 7.5f}, {0.25, 8.5f}, {0.5, 17}, {0.75, 8.5f}, {1, 7.5f}});
  Envelope plain;
  Points(plain, {{0, 0}, {0.3, 1}, {1, 0}});
  EXPECT_EQ(plain.MorphAlignedUniform(b, r, 0.5f, 0.5f, &alignment), ParameterResult::kNotUniform);
}

TEST(EnvelopeCompose, ReadsThisEnvelopeThroughTheMap) {
  Envelope a;
  Envelope map;
  Points(a, {{0, 0}, {0.5, 50}, {1, 100}});
  // The map's y is the position at which a is read: at 0.5 the map gives 0.25, where a reads 25,
  // and at 1 it gives 0.5, where a reads 50. The result has three points as a does, not two as the
  // map.
  Points(map, {{0, 0}, {1, 0.5}});
  Envelope r;
  ASSERT_EQ(a.Compose(&map, r), ParameterResult::kOk);
  ExpectPoints(r, {{0, 0}, {0.5, 25}, {1, 50}});
  EXPECT_TRUE(r.IsUniform());
  EXPECT_EQ(a.Compose(nullptr, r), ParameterResult::kMissingMap);
}

TEST(EnvelopeReplaceRange, ReworksOnlyInsideTheRange) {
  Envelope a;
  Points(a, {{0, 0}, {1, 10}});
  Envelope offset;
  Points(offset, {{0, 1}, {0.5, 3}, {1, 1}});
  Envelope r;
  Points(r, {{0, 42}, {1, 42}});
  EXPECT_EQ(a.ReplaceRange(nullptr, &offset, nullptr, 0.6, 0.2, r), ParameterResult::kEmptyRange);
  ExpectPoints(r, {{0, 42}, {1, 42}});
  // At 0.2 a reads 2 and the offset 1.8, which makes 3.8. No point is made at 0.6, so the curve
  // runs straight from 8 at 0.5 to the copied 10 at 1, and just past the range it still differs
  // from a: at 0.7 it reads 8.8, not 7.
  ASSERT_EQ(a.ReplaceRange(nullptr, &offset, nullptr, 0.2, 0.6, r), ParameterResult::kOk);
  // x0 and the offset's point at 0.5 get the sum; the rest is the copy.
  ExpectPoints(r, {{0, 0}, {0.2, 2 + 1.8f}, {0.5, 5 + 3}, {1, 10}});

  Envelope replacement;
  Points(replacement, {{0, 0}, {0.3, 7}, {1, 0}});
  ASSERT_EQ(a.ReplaceRange(nullptr, nullptr, &replacement, 0.0, 1.0, r), ParameterResult::kOk);
  EXPECT_NEAR(r.GetValue(0.3), 7.0, 1e-5);
  EXPECT_NEAR(r.GetValue(0.0), 0.0, 1e-6);
  std::unique_ptr<Envelope> made;
  EXPECT_EQ(a.ReplaceRangeNew(nullptr, nullptr, nullptr, 0.5, 0.5, made), ParameterResult::kEmptyRange);
  EXPECT_EQ(made, nullptr);
}

TEST(EnvelopeRangeMean, IntegratesTheStraightOrSteppedCurve) {
  Envelope line;
  Points(line, {{0, 0}, {1, 1}});
  float mean = 0.0f;
  ASSERT_EQ(line.RangeMean(0.2, 0.6, mean), ParameterResult::kOk);
  EXPECT_FLOAT_EQ(mean, 0.4f);
  ASSERT_EQ(line.RangeMean(0.6, 0.6, mean), ParameterResult::kOk);
  EXPECT_FLOAT_EQ(mean, 0.6f);
  EXPECT_EQ(line.RangeMean(0.7, 0.2, mean), ParameterResult::kBadRange);

  Envelope step;
  Points(step, {{0, 1}, {0.5, 3}, {1, 3}}, EnvelopeInterpolation::Step);
  ASSERT_EQ(step.RangeMean(0.1, 0.4, mean), ParameterResult::kOk);
  EXPECT_FLOAT_EQ(mean, 1.0f);
  ASSERT_EQ(step.RangeMean(0.25, 0.75, mean), ParameterResult::kOk);
  EXPECT_FLOAT_EQ(mean, 2.0f);

  // Over several segments: (0,0)-(0.2,2)-(0.6,-2)-(1,4), from 0.1 to 0.8.
  Envelope zigzag;
  Points(zigzag, {{0, 0}, {0.2, 2}, {0.6, -2}, {1, 4}});
  // The curve is cut at the range's ends and at the breakpoints between them. It reads 1 at 0.1
  // and again 1 at 0.8, so the parts are 0.15, 0 and -0.1, and the mean is 0.05 / 0.7.
  const double integral = (1 + 2) * 0.1 / 2 + (2 - 2) * 0.4 / 2 + (-2 + 1) * 0.2 / 2;
  ASSERT_EQ(zigzag.RangeMean(0.1, 0.8, mean), ParameterResult::kOk);
  EXPECT_NEAR(mean, integral / 0.7, 1e-6);
  // The absolute form counts each part by the size of its area.
  const double absolute = (1 + 2) * 0.1 / 2 + 0.0 + std::fabs((-2 + 1) * 0.2 / 2);
  // The size is taken of each part after it is integrated, so the segment from 2 to -2 cancels
  // itself and counts 0 although the curve is not 0 along it. That leaves 0.25 / 0.7.
  ASSERT_EQ(zigzag.RangeAbsMean(0.1, 0.8, mean), ParameterResult::kOk);
  EXPECT_NEAR(mean, absolute / 0.7, 1e-6);
  SampledEnvelope s;
  EXPECT_EQ(s.RangeMean(0, 1, mean), ParameterResult::kBadRange);
}

TEST(EnvelopeCentroid, AgreesWithANumericalIntegration) {
  Envelope e;
  const std::vector<P> points = {{0, 1}, {0.15, 4}, {0.4, 2}, {0.7, 6}, {1, 0.5}};
  Points(e, points);
  std::vector<std::string> args;
  for (const P& p : points) args.push_back(std::to_string(p.x));
  args.push_back(";");
  for (const P& p : points) args.push_back(std::to_string(p.y));
  const auto expected = model_oracle::Run("centroid", args);
  ASSERT_EQ(expected.size(), 2u);
  float centroid = 0.0f;
  float spread = 0.0f;
  ASSERT_EQ(e.Centroid(centroid, spread), ParameterResult::kOk);
  EXPECT_NEAR(centroid, expected[0], 1e-6);
  double distance = 0.0;
  for (const P& p : points) distance += std::fabs(expected[0] - p.y);
  EXPECT_NEAR(spread, distance / points.size(), 1e-5);

  SampledEnvelope s;
  s.Configure(EnvelopeMode::Sampled, EnvelopeValueType::Float, EnvelopeInterpolation::Linear, -10, 10, 0, 3, false,
              false);
  s.SetPointValue(0, 1.0f);
  s.SetPointValue(1, 2.0f);
  s.SetPointValue(2, 1.0f);
  ASSERT_EQ(s.Centroid(centroid, spread), ParameterResult::kOk);
  EXPECT_FLOAT_EQ(centroid, 1.0f);
  Envelope unconfigured;
  EXPECT_EQ(unconfigured.Centroid(centroid, spread), ParameterResult::kBadRange);
}

TEST(EnvelopePeaks, FindTheExtremesInsideTheRange) {
  Envelope e;
  Points(e, {{0, 1}, {0.2, 5}, {0.3, 2}, {0.5, 9}, {0.6, 4}, {1, 3}});
  float value = 0.0f;
  double position = 0.0;
  int32_t index = 0;
  ASSERT_EQ(e.PeakInRange(&value, &position, 0.1, 0.4, &index), ParameterResult::kOk);
  EXPECT_EQ(value, 5.0f);
  EXPECT_EQ(position, 0.2);
  EXPECT_EQ(index, 1);
  // No point lies between 0.7 and 0.9. PeakInRange still answers kOk, with the envelope's minimum
  // -1000 and position 0, so a caller has to recognise that pair as no peak; LocalPeak reports
  // kEmpty instead.
  ASSERT_EQ(e.PeakInRange(&value, &position, 0.7, 0.9, &index), ParameterResult::kOk);
  EXPECT_EQ(value, -1000.0f);
  EXPECT_EQ(position, 0.0);
  float depth = 0.0f;
  EXPECT_EQ(e.LocalPeak(&value, &depth, &position, 0.7, 0.9, &index), ParameterResult::kEmpty);
  ASSERT_EQ(e.LocalPeak(&value, &depth, &position, 0.0, 1.0, &index), ParameterResult::kOk);
  EXPECT_EQ(value, 9.0f);
  EXPECT_EQ(depth, 9.0f - 2.0f);  // below the lower neighbour
  EXPECT_EQ(index, 3);
  ASSERT_EQ(e.TroughInRange(&value, &position, 0.1, 0.7), ParameterResult::kOk);
  EXPECT_EQ(value, 2.0f);
  float meanX = 0.0f;
  float meanY = 0.0f;
  // Points exactly on the bounds count, so 0.2, 0.3 and 0.5 take part. Each point weighs the same
  // whatever its spacing, unlike the area mean of RangeMean.
  ASSERT_EQ(e.MeanInRange(&meanX, &meanY, 0.2, 0.5), ParameterResult::kOk);
  EXPECT_FLOAT_EQ(meanX, (0.2f + 0.3f + 0.5f) / 3);
  EXPECT_FLOAT_EQ(meanY, 16.0f / 3);

  SampledEnvelope s;
  s.Configure(EnvelopeMode::Sampled, EnvelopeValueType::Float, EnvelopeInterpolation::Linear, -10, 10, 0, 5, false,
              false);
  const float samples[] = {3, -4, 6, -7, 2};
  for (int32_t i = 0; i < 5; ++i) s.SetPointValue(i, samples[i]);
  ASSERT_EQ(s.TroughInRange(&value, &position, 0.6, 3.2), ParameterResult::kOk);
  EXPECT_EQ(value, -7.0f);
  EXPECT_EQ(position, 3.0);
  ASSERT_EQ(s.PeakInRange(&value, &position, 1.6, 2.4, &index), ParameterResult::kOk);
  EXPECT_EQ(value, 6.0f);
  EXPECT_EQ(index, 2);
}

TEST(EnvelopeSortSamples, SortsAnyValueIncluding2000AndAbove) {
  SampledEnvelope s;
  s.Configure(EnvelopeMode::Sampled, EnvelopeValueType::Float, EnvelopeInterpolation::Linear, -1e6f, 1e6f, 0, 6, false,
              false);
  const float samples[] = {2500, -3, 2000, 7, 1e5f, 0};
  for (int32_t i = 0; i < 6; ++i) s.SetPointValue(i, samples[i]);
  ASSERT_EQ(s.SortSamples(), ParameterResult::kOk);
  const float sorted[] = {-3, 0, 7, 2000, 2500, 1e5f};
  for (int32_t i = 0; i < 6; ++i) { EXPECT_EQ(s.GetPointValue(i), sorted[i]); }
  Envelope points(0);
  EXPECT_EQ(points.SortSamples(), ParameterResult::kBadRange);
}

TEST(EnvelopeSpreadPeaks, RaisesNeighboursToTheMaskingCurve) {
  // scale 10000: a peak at x 0.3 is at 3000 Hz; neighbours at 200, 700 and 2000 Hz away.
  Envelope e;
  // The drop below the peak depends on the distance: 200 Hz costs 5; 700 Hz costs 5 plus 0.02 for
  // each of the 200 Hz beyond 500, which is 9; 2000 Hz costs 15 plus 0.005 for each of the 1000 Hz
  // beyond 1000, which is 20. The points at -80 are lifted to -15, -19 and -30.
  Points(e, {{0, -90}, {0.3, -10}, {0.32, -80}, {0.37, -80}, {0.5, -80}, {0.9, -80}, {1, -90}});
  ASSERT_EQ(e.SpreadPeaks(10000.0f), ParameterResult::kOk);
  EXPECT_FLOAT_EQ(e.GetPointValue(2), -10.0f - 5.0f);
  EXPECT_FLOAT_EQ(e.GetPointValue(3), -10.0f - 5.0f - 10.0f * 200.0f * 0.002f);
  EXPECT_FLOAT_EQ(e.GetPointValue(4), -10.0f - 15.0f - 10.0f * 1000.0f * 0.0005f);
  EXPECT_FLOAT_EQ(e.GetPointValue(5), -80.0f);  // 6000 Hz away: no limit
  // Below 2000 Hz the drops grow: at 1000 Hz s = -20, so A = 25.
  Envelope low;
  Points(low, {{0, -90}, {0.1, -10}, {0.12, -80}, {1, -90}});
  ASSERT_EQ(low.SpreadPeaks(10000.0f), ParameterResult::kOk);
  EXPECT_FLOAT_EQ(low.GetPointValue(2), -10.0f - 25.0f);
  // A peak at n - 2 has no later interior point.
  Envelope last;
  // Point 1 lies 200 Hz below the peak and keeps its -80, so this peak does not raise what comes
  // before it.
  Points(last, {{0, -90}, {0.1, -80}, {0.12, -10}, {1, -90}});
  ASSERT_EQ(last.SpreadPeaks(10000.0f), ParameterResult::kOk);
  EXPECT_FLOAT_EQ(last.GetPointValue(1), -80.0f);
}

TEST(EnvelopeHelpers, OffsetPowersAndAbsoluteValues) {
  Envelope e;
  Points(e, {{0, 990}, {1, -5}});
  // An offset may carry values past the range the envelope was given: 990 + 20 exceeds the maximum
  // of 1000. LimitRange brings them back below, clamping the stored values and replacing the
  // bounds.
  ASSERT_EQ(e.AddOffset(20.0f), ParameterResult::kOk);
  EXPECT_EQ(e.GetPointValue(0), 1010.0f);  // not clamped
  EXPECT_EQ(Envelope::PowInt(2.0, 10), 1024.0);
  EXPECT_EQ(Envelope::PowInt(2.0, -2), 0.25);
  EXPECT_EQ(Envelope::PowInt(3.0, 0), 1.0);
  EXPECT_EQ(Envelope::AbsF32(-2.5f), 2.5);
  EXPECT_EQ(Envelope::AbsF64(-1e300), 1e300);
  ASSERT_EQ(e.LimitRange(-100.0f, 10.0f), ParameterResult::kOk);
  EXPECT_EQ(e.GetPointValue(0), 10.0f);
  EXPECT_EQ(e.GetMinValue(), -100.0f);
}

TEST(EnvelopeWarpByMarkers, WithEqualMarkersCopiesTheEnvelope) {
  Envelope e;
  std::vector<P> points;
  for (int32_t i = 0; i <= 10; ++i) points.push_back({i / 10.0, static_cast<float>(i * i)});
  Points(e, points, EnvelopeInterpolation::Linear, 1);
  EnvelopeMarker markers[2] = {};
  markers[0].time = 0.5;
  markers[1].time = 1.0;
  Envelope r;
  // The same markers serve as source and target, so the warp has to be the identity. The first
  // argument picks the last marker in use: 1 reaches time 1.0, while 0 stops at 0.5, so that point
  // 7 is past it and point 3 still reads 9.
  ASSERT_EQ(e.WarpByMarkers(1, 2, markers, markers, r, 1.0f), ParameterResult::kOk);
  for (int32_t i = 0; i < 10; ++i) EXPECT_NEAR(r.GetPointValue(i), i * i, 1e-4) << i;
  // Past the last marker the points read 0.
  ASSERT_EQ(e.WarpByMarkers(0, 2, markers, markers, r, 1.0f), ParameterResult::kOk);
  EXPECT_EQ(r.GetPointValue(7), 0.0f);
  EXPECT_NEAR(r.GetPointValue(3), 9.0, 1e-4);
}

}  // namespace

namespace {

// Written with its values quantised, read and written again, an envelope stores the same
// steps: the values read back never sink below the step they came from.
TEST(EnvelopeQuantisedBody, ReadAndWrittenAgainKeepsItsSteps) {
  for (EnvelopeQuantisation q : {EnvelopeQuantisation::Bits8, EnvelopeQuantisation::Bits16}) {
    Envelope e;
    e.Configure(EnvelopeMode::PointArray, EnvelopeValueType::Float, EnvelopeInterpolation::Linear, -200.0f, 200.0f,
                0.0f, 2, false, false);
    // The 59 inner values lie 6.7 apart, more than one 8-bit step of 400 / 255, so neighbours are
    // stored as different steps.
    for (int32_t i = 1; i < 60; ++i) e.SetValue(i / 61.0, static_cast<float>(-200.0 + 6.7 * i));
    e.SetQuantisation(q);
    std::vector<uint8_t> bytes = [&] {
      std::FILE* file = std::tmpfile();
      ChunkStream stream(file, 0);
      e.Write(stream);
      std::vector<uint8_t> out(static_cast<size_t>(stream.GetPosition()));
      // Switching a FILE from writing to reading needs a repositioning call in between; the rewind
      // does that as well as going back to the first byte.
      std::rewind(file);
      EXPECT_EQ(std::fread(out.data(), 1, out.size(), file), out.size());
      std::fclose(file);
      return out;
    }();
    // Each pass starts from bytes again. Because the rewritten body has to equal it, this amounts
    // to feeding every result into the next pass.
    for (int32_t pass = 0; pass < 3; ++pass) {
      std::FILE* file = std::tmpfile();
      std::fwrite(bytes.data(), 1, bytes.size(), file);
      std::rewind(file);
      Envelope read;
      {
        ChunkStream in(file, 0);
        ASSERT_EQ(read.Read(in), ChunkResult::kOk);
      }
      read.SetQuantisation(q);
      std::FILE* out = std::tmpfile();
      ChunkStream stream(out, 0);
      read.Write(stream);
      std::vector<uint8_t> again(static_cast<size_t>(stream.GetPosition()));
      std::rewind(out);
      ASSERT_EQ(std::fread(again.data(), 1, again.size(), out), again.size());
      std::fclose(out);
      std::fclose(file);
      // Writing truncates to a step, so a value read back a hair too low would fall to the step
      // below. In 8 bits step 128 reads as about 0.784; anything under the exact value would be
      // stored as 127.
      ASSERT_EQ(again, bytes) << "pass " << pass;
    }
  }
}

}  // namespace
