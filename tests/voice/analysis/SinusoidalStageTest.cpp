// SinusoidalAnalysisStage: sizes, the spectral-subtraction residual against numpy and on a
// sox sawtooth with tracked harmonics, the ceiling, and the time-domain modes: the phase
// tracks, fades, voicing changes, curve resampling, feature 5 and the banded solves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <sstream>
#include <vector>

#include "tests/voice/analysis/RealtimeTestSupport.h"
#include "tests/voice/analysis/SpectralOracle.h"
#include "tests/voice/analysis/StageTestSupport.h"
#include "voice/analysis/AnalysisSlot.h"
#include "voice/analysis/DbCurveStage.h"
#include "voice/analysis/PickSpectralPeaks.h"
#include "voice/analysis/SinusoidalAnalysisStage.h"
#include "voice/model/AnalysisFrame.h"
#include "voice/model/UnitConversions.h"
#include "voice/base/ParameterBlock.h"
#include "voice/base/Numbers.h"

namespace {

// Checks the analysis stage on small synthetic inputs whose outcome can be worked out by hand, by
// formula or by an outside solver. Two tests call static helpers alone; the others complete the
// settings in a ParameterBlock, build the stage on raw pointers to that block and to a ring of
// samples, and then run it. Slot 0 supplies the current frame and receives the results, while the
// time-domain modes also read slot 1 as the following frame. Processing a frame moves the ring
// position on by one hop, so tests that need a particular segment set that position by hand after
// construction.
constexpr int32_t kRate = 44100;
constexpr float kWhole = 123456.0f;
using Stage = SinusoidalAnalysisStage;
using stage_test::AnalyseSlot;
using stage_test::SetSinusoids;

// Settings of a stage: spectral subtraction at the plug-in's hop-256 sizes unless changed.
void Configure(ParameterBlock& p, std::initializer_list<std::pair<BlockParam, float>> changes) {
  p.timeMode = 1;
  const std::pair<BlockParam, float> base[] = {{BlockParam::FrameRate, kRate / 256.0f},
                                               {BlockParam::SinusoidalMode, 4},
                                               {BlockParam::WindowHops, 8},
                                               {BlockParam::ZeroPadExponent, 1},
                                               {BlockParam::SinusoidalWindowType, 10},
                                               {BlockParam::ResidualSource, 0},
                                               {BlockParam::RemoveMean, 0},
                                               {BlockParam::Ceiling, 0},
                                               {BlockParam::TrackingMode, 1},
                                               {BlockParam::ShapingGain, 0}};
  // The order of the two loops matters: a pair in changes replaces the base value of the same
  // parameter because it is set later.
  for (auto [id, v] : base) p.Set(id, v, kWhole);
  for (auto [id, v] : changes) p.Set(id, v, kWhole);
}

// A pipeline of slots, each with a frame at time 0.
struct Pipeline {
  // The slots own the storage and the view repeats their addresses as the plain pointer array that
  // Process takes. The slots are held by pointer, so the addresses in the view stay valid for the
  // life of the pipeline.
  explicit Pipeline(int32_t n) : slots(static_cast<size_t>(n)) {
    for (auto& s : slots) {
      s = std::make_unique<AnalysisSlot>();
      // A frame with a negative time counts as empty and is skipped, so each one needs a time of
      // at least 0 before the stage will work on it.
      s->frame->time = 0.0;
      view.push_back(s.get());
    }
  }
  AnalysisFrame& Frame(int32_t i) { return *view[static_cast<size_t>(i)]->frame; }
  std::vector<std::unique_ptr<AnalysisSlot>> slots;
  std::vector<AnalysisSlot*> view;
};

// The generator is seeded afresh on each call, so equal arguments give equal samples. Tests that
// compare two runs depend on this to feed both the same input.
std::vector<float> Noise(size_t n, float sigma, uint32_t seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> d(0.0f, sigma);
  std::vector<float> x(n);
  for (float& v : x) v = d(rng);
  return x;
}

TEST(SinusoidalAnalysisStage, SizesFollowTheWindowAndPaddingSettings) {
  struct Case {
    float frameRate, hops, padding;
    int32_t hop, L, N;
  };
  // The window spans hops times hop samples plus one centre sample: 8 * 256 + 1 = 2049, and 4 *
  // 512 + 1 gives the same. The transform is that product without the extra sample, doubled once
  // per padding step: 2048 * 2 = 4096. In the third row eight doublings would ask for 524288, and
  // the expected length is 131072.
  const Case cases[] = {
      {kRate / 256.0f, 8, 1, 256, 2049, 4096},
      {kRate / 512.0f, 4, 1, 512, 2049, 4096},
      {kRate / 256.0f, 8, 8, 256, 2049, 131072},   // 2^8 x 2048 stops at the largest transform
      {kRate / 256.0f, 64, 1, 256, 16385, 32768},
  };
  for (const Case& c : cases) {
    ParameterBlock p;
    Configure(p, {{BlockParam::FrameRate, c.frameRate},
                  {BlockParam::WindowHops, c.hops},
                  {BlockParam::ZeroPadExponent, c.padding}});
    // Longer than the largest transform in the table, so no case asks for more samples than the
    // ring holds.
    std::vector<float> ring(200000, 0.0f);
    Stage stage(&p, ring.data(), kRate, static_cast<int32_t>(ring.size()));
    EXPECT_EQ(stage.hopSize, c.hop);
    EXPECT_EQ(stage.windowLength, c.L);
    EXPECT_EQ(stage.fftLength, c.N);
    EXPECT_EQ(stage.lookahead, 0);
    EXPECT_EQ(stage.stageWindowType, 10);
    Pipeline pipe(1);
    stage.Process(pipe.view.data(), 0.0);
    EXPECT_EQ(pipe.Frame(0).residualCount, c.N / 2 + 1);
  }
}

// The same slot goes through the stage twice in each mode, and only its time changes in between. A
// skipped frame must leave the position at 0, otherwise the segment would run ahead of the frames.
// A valid one moves it by the hop of 256 even in mode 0, where no residual is written.
TEST(SinusoidalAnalysisStage, AnEmptyFrameLeavesTheRingPositionAndModeZeroOnlyMovesIt) {
  for (float mode : {0.0f, 4.0f}) {
    ParameterBlock p;
    Configure(p, {{BlockParam::SinusoidalMode, mode}});
    std::vector<float> ring(30000, 1.0f);
    Stage stage(&p, ring.data(), kRate, 30000);
    Pipeline pipe(2);
    pipe.Frame(0).time = -1.0;
    stage.Process(pipe.view.data(), 0.0);
    EXPECT_EQ(stage.readPosition, 0);
    EXPECT_FALSE(pipe.Frame(0).Has(FrameContent::Residual));
    pipe.Frame(0).time = 0.0;
    stage.Process(pipe.view.data(), 0.0);
    EXPECT_EQ(stage.readPosition, 256);
    EXPECT_EQ(pipe.Frame(0).Has(FrameContent::Residual), mode == 4.0f);
  }
}

// The stage's residual of the segment centred on its ring position, source 0.
TEST(SinusoidalAnalysisStage, WithNothingRemovedTheResidualIsTheWindowedSpectrum) {
  ParameterBlock p;
  Configure(p, {});
  std::vector<float> ring = realtime_test::Sox("0.5 sawtooth 110");
  const int32_t R = static_cast<int32_t>(ring.size());
  Stage stage(&p, ring.data(), kRate, R);
  // Half a second is 22050 samples, so the 2049-sample segment round 5000, from 3976 to 6024, lies
  // inside the ring without wrapping.
  stage.readPosition = 5000;
  Pipeline pipe(1);
  SetSinusoids(pipe.Frame(0), {{110.0f, -10.0f, 0.0f}});  // present but not removed
  stage.Process(pipe.view.data(), 0.0);
  const AnalysisFrame& A = pipe.Frame(0);
  ASSERT_EQ(A.residualCount, 2049);
  const int32_t L = stage.windowLength;
  // The oracle takes one flat list: first the stage's own window, then the raw segment of the same
  // length. Passing the window along means the comparison tests the transform and its scaling, not
  // the window's shape.
  std::vector<float> input(stage.window.begin(), stage.window.end());
  // With L / 2 = 1024, ring sample 5000 lands at j = 1024, the middle of the window. An offset of
  // one sample here would pair the window with the wrong samples.
  for (int32_t j = 0; j < L; ++j) input.push_back(ring[static_cast<size_t>(5000 - L / 2 + j)]);
  const std::vector<double> expected = spectral_oracle::RunStage("zerophase", input, "4096");
  ASSERT_EQ(expected.size(), 2049u);
  const double top = *std::max_element(expected.begin(), expected.end());
  for (int32_t k = 0; k <= 2048; ++k) {
    // Levels are in dB, so a tiny absolute error in a very weak bin becomes a large difference.
    // Bins more than 80 dB below the strongest are therefore left out of the 0.02 dB comparison.
    if (expected[static_cast<size_t>(k)] < top - 80.0) continue;
    EXPECT_NEAR(A.residualMagnitudes[static_cast<size_t>(k)], expected[static_cast<size_t>(k)], 0.02) << k;
  }
}

TEST(SinusoidalAnalysisStage, TrackedHarmonicsOfASawtoothLeaveAResidualFarBelowTheInput) {
  ParameterBlock p;
  Configure(p, {{BlockParam::ResidualSource, 1},
                {BlockParam::PeakLimit, 250},
                {BlockParam::HarmonicWindow, 1},
                {BlockParam::HarmonicWindowSlope, 0},
                {BlockParam::Loudest, 0},
                {BlockParam::Scoring, 0},
                {BlockParam::DefaultPitch, 110},
                {BlockParam::UpperLimit, 20000},
                {BlockParam::LowerLimit, 20},
                {BlockParam::ShortestTrack, 0},
                {BlockParam::LongestGap, 0}});
  std::vector<float> ring = realtime_test::Sox("0.5 sawtooth 110");
  for (float& v : ring) v *= 0.5f;
  const int32_t R = static_cast<int32_t>(ring.size());
  const int32_t c = 8000;

  Pipeline pipe(1);
  SpectralAnalyzer analyzer(nullptr);
  AnalyseSlot(analyzer, ring, c, 1.0f, *pipe.view[0]);
  ASSERT_GT(pipe.view[0]->peakCount, 20);
  // No pitch detector runs in this test, so the pitch is written by hand, in Hz. It has to be in
  // the frame before the tracker runs, since the tracker looks for harmonics of it.
  pipe.Frame(0).pitch = 110.0f;
  DbCurveStage tracker(&p);
  // The pipeline has a single slot. A tracker with a delay would work on a later slot, which does
  // not exist here, so the test stops unless the delay is 0.
  ASSERT_EQ(tracker.delay, 0);
  tracker.Process(pipe.view.data(), 0.0);
  ASSERT_GT(pipe.Frame(0).peakCount, 20);

  Stage stage(&p, ring.data(), kRate, R);
  stage.readPosition = c;
  stage.Process(pipe.view.data(), 0.0);
  // Copied, not referenced: the second stage below writes its residual into the same frame and
  // would overwrite these values.
  std::vector<float> residual(pipe.Frame(0).residualMagnitudes.begin(),
                              pipe.Frame(0).residualMagnitudes.begin() + 2049);

  // The input's own spectrum: nothing removed.
  p.Set(BlockParam::ResidualSource, 0.0f, kWhole);
  // A second stage is built after the setting has changed and placed on the same segment. The
  // frame still holds the tracked harmonics, but source 0 leaves them in the signal, so both
  // spectra differ only by the subtraction.
  Stage plain(&p, ring.data(), kRate, R);
  plain.readPosition = c;
  plain.Process(pipe.view.data(), 0.0);
  const std::vector<float>& input = pipe.Frame(0).residualMagnitudes;
  for (int32_t h = 1; h <= 20; ++h) {
    // Nearest bin of harmonic h: 110 * 4096 / 44100 is 10.2, giving bin 10 for the first, and
    // 204.3 gives bin 204 for the twentieth. As a harmonic rarely falls right on a bin, the loop
    // below takes the strongest of three neighbours in each spectrum.
    const int32_t k = static_cast<int32_t>(h * 110.0 * 4096 / kRate + 0.5);
    float worst = -FLT_MAX;
    float level = -FLT_MAX;
    for (int32_t b = k - 1; b <= k + 1; ++b) {
      worst = std::max(worst, residual[static_cast<size_t>(b)]);
      level = std::max(level, input[static_cast<size_t>(b)]);
    }
    // A drop of 30 dB leaves about a thirtieth of the harmonic's amplitude.
    EXPECT_LT(worst, level - 30.0f) << "harmonic " << h;
  }
}

TEST(SinusoidalAnalysisStage, TheCeilingReadsACoarserSlotSpectrumBinForBin) {
  ParameterBlock p;
  Configure(p, {{BlockParam::ResidualSource, 2}, {BlockParam::Ceiling, 1}});
  std::vector<float> ring = Noise(30000, 3000.0f, 3);
  Stage stage(&p, ring.data(), kRate, 30000);
  stage.readPosition = 10000;
  Pipeline pipe(1);
  AnalysisSlot& S = *pipe.view[0];
  S.binCount = 1024;  // half the residual's resolution
  // The square root of entry j is (j + 1) / 1000, a different cap for each bin, so reading a
  // neighbouring entry would show. The caps end near 1 while the noise has a deviation of 3000,
  // which leaves the cap and not the noise to decide the result.
  for (int32_t j = 0; j <= 1024; ++j) S.powerSpectrum[j] = 1e-6f * static_cast<float>((j + 1) * (j + 1));
  S.peakCount = 0;
  SetSinusoids(pipe.Frame(0), {{1000.0f, -10.0f, 0.0f}});
  stage.Process(pipe.view.data(), 0.0);
  const AnalysisFrame& A = pipe.Frame(0);
  for (int32_t k : {2, 501, 1000, 2047}) {
    // Two residual bins share one slot bin through the integer division: 501 * 1024 / 2048 is 250,
    // the same entry that bin 500 reads, and the cap there is 0.251.
    const float cap = std::sqrt(S.powerSpectrum[k * 1024 / 2048]);
    EXPECT_NEAR(A.residualMagnitudes[static_cast<size_t>(k)], AmplitudeToDb(cap), 1e-3) << k;
  }
  // The two ends compare magnitudes.
  EXPECT_LE(A.residualMagnitudes[0], AmplitudeToDb(S.powerSpectrum[0]) + 1e-4f);
  // The end bins are held against the stored value without a root, unlike the inner ones: here
  // 1e-6 * 1025 * 1025, about 1.05.
  EXPECT_LE(A.residualMagnitudes[2048], AmplitudeToDb(S.powerSpectrum[1024]) + 1e-4f);
}

TEST(SinusoidalAnalysisStage, PhaseTracksReachTheEndPhaseAndTheCubicItsFrequency) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> phase(-3.1, 3.1);
  std::uniform_real_distribution<double> freq(0.01, 0.9);
  for (bool cubic : {false, true}) {
    for (int32_t H : {64, 256, 512}) {
      for (int32_t trial = 0; trial < 20; ++trial) {
        // Phases stay just inside one half turn either way and frequencies are in radians per
        // sample. The end frequency differs from the start by at most 6.2 percent, as between
        // neighbouring frames of one partial.
        const double phi0 = phase(rng), phi1 = phase(rng), w0 = freq(rng), w1 = w0 * (1.0 + 0.02 * phase(rng));
        const Stage::PhaseTrack t = Stage::MakePhaseTrack(phi0, w0, phi1, w1, H, cubic);
        // The track is the polynomial phi0 + b1 n + b2 n^2 + b3 n^3, evaluated at n = H. It need
        // only meet phi1 up to whole turns, because the cosine cannot tell them apart; hence the
        // test for an integer below.
        const double end = phi0 + H * (t.b1 + H * (t.b2 + H * t.b3));
        const double turns = (end - phi1) / kTwoPi;
        EXPECT_NEAR(turns, std::round(turns), 1e-6) << cubic << " " << H;
        if (cubic) {
          // The derivative of the polynomial at n = H is the end frequency. Only the cubic is held
          // to it; the other form is checked for its end phase alone.
          EXPECT_NEAR(t.b1 + 2.0 * t.b2 * H + 3.0 * t.b3 * H * H, w1, 1e-9);
          EXPECT_EQ(t.b1, w0);
        }
      }
    }
  }
}

