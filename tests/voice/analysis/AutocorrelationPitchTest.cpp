// The autocorrelation pitch estimator on sox tones and silence, and the look-ahead
// smoothing of the pitch track as a table of cases.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

#include "tests/voice/analysis/RealtimeTestSupport.h"
#include "voice/analysis/AnalysisWindows.h"
#include "voice/analysis/AutocorrelationPitch.h"
#include "voice/analysis/SpectralAnalyzer.h"

namespace {

namespace ap = autocorrelation_pitch;
// The track value for an unvoiced frame. It is a marker and not a pitch, so the conversions and
// the smoothing have to treat it apart from real cents.
constexpr float U = ap::kUnvoicedCents;

// Holds what Measure needs but does not allocate: the window, computed without the table, and a
// scratch buffer of the transform's size. Every call overwrites the scratch buffer, so one
// Estimator serves one measurement at a time.
struct Estimator {
  Estimator() : window(ap::kSegmentLength), work(ap::TransformSize(ap::kSegmentLength)), transforms(nullptr) {
    SpectralAnalyzer::SetWindow(ap::kSegmentLength, ap::kWindowType, window.data(), false);
  }
  // The segment must offer kSegmentLength samples from the pointer on; no length is checked.
  ap::Result Measure(const float* segment) {
    return ap::Measure(segment, ap::kSegmentLength, window.data(), work.data(), transforms, 44100.0f);
  }
  std::vector<float> window;
  std::vector<float> work;
  SpectralAnalyzer transforms;
};

// Distance in cents, 1200 to the octave. Five cents at 200 Hz are about 0.6 Hz, and an octave
// error would show as 1200.
double Cents(double f, double reference) { return 1200.0 * std::log2(f / reference); }

TEST(AutocorrelationPitch, TransformOfTheLiveSegmentIs4096) {
  // The three results are the largest power of two below 2L - 2. For 3247 the limit is 6492, so
  // 4096 stays; for 1000 it is 1998, which gives 1024. For 2049 the transform ends up one sample
  // shorter than the segment.
  EXPECT_EQ(ap::TransformSize(3247), 4096);
  EXPECT_EQ(ap::TransformSize(2049), 2048);  // 4096 reaches 2L - 2 and is halved
  EXPECT_EQ(ap::TransformSize(1000), 1024);
}

TEST(AutocorrelationPitch, SteadyTonesAreVoicedWithinFiveCents) {
  struct Case {
    const char* synth;
    double f0;
  };
  const Case cases[] = {{"0.2 sine 200 vol 0.5", 200.0}, {"0.2 sawtooth 110 vol 0.5", 110.0},
                        {"0.2 sine 440 vol 0.3", 440.0}};
  Estimator e;
  for (const Case& c : cases) {
    const std::vector<float> x = realtime_test::Sox(c.synth);
    // Starting 2000 samples in skips the onset of the tone. At 44,100 Hz the 0.2 s make 8820
    // samples, which leaves 6820 for the segment.
    const ap::Result r = e.Measure(x.data() + 2000);
    EXPECT_GT(r.score, 0.4f) << c.synth;
    EXPECT_NEAR(Cents(r.pitch, c.f0), 0.0, 5.0) << c.synth << " gave " << r.pitch;
    EXPECT_FALSE(std::isnan(r.score));
  }
}

TEST(AutocorrelationPitch, SilenceIsExplicitlyUnvoicedWithoutNaN) {
  Estimator e;
  const std::vector<float> zeros(ap::kSegmentLength, 0.0f);
  // Silence has no energy, so any ratio against it would be 0 / 0. The exact zeros show that this
  // case yields a defined result.
  const ap::Result r = e.Measure(zeros.data());
  EXPECT_EQ(r.pitch, 0.0f);
  EXPECT_EQ(r.score, 0.0f);
  EXPECT_EQ(r.zeroCrossingRate, 0.0f);
  EXPECT_EQ(r.energy, 0.0f);
  // The scratch buffer is checked as well, because a NaN could arise there without reaching the
  // result.
  for (float v : e.work) ASSERT_FALSE(std::isnan(v));

  // A constant has energy but no variation: the score is the width limit 1/25, unvoiced.
  const std::vector<float> constant(ap::kSegmentLength, 1000.0f);
  const ap::Result c = e.Measure(constant.data());
  EXPECT_EQ(c.pitch, 0.0f);
  EXPECT_NEAR(c.score, 1.0f / 25.0f, 1e-6f);
}

// White noise at a speaking level; very loud broadband noise escapes the zero-crossing
// penalty (a strong low band waives it) and is voiced now and then.
TEST(AutocorrelationPitch, NoiseIsUnvoiced) {
  Estimator e;
  const std::vector<float> x = realtime_test::Sox("1 whitenoise vol 0.1");
  int32_t voiced = 0;
  int32_t segments = 0;
  // Segments overlap and move on by 512 samples; the condition keeps the last one wholly inside
  // the noise.
  for (size_t at = 0; at + ap::kSegmentLength <= x.size(); at += 512, ++segments) {
    if (e.Measure(x.data() + at).pitch > 0.0f) ++voiced;
  }
  // At most one segment in twenty may be voiced, written as a product to avoid integer division.
  // Of 80 segments, 4 may be.
  EXPECT_LE(voiced * 20, segments);
}

TEST(AutocorrelationPitch, CentsConversionsRoundTrip) {
  EXPECT_EQ(ap::HzToTrackCents(0.0f), U);
  EXPECT_EQ(ap::HzToTrackCents(-5.0f), U);
  EXPECT_EQ(ap::TrackCentsToHz(U), 0.0f);
  // Track cents count from 440 Hz: an octave above is 1200 and an octave below is -1200.
  EXPECT_NEAR(ap::HzToTrackCents(880.0f), 1200.0f, 1e-3f);
  EXPECT_NEAR(ap::TrackCentsToHz(-1200.0f), 220.0f, 1e-3f);
}

// The smoothing over D + 1 = 6 frames, oldest first.
TEST(AutocorrelationPitch, LookaheadSmoothingCases) {
  struct Case {
    const char* name;
    int32_t run;
    float f0;
    std::vector<float> in;
    std::vector<float> out;
  };
  // The run must exceed 5 for a single spike to go and 10 for a double one, so 6 and 11 change the
  // track while 5 and 10 leave it. A double spike is replaced by 0.33 and 0.67 of the way between
  // its neighbours: 82.5 and 167.5 from 0 to 250. At a voicing start the frames before the last
  // big jump become U, here the two before 600; when voicing is lost, those after the jump do.
  const std::vector<Case> cases = {
      {"single spike an octave up", 6, 200.0f, {0, 0, 1200, 0, 0, 0}, {0, 0, 0, 0, 0, 0}},
      {"single spike needs a settled run", 5, 200.0f, {0, 0, 1200, 0, 0, 0}, {0, 0, 1200, 0, 0, 0}},
      {"spike between disagreeing neighbours stays", 6, 200.0f, {0, 0, 1200, 600, 600, 600}, {0, 0, 1200, 600, 600, 600}},
      {"double spike", 11, 200.0f, {0, 0, 1000, 1000, 250, 250}, {0, 0, 82.5f, 167.5f, 250, 250}},
      {"double spike needs a long run", 10, 200.0f, {0, 0, 1000, 1000, 250, 250}, {0, 0, 1000, 1000, 250, 250}},
      {"voicing start before the last jump", 0, 200.0f, {-500, 100, 600, 600, 610, 620}, {U, U, 600, 600, 610, 620}},
      {"voicing start without jump", 0, 200.0f, {600, 610, 620, 630, 640, 650}, {600, 610, 620, 630, 640, 650}},
      {"voicing lost after the jump", 8, 0.0f, {100, 110, 120, 900, 910, U}, {100, 110, 120, U, U, U}},
      {"voicing lost at the newest", 8, 0.0f, {100, 110, 120, 130, 140, U}, {100, 110, 120, 130, 140, U}},
      {"no spike removal with an unvoiced frame", 8, 200.0f, {U, 0, 1200, 0, 0, 0}, {U, 0, 1200, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    std::vector<float> cents = c.in;
    // Smoothing works in place on D + 1 values, hence the copy of the input. The 5 is D, the
    // number of look-ahead frames, and not the length of the array.
    ap::SmoothTrack(cents.data(), 5, c.run, c.f0);
    for (size_t j = 0; j < cents.size(); ++j) {
      EXPECT_NEAR(cents[j], c.out[j], 1e-3) << c.name << " at " << j;
    }
  }
}

}  // namespace
