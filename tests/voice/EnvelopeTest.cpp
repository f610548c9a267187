/*
 * Checks envelopes stored as points over 0..1 and as samples addressed by index, through reads,
 * edits, copies and the stored "ENV " chunk. PointsOf and SamplesOf build most of the curves, and
 * expected values come from worked numbers or from formulas kept apart from the class, such as
 * Lagrange for cubic reads. Written chunks are turned into text by ReadWithPython, so that a
 * second reader judges the layout, and ReadChunk brings bytes back into an envelope. The sweep
 * tests take GetValue as their reference, so they prove agreement with it and rely on the
 * single-read tests for correctness.
 */
#include "voice/base/Envelope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "tests/voice/VoiceTestSupport.h"

namespace {

using M = EnvelopeMode;
using T = EnvelopeValueType;
using I = EnvelopeInterpolation;

// Body flag bits as the envelope body layout lists them.
constexpr uint32_t kConstant = 1, kPoints = 2, kSamples = 3;
// The constants from here on are single bits, or-ed onto one body kind. The kinds above are plain
// numbers: 3 means samples, not a constant and points together. Step interpolation and integer
// values have no bit of their own and show as the absence of the others.
constexpr uint32_t kPointList = 0x10000, kFloat = 0x20000, kLinear = 0x40000, kHold = 0x80000;
constexpr uint32_t kUniformBit = 0x100000, kBits8 = 0x200000, kBits16 = 0x400000, kPointArray = 0x800000;
constexpr uint32_t kCubic = 0x1000000;

// A point envelope on -200..200 holding the given points.
struct PointsOf : Envelope {
  explicit PointsOf(std::vector<std::pair<double, float>> points, I interpolation = I::Linear,
                    M mode = M::PointArray) {
    // Both ends exist after this call with the default 0, and SetValue overwrites an end only if
    // the list names it. A list of just {0, 3} therefore gives two points, 3 at 0 and 0 at 1.
    Configure(mode, T::Float, interpolation, -200, 200, 0, 1, false, false);
    for (auto [x, y] : points) SetValue(x, y);
  }
};

// A sampled envelope on -100..100 holding the given samples.
struct SamplesOf : Envelope {
  explicit SamplesOf(std::vector<float> values, I interpolation = I::Linear, float defaultValue = -1) {
    // The count is fixed here and the samples are then written by index, so no write goes through
    // the rounding or extending that SetValue does. The default of -1 differs from the samples
    // used in the end tests, which makes a read past the end visible.
    Configure(M::Sampled, T::Float, interpolation, -100, 100, defaultValue, static_cast<int32_t>(values.size()), false,
              false);
    for (size_t i = 0; i < values.size(); ++i) SetPointValue(static_cast<int32_t>(i), values[i]);
  }
};

// The polynomial through (xs[k], ys[k]) at x, by Lagrange's formula.
double Lagrange(const std::vector<double>& xs, const std::vector<double>& ys, double x) {
  double sum = 0.0;
  // Each term equals ys[k] at its own xs[k] and 0 at the other positions, so the sum passes
  // through all the points. The positions have to differ, or the factors below divide by zero.
  for (size_t k = 0; k < xs.size(); ++k) {
    double term = ys[k];
    for (size_t m = 0; m < xs.size(); ++m)
      if (m != k) term *= (x - xs[m]) / (xs[k] - xs[m]);
    sum += term;
  }
  return sum;
}

TEST(Envelope, PointEnvelopeReadsItsEndsAndTheWholeEnvelopePosition) {
  PointsOf e({{0, 1}, {0.5, 5}, {1, 3}});
  EXPECT_EQ(e.GetValue(0.0), 1.0);
  EXPECT_EQ(e.GetValue(1.0), 3.0);
  // Reading the whole envelope gives the last point's value, 3, while a position below 0 such as
  // -4 gives the first point's.
  EXPECT_EQ(e.GetValue(Envelope::kWholeEnvelope), 3.0);
  EXPECT_EQ(e.GetValue(-4.0), 1.0);
}

// The minimum stands for a missing value. With hold on, a segment that starts at -200 reads its
// other end, 10, instead of the halfway value (-200 + 10) / 2 = -95 that the plain line gives.
TEST(Envelope, HoldAtMinimumDoesNotRunIntoAMissingValue) {
  for (int hold : {1, 0}) {
    Envelope e;
    e.Configure(M::PointArray, T::Float, I::Linear, -200, 200, 0, 1, false, hold);
    e.SetValue(0.0, -200);
    e.SetValue(1.0, 10);
    EXPECT_DOUBLE_EQ(e.GetValue(0.5), hold ? 10.0 : -95.0) << "hold " << hold;
  }
}

TEST(Envelope, LinearInterpolationMatchesStraightLinesBetweenPoints) {
  // 40 irregular points, so that the search bisects before it scans.
  std::vector<std::pair<double, float>> points;
  for (int i = 0; i <= 39; ++i) {
    double x = std::pow(i / 39.0, 1.7);
    points.push_back({x, static_cast<float>(std::sin(7.0 * x) * 50.0)});
  }
  for (M mode : {M::PointArray, M::PointList}) {
    PointsOf e(points, I::Linear, mode);
    ASSERT_EQ(e.GetCount(), 40);
    for (double x = 0.0005; x < 1.0; x += 0.0123) {
      // A plain scan for the first point beyond x serves as the reference for the search. It ends
      // because x stays below 1 and the last point is at 1, and j starts at 1 so that points[j -
      // 1] exists.
      size_t j = 1;
      while (points[j].first <= x) ++j;
      auto [x0, y0] = points[j - 1];
      auto [x1, y1] = points[j];
      double expected = y0 + (static_cast<double>(y1) - y0) * (x - x0) / (x1 - x0);
      EXPECT_NEAR(e.GetValue(x), expected, 1e-9) << "x " << x;
    }
  }
}

TEST(Envelope, StepHoldsTheValueOfThePointAtOrBefore) {
  PointsOf e({{0, 1}, {0.3, 2}, {0.7, 3}, {1, 4}}, I::Step);
  const std::pair<double, double> cases[] = {{0.2, 1}, {0.3, 2}, {0.69, 2}, {0.7, 3}, {0.99, 3}, {1.0, 4}};
  for (auto [x, y] : cases) EXPECT_EQ(e.GetValue(x), y) << "x " << x;
}

TEST(Envelope, CubicAgreesWithFourPointLagrangeInterpolation) {
  const std::vector<double> ys = {2.0, -1.0, 4.0, 3.5, 0.25, 6.0, -2.0};
  const int n = static_cast<int>(ys.size());
  std::vector<float> values(ys.begin(), ys.end());
  // Evenly spaced points are found by division and others by search. Both branches hold the same
  // seven points, so both have to meet the same expected values.
  for (int uniform : {1, 0}) {
    Envelope e;
    e.Configure(M::PointArray, T::Float, I::Cubic, -200, 200, 0, 2, false, false);
    e.SetFromArray(values.data(), n);
    if (!uniform) {
      // The same points, found by search instead of by division.
      Envelope searched;
      searched.Configure(M::PointArray, T::Float, I::Cubic, -200, 200, 0, 1, false, false);
      for (int i = 0; i < n; ++i) searched.SetValue(static_cast<double>(i) / (n - 1), values[i]);
      ASSERT_FALSE(searched.IsUniform());
      e.Configure(M::PointArray, T::Float, I::Cubic, -200, 200, 0, 1, false, false);
      searched.CopyTo(e);
    }
    // Only segments with a neighbour on both sides are compared: for seven points i runs from 1 to
    // 4. In the first and last segments a neighbour is clamped and the Lagrange formula no longer
    // applies.
    for (int i = 1; i + 2 < n; ++i) {
      std::vector<double> xs = {(i - 1.0) / (n - 1), double(i) / (n - 1), (i + 1.0) / (n - 1), (i + 2.0) / (n - 1)};
      std::vector<double> local = {ys[i - 1], ys[i], ys[i + 1], ys[i + 2]};
      for (double t : {0.1, 0.37, 0.5, 0.81}) {
        double x = xs[1] + t * (xs[2] - xs[1]);
        EXPECT_NEAR(e.GetValue(x), Lagrange(xs, local, x), 1e-6) << "uniform " << uniform << " x " << x;
      }
    }
    for (int i = 0; i < n; ++i) EXPECT_NEAR(e.GetValue(static_cast<double>(i) / (n - 1)), ys[i], 1e-12);
  }
}

TEST(Envelope, CubicWithTwoPointsClampsItsNeighboursAndStaysFinite) {
  // With two points both outer neighbours fall onto an end, giving positions such as 0, 0, 1, 1.
  // The plain four-point formula would divide by zero there, hence the check that reads stay
  // finite.
  PointsOf e({{0, 2}, {1, 6}}, I::Cubic);
  EXPECT_DOUBLE_EQ(e.GetValue(0.5), 4.0);  // the clamped weights are symmetric
  EXPECT_TRUE(std::isfinite(e.GetValue(0.123)));
}

TEST(Envelope, SampledCubicAgreesWithLagrangeOnTheFourSamplesAround) {
  SamplesOf e({0, 1, 4, 9, 2}, I::Cubic);
  EXPECT_NEAR(e.GetValue(1.5), Lagrange({0, 1, 2, 3}, {0, 1, 4, 9}, 1.5), 1e-9);
  EXPECT_NEAR(e.GetValue(2.25), Lagrange({1, 2, 3, 4}, {1, 4, 9, 2}, 2.25), 1e-9);
}

TEST(Envelope, SampledReadsBeyondTheEndByExtendability) {
  // Positions are indices 0 to 3 and the end is decided after rounding: 3.4 rounds to sample 3,
  // 3.5 to 4, which does not exist. An extendable envelope answers that with its default, another
  // with its last sample. Step reads round in the same way, so 1.5 reads sample 2 and 1.49 sample
  // 1.
  SamplesOf e({1, 2, 3, 4}, I::Linear, -1);
  EXPECT_EQ(e.GetValue(3.4), 4.0);
  EXPECT_EQ(e.GetValue(3.5), -1.0);  // the default
  e.SetExtendable(false);
  EXPECT_EQ(e.GetValue(3.4), 4.0);
  EXPECT_EQ(e.GetValue(3.5), 4.0);
  EXPECT_DOUBLE_EQ(e.GetValue(1.25), 2.25);
  SamplesOf step({1, 2, 3, 4}, I::Step);
  EXPECT_EQ(step.GetValue(1.5), 3.0);
  EXPECT_EQ(step.GetValue(1.49), 2.0);
}

TEST(Envelope, WholeEnvelopeWriteMakesItConstant) {
  PointsOf e({{0, 1}, {0.2, 2}, {0.4, 3}, {0.6, 4}, {1, 5}});
  ASSERT_EQ(e.GetCount(), 5);
  e.SetValue(Envelope::kWholeEnvelope, 7);
  EXPECT_EQ(e.GetCount(), 2);
  EXPECT_EQ(e.GetValue(0.0), 7.0);
  EXPECT_EQ(e.GetValue(1.0), 7.0);
  SamplesOf s({1, 2, 3});
  // Points collapse to the two ends on such a write, but samples keep their count and are each
  // overwritten.
  s.SetValue(Envelope::kWholeEnvelope, 9);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(s.GetPointValue(i), 9.0);
}

TEST(Envelope, IntegerValuesTruncateWhileResetRoundsTheDefault) {
  Envelope e;
  // The two paths to an integer differ: Reset rounds the default 2.5 to 3, while SetValue cuts
  // towards zero, 2.7 to 2 and -2.7 to -2 rather than -3.
  e.Configure(M::PointArray, T::Integer, I::Step, -10, 10, 2.5f, 1, false, false);
  e.Reset();
  EXPECT_EQ(e.GetValue(0.0), 3.0);
  e.SetValue(0.0, 2.7f);
  EXPECT_EQ(e.GetValue(0.0), 2.0);
  e.SetValue(0.0, -2.7f);
  EXPECT_EQ(e.GetValue(0.0), -2.0);
  e.SetValue(0.0, 50.0f);
  EXPECT_EQ(e.GetValue(0.0), 10.0);  // clamped to the maximum
}

TEST(Envelope, EndTestsDifferBetweenPointArrayAndPointList) {
  PointsOf array({}, I::Linear, M::PointArray);
  // 5e-9 is close enough to 0 for a point array to take it as the first point and overwrite it. A
  // point list keeps it as a point of its own between the ends, so the count becomes 3.
  array.SetValue(5e-9, 3);
  EXPECT_EQ(array.GetCount(), 2);
  EXPECT_EQ(array.GetValue(0.0), 3.0);
  PointsOf list({}, I::Linear, M::PointList);
  list.SetValue(5e-9, 3);
  ASSERT_EQ(list.GetCount(), 3);
  EXPECT_EQ(list.GetPoint(1).x, 5e-9);
}

TEST(Envelope, WritingAtAnExistingPositionReplacesThatPoint) {
  PointsOf e({{0, 1}, {0.25, 2}, {0.5, 3}, {0.75, 4}, {1, 5}});
  e.SetValue(0.25, 9);
  e.SetValue(0.5, 8);
  EXPECT_EQ(e.GetCount(), 5);
  EXPECT_EQ(e.GetValue(0.25), 9.0);
  EXPECT_EQ(e.GetValue(0.5), 8.0);
}

TEST(Envelope, SampledWriteBeyondTheEndExtendsWithZeros) {
  SamplesOf e({1, 2, 3});
  // 6.2 rounds to index 6, so the count becomes 7 and samples 3 to 5 are filled. They get 0 and
  // not the default, which is -1 here. In the capacity formula 6/25 is an integer division and
  // gives 0.
  e.SetValue(6.2, 5);
  ASSERT_EQ(e.GetCount(), 7);
  const double expected[] = {1, 2, 3, 0, 0, 0, 5};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(e.GetPointValue(i), expected[i]);
  EXPECT_EQ(e.GetSampleCapacity(), 25);  // (6/25 + 1) * 25
  // Just past the last sample, a position that still rounds to it writes it.
  e.SetValue(6.3, 8);
  EXPECT_EQ(e.GetCount(), 7);
  EXPECT_EQ(e.GetPointValue(6), 8.0);
}

TEST(Envelope, StorageGrowsInBlocksOfTwentyFive) {
  Envelope e;
  e.Configure(M::PointArray, T::Float, I::Linear, 0, 1, 0, 1, false, false);
  EXPECT_EQ(e.GetPointCapacity(), 25);
  // These 23 inner points and the two ends fill the first block exactly; the next one makes 26 and
  // forces a second block.
  for (int i = 1; i <= 23; ++i) e.SetValue(i / 24.0, 0.5f);
  EXPECT_EQ(e.GetCount(), 25);
  EXPECT_EQ(e.GetPointCapacity(), 25);
  e.SetValue(0.999, 0.5f);
  EXPECT_EQ(e.GetCount(), 26);
  EXPECT_EQ(e.GetPointCapacity(), 50);
  Envelope big;
  big.Configure(M::PointArray, T::Float, I::Linear, 0, 1, 0, 26, true, false);
  EXPECT_EQ(big.GetPointCapacity(), 50);  // ((26 - 1)/25 + 1) * 25
}

TEST(Envelope, FirstAndLastPointsCannotBeRemoved) {
  PointsOf e({{0, 1}, {0.5, 2}, {1, 3}});
  // Removing an end is ignored without an error, which keeps the curve defined over the whole of
  // 0..1.
  e.RemovePoint(0);
  e.RemovePoint(2);
  EXPECT_EQ(e.GetCount(), 3);
  e.RemovePoint(1);
  EXPECT_EQ(e.GetCount(), 2);
}

TEST(Envelope, ConfigureKeepsItsBoundsInOrder) {
  Envelope e;
  // A maximum below the minimum is raised to it, and the default is clamped afterwards: bounds 5
  // and 2 become 5 and 5, and the default 9 follows to 5.
  e.Configure(M::PointArray, T::Float, I::Linear, 5, 2, 9, 1, false, false);
  EXPECT_EQ(e.GetMaxValue(), 5.0f);
  EXPECT_EQ(e.GetDefaultValue(), 5.0f);
  e.Configure(M::PointArray, T::Float, I::Linear, 0, 10, -3, 1, false, false);
  EXPECT_EQ(e.GetDefaultValue(), 0.0f);
  EXPECT_TRUE(e.IsUntouched());
  e.SetValue(0.5, 1);
  EXPECT_FALSE(e.IsUntouched());
}

TEST(Envelope, KindsConfigureTheirModeAndRange) {
  struct Case {
    int kind;
    ParameterResult result;
    M mode;
    float min, max;
  };
  constexpr ParameterResult kOk = ParameterResult::kOk;
  // Kind 1 is accepted but leaves the envelope unconfigured, so kOk does not promise a usable
  // mode. Kind 11 is refused.
  const Case cases[] = {{0, kOk, M::PointArray, -200, 200}, {6, kOk, M::PointArray, -200, 200},
                        {3, kOk, M::Sampled, -200, 200},    {7, kOk, M::Sampled, -200, 200},
                        {8, kOk, M::PointArray, 0, 100000}, {10, kOk, M::PointArray, 0, 100000},
                        {1, kOk, M::Unconfigured, 0, 0},    {11, ParameterResult::kWrongMode, M::Unconfigured, 0, 0}};
  for (const Case& c : cases) {
    Envelope e;
    EXPECT_EQ(e.ConfigureKind(c.kind), c.result) << c.kind;
    EXPECT_EQ(e.GetMode(), c.mode) << c.kind;
    EXPECT_EQ(e.GetMinValue(), c.min) << c.kind;
    EXPECT_EQ(e.GetMaxValue(), c.max) << c.kind;
  }
  EXPECT_EQ(SampledEnvelope().GetCount(), 1);
  EXPECT_EQ(PointEnvelope().GetCount(), 2);
}

TEST(Envelope, PointQueriesFindIndicesAndRanges) {
  PointsOf e({{0, 0}, {0.2, 1}, {0.4, 2}, {0.8, 3}, {1, 4}});
  EXPECT_EQ(e.IndexAt(0.1), 0);
  EXPECT_EQ(e.IndexAt(0.4), 2);
  EXPECT_EQ(e.IndexAt(0.79), 2);
  EXPECT_EQ(e.IndexAt(1.5), 4);
  EXPECT_EQ(e.NearestIndex(0.05), 0);
  EXPECT_EQ(e.NearestIndex(0.29), 1);
  EXPECT_EQ(e.NearestIndex(0.31), 2);
  EXPECT_EQ(e.NearestIndex(0.95), 4);
  int32_t first = -1;
  EXPECT_EQ(e.PointsInRange(0.1, 0.9, &first), 3);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(e.PointsInRange(0.5, 0.5, &first), 0);
  // Points have to stay in rising order, so a move past a neighbour stops 2e-8 beside it instead
  // of swapping the two. The range removed next still takes in this point along with those at 0.2
  // and 0.8.
  e.SetPointPosition(2, 0.1);  // below its left neighbour: kept just right of it
  EXPECT_NEAR(e.GetPoint(2).x, 0.2 + 2e-8, 1e-15);
  e.RemoveRange(0.15, 0.9);
  EXPECT_EQ(e.GetCount(), 2);  // all three inner points: reset
}

TEST(Envelope, CopiesCarryPointsButNotExtendability) {
  PointsOf source({{0, 1}, {0.3, 2}, {1, 3}}, I::Cubic);
  // Extendability is switched off at the source to show that the copy starts with it on. The copy
  // also counts as untouched although its source was written to.
  source.SetExtendable(false);
  std::unique_ptr<Envelope> copy;
  EXPECT_EQ(source.CloneNew(copy), ParameterResult::kOk);
  ASSERT_EQ(copy->GetCount(), 3);
  EXPECT_EQ(copy->GetInterpolation(), I::Cubic);
  EXPECT_EQ(copy->GetValue(0.3), 2.0);
  EXPECT_TRUE(copy->IsUntouched());
  EXPECT_TRUE(copy->IsExtendable());
}

TEST(Envelope, ReadingManyPositionsInOneWalkGivesEveryValueGetValueGives) {
  // Irregular points (bisected before they are scanned), evenly spaced ones (indexed), a
  // run of equal values held at the minimum, and a sampled envelope (read one by one).
  std::vector<std::pair<double, float>> irregular, even;
  for (int i = 0; i <= 39; ++i) {
    const double x = std::pow(i / 39.0, 1.7);
    irregular.push_back({x, static_cast<float>(std::sin(7.0 * x) * 50.0)});
    even.push_back({i / 39.0, static_cast<float>(std::cos(5.0 * i / 39.0) * 80.0)});
  }
  // Two neighbours at the minimum give a segment without a real value at either end, next to
  // segments with one at a single end.
  irregular[10].second = irregular[11].second = -200.0f;
  std::vector<std::unique_ptr<Envelope>> envelopes;
  for (I interpolation : {I::Linear, I::Step, I::Cubic}) {
    for (int hold : {0, 1}) {
      for (bool uniform : {false, true}) {
        auto e = std::make_unique<Envelope>();
        e->Configure(M::PointArray, T::Float, interpolation, -200, 200, 0, 1, false, hold);
        for (auto [x, y] : uniform ? even : irregular) e->SetValue(x, y);
        // Setting the flag does not move points; it makes reads find them by index. That fits the
        // even list, whose points lie at i / 39.
        e->SetUniform(uniform ? 1 : 0);
        envelopes.push_back(std::move(e));
      }
    }
  }
  envelopes.push_back(std::make_unique<SamplesOf>(std::vector<float>{1, 4, -2, 8, 3}, I::Cubic));
  envelopes.push_back(std::make_unique<PointsOf>(std::vector<std::pair<double, float>>{{0.0, 3.0f}}));

  // Rising positions with repeats and ones exactly on points, then a falling run, the ends,
  // positions outside 0..1 and one that is not a number.
  std::vector<double> positions;
  for (int i = 0; i < 300; ++i) positions.push_back(std::pow(i / 299.0, 1.3));
  positions.push_back(positions.back());
  for (auto [x, y] : irregular) positions.push_back(x);
  for (int i = 0; i < 50; ++i) positions.push_back(0.9 - i * 0.017);
  // The walk has to cope with positions that jump back, leave 0..1 or compare false with
  // everything, as a NaN does.
  for (double x : {-0.5, 0.0, 1.0, 1.5, Envelope::kWholeEnvelope, std::nan(""), 0.25}) positions.push_back(x);
  const int32_t count = static_cast<int32_t>(positions.size());

  for (size_t which = 0; which < envelopes.size(); ++which) {
    const Envelope& e = *envelopes[which];
    std::vector<double> values(positions.size());
    e.GetValues(positions.data(), count, values.data());
    for (int32_t i = 0; i < count; ++i) {
      const double expected = e.GetValue(positions[static_cast<size_t>(i)]);
      // A NaN does not equal itself, so a NaN on both sides needs the second condition. All other
      // values have to match exactly, not within a tolerance.
      ASSERT_TRUE(values[static_cast<size_t>(i)] == expected || (std::isnan(expected) && std::isnan(values[i])))
          << "envelope " << which << " position " << positions[static_cast<size_t>(i)];
    }
    std::vector<double> sampled(300);
    e.SampleEvenly(300, sampled.data());
    for (int32_t i = 0; i < 300; ++i) ASSERT_EQ(sampled[static_cast<size_t>(i)], e.GetValue(i / 299.0)) << which;
    // With a single position the spacing i / (n - 1) would be 0 / 0; the sweep has to read
    // position 0 instead.
    e.SampleEvenly(1, sampled.data());
    ASSERT_EQ(sampled[0], e.GetValue(0.0)) << which;
    // Dividing by 299 ends exactly at 1, by 300 just short of it, and by 7 the positions run on to
    // about 42.7, far past the end.
    for (double divisor : {299.0, 300.0, 7.0}) {
      std::vector<double> evenValues(300);
      e.GetEvenValues(300, divisor, evenValues.data());
      for (int32_t i = 0; i < 300; ++i) {
        ASSERT_EQ(evenValues[static_cast<size_t>(i)], e.GetValue(i / divisor))
            << "envelope " << which << " divisor " << divisor << " i " << i;
      }
    }
  }
}

TEST(Envelope, ACopyReadsAsItsSourceUntilEitherChanges) {
  PointsOf source({{0, 1}, {0.3, 2}, {1, 3}}, I::Cubic);
  Envelope copy;
  ASSERT_FALSE(copy.ReadsAs(source));
  source.CopyTo(copy);
  EXPECT_TRUE(copy.ReadsAs(source));
  const std::pair<const char*, void (*)(Envelope&)> changes[] = {
      {"value", [](Envelope& e) { e.SetValue(0.3, 2.5f); }},
      {"new point", [](Envelope& e) { e.SetValue(0.6, 2.0f); }},
      {"position", [](Envelope& e) { e.SetPointPosition(1, 0.4); }},
      {"uniform", [](Envelope& e) { e.SetUniform(true); }},
      {"interpolation",
       [](Envelope& e) {
         // Configuring discards the points, so the same three are put back. Interpolation is then
         // the only difference left for ReadsAs to notice.
         e.Configure(M::PointArray, T::Float, I::Linear, -200, 200, 0, 1, false, false);
         e.SetValue(0.0, 1.0f);
         e.SetValue(0.3, 2.0f);
         e.SetValue(1.0, 3.0f);
       }},
  };
  for (auto [what, change] : changes) {
    PointsOf changed({{0, 1}, {0.3, 2}, {1, 3}}, I::Cubic);
    // Checked before the change, so that a later mismatch is due to that change and not to how the
    // envelope was built. ReadsAs has to notice it from either side.
    ASSERT_TRUE(changed.ReadsAs(source));
    change(changed);
    EXPECT_FALSE(changed.ReadsAs(source)) << what;
    EXPECT_FALSE(source.ReadsAs(changed)) << what;
  }
}

// ---- the "ENV " chunk ----

std::string Lines(std::initializer_list<std::string> lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

// Nine significant digits identify any float. 0.3 stored as a float prints as 0.300000012, which
// "0.3" would not match.
std::string Num(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.9g", v);
  return text;
}

TEST(EnvelopeChunk, PointBodyMatchesTheLayoutTables) {
  PointsOf e({{0, 1.5f}, {0.3, -2}, {1, 7}});
  auto bytes = voice_test::ChunkBytes(e);
  // 8 bytes of chunk header, five 4-byte fields (flags, data size, minimum, maximum, default) and
  // three points of two floats each.
  ASSERT_EQ(bytes.size(), 8u + 20u + 24u);
  EXPECT_EQ(voice_test::ReadWithPython(bytes),
            Lines({"chunk ENV_ 0 52", "flags " + std::to_string(kPointArray | kPoints | kFloat | kLinear),
                   "datasize 24", "min -200", "max 200", "default 0", "point 0 1.5",
                   "point " + Num(static_cast<float>(0.3)) + " -2", "point 1 7"}));
}

TEST(EnvelopeChunk, TwoEqualPointsAreOneConstant) {
  Envelope e;
  e.Configure(M::PointList, T::Integer, I::Step, -50, 50, 0, 1, true, true);
  // Both ends get 25, so the body shrinks to one float, 8 + 20 + 4 = 32 bytes. Quantised to 8 bits
  // further down it is a single byte and the chunk is 29 bytes long, with no padding to an even
  // size.
  e.SetValue(Envelope::kWholeEnvelope, 25);
  EXPECT_EQ(voice_test::ReadWithPython(voice_test::ChunkBytes(e)),
            Lines({"chunk ENV_ 0 32", "flags " + std::to_string(kPointList | kConstant | kHold | kUniformBit),
                   "datasize 4", "min -50", "max 50", "default 0", "constant 25"}));
  e.SetQuantisation(EnvelopeQuantisation::Bits8);
  // trunc((25 + 50) / 100 * 255) = 191
  EXPECT_EQ(voice_test::ReadWithPython(voice_test::ChunkBytes(e)),
            Lines({"chunk ENV_ 0 29", "flags " + std::to_string(kBits8 | kPointList | kConstant | kHold | kUniformBit),
                   "datasize 1", "min -50", "max 50", "default 0", "qconstant 191"}));
}

TEST(EnvelopeChunk, ThreeEqualPointsStayAPointBody) {
  // Only two equal points are folded into a constant; a third keeps the point form. Each point
  // then takes two 16-bit numbers, 12 bytes in all.
  PointsOf e({{0, 4}, {0.5, 4}, {1, 4}});
  e.SetQuantisation(EnvelopeQuantisation::Bits16);
  // x: trunc(0.5 * 65535) = 32767; y: trunc(204/400 * 65535) = 33422
  EXPECT_EQ(voice_test::ReadWithPython(voice_test::ChunkBytes(e)),
            Lines({"chunk ENV_ 0 40", "flags " + std::to_string(kBits16 | kPointArray | kPoints | kFloat | kLinear),
                   "datasize 12", "min -200", "max 200", "default 0", "qpoint 0 33422", "qpoint 32767 33422",
                   "qpoint 65535 33422"}));
}

TEST(EnvelopeChunk, SampledBodiesAreNeverQuantised) {
  SamplesOf e({1, 2.5f, -3}, I::Cubic, 0);
  // The 8-bit flag is still written, but the data stays three floats, 12 bytes. A reader has to
  // check the body kind before it trusts the quantisation bits.
  e.SetQuantisation(EnvelopeQuantisation::Bits8);
  EXPECT_EQ(voice_test::ReadWithPython(voice_test::ChunkBytes(e)),
            Lines({"chunk ENV_ 0 40", "flags " + std::to_string(kBits8 | kSamples | kFloat | kCubic), "datasize 12",
                   "min -100", "max 100", "default 0", "sample 1", "sample 2.5", "sample -3"}));
  // A single sample is stored as a constant, without the samples kind in the flags.
  SamplesOf one({6}, I::Linear, 0);
  EXPECT_EQ(voice_test::ReadWithPython(voice_test::ChunkBytes(one)),
            Lines({"chunk ENV_ 0 32", "flags " + std::to_string(kConstant | kFloat | kLinear), "datasize 4",
                   "min -100", "max 100", "default 0", "constant 6"}));
}

// Reads the first chunk of a file into a fresh envelope.
ChunkResult ReadChunk(const std::vector<uint8_t>& bytes, Envelope& e, int64_t* endPosition = nullptr) {
  // The stream borrows the file, so the owner has to live until the read is over. The end position
  // is reported after a failed read too, which the damage test uses.
  auto file = voice_test::FileWith(bytes);
  ChunkStream stream(file.get(), 0);
  ChunkResult result = e.Read(stream);
  if (endPosition) *endPosition = stream.GetPosition();
  return result;
}

TEST(EnvelopeChunk, GoldenFilesReadIntoTheirValues) {
  Envelope points;
  ASSERT_EQ(ReadChunk(voice_test::ReadBinary(voice_test::DataPath("points_linear.env")), points), ChunkResult::kOk);
  EXPECT_EQ(points.GetCount(), 3);
  EXPECT_EQ(points.GetValue(0.25), -3.5);
  // 0.625 is halfway between the points at 0.25 and 1, so the value is the mean of theirs, 3.25.
  EXPECT_DOUBLE_EQ(points.GetValue(0.625), (-3.5 + 10.0) / 2);

  Envelope constant;
  ASSERT_EQ(ReadChunk(voice_test::ReadBinary(voice_test::DataPath("constant.env")), constant), ChunkResult::kOk);
  EXPECT_EQ(constant.GetCount(), 2);
  EXPECT_EQ(constant.GetValue(0.4), 2.5);

  Envelope samples;
  ASSERT_EQ(ReadChunk(voice_test::ReadBinary(voice_test::DataPath("samples_cubic.env")), samples), ChunkResult::kOk);
  EXPECT_EQ(samples.GetMode(), M::Sampled);
  EXPECT_EQ(samples.GetInterpolation(), I::Cubic);
  EXPECT_NEAR(samples.GetValue(1.5), 2.25, 1e-9);

  Envelope step;
  ASSERT_EQ(ReadChunk(voice_test::ReadBinary(voice_test::DataPath("step_uniform_hold.env")), step), ChunkResult::kOk);
  EXPECT_EQ(step.GetValueType(), T::Integer);
  EXPECT_EQ(step.GetInterpolation(), I::Step);
  EXPECT_TRUE(step.IsHoldAtMinimum());
  EXPECT_TRUE(step.IsUniform());
  EXPECT_EQ(step.GetValue(0.75), 7.0);

  // Quantised: x = q/65535, y = min + (max - min) q/255 (within one step).
  Envelope bits8;
  ASSERT_EQ(ReadChunk(voice_test::ReadBinary(voice_test::DataPath("points_bits8.env")), bits8), ChunkResult::kOk);
  ASSERT_EQ(bits8.GetCount(), 3);
  EXPECT_NEAR(bits8.GetPoint(1).x, 16384.0 / 65535.0, 1e-12);
  // Step 128 of 255 lies at about 0.196, and the tolerance is one step, about 0.392. The top step
  // has to give the maximum exactly, as the next line checks.
  EXPECT_NEAR(bits8.GetPoint(1).y, -50.0 + 100.0 * 128 / 255, 100.0 / 255);
  EXPECT_EQ(bits8.GetPoint(2).y, 50.0f);
  Envelope bits16;
  ASSERT_EQ(ReadChunk(voice_test::ReadBinary(voice_test::DataPath("constant_bits16.env")), bits16), ChunkResult::kOk);
  EXPECT_NEAR(bits16.GetValue(0.5), 49151.0 / 65535.0, 1.0 / 65535);
}

TEST(EnvelopeChunk, WriteReadWriteGivesTheSameBytes) {
  // The list holds the unquantised files; quantised ones would need SetQuantisation before they
  // are written again.
  for (const char* name : {"points_linear.env", "constant.env", "samples_cubic.env", "step_uniform_hold.env"}) {
    auto golden = voice_test::ReadBinary(voice_test::DataPath(name));
    Envelope e;
    ASSERT_EQ(ReadChunk(golden, e), ChunkResult::kOk) << name;
    EXPECT_EQ(voice_test::ChunkBytes(e), golden) << name;
  }
}

TEST(EnvelopeChunk, PointListBodyReadsBackAsPointArray) {
  PointsOf list({{0, 1}, {0.5, 2}, {1, 4}}, I::Linear, M::PointList);
  Envelope back;
  ASSERT_EQ(ReadChunk(voice_test::ChunkBytes(list), back), ChunkResult::kOk);
  // The list form is not kept: the points survive a round trip, the mode does not.
  EXPECT_EQ(back.GetMode(), M::PointArray);
  ASSERT_EQ(back.GetCount(), 3);
  EXPECT_EQ(back.GetValue(0.5), 2.0);
}

TEST(EnvelopeChunk, DamagedBodiesFailAndLeaveTheEnvelopeAsItWas) {
  auto golden = voice_test::ReadBinary(voice_test::DataPath("points_linear.env"));
  struct Case {
    const char* what;
    size_t offset;
    uint32_t value;
  };
  // The intact chunk is 52 bytes with 24 bytes of data. Offset 4 is the chunk size and offset 12
  // the data size, so 25 and 53 are each one too many, 7 is less than the 8-byte header, and 20
  // leaves no room for the 28 bytes in front of the data.
  const Case cases[] = {
      {"data size past the chunk", 12, 25},
      {"data size far past the file", 12, 0x7FFFFFF0},
      {"chunk size below the header", 4, 7},
      {"chunk size past the file", 4, 53},
      {"chunk too short for the fixed fields", 4, 20},
  };
  for (const Case& c : cases) {
    auto bytes = golden;
    std::memcpy(bytes.data() + c.offset, &c.value, 4);
    // A recognisable constant 3 goes in first: a read that failed halfway and had already replaced
    // points would show in the count or the value.
    PointsOf e({{0, 3}, {1, 3}});
    int64_t end = 0;
    EXPECT_EQ(ReadChunk(bytes, e, &end), ChunkResult::kReadFailed) << c.what;
    EXPECT_EQ(e.GetCount(), 2) << c.what;
    EXPECT_EQ(e.GetValue(0.5), 3.0) << c.what;
    EXPECT_LE(end, static_cast<int64_t>(bytes.size())) << c.what;
  }
}

}  // namespace

namespace {

// The one-sweep read against a read per position: every interpolation, the hold rule,
// evenly spaced points, a point list, samples, and sample counts from 1 up.
TEST(Envelope, SamplingEvenlyInOneSweepReadsWhatEachPositionReads) {
  struct Shape {
    EnvelopeMode mode;
    EnvelopeInterpolation interpolation;
    int32_t holdAtMinimum;
    bool uniform;
  };
  const Shape shapes[] = {
      {EnvelopeMode::PointArray, EnvelopeInterpolation::Linear, 0, false},
      {EnvelopeMode::PointArray, EnvelopeInterpolation::Cubic, 0, false},
      {EnvelopeMode::PointArray, EnvelopeInterpolation::Step, 0, false},
      {EnvelopeMode::PointArray, EnvelopeInterpolation::Linear, 1, false},
      {EnvelopeMode::PointList, EnvelopeInterpolation::Cubic, 0, false},
      {EnvelopeMode::PointArray, EnvelopeInterpolation::Linear, 0, true},
      {EnvelopeMode::Sampled, EnvelopeInterpolation::Cubic, 0, false},
  };
  for (const Shape& shape : shapes) {
    Envelope e;
    e.Configure(shape.mode, EnvelopeValueType::Float, shape.interpolation, -50.0f, 50.0f, 1.0f,
                shape.mode == EnvelopeMode::Sampled ? 40 : 1, false, shape.holdAtMinimum);
    if (shape.uniform) {
      const float values[] = {3.0f, -2.0f, 7.5f, 0.0f, 1.0f, -50.0f, 4.0f};
      e.SetFromArray(values, 7);
    } else if (shape.mode == EnvelopeMode::Sampled) {
      for (int32_t i = 0; i < 40; ++i) e.SetValue(i, static_cast<float>(std::sin(0.7 * i) * 20.0));
    } else {
      // Irregular positions, some closer than a bin, one at the minimum for the hold rule.
      for (int32_t k = 0; k < 60; ++k) {
        // The fractional parts of multiples of 0.618034 scatter over 0..1 in no rising order, so
        // the points are inserted between existing ones as well as behind them.
        const double x = std::fmod(0.618034 * (k + 1), 1.0);
        e.SetValue(x, k % 11 == 0 ? -50.0f : static_cast<float>(std::cos(1.3 * k) * 30.0));
      }
    }
    for (int32_t n : {1, 2, 3, 17, 513}) {
      std::vector<double> swept(static_cast<size_t>(n));
      e.SampleEvenly(n, swept.data());
      for (int32_t i = 0; i < n; ++i) {
        // The same division as in the sweep, because the comparison is exact; n = 1 has to avoid 0
        // / 0.
        const double x = n > 1 ? static_cast<double>(i) / (n - 1) : 0.0;
        ASSERT_EQ(swept[static_cast<size_t>(i)], e.GetValue(x))
            << "mode " << static_cast<int>(shape.mode) << " interpolation " << static_cast<int>(shape.interpolation)
            << " n " << n << " i " << i;
      }
    }
  }
}

}  // namespace

namespace {

// A cubic point envelope read from a stored body whose positions are the given ones as they
// stand: repeated, outside 0..1, as no edit through SetValue would leave them.
std::unique_ptr<Envelope> StoredCubic(const std::vector<std::pair<float, float>>& points, int32_t hold) {
  Envelope source;
  // Configured with the full count, the body gets its final size before any real value exists, and
  // the loop below overwrites the points in the bytes. At least three points are needed: two equal
  // ones would be written as a single constant, and counting back from the end would no longer
  // find point data.
  source.Configure(M::PointArray, T::Float, I::Cubic, -200, 200, 0, static_cast<int32_t>(points.size()), false, hold);
  std::vector<uint8_t> bytes = voice_test::ChunkBytes(source);
  // The points are the body's last bytes, x and y as floats.
  const size_t data = bytes.size() - 8 * points.size();
  for (size_t i = 0; i < points.size(); ++i) {
    std::memcpy(bytes.data() + data + 8 * i, &points[i].first, 4);
    std::memcpy(bytes.data() + data + 8 * i + 4, &points[i].second, 4);
  }
  auto e = std::make_unique<Envelope>();
  EXPECT_EQ(ReadChunk(bytes, *e), ChunkResult::kOk);
  return e;
}

// Comparing the bytes is stricter than ==, which takes 0.0 and -0.0 as equal, and it accepts a NaN
// that has the same bits.
bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Cubic reads of a sweep are interpolated in batches apart from the walk along the points;
// each must still be the value GetValue gives at its position, bit for bit: the fewest
// points (neighbours clamped at both ends), many points, sweeps shorter and longer than a
// batch, repeated positions and positions outside 0..1, the hold rule, and reads in place.
TEST(Envelope, CubicSweepsInBatchesReadWhatEachPositionReads) {
  std::vector<std::unique_ptr<Envelope>> envelopes;
  envelopes.push_back(std::make_unique<PointsOf>(std::vector<std::pair<double, float>>{{0, -3}, {1, 5}}, I::Cubic));
  envelopes.push_back(
      std::make_unique<PointsOf>(std::vector<std::pair<double, float>>{{0, 1}, {0.4, -7}, {1, 2}}, I::Cubic));
  for (int32_t hold : {0, 1}) {
    // A harmonic model: a point every 110 Hz of 22050, some at the minimum.
    auto model = std::make_unique<Envelope>();
    model->Configure(M::PointArray, T::Float, I::Cubic, -200, 200, 0, 1, false, hold);
    for (int32_t k = 0; k < 200; ++k)
      model->SetValue((k + 1.0) * 110.0 / 22050.0, k % 13 == 5 ? -200.0f : static_cast<float>(std::sin(k * 0.37) * 90));
    envelopes.push_back(std::move(model));
    // The three points at 0.2 and the two at 1.4 form segments of zero width, and the first and
    // last points lie outside 0..1. Sweep and single read have to pick the same point in such
    // spots.
    envelopes.push_back(StoredCubic(
        {{-0.3f, 4}, {0.0f, -200}, {0.2f, 8}, {0.2f, -1}, {0.2f, 6}, {0.5f, -200}, {0.9f, 3}, {1.4f, 9}, {1.4f, -2}},
        hold));
  }

  std::vector<double> positions;
  for (int32_t i = 0; i <= 150; ++i) positions.push_back(std::pow(i / 150.0, 0.8));
  // The repeats and the steps back, such as 0.5 to 0.35 to 0.1, force the walk to stay put or
  // start again after a long rising run.
  for (double x : {0.2, 0.2, 0.5, 0.35, 0.1, 0.9, 0.9, -0.1, 1.2, 0.6}) positions.push_back(x);
  const int32_t count = static_cast<int32_t>(positions.size());

  for (size_t which = 0; which < envelopes.size(); ++which) {
    const Envelope& e = *envelopes[which];
    // 2 is the smallest count for which i / (n - 1) is defined. 63 to 65 step across 64, and 130
    // leaves two reads over after two full runs of 64.
    for (int32_t n : {2, 63, 64, 65, 130, 513}) {
      std::vector<double> swept(static_cast<size_t>(n));
      e.SampleEvenly(n, swept.data());
      for (int32_t i = 0; i < n; ++i)
        ASSERT_TRUE(SameBits(swept[static_cast<size_t>(i)], e.GetValue(static_cast<double>(i) / (n - 1))))
            << "envelope " << which << " n " << n << " i " << i;
    }
    std::vector<double> values(positions.size());
    e.GetValues(positions.data(), count, values.data());
    std::vector<double> inPlace = positions;
    // Input and output share one buffer here, so the sweep may not overwrite a position it has yet
    // to read. The expected value below comes from the separate positions, since this buffer no
    // longer holds them.
    e.GetValues(inPlace.data(), count, inPlace.data());
    for (int32_t i = 0; i < count; ++i) {
      const double expected = e.GetValue(positions[static_cast<size_t>(i)]);
      ASSERT_TRUE(SameBits(values[static_cast<size_t>(i)], expected)) << "envelope " << which << " i " << i;
      ASSERT_TRUE(SameBits(inPlace[static_cast<size_t>(i)], expected)) << "in place, envelope " << which << " i " << i;
    }
  }
}

}  // namespace