// A pipeline of frames A and B with the time-domain modes at a hop of 256.
struct TimeRig {
  // The ring is a member because the stage keeps a raw pointer to its samples. The stage is
  // declared last, so it is built after the settings, ring and pipeline and destroyed before them.
  TimeRig(float mode, std::initializer_list<std::pair<BlockParam, float>> changes, std::vector<float> input)
      : ring(std::move(input)), pipe(2) {
    Configure(p, {{BlockParam::SinusoidalMode, mode},
                  {BlockParam::CurveSize, 100},
                  {BlockParam::LevelInterpolation, 0},
                  {BlockParam::CubicPhase, 0}});
    // Applied after the rig's own defaults, so a test can override those as well as the base
    // settings.
    for (auto [id, v] : changes) p.Set(id, v, kWhole);
    stage = std::make_unique<Stage>(&p, ring.data(), kRate, static_cast<int32_t>(ring.size()));
  }
  void Step() { stage->Process(pipe.view.data(), 0.0); }
  ParameterBlock p;
  std::vector<float> ring;
  Pipeline pipe;
  std::unique_ptr<Stage> stage;
};

TEST(SinusoidalAnalysisStage, AnEntryOnlyInTheNextFrameFadesInFromFortyDecibelsDown) {
  TimeRig rig(1, {{BlockParam::ResidualSource, 1}}, std::vector<float>(20000, 0.0f));
  const float f = 1000.0f, level = -20.0f, phi1 = 0.5f;
  SetSinusoids(rig.pipe.Frame(1), {{f, level, phi1}});
  // The synthesis is called directly, without Process, so the slots it reads have to be set by
  // hand first.
  rig.stage->slots = rig.pipe.view.data();
  rig.stage->SynthesizeSinusoidHop();
  const int32_t H = 256;
  const double w = kTwoPi * f / kRate;
  // The entry has no past, so its start phase is found by running back from the end phase at
  // constant frequency for one hop. That makes the partial arrive at phi1 exactly where the next
  // hop takes over.
  const double phi0 = phi1 - w * H;
  // Forty dB down is a hundredth of the amplitude, and the rise is linear: at n = 100 it has
  // reached 0.01 + 100 * 0.99 / 256, about 0.40 of the final amplitude.
  const double a0 = DbToAmplitude(level - 40.0f), a1 = DbToAmplitude(level);
  for (int32_t n : {0, 1, 100, 255}) {
    const double expected = (a0 + n * (a1 - a0) / H) * std::cos(phi0 + w * n);
    EXPECT_NEAR(rig.stage->sinusoidBuffer[static_cast<size_t>(n)], expected, 1e-3 * a1 + 1e-3) << n;
  }
}

