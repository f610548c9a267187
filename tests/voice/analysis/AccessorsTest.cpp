// Parameter and pitch accessors, and the phase and interpolation helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "voice/analysis/PhaseHelpers.h"
#include "voice/model/PitchAccessors.h"
#include "voice/base/ParameterBlock.h"
#include "voice/base/Numbers.h"

namespace {

TEST(CentsToHz, CountsCentsFrom440Hz) {
  const struct {
    float cents;
    double hz;
  } cases[] = {{0.0f, 440.0}, {1200.0f, 880.0}, {-1200.0f, 220.0}, {-FLT_MAX, 0.0}, {100.0f, 466.1637615}};
  // 1/1200 in single precision moves an octave by about 1e-8 of a tone.
  for (const auto& c : cases) EXPECT_NEAR(CentsToHz(c.cents), c.hz, 2e-8 * c.hz + 1e-12) << c.cents;
  EXPECT_TRUE(std::isnan(CentsToHz(std::numeric_limits<float>::quiet_NaN())));
}

TEST(PitchFieldToHz, ReadsHzOrCentsByTheContentMask) {
  const struct {
    uint64_t mask;
    float pitch;
    double hz;
  } cases[] = {{0, 0.0f, 0.0},
               {0, 123.5f, 123.5},
               {kPitchInCentsMask, 0.0f, 440.0},
               {kPitchInCentsMask | 0x7, 1200.0f, 880.0},
               {kPitchInCentsMask, -1200.0f, 220.0},
               {kPitchInCentsMask, -FLT_MAX, 0.0},
               {uint64_t{1} << 63, 300.0f, 300.0}};
  for (const auto& c : cases) EXPECT_NEAR(PitchFieldToHz(c.mask, c.pitch), c.hz, 2e-8 * c.hz) << c.mask << "/" << c.pitch;
}

TEST(ParameterBlockGetValue, ReadsEachScalarInTheTypeItIsStoredIn) {
  ParameterBlock block;
  const struct {
    uint32_t id;
    float stored;
    double read;
  } cases[] = {
      {64, 100.0f, 100.0},               // frame rate, whole hops of 44100
      {85, 2.5f, 2.5},                   // float
      {71, 4.0f, 4.0},                   // unsigned
      {71, 3.0e9f, 3.0e9},               // unsigned beyond 2^31 stays positive
      {100, 37.9f, 37.0},                // signed, truncated
      {89, 5.6f, 5.0},                   // signed byte
      {93, 2.0f, 2.0},                   // signed byte
  };
  for (const auto& c : cases) {
    ASSERT_EQ(block.Set(c.id, c.stored, 0.0f), ParameterResult::kOk) << c.id;
    EXPECT_DOUBLE_EQ(block.GetValue(c.id, 0.7f), c.read) << c.id;
  }
  for (uint32_t id : {67u, 68u, 69u, 70u, 74u, 114u, 1000u}) EXPECT_EQ(block.GetValue(id, 0.0f), 1.0) << id;
}

TEST(ParameterBlockGetValue, MapsTimeToTheEnvelopePositionByTimeMode) {
  ParameterBlock block;
  // Envelopes 11, 12, 29 and 35 ramp from 1 at position 0 to 3 at position 1.
  for (uint32_t id : {11u, 12u, 29u, 35u}) {
    Envelope* envelope = nullptr;
    ASSERT_EQ(block.GetEnvelope(id, &envelope), ParameterResult::kOk);
    envelope->Configure(EnvelopeMode::PointArray, EnvelopeValueType::Float, EnvelopeInterpolation::Linear, -100.0f,
                        100.0f, 0.0f, 2, false, false);
    envelope->SetValue(0.0, 1.0f);
    envelope->SetValue(1.0, 3.0f);
  }
  const struct {
    uint8_t mode;
    double duration;
    uint32_t id;
    float time;
    double value;
  } cases[] = {
      {1, 0.0, 12, 0.5f, 1.0},   // mode 1 reads position 0
      {1, 0.0, 11, 0.5f, 2.0},   // ids 11, 29 and 35 always read the time itself
      {1, 0.0, 29, 0.25f, 1.5},
      {1, 0.0, 35, 0.75f, 2.5},
      {2, 2.0, 12, 1.0f, 2.0},   // mode 2 divides by the duration
      {2, 2.0, 11, 0.5f, 2.0},
      {2, 0.0, 12, 0.5f, 2.0},   // ... unless it is not positive
      {2, -1.0, 12, 0.25f, 1.5},
      {3, 2.0, 12, 0.5f, 2.0},   // any other mode reads the time
  };
  for (const auto& c : cases) {
    block.timeMode = c.mode;
    block.duration = c.duration;
    EXPECT_NEAR(block.GetValue(c.id, c.time), c.value, 1e-6)
        << "mode " << int(c.mode) << " duration " << c.duration << " id " << c.id;
  }
}

TEST(WrapPhase, BringsPhasesIntoOneTurn) {
  const struct {
    double in, out;
  } cases[] = {{-0.5, kTwoPi - 0.5}, {-kTwoPi, kTwoPi}, {7.0, 7.0 - kTwoPi}, {0.0, 0.0},
               {3.0, 3.0},           {kTwoPi, 0.0},     {-7.0, 2.0 * kTwoPi - 7.0}, {20.0, 20.0 - 3.0 * kTwoPi}};
  for (const auto& c : cases) EXPECT_NEAR(WrapPhase(c.in), c.out, 1e-12) << c.in;
}

// The wrap as a chain of branches, the form the branch-free one must match bit for bit.
double PlainWrapPhase(double phase) {
  const double turns = std::trunc(phase / kTwoPi);
  if (phase < 0.0) return phase - kTwoPi * turns + kTwoPi;
  if (phase >= kTwoPi) return phase - kTwoPi * turns;
  return phase;
}

uint64_t Bits(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}

TEST(WrapPhase, OneAndTwoAtATimeMatchThePlainFormBitForBit) {
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<double> inputs = {0.0,
                                -0.0,
                                kTwoPi,
                                -kTwoPi,
                                M_PI,
                                -M_PI,
                                DBL_MIN,
                                -DBL_MIN,
                                std::numeric_limits<double>::denorm_min(),
                                -std::numeric_limits<double>::denorm_min(),
                                DBL_MAX,
                                -DBL_MAX,
                                inf,
                                -inf,
                                std::numeric_limits<double>::quiet_NaN(),
                                -std::numeric_limits<double>::quiet_NaN(),
                                std::numeric_limits<double>::signaling_NaN(),
                                0x1p52,
                                -0x1p52,
                                0x1p53 * kTwoPi,
                                -0x1p60,
                                1e300,
                                -1e-300};
  // Each side of every multiple of a turn up to a few thousand turns, and of far ones.
  for (double k : {1.0, 2.0, 3.0, 7.0, 100.0, 4096.0, 1e6, 1e12, 1e15}) {
    for (double sign : {1.0, -1.0}) {
      const double m = sign * k * kTwoPi;
      inputs.insert(inputs.end(), {m, std::nextafter(m, inf), std::nextafter(m, -inf)});
    }
  }
  // A dense sweep over the range the analyser and the synthesis meet.
  uint32_t state = 12345;
  for (int32_t i = 0; i < 200000; ++i) {
    state = state * 1664525u + 1013904223u;
    inputs.push_back(-400.0 + 800.0 * i / 200000.0 + (state >> 8) * 0x1p-30);
  }
  for (double x : inputs) EXPECT_EQ(Bits(WrapPhase(x)), Bits(PlainWrapPhase(x))) << x;
#if defined(__SSE2__)
  // Two at a time, each beside a neighbour and beside one that takes the other conversion.
  for (size_t i = 0; i < inputs.size(); ++i) {
    for (double other : {inputs[(i + 1) % inputs.size()], 1e300}) {
      double both[2];
      _mm_storeu_pd(both, WrapPhases(_mm_set_pd(other, inputs[i])));
      EXPECT_EQ(Bits(both[0]), Bits(PlainWrapPhase(inputs[i]))) << inputs[i];
      EXPECT_EQ(Bits(both[1]), Bits(PlainWrapPhase(other))) << other;
    }
  }
#endif
}

// Bit for bit the library's remainder, NaN's sign aside, on both sides of every turn up to far
// past the quick road, on the edges of numbers and on the phases a search over harmonics makes.
TEST(TurnRemainder, MatchesTheLibraryRemainderBitForBit) {
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<double> inputs = {0.0,     -0.0,    kTwoPi, -kTwoPi,  M_PI,  -M_PI, DBL_MIN, -DBL_MIN,
                                DBL_MAX, -DBL_MAX, inf,    -inf,    1e300, -1e-300,
                                std::numeric_limits<double>::denorm_min()};
  for (double k = 1.0; k < 0x1p23; k = k * 1.37 + 1.0) {
    const double t = std::trunc(k);
    for (double sign : {1.0, -1.0}) {
      const double m = sign * t * kTwoPi;
      inputs.insert(inputs.end(), {m, std::nextafter(m, inf), std::nextafter(m, -inf)});
      double up = m;
      double down = m;
      for (int32_t step = 0; step < 4; ++step) {
        up = std::nextafter(up, inf);
        down = std::nextafter(down, -inf);
        inputs.insert(inputs.end(), {up, down});
      }
    }
  }
  uint32_t state = 777;
  for (int32_t i = 0; i < 400000; ++i) {
    state = state * 1664525u + 1013904223u;
    inputs.push_back(-700.0 + 1400.0 * i / 400000.0 + (state >> 8) * 0x1p-30);
  }
  for (double x : inputs) EXPECT_EQ(Bits(TurnRemainder(x)), Bits(std::fmod(x, kTwoPi))) << x;
  EXPECT_TRUE(std::isnan(TurnRemainder(std::numeric_limits<double>::quiet_NaN())));
#if defined(__SSE2__)
  // Two at a time, each beside a neighbour (most pairs take the quick road together) and
  // beside one that sends the pair the scalar road.
  for (size_t i = 0; i < inputs.size(); ++i) {
    const double x = inputs[i];
    for (double other : {inputs[(i + 1) % inputs.size()], 1e300}) {
      double both[2];
      _mm_storeu_pd(both, TurnRemainders(_mm_set_pd(other, x)));
      if (std::isnan(x)) {
        EXPECT_TRUE(std::isnan(both[0]));
      } else {
        EXPECT_EQ(Bits(both[0]), Bits(std::fmod(x, kTwoPi))) << x;
      }
      if (!std::isnan(other)) {
        EXPECT_EQ(Bits(both[1]), Bits(std::fmod(other, kTwoPi))) << other;
      }
    }
  }
#endif
}

TEST(PhaseDifference, TakesTheShorterWayAround) {
  const struct {
    double a, b, difference;
  } cases[] = {{0.1, kTwoPi - 0.1, 0.2}, {kTwoPi - 0.1, 0.1, -0.2}, {1.0, 0.5, 0.5}, {0.5, 1.0, -0.5},
               {M_PI, 0.0, M_PI}};
  for (const auto& c : cases) EXPECT_NEAR(PhaseDifference(c.a, c.b), c.difference, 1e-12) << c.a << " - " << c.b;
}

// The cubic through four points by Lagrange's formula, from the points themselves.
double LagrangeThrough(const double (&x)[4], const double (&y)[4], double at) {
  double sum = 0.0;
  for (int32_t i = 0; i < 4; ++i) {
    double term = y[i];
    for (int32_t j = 0; j < 4; ++j) {
      if (j != i) term *= (at - x[j]) / (x[i] - x[j]);
    }
    sum += term;
  }
  return sum;
}

TEST(CubicLagrangeSample, PassesThroughTheSamplesAndFollowsTheCubicBetweenThem) {
  const std::vector<float> s = {1.0f, 4.0f, -2.0f, 0.5f, 3.0f, 3.5f};
  const int32_t n = static_cast<int32_t>(s.size());
  for (int32_t i = 0; i < n; ++i) EXPECT_EQ(CubicLagrangeSample(s.data(), n, i), s[i]) << i;
  for (double p : {1.5, 2.25, 2.9}) {
    const int32_t i = static_cast<int32_t>(p);
    const double x[4] = {i - 1.0, double(i), i + 1.0, i + 2.0};
    const double y[4] = {s[i - 1], s[i], s[i + 1], s[i + 2]};
    EXPECT_NEAR(CubicLagrangeSample(s.data(), n, p), LagrangeThrough(x, y, p), 1e-12) << p;
  }
  // Half way the weights are -1/16, 9/16, 9/16, -1/16.
  EXPECT_NEAR(CubicLagrangeSample(s.data(), n, 2.5), (-4.0 + 9 * -2.0 + 9 * 0.5 - 3.0) / 16.0, 1e-12);
  // Past the ends the missing neighbours repeat the end samples.
  const std::vector<float> three = {1.0f, 2.0f, 3.0f};
  EXPECT_NEAR(CubicLagrangeSample(three.data(), 3, -0.5),
              LagrangeThrough({-1.0, 0.0, 1.0, 2.0}, {1.0, 1.0, 2.0, 3.0}, -0.5), 1e-12);
  EXPECT_NEAR(CubicLagrangeSample(three.data(), 3, 1.5),
              LagrangeThrough({0.0, 1.0, 2.0, 3.0}, {1.0, 2.0, 3.0, 3.0}, 1.5), 1e-12);
}

// The weights one division at a time and every neighbour read through the clamp, as the rule
// reads: the fast form (paired divisions, direct reads inside the array) gives the same bits
// over odd lengths and over positions inside, on the ends and past them.
double PlainCubicLagrangeSample(const float* s, int32_t n, double position) {
  const int32_t i = static_cast<int32_t>(position);
  const double t = position - i;
  const double u = 1.0 - t;
  auto at = [&](int64_t index) { return static_cast<double>(s[std::clamp<int64_t>(index, 0, n - 1)]); };
  const double wm1 = (u * u * u - u) / 6.0;
  const double w0 = (2.0 - t) * (2.0 - t) * (2.0 - t) / 6.0 - (2.0 / 3.0) * u * u * u - t / 6.0 + u / 3.0;
  const double w1 = (1.0 + t) * (1.0 + t) * (1.0 + t) / 6.0 - (2.0 / 3.0) * t * t * t - u / 6.0 + t / 3.0;
  const double w2 = (t * t * t - t) / 6.0;
  return wm1 * at(int64_t{i} - 1) + w0 * at(i) + w1 * at(int64_t{i} + 1) + w2 * at(int64_t{i} + 2);
}

TEST(CubicLagrangeSample, MatchesThePlainWeightsBitForBit) {
  uint32_t state = 99;
  auto uniform = [&state] {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) * 0x1p-24;
  };
  for (int32_t n : {1, 2, 3, 4, 7, 13, 257}) {
    std::vector<float> s(static_cast<size_t>(n));
    for (float& v : s) v = static_cast<float>(-80.0 + 100.0 * uniform());
    std::vector<double> positions;
    for (int32_t i = 0; i < n; ++i)
      positions.insert(positions.end(), {double(i), std::nextafter(double(i), -1.0), i + 1e-9});
    for (int32_t k = 0; k < 2000; ++k) positions.push_back(-1.5 + (n + 2.0) * uniform());
    for (double p : positions)
      EXPECT_EQ(Bits(CubicLagrangeSample(s.data(), n, p)), Bits(PlainCubicLagrangeSample(s.data(), n, p))) << n << " " << p;
  }
}

