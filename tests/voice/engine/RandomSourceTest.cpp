// The offline pass's random source against the generator written out independently in
// Python (tests/oracles/park_miller_oracle.py) and against the published Park-Miller check
// value; the Gaussian's moments and pairing; the seeding edge cases.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/voice/engine/EngineTestSupport.h"
#include "voice/engine/RandomSource.h"

namespace {

std::vector<double> Oracle(const std::string& arguments) {
  std::istringstream out(engine_test::Capture("/usr/bin/python3 " + std::string(SUITE_SOURCE_DIR) +
                                              "/tests/oracles/park_miller_oracle.py " + arguments));
  std::vector<double> values;
  for (double v; out >> v;) values.push_back(v);
  return values;
}

TEST(RandomSourceTest, UniformSequencesMatchTheGeneratorWrittenOutIndependently) {
  constexpr int kCount = 200;
  for (const int32_t start : {-1, -12345, -99, -2147483646}) {
    SCOPED_TRACE(start);
    const std::vector<double> expected = Oracle("uniform " + std::to_string(start) + " " + std::to_string(kCount));
    ASSERT_EQ(expected.size(), static_cast<size_t>(kCount + 1));
    RandomSource source;
    int32_t seed = start;
    for (int i = 0; i < kCount; ++i) ASSERT_EQ(source.Uniform(seed), expected[i]) << "draw " << i;
    EXPECT_EQ(seed, static_cast<int32_t>(expected[kCount]));
  }
}

TEST(RandomSourceTest, SeedCarriesThePlainGeneratorToItsPublishedTenThousandthValue) {
  // Building the table takes 40 steps from 1, each draw one more.
  RandomSource source;
  int32_t seed = -1;
  for (int i = 0; i < 10000 - 40; ++i) source.Uniform(seed);
  EXPECT_EQ(seed, 1043618065);
}

TEST(RandomSourceTest, SeedStepsLikeTheStandardMinimalGenerator) {
  // Building the table takes 40 steps from -seed; each draw is one more step of the plain
  // recurrence, which the standard library's minstd_rand0 also follows.
  for (const int32_t start : {1, 12345, 2147483646}) {
    SCOPED_TRACE(start);
    std::minstd_rand0 reference(static_cast<uint32_t>(start));
    reference.discard(40);
    RandomSource source;
    int32_t seed = -start;
    for (int i = 0; i < 1000; ++i) {
      source.Uniform(seed);
      ASSERT_EQ(static_cast<uint32_t>(seed), reference()) << "draw " << i;
    }
  }
}

TEST(RandomSourceTest, EveryObjectDrawsFromTheOneSharedSequence) {
  const std::vector<double> expected = Oracle("uniform -5 4");
  ASSERT_EQ(expected.size(), 5u);
  RandomSource first;
  RandomSource second;
  int32_t seed = -5;
  EXPECT_EQ(first.Uniform(seed), expected[0]);
  EXPECT_EQ(second.Uniform(seed), expected[1]);
  EXPECT_EQ(first.Uniform(seed), expected[2]);
  EXPECT_EQ(second.Uniform(seed), expected[3]);
}

TEST(RandomSourceTest, SeedsZeroAndMinusOneStartTheSameSequence) {
  RandomSource source;
  std::vector<double> fromZero;
  std::vector<double> fromMinusOne;
  int32_t seed = 0;
  for (int i = 0; i < 50; ++i) fromZero.push_back(source.Uniform(seed));
  seed = -1;
  for (int i = 0; i < 50; ++i) fromMinusOne.push_back(source.Uniform(seed));
  EXPECT_EQ(fromZero, fromMinusOne);
}

TEST(RandomSourceTest, ANegativeSeedRestartsTheSequence) {
  RandomSource source;
  int32_t seed = -777;
  const double first = source.Uniform(seed);
  source.Uniform(seed);
  seed = -777;
  EXPECT_EQ(source.Uniform(seed), first);
}

TEST(RandomSourceTest, ResultsStayInsideTheOpenUnitInterval) {
  // A start whose first value is the generator's largest (found by walking the recurrence
  // back from a value above 0.99999988 of the modulus).
  const std::vector<double> start = Oracle("saturating");
  ASSERT_EQ(start.size(), 1u);
  RandomSource source;
  int32_t seed = -static_cast<int32_t>(start[0]);
  EXPECT_EQ(source.Uniform(seed), 1.0 - 1.2e-7);

  seed = -4242;
  for (int i = 0; i < 20000; ++i) {
    const double r = source.Uniform(seed);
    ASSERT_GT(r, 0.0);
    ASSERT_LE(r, 1.0 - 1.2e-7);
  }
}

TEST(RandomSourceTest, StartsThatWouldHoldTheGeneratorAtZeroStillDraw) {
  // -seed equal to the modulus, and -seed of the most negative seed, which does not fit.
  for (const int32_t start : {-2147483647, INT32_MIN}) {
    RandomSource source;
    int32_t seed = start;
    double sum = 0.0;
    for (int i = 0; i < 100; ++i) {
      const double r = source.Uniform(seed);
      ASSERT_GT(r, 0.0);
      sum += r;
    }
    EXPECT_GT(sum, 30.0);
    EXPECT_GT(seed, 0);
    int32_t gaussianSeed = start;
    EXPECT_TRUE(std::isfinite(source.Gaussian(gaussianSeed)));
  }
}

TEST(RandomSourceTest, GaussianValuesMatchTheGeneratorWrittenOutIndependently) {
  constexpr int kCount = 101;
  const std::vector<double> expected = Oracle("gaussian -7 " + std::to_string(kCount));
  ASSERT_EQ(expected.size(), static_cast<size_t>(kCount));
  RandomSource source;
  int32_t seed = -7;
  for (int i = 0; i < kCount; ++i) ASSERT_EQ(source.Gaussian(seed), static_cast<float>(expected[i])) << "draw " << i;
}

TEST(RandomSourceTest, ConsecutiveGaussiansWithANonNegativeSeedShareOnePair) {
  const std::vector<double> expected = Oracle("gaussian -31 3");
  ASSERT_EQ(expected.size(), 3u);
  RandomSource source;
  int32_t seed = -31;
  EXPECT_EQ(source.Gaussian(seed), static_cast<float>(expected[0]));
  int32_t held = 5;
  EXPECT_EQ(source.Gaussian(held), static_cast<float>(expected[1]));
  EXPECT_EQ(held, 5);  // the pair's second value comes without a draw

  // A negative seed discards the waiting value and starts afresh.
  seed = -31;
  EXPECT_EQ(source.Gaussian(seed), static_cast<float>(expected[0]));
  seed = -31;
  EXPECT_EQ(source.Gaussian(seed), static_cast<float>(expected[0]));
}

TEST(RandomSourceTest, GaussianHasZeroMeanAndUnitVariance) {
  constexpr int kCount = 40000;
  RandomSource source;
  int32_t seed = -2026;
  double sum = 0.0;
  double squares = 0.0;
  int beyondTwo = 0;
  for (int i = 0; i < kCount; ++i) {
    const double g = source.Gaussian(seed);
    sum += g;
    squares += g * g;
    if (std::abs(g) > 2.0) ++beyondTwo;
  }
  const double mean = sum / kCount;
  const double variance = squares / kCount - mean * mean;
  // Standard errors: 0.005 for the mean, 0.007 for the variance.
  EXPECT_NEAR(mean, 0.0, 0.025);
  EXPECT_NEAR(variance, 1.0, 0.035);
  // P(|g| > 2) = 0.0455.
  EXPECT_NEAR(static_cast<double>(beyondTwo) / kCount, 0.0455, 0.004);
}

TEST(RandomSourceTest, AHundredThousandGaussiansHaveMeanAndVarianceClose) {
  constexpr int kCount = 100000;
  RandomSource source;
  int32_t seed = -1;
  double sum = 0.0;
  double squares = 0.0;
  for (int i = 0; i < kCount; ++i) {
    const double g = source.Gaussian(seed);
    sum += g;
    squares += g * g;
  }
  const double mean = sum / kCount;
  EXPECT_NEAR(mean, 0.0, 0.01);
  EXPECT_NEAR(squares / kCount - mean * mean, 1.0, 0.01);
}

TEST(RandomSourceTest, LogIsTheNaturalLogarithm) {
  RandomSource source;
  EXPECT_FLOAT_EQ(source.Log(1.0f), 0.0f);
  EXPECT_FLOAT_EQ(source.Log(static_cast<float>(M_E)), 1.0f);
  EXPECT_FLOAT_EQ(source.Log(0.125f), -2.0794415f);
}

}  // namespace