TEST(SinusoidalAnalysisStage, TheHopFollowsThePhasePolynomialAndTheLevelLine) {
  // Two entries changing frequency and level from A to B, in each phase and level mode.
  for (float cubic : {0.0f, 1.0f}) {
    for (float inDb : {0.0f, 1.0f}) {
      TimeRig rig(
          1, {{BlockParam::ResidualSource, 1}, {BlockParam::CubicPhase, cubic}, {BlockParam::LevelInterpolation, inDb}},
          std::vector<float>(20000, 0.0f));
      SetSinusoids(rig.pipe.Frame(0), {{440.0f, -20.0f, 0.3f}, {1000.0f, -30.0f, -2.0f}});
      SetSinusoids(rig.pipe.Frame(1), {{452.0f, -14.0f, 2.9f}, {990.0f, -36.0f, 1.0f}});
      rig.stage->slots = rig.pipe.view.data();
      rig.stage->SynthesizeSinusoidHop();
      const int32_t H = 256;
      const double k = kTwoPi / kRate;
      // Each row holds one entry: frequency in A, frequency in B, level in A, level in B.
      const float e[2][4] = {{440.0f, 452.0f, -20.0f, -14.0f}, {1000.0f, 990.0f, -30.0f, -36.0f}};
      const double phases[2][2] = {{0.3, 2.9}, {-2.0, 1.0}};
      for (int32_t n : {0, 1, 17, 128, 255}) {
        double expected = 0.0;
        for (int32_t q = 0; q < 2; ++q) {
          // The expected phase reuses the helper whose end conditions have their own test above,
          // so a failure here points at the synthesis loop or the level line.
          const Stage::PhaseTrack t =
              Stage::MakePhaseTrack(phases[q][0], e[q][0] * k, phases[q][1], e[q][1] * k, H, cubic != 0.0f);
          const double level = e[q][2] + n * (e[q][3] - e[q][2]) / H;
          const double a0 = DbToAmplitude(e[q][2]), a1 = DbToAmplitude(e[q][3]);
          // The two level modes part in the middle of the hop. For the first entry at n = 128 the
          // dB line gives -17 dB, or 0.141 of full scale, while the straight line between the
          // amplitudes 0.1 and 0.1995 gives 0.150. That gap is far above the tolerance of 0.02.
          const double amplitude = inDb != 0.0f ? 32768.0 * std::pow(10.0, level / 20.0) : a0 + n * (a1 - a0) / H;
          expected += amplitude * std::cos(phases[q][0] + n * (t.b1 + n * (t.b2 + n * t.b3)));
        }
        EXPECT_NEAR(rig.stage->sinusoidBuffer[static_cast<size_t>(n)], expected, 0.02) << cubic << inDb << " " << n;
      }
    }
  }
}