// The reader keeps the weights while the fraction stays: at one offset from every bin (the
// fraction changing between binades) and at scattered positions it reads what the sample does.
TEST(CubicCurveReader, ReadsWhatCubicLagrangeSampleReadsBitForBit) {
  std::vector<float> s(300);
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<float>(std::sin(0.37 * i) * 40.0 - 60.0);
  const auto n = static_cast<int32_t>(s.size());
  for (double offset : {0.0, 0.25, -0.5, 3.1415926535, 100.0 / 3.0, -7.77}) {
    CubicCurveReader reader(s.data(), n);
    for (int32_t b = 0; b < n; ++b) {
      const double p = b + offset;
      if (p < 0.0 || p > n - 1) continue;
      EXPECT_EQ(Bits(reader(p)), Bits(CubicLagrangeSample(s.data(), n, p))) << offset << " " << b;
    }
  }
  CubicCurveReader reader(s.data(), n);
  for (double p : {5.5, 5.5, 17.25, 2.0, 299.0, 0.0, 5.5, 150.125}) {
    EXPECT_EQ(Bits(reader(p)), Bits(CubicLagrangeSample(s.data(), n, p))) << p;
  }
}

#if defined(__SSE2__)
// Two at a time, inside the array: phases either side of the turn, on and between samples,
// each pair the value of each position alone.
TEST(PhaseInterpolates, GiveWhatPhaseInterpolateGivesBitForBit) {
  uint32_t state = 4242;
  auto uniform = [&state] {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) * 0x1p-24;
  };
  for (int32_t n : {1, 2, 5, 64}) {
    std::vector<float> phases(static_cast<size_t>(n));
    for (float& p : phases) p = static_cast<float>(-M_PI + 2.0 * M_PI * uniform());
    for (int32_t k = 0; k < 3000; ++k) {
      const double first = k % 5 == 0 ? std::floor((n - 1) * uniform()) : (n - 1) * uniform();
      const double second = (n - 1) * uniform();
      double both[2];
      _mm_storeu_pd(both, PhaseInterpolates(phases.data(), n, first, second));
      EXPECT_EQ(Bits(both[0]), Bits(PhaseInterpolate(phases.data(), n, first, 0.0, 0.0, nullptr))) << n << " " << first;
      EXPECT_EQ(Bits(both[1]), Bits(PhaseInterpolate(phases.data(), n, second, 0.0, 0.0, nullptr))) << n << " " << second;
    }
  }
}
#endif

