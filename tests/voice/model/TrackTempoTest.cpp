// Tempo and beats of a track from its band flux, and the table-driven real transform against
// numpy's rfft (tests/oracles/rfft_reference.py).
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "tests/voice/analysis/SpectralOracle.h"
#include "voice/analysis/TrackTempo.h"
#include "voice/model/AnalysisFrame.h"
#include "voice/model/RegionChunk.h"
#include "voice/model/TableTransform.h"
#include "voice/model/TrackChunk.h"

namespace {

// About 5.8 ms a frame, so a beat of 0.6 s at 100 BPM is 103.4 frames and does not fall on whole
// frames. That is why the checks below allow a frame or so of slack.
constexpr double kPeriod = 128.0 / 22050.0;

// A track whose eight bands step up at every pulse of `bpm` (from `offset` s on), then the
// band flux computed from them.
void PulseTrack(TrackChunk& track, double seconds, double bpm, double offset) {
  // Not deleted here: the region goes to the track through AddRegion below, as each frame goes to
  // the region through InsertFrame.
  auto* region = new RegionChunk();
  const int32_t frames = static_cast<int32_t>(seconds / kPeriod);
  std::vector<bool> pulse(static_cast<size_t>(frames), false);
  // The time is stepped and then rounded, so rounding errors do not add up. At 100 BPM from 0.35 s
  // the pulses land on frames 60, 164 and 267, which makes the gaps 104 and then 103 frames.
  for (double t = offset; t < seconds; t += 60.0 / bpm) {
    const auto i = static_cast<size_t>(std::lround(t / kPeriod));
    // The frame count is truncated while the pulse is rounded, so a pulse close to the end can
    // round to one past the last frame.
    if (i < pulse.size()) pulse[i] = true;
  }
  for (int32_t k = 0; k < frames; ++k) {
    auto* frame = new AnalysisFrame();
    frame->time = k * kPeriod;
    frame->EnsureFeatureBlock(1);
    // The eight bands share one spike a single frame long, so they rise and fall together and no
    // band contradicts the pulse.
    for (int32_t v = 11; v <= 18; ++v) frame->featureBlock->Value(v) = pulse[static_cast<size_t>(k)] ? 1.0f : 0.0f;
    region->InsertFrame(frame);
  }
  region->duration = frames * kPeriod;
  track.AddRegion(region, -1);
  // The flux needs the frames in place, so it comes last. A failing ASSERT returns from this
  // helper alone; the calling test carries on.
  ASSERT_EQ(track.ComputeBandFlux(), ChunkResult::kOk);
}

TEST(TrackTempo, APulseAtOneHundredBpmGivesItsTempoAndBeatsSixTenthsApart) {
  TrackChunk track;
  PulseTrack(track, 20.0, 100.0, 0.35);
  EstimateTempo(track);
  EXPECT_NEAR(track.tempo, 100.0f, 0.5f);
  for (int32_t i = 0; i < track.tempoCurve.GetCount(); ++i)
    EXPECT_NEAR(track.tempoCurve.GetPointValue(i), 100.0, 0.5) << i;
  TrackBeats(track);
  EXPECT_NEAR(track.tempo, 100.0f, 0.5f);
  // Pulses from 0.35 s to 20 s make 33 beats; the limit of 25 leaves room for a few missing at the
  // ends.
  ASSERT_GT(track.beatTimes.size(), 25u);
  for (size_t i = 1; i < track.beatTimes.size(); ++i)
    EXPECT_NEAR(track.beatTimes[i] - track.beatTimes[i - 1], 0.6, kPeriod + 1e-9) << i;
  // The beats lie on the pulses: the flux peaks one frame before each step.
  const double phase = std::fmod(track.beatTimes.front() - 0.35 + kPeriod + 60.0, 0.6);
  // Adding 60 s, exactly 100 beats, keeps the remainder positive without moving the phase. The
  // smaller of phase and 0.6 - phase measures around the circle, so 0.599 counts as 0.001 off.
  EXPECT_LT(std::min(phase, 0.6 - phase), 2.0 * kPeriod);
}

TEST(TrackTempo, TemposFoldIntoOneOctaveAndTheResolutionFollowsTheFramePeriod) {
  // The octave is half open, from 60 up to but not including 120: 60 stays as it is, while 120 is
  // halved to 60.
  EXPECT_EQ(FoldTempoIntoOctave(150.0f), 75.0f);
  EXPECT_EQ(FoldTempoIntoOctave(50.0f), 100.0f);
  EXPECT_EQ(FoldTempoIntoOctave(60.0f), 60.0f);
  EXPECT_EQ(FoldTempoIntoOctave(120.0f), 60.0f);
  EXPECT_EQ(OctaveDistance(130.0, 65.0), 0.0);
  const struct {
    double period;
    int32_t r;
  } cases[] = {{128.0 / 22050.0, 4}, {0.01, 2}, {0.005, 4}, {0.0061, 2}};
  for (const auto& c : cases) {
    TrackChunk track;
    auto* region = new RegionChunk();
    // The frame times are the one place where this track is given its period; framePeriod is not
    // set.
    for (int32_t k = 0; k < 3; ++k) {
      auto* frame = new AnalysisFrame();
      frame->time = k * c.period;
      region->InsertFrame(frame);
    }
    track.AddRegion(region, -1);
    EXPECT_EQ(TempoResolution(track), c.r) << c.period;
    std::vector<float> histogram;
    float tempo = -1.0f;
    double beat = -1.0;
    float span = 0.0f;
    EstimateTempoAt(track, 0.0, tempo, beat, histogram, span, 10.0, false, 0.0f, 0.02f);
    // The span stays 400 while the bin count grows with the resolution: 1600 bins at 4, 800 at 2.
    EXPECT_EQ(histogram.size(), static_cast<size_t>(400 * c.r));
    EXPECT_EQ(span, 400.0f);
    EstimateTempoAt(track, 0.0, tempo, beat, histogram, span, 10.0, false, 93.0f, 0.02f);
    EXPECT_EQ(tempo, 93.0f);  // a preset tempo skips the analysis
  }
}

TEST(TrackTempo, KernelsAreRebuiltOnlyWhenTheirLengthChanges) {
  TrackChunk track;
  PrepareTempoKernel(track, 6, 2.0);
  // Both kernels get one entry more than the length asked for, 7 for 6 and 11 for 10, which puts
  // one entry exactly in the middle.
  ASSERT_EQ(track.tempoKernel.size(), 7u);
  EXPECT_FLOAT_EQ(track.tempoKernel[2], static_cast<float>(std::exp(-0.5)));
  // The length is again 6, so the new third argument is ignored and the values made with 2.0
  // remain. Code that changes this argument alone keeps the old kernel.
  PrepareTempoKernel(track, 6, 5.0);
  EXPECT_FLOAT_EQ(track.tempoKernel[2], static_cast<float>(std::exp(-0.5)));
  PreparePulseKernel(track, 10, 0.5, 1.0);
  ASSERT_EQ(track.pulseKernel.size(), 11u);
  EXPECT_FLOAT_EQ(track.pulseKernel[4], static_cast<float>(std::exp(-2.0)));
}

// A frame period far below the default asks for more than ten seconds of frames in one
// transform: the stretch is shortened to fit the largest transform instead of failing.
TEST(TrackTempo, AShortFramePeriodStaysWithinTheLargestTransform) {
  TrackChunk track;
  const double period = 1e-4;
  auto* region = new RegionChunk();
  for (int32_t k = 0; k < 400; ++k) {
    auto* frame = new AnalysisFrame();
    frame->time = k * period;
    frame->EnsureFeatureBlock(1);
    // The spikes are written straight into value 91, without ComputeBandFlux: eight of them in 400
    // frames, which last 0.04 s altogether.
    frame->featureBlock->Value(91) = k % 50 == 0 ? 1.0f : 0.0f;
    region->InsertFrame(frame);
  }
  region->duration = 400 * period;
  track.framePeriod = period;
  track.AddRegion(region, -1);
  std::vector<float> histogram;
  float tempo = 0.0f;
  double beat = 0.0;
  float span = 0.0f;
  EstimateTempoAt(track, 0.02, tempo, beat, histogram, span, 10.0, true, 0.0f, 0.02f);
  // Pulses every 50 frames of 0.1 ms: 12000 BPM, halved seven times to 93.75.
  EXPECT_NEAR(tempo, 93.75f, 0.5f);
}

TEST(TableTransform, RealTransformEqualsNumpyAtEverySize) {
  std::mt19937 random(7);
  std::normal_distribution<float> noise(0.0f, 1.0f);
  std::vector<float> input;
  std::vector<int32_t> sizes;
  std::string args;
  // The 17 sizes share one input of 262142 samples, so the oracle process runs once instead of
  // once per size.
  for (int32_t n = 2; n <= 131072; n *= 2) {
    sizes.push_back(n);
    args += ' ';
    args += std::to_string(n);
    for (int32_t i = 0; i < n; ++i) input.push_back(noise(random));
  }
  const std::vector<double> expected = spectral_oracle::Run("transform", input, args);
  const TwiddleTables& tables = SharedTwiddleTables();
  size_t at = 0;
  size_t out = 0;
  for (int32_t n : sizes) {
    std::vector<float> data(input.begin() + static_cast<std::ptrdiff_t>(at), input.begin() + static_cast<std::ptrdiff_t>(at + n));
    // The transform overwrites its data, so the round trip below needs this copy.
    const std::vector<float> original = data;
    RealTransform(tables, data.data(), n, 1);
    ASSERT_GE(expected.size(), out + 2 * static_cast<size_t>(n));
    // The error is measured against the largest expected coefficient, since noise can leave single
    // coefficients near zero.
    double scale = 0.0;
    for (int32_t k = 0; k < n; ++k) scale = std::max(scale, std::fabs(expected[out + static_cast<size_t>(k)]));
    double worst = 0.0;
    for (int32_t k = 0; k < n; ++k)
      worst = std::max(worst, std::fabs(data[static_cast<size_t>(k)] - expected[out + static_cast<size_t>(k)]));
    EXPECT_LT(worst / scale, 1e-5) << n;
    // The inverse is not normalised: forward and back multiply the input by n / 2, which the
    // comparison divides out again.
    RealTransform(tables, data.data(), n, -1);
    double back = 0.0;
    for (int32_t k = 0; k < n; ++k)
      back = std::max(back, std::fabs(data[static_cast<size_t>(k)] / (n / 2.0) - original[static_cast<size_t>(k)]));
    EXPECT_LT(back, 1e-4) << n;
    at += static_cast<size_t>(n);
    out += 2 * static_cast<size_t>(n);  // the interleaved and the half-complex layouts
  }
  // The index is the base-two logarithm, 17 for 131072; size 0, which has no logarithm, shares
  // index 0 with size 1.
  EXPECT_EQ(TransformSizeIndex(131072), 17);
  EXPECT_EQ(TransformSizeIndex(1), 0);
  EXPECT_EQ(TransformSizeIndex(0), 0);
}

}  // namespace