TEST(SinusoidalAnalysisStage, ModeThreeKeepsAHundredthAcrossAVoicingChange) {
  double sums[2] = {0.0, 0.0};
  for (int32_t voicedB : {1, 0}) {
    // Both passes start from the same noise, settings and position, so the pitch of B at the
    // second step is the only difference between the two sums.
    TimeRig rig(3, {{BlockParam::ResidualSource, 1}, {BlockParam::Ceiling, 1}}, Noise(20000, 4000.0f, 5));
    rig.stage->readPosition = 4000;
    for (int32_t i : {0, 1}) {
      SetSinusoids(rig.pipe.Frame(i), {{440.0f, -30.0f, 0.0f}, {880.0f, -36.0f, 1.0f}});
      rig.pipe.Frame(i).pitch = 440.0f;
    }
    rig.Step();
    // A pitch of 0 makes B unvoiced. It is changed only after the first step, so both runs carry
    // the same state into the step that is measured.
    if (!voicedB) rig.pipe.Frame(1).pitch = 0.0f;
    rig.Step();
    const AnalysisFrame& A = rig.pipe.Frame(0);
    // Two hops of 256 samples.
    ASSERT_EQ(A.waveformCount, 512);
    for (int32_t i = 0; i < 512; ++i) sums[voicedB] += std::fabs(A.waveform[static_cast<size_t>(i)]);
  }
  EXPECT_NEAR(sums[0] / sums[1], 0.01, 0.0005);
}