TEST(PhaseInterpolate, InterpolatesAcrossTheTurnAndReportsTheNearerSample) {
  const std::vector<float> phases = {6.2f, 0.1f, 1.0f};
  double deviation = -1.0;
  // Between 6.2 and 0.1 the shorter way crosses 2 pi: 6.2916, wrapped to 0.0084.
  EXPECT_NEAR(PhaseInterpolate(phases.data(), 3, 0.5, 0.0, 0.0, &deviation), 6.2916 - kTwoPi, 1e-4);
  // At t = 0.5 the nearer sample is the second, unwrapped to 0.1 + 2 pi.
  EXPECT_NEAR(deviation, WrapPhase(0.1f + kTwoPi - (6.2916 - kTwoPi)), 1e-4);
  EXPECT_NEAR(PhaseInterpolate(phases.data(), 3, 1.25, 0.0, 0.0, nullptr), 0.1 + 0.9 * 0.25, 1e-6);
  EXPECT_NEAR(PhaseInterpolate(phases.data(), 3, 1.75, 0.0, 0.0, &deviation), 0.1 + 0.9 * 0.75, 1e-6);
  EXPECT_NEAR(deviation, 0.9 * 0.25, 1e-6);
  EXPECT_FLOAT_EQ(PhaseInterpolate(phases.data(), 3, -1.0, 0.0, 0.0, &deviation), 6.2f);
  EXPECT_EQ(deviation, 0.0);
  EXPECT_FLOAT_EQ(PhaseInterpolate(phases.data(), 3, 2.5, 0.0, 0.0, &deviation), 1.0f);
}

TEST(FloatHelpers, WidenBeforeFloorAndCosine) {
  EXPECT_EQ(FloorOfFloat(-1.5f), -2.0);
  EXPECT_EQ(FloorOfFloat(2.75f), 2.0);
  EXPECT_EQ(CosineOfFloat(0.5f), std::cos(0.5));
}

}  // namespace
