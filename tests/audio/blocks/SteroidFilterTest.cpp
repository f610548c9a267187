/*
 * Checks a multi-stage filter with an LFO sweep, feedback and mix, from its display text to its
 * rendered samples. Output is held against three kinds of reference: an external script for the
 * still cascade, a closed-form limit for the feedback loop, and the block's own sample-by-sample
 * path for the faster one. The random sweep draws from the shared crt generator, so tests that
 * compare such runs seed it before each one. Settings go in first, then Reset, then the signal in
 * pieces, across which the filter state has to carry.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

#include "audio/framework/SteroidFilter.h"
#include "platform/crt/Random.h"
#include "platform/crt/ScopedNoDenormals.h"
#include "tests/audio/blocks/BlockHarness.h"
#include "tests/audio/blocks/OracleRun.h"

using namespace blocktest;

namespace {

// The parameter value that selects `n` stages.
float StagesValue(int n) { return (static_cast<float>(n) - 0.5f) / 7.9992f; }

}  // namespace

TEST(SteroidFilter, NamesLabelsAndDisplaysAsTabled) {
  CSteroidFilter filter;
  EXPECT_EQ(BlockName(filter), "Steroid Filter");
  EXPECT_EQ(filter.GetClassId(), ClassId("QLsf"));
  ASSERT_EQ(filter.GetParameterCount(), 11);
  const char* names[] = {"Filter", "Frequency", "Q",      "Gain",     "LFO", "Rate",
                         "Magnitude", "Phase",  "Stages", "Feedback", "Mix"};
  const char* labels[] = {"", "Hz", "", "dB", "", "Hz", "dB", "Degrees", "", "", "Wet / Dry"};
  for (int i = 0; i < 11; ++i) {
    EXPECT_EQ(Name(filter, i), names[i]);
    EXPECT_EQ(Label(filter, i), labels[i]);
  }
  EXPECT_EQ(filter.GetStages(), 2);  // the default 0.25
  struct Case {
    int index;
    float v;
    const char* text;
  } cases[] = {{0, 0.0f, "Low P"},  {0, 0.5f, "Notch"}, {0, 0.6f, "All P"}, {0, 1.0f, "High Sh"}, {0, 2.0f, "???"},
               {1, 0.0f, "10"},     {2, 0.7f, "4.00"},  {3, 1.0f, "40.00"},   {4, 1.0f, "Random"},
               {4, 0.5f, "Saw"},    {5, 1.0f, "20.00"}, {6, 0.5f, "50.00"},   {7, 1.0f, "180.00"},
               {8, 0.0f, "1"},      {8, 1.0f, "8"},     {8, 0.25f, "2"},      {9, 0.3f, "0.30"},
               {10, 0.0f, "-100"},  {10, 1.0f, "100"}};
  for (const Case& c : cases) {
    filter.SetParameter(c.index, c.v);
    EXPECT_EQ(Display(filter, c.index), c.text) << c.index << " " << c.v;
  }
}

TEST(SteroidFilter, StaticCascadeEqualsRepeatedLfilterPasses) {
  const int rate = 44100;
  // The sections run in float as the block's step does, which alone strays from lfilter's
  // double by up to 5e-5 on full-scale noise at low, boosted settings: a quieter signal
  // keeps that rounding below the tolerance, leaving it to catch design faults.
  const std::vector<float> x = Noise(4000, 0.2, 21);
  struct Case {
    int type;
    int stages;
    float frequency, q, gain;
  } cases[] = {{0, 1, 0.55f, 0.5f, 0.5f}, {1, 3, 0.55f, 0.6f, 0.5f}, {2, 2, 0.6f, 0.45f, 0.5f},
               {3, 8, 0.5f, 0.5f, 0.5f},  {4, 4, 0.45f, 0.5f, 0.5f}, {5, 2, 0.5f, 0.5f, 0.65f},
               {6, 1, 0.45f, 0.5f, 0.6f},  {7, 5, 0.7f, 0.5f, 0.4f}};
  for (const Case& c : cases) {
    crt::srand(1);
    CSteroidFilter filter;
    filter.SetSampleRate(rate);
    // Listed in parameter order. The type value is the middle of its eighth, so type 3 gives 3.5 /
    // 8 = 0.4375, clear of rounding at the edges. Magnitude 0 holds the sweep still, while
    // Feedback 0 and Mix 1 leave the bare cascade, which is what the script computes.
    const float values[CSteroidFilter::kParameterCount] = {
        (c.type + 0.5f) / 8.0f, c.frequency, c.q, c.gain, 0.3f, 0.7f, 0.0f, 0.5f, StagesValue(c.stages), 0.0f, 1.0f};
    for (int i = 0; i < CSteroidFilter::kParameterCount; ++i) filter.SetParameter(i, values[i]);
    ASSERT_EQ(filter.GetStages(), c.stages);
    filter.Reset();
    const Stereo y = RunBlock(filter, Stereo(x, x), 300);
    std::ostringstream arguments;
    // Nine significant digits identify a float exactly; the stream's default six would hand the
    // script slightly different settings.
    arguments.precision(9);
    arguments << c.type << " " << c.frequency << " " << c.q << " " << c.gain << " " << rate << " " << c.stages;
    const std::vector<float> expected = RunOracle("cascade_reference.py", arguments.str(), x, x.size());
    // Stops here if the script returned too little, before the loop indexes past its end.
    ASSERT_EQ(expected.size(), x.size());
    double worst = 0.0;
    for (size_t i = 0; i < x.size(); ++i) {
      worst = std::max(worst, std::fabs(static_cast<double>(y.left[i]) - expected[i]));
      // Both channels get the same input, and with no sweep the Phase setting has nothing to
      // shift, so they must match exactly.
      ASSERT_EQ(y.right[i], y.left[i]) << i;
    }
    EXPECT_LT(worst, 1e-5) << "type " << c.type << " stages " << c.stages;
  }
}

TEST(SteroidFilter, FullFeedbackAroundAllPassesSettlesAStepAtTwenty) {
  for (int stages : {1, 4, 8}) {
    CSteroidFilter filter;
    filter.SetSampleRate(48000);
    // Filter 0.55 picks the all-pass, whose gain at DC is 1 however many stages follow one
    // another. A step of 1 fed back at 0.95 therefore settles at 1 / (1 - 0.95) = 20 for each
    // stage count.
    const float values[CSteroidFilter::kParameterCount] = {0.55f, 0.5f, 0.5f, 0.5f, 0.0f, 0.5f,
                                                            0.0f,  0.5f, StagesValue(stages), 1.0f, 1.0f};
    for (int i = 0; i < CSteroidFilter::kParameterCount; ++i) filter.SetParameter(i, values[i]);
    filter.Reset();
    // The parameter's 1.0 is scaled to 0.95, which keeps the loop gain below one; at one the step
    // would grow without limit.
    EXPECT_FLOAT_EQ(filter.GetFeedback(), 0.95f);
    const Stereo y = RunBlock(filter, Stereo(48000, 1.0f), 512);
    // Within the rounding of the coefficients to float, which sets the all-pass gain at DC.
    EXPECT_NEAR(y.left.back(), 20.0f, 0.01) << stages;
    EXPECT_NEAR(y.right.back(), 20.0f, 0.01) << stages;
  }
}

TEST(SteroidFilter, MixZeroIsDryAndPhaseOneSetsChannelsHalfACycleApart) {
  CSteroidFilter filter;
  filter.SetParameter(CSteroidFilter::kMix, 0.0f);
  // Feedback is on so that the exact comparison also shows none of the loop leaking into a dry
  // mix.
  filter.SetParameter(CSteroidFilter::kFeedback, 0.8f);
  const Stereo x(Noise(1000, 0.5, 1), Noise(1000, 0.5, 2));
  const Stereo y = RunBlock(filter, x, 128);
  EXPECT_EQ(y.left, x.left);
  EXPECT_EQ(y.right, x.right);
  filter.SetParameter(CSteroidFilter::kPhase, 1.0f);
  // The offset counts steps of the sweep, and 8 of them make the 180 degrees that Phase 1
  // displays.
  EXPECT_EQ(filter.GetChannelOffset(), 8);
}

TEST(SteroidFilter, OutOfRangeParametersStayWithinItsTables) {
  crt::srand(5);
  CSteroidFilter filter;
  // NaN fails every ordered comparison, so a clamp must be written with it in mind, and converting
  // NaN, infinity or 1e30 to an integer is undefined in C++. Values just outside 0..1 are here as
  // well as the huge ones.
  const float wild[] = {-1e30f, -3.0f, 1.5f, 9.0f, 1e30f, std::nanf(""), std::numeric_limits<float>::infinity()};
  const Stereo x(Noise(600, 0.5, 3), Noise(600, 0.5, 4));
  for (float v : wild) {
    for (int i = 0; i < CSteroidFilter::kParameterCount; ++i) {
      // A new filter for each value and parameter keeps the other ten at their defaults, so a
      // failure points at one setting.
      CSteroidFilter probe;
      probe.SetParameter(i, v);
      EXPECT_GE(probe.GetStages(), 1);
      EXPECT_LE(probe.GetStages(), 8);
      EXPECT_GE(probe.GetChannelOffset(), 0);
      EXPECT_LE(probe.GetChannelOffset(), 8);
      probe.Reset();
      // The output is not compared; the run is there to make the processing use whatever the wild
      // value turned into.
      RunBlock(probe, x, 100);
    }
  }
}

TEST(SteroidFilter, RandomShapeGlidesBetweenPointsDrawnFromTheGenerator) {
  // Renders fixed noise with the Random shape at full magnitude and the fastest rate, so the seed
  // is the only thing that differs between calls. Seeding comes before the filter is built, which
  // covers draws made at any point of its life.
  auto run = [](unsigned seed) {
    crt::srand(seed);
    CSteroidFilter filter;
    filter.SetParameter(CSteroidFilter::kLfo, 1.0f);
    filter.SetParameter(CSteroidFilter::kMagnitude, 1.0f);
    filter.SetParameter(CSteroidFilter::kRate, 1.0f);
    filter.Reset();
    return RunBlock(filter, Stereo(Noise(20000, 0.5, 1), Noise(20000, 0.5, 2)), 512);
  };
  const Stereo a = run(3), b = run(3), c = run(4);
  EXPECT_EQ(a.left, b.left);
  EXPECT_NE(a.left, c.left);
  EXPECT_NE(a.left, a.right);  // the channels pick their points apart
}

// With feedback, Process runs both channels as two lanes of one vector, and a piece that meets
// what FilterSample replaces (a non-finite input, an output beyond +-100) again sample by
// sample; ProcessPlain runs FilterSample throughout. The two must agree in every bit, with
// denormals flushed as a chain holds them: swept and random sweeps, one to eight stages,
// quiet, loud (runaway) and faulty input, in pieces across the sweep's piece of 64 frames.
TEST(SteroidFilter, FeedbackLanesEqualFilterSampleInEveryBit) {
  // Parameter values in 0..1 except the amplitude. Stages 0.672 gives 0.672 * 7.9992 = 5.4, the
  // sixth stage. Amplitude 150 passes the +-100 limit by itself, and 1e-30 starts close enough to
  // the denormal range for decaying tails to reach it.
  struct Case {
    const char* what;
    float lfo, stages, feedback, filter;
    double amplitude;
  };
  const Case cases[] = {
      {"sine, all pass, 6 stages", 0.0f, 0.672f, 0.936f, 0.606f, 0.9},
      {"random, band pass, 1 stage", 0.9f, 0.0f, 0.5f, 0.3f, 0.9},
      {"saw, low pass, 8 stages, runaway", 0.5f, 1.0f, 1.0f, 0.0f, 150.0},
      {"sine, quiet, 3 stages", 0.0f, 0.3f, 0.2f, 0.606f, 1e-30},
  };
  for (const Case& c : cases) {
    Stereo in(Noise(2000, c.amplitude, 51), Noise(2000, c.amplitude, 52));
    // Each fault hits one channel only, so the replay of a piece must also leave the healthy lane
    // as FilterSample would. The negative zero tests the sign bit, and the run of zeros lets the
    // filter ring down with no input.
    in.left[130] = std::numeric_limits<float>::infinity();
    in.right[700] = std::numeric_limits<float>::quiet_NaN();
    in.left[900] = -0.0f;
    std::fill(in.right.begin() + 1200, in.right.begin() + 1500, 0.0f);
    // One frame, then either side of and exactly at the sweep's 64, then 997 = 15 * 64 + 37, which
    // ends on a partial piece and leaves 6 of the 2000 frames for the last call.
    for (unsigned piece : {1u, 63u, 64u, 65u, 997u}) {
      CSteroidFilter fast, plain;
      for (CSteroidFilter* f : {&fast, &plain}) {
        f->SetSampleRate(48000.0f);
        f->SetParameter(CSteroidFilter::kFilter, c.filter);
        f->SetParameter(CSteroidFilter::kLfo, c.lfo);
        f->SetParameter(CSteroidFilter::kRate, 0.8f);
        f->SetParameter(CSteroidFilter::kMagnitude, 0.7f);
        f->SetParameter(CSteroidFilter::kStages, c.stages);
        f->SetParameter(CSteroidFilter::kFeedback, c.feedback);
        f->SetParameter(CSteroidFilter::kMix, 0.5f);
        f->SetParameter(CSteroidFilter::kPhase, 0.6f);
      }
      // Lives to the end of the loop body, so both runs share one denormal mode; a difference
      // there would break bit equality.
      const crt::ScopedNoDenormals noDenormals;
      crt::srand(5);
      fast.Reset();
      const Stereo got = RunBlock(fast, in, piece);
      // Both filters draw from one generator. The fast run has finished by now, and seeding again
      // gives the plain one the same points; interleaving the runs would split the sequence
      // between them.
      crt::srand(5);
      plain.Reset();
      // Cuts the input as RunBlock did, but sends each piece to ProcessPlain.
      const Stereo want =
          RunPieces([&](float** x, float** y, unsigned n, bool add) { plain.ProcessPlain(x, y, n, add); }, in, piece);
      EXPECT_EQ(FirstDifference(got, want), -1) << c.what << ", piece " << piece;
    }
  }
}