TEST(SinusoidalAnalysisStage, FeatureFiveIsTheResidualShareOfTheHopAtMostOne) {
  // A loud sinusoid removed from near silence leaves more than was there.
  TimeRig loud(1, {{BlockParam::ResidualSource, 1}}, Noise(20000, 10.0f, 9));
  for (int32_t i : {0, 1}) SetSinusoids(loud.pipe.Frame(i), {{500.0f, -6.0f, 0.0f}});
  loud.Step();
  // The ratio would exceed 1 here, so the limit sets the value and an exact comparison holds.
  // Below, the ratio is computed from equal signals and may be off by rounding.
  EXPECT_EQ(loud.pipe.Frame(0).featureBlock->Value(5), 1.0f);
  // Nothing removed: the residual is the input.
  TimeRig plain(1, {{BlockParam::ResidualSource, 1}, {BlockParam::TrackingMode, 0}}, Noise(20000, 10.0f, 9));
  for (int32_t i : {0, 1}) SetSinusoids(plain.pipe.Frame(i), {{500.0f, -6.0f, 0.0f}});
  plain.Step();
  EXPECT_FLOAT_EQ(plain.pipe.Frame(0).featureBlock->Value(5), 1.0f);
  // Silence: 0.
  TimeRig silent(1, {{BlockParam::ResidualSource, 1}}, std::vector<float>(20000, 0.0f));
  silent.Step();
  // With no energy in the hop the share would be 0 / 0; it has to come out as 0 and not as NaN.
  EXPECT_EQ(silent.pipe.Frame(0).featureBlock->Value(5), 0.0f);
}

TEST(SinusoidalAnalysisStage, ModeOneCurveSizesStayWithinTwoAndTheHalfSpectrum) {
  // At a hop of 64 samples the curve holds at most 65 values.
  for (auto [requested, expected] : {std::pair{50.0f, 50}, {100.0f, 65}, {1.0f, 2}, {0.0f, 2}}) {
    TimeRig rig(1,
                {{BlockParam::FrameRate, kRate / 64.0f},
                 {BlockParam::CurveSize, requested},
                 {BlockParam::ResidualSource, 1},
                 {BlockParam::Ceiling, 1}},
                Noise(20000, 1000.0f, 2));
    AnalysisSlot& S = *rig.pipe.view[0];
    S.binCount = 512;
    // The ceiling is on and reads this spectrum. Its root is 1e6, far above the noise's deviation
    // of 1000.
    for (int32_t j = 0; j <= 512; ++j) S.powerSpectrum[j] = 1e12f;
    SetSinusoids(rig.pipe.Frame(0), {{700.0f, -20.0f, 0.0f}});
    rig.Step();
    const AnalysisFrame& A = rig.pipe.Frame(0);
    EXPECT_EQ(A.residualCount, expected) << requested;
    EXPECT_TRUE(A.Has(FrameContent::SpreadResidual));
    for (int32_t i = 0; i < A.residualCount; ++i) EXPECT_TRUE(std::isfinite(A.residualMagnitudes[static_cast<size_t>(i)]));
  }
}

TEST(SinusoidalAnalysisStage, ShrinkingACurveKeepsEveryLocalMaximum) {
  std::mt19937 rng(4);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  for (auto [n, m] : {std::pair{256, 100}, {257, 30}, {100, 99}, {1000, 7}}) {
    std::vector<float> src(static_cast<size_t>(n));
    for (float& v : src) v = u(rng);
    // The source values lie between 0 and 1, so an output left unwritten keeps -1 and fails
    // against a maximum that belongs to it.
    std::vector<float> dst(static_cast<size_t>(m), -1.0f);
    Stage::ResampleCurve(src.data(), n, dst.data(), m);
    const double r = static_cast<double>(n) / m;
    for (int32_t i = 1; i + 1 < n; ++i) {
      if (!(src[i] > src[i - 1] && src[i] > src[i + 1])) continue;
      // The output whose interval (previous end, its end] holds the maximum.
      int32_t j = 0;
      while (j + 1 < m && static_cast<int32_t>((j + 1) * r) < i) ++j;
      // With 256 values shrunk to 100 the ratio is 2.56, and a maximum at index 6 belongs to
      // output 2, whose interval runs from just after 5 up to 7. The output may be larger than
      // this maximum, since another value in the same interval can exceed it.
      EXPECT_GE(dst[static_cast<size_t>(j)], src[static_cast<size_t>(i)]) << n << " " << m << " " << i;
    }
  }
  // Growing ramps from 0 and back to 0; copying keeps the values.
  const float src[4] = {1.0f, 3.0f, 2.0f, 4.0f};
  float grown[16];
  Stage::ResampleCurve(src, 4, grown, 16);
  // Both ends are 0 although the source starts at 1 and ends at 4. The bound below checks that
  // interpolation does not overshoot the largest source value.
  EXPECT_EQ(grown[0], 0.0f);
  EXPECT_EQ(grown[15], 0.0f);
  for (float v : grown) EXPECT_LE(v, 4.0f + 1e-5f);
  float copy[4];
  Stage::ResampleCurve(src, 4, copy, 4);
  EXPECT_EQ(copy[2], 2.0f);
}

TEST(SinusoidalAnalysisStage, ModeTwoSolvesItsBandedSystemsLikeNumpy) {
  ParameterBlock p;
  Configure(p, {{BlockParam::SinusoidalMode, 2}, {BlockParam::FrameRate, kRate / 64.0f}});
  std::vector<float> ring(4000, 0.0f);
  Stage stage(&p, ring.data(), kRate, 4000);
  const int32_t H = stage.hopSize;
  ASSERT_EQ(H, 64);
  // One vector carries both right-hand sides, 65 values each: the first half for the smoothing
  // system, the second for the antisymmetric one. The oracle returns its solutions in the same
  // layout.
  std::vector<float> rhs = Noise(static_cast<size_t>(2 * (H + 1)), 1.0f, 21);
  const std::vector<double> expected = spectral_oracle::RunStage("banded", rhs, std::to_string(H));
  ASSERT_EQ(expected.size(), static_cast<size_t>(2 * (H + 1)));
  std::vector<float> re(rhs.begin(), rhs.begin() + H + 1), im(rhs.begin() + H + 1, rhs.end());
  // The factors and pivots are ready once the stage is constructed, so no step is run first. Each
  // solve overwrites its right-hand side with the solution, which is why re and im are copies.
  SquareMatrix::LuBackSubstitute(stage.smoothingFactors, H + 1, stage.smoothingPivots.data(), re.data());
  SquareMatrix::LuBackSubstitute(stage.antisymmetricFactors, H + 1, stage.antisymmetricPivots.data(), im.data());
  // Single-precision factors against a double solve: within 0.2 % of the solution's size.
  double reScale = 0.0, imScale = 0.0;
  for (int32_t i = 0; i <= H; ++i) {
    // The tolerance is scaled by the largest component of each solution, so components close to 0
    // are not held to a relative error of their own.
    reScale = std::max(reScale, std::fabs(expected[static_cast<size_t>(i)]));
    imScale = std::max(imScale, std::fabs(expected[static_cast<size_t>(H + 1 + i)]));
  }
  for (int32_t i = 0; i <= H; ++i) {
    EXPECT_NEAR(re[static_cast<size_t>(i)], expected[static_cast<size_t>(i)], 2e-3 * reScale) << i;
    EXPECT_NEAR(im[static_cast<size_t>(i)], expected[static_cast<size_t>(H + 1 + i)], 2e-3 * imScale) << i;
  }
  // A whole step of mode 2 on noise gives finite levels over H + 1 bins.
  std::vector<float> noise = Noise(4000, 2000.0f, 8);
  // Copied into the existing storage because the stage holds its address; replacing the vector's
  // buffer would leave the stage reading freed memory.
  std::copy(noise.begin(), noise.end(), ring.begin());
  Pipeline pipe(2);
  stage.Process(pipe.view.data(), 0.0);
  stage.Process(pipe.view.data(), 0.0);
  ASSERT_EQ(pipe.Frame(0).residualCount, H + 1);
  for (int32_t k = 0; k <= H; ++k) EXPECT_TRUE(std::isfinite(pipe.Frame(0).residualMagnitudes[static_cast<size_t>(k)]));
}

}  // namespace
