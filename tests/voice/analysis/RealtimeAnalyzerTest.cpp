// The real-time analyser's construction, input ring, frame measures and pipeline discipline,
// driven directly.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <numbers>
#include <vector>

#include "tests/voice/analysis/RealtimeTestSupport.h"
#include "voice/analysis/PhaseHelpers.h"

namespace {

using realtime_test::Rig;

// The configuration sizes are checked as exact numbers because the ring, the slots and the
// estimator's delays depend on each other. The formula gives a ring of 26146 samples at hop 512
// and 25122 at hop 256. The last term is 2048 in both cases, since the sinusoidal window covers
// the same samples in 4 or 8 hops.
TEST(RealtimeAnalyzer, GeometryOfTheProcessorsConfigurations) {
  struct Case {
    int32_t hop;
    double period;
    int32_t ring;
  };
  // Ring: half a second, the estimation delay of five hops, the curve delay less one hop,
  // and the sinusoidal stage's window in hops (4 at hop 512, 8 at hop 256).
  const Case cases[] = {{512, 512.0 / 44100.0, 22050 + 5 * 512 - 512 + 4 * 512},
                        {256, 256.0 / 44100.0, 22050 + 5 * 256 - 256 + 8 * 256}};
  for (const Case& c : cases) {
    Rig rig(c.hop);
    const RealtimeAnalyzer& a = *rig.analyzer;
    EXPECT_EQ(a.hop, c.hop);
    EXPECT_NEAR(a.framePeriod, c.period, 1e-12);
    EXPECT_EQ(a.ringLength, c.ring);
    // Six slots cover the estimator's output lag of five hops plus the frame being analysed, so a
    // change to the lag must change this count too.
    EXPECT_EQ(a.slotCount, 6);
    EXPECT_EQ(a.estimationView, 0);
    EXPECT_EQ(a.curveView, 0);
    EXPECT_EQ(a.pitchEstimation->analysedIndex, 5);
    EXPECT_EQ(a.pitchEstimation->outputLag, 5);
    EXPECT_EQ(a.pitchEstimation->lookBackDepth, 2);
    EXPECT_EQ(a.pitchEstimation->lookBackEnabled, 0);
    EXPECT_EQ(a.estimationFrames.size(), 7u);
    EXPECT_EQ(a.dbCurve->delay, 0);
    EXPECT_EQ(a.sinusoidal->windowLength, 2049);
    EXPECT_EQ(a.sinusoidal->fftLength, 4096);
    EXPECT_EQ(a.sinusoidal->lookahead, 0);
    EXPECT_EQ(a.sinusoidal->stageWindowType, 10);
    EXPECT_EQ(a.bandCount, 14);
    EXPECT_EQ(a.bandEdges.back().low, 19500.0f);
    EXPECT_EQ(a.bandEdges.back().high, 22050.0f);
    EXPECT_TRUE(a.preFilteredRing.empty());
    // Frame times start at 0.0, so -1.0 marks a slot that holds no analysed frame yet.
    for (const AnalysisSlot* s : a.slots) EXPECT_EQ(s->frame->time, -1.0);
  }
}

// This analyser is built from a bare parameter block, not through Rig, so settings left untouched
// keep the block's defaults. It holds a pointer to p, so p is declared first and is destroyed
// last.
TEST(RealtimeAnalyzer, DefaultSettingsGiveTheEstimatorsShortLagAndThePreFilter) {
  ParameterBlock p;
  p.Set(BlockParam::PitchMode, 2, 123456.0f);
  p.Set(BlockParam::MelBands, 0, 123456.0f);
  RealtimeAnalyzer a(44100, &p);
  EXPECT_EQ(a.pitchEstimation->outputLag, 1);
  EXPECT_EQ(a.pitchSource, 2);
  EXPECT_EQ(a.pitchEstimation->lookBackEnabled, 0);
  EXPECT_FALSE(a.preFilteredRing.empty());
  // The sinusoidal stage of mode 4 reads no frames ahead; curve delay 0; estimation 1.
  EXPECT_EQ(a.slotCount, 2);
}

TEST(RealtimeAnalyzer, WindowLengths) {
  Rig rig;
  RealtimeAnalyzer& a = *rig.analyzer;
  a.pitchEstimate = 100.0f;
  EXPECT_EQ(a.AnalysisWindowLength(-1.0, 0.0f), 1455);
  a.pitchEstimate = 0.0f;  // replaced by id 13 (90 Hz), within 40..1300
  EXPECT_EQ(a.AnalysisWindowLength(-1.0, 0.0f), 1 + 2 * 808);
  // The call writes the replacement pitch back into the analyser, so the lookup has a side effect
  // that later calls see.
  EXPECT_EQ(a.pitchEstimate, 90.0f);
  a.pitchEstimate = 5000.0f;  // clamped to 1300 Hz, where the periods envelope gives 7
  EXPECT_EQ(a.AnalysisWindowLength(-1.0, 0.0f), 1 + 2 * static_cast<int32_t>(std::floor(0.5 * 7 * 44100 / 1300.0)));
  // With a time of 0.01 the results count periods of 441 samples, although the estimate was just
  // set to 5000 and its 1300 Hz limit would give about 34. The second argument shortens the
  // window: 0, 0.25 and 0.5 give 4, 3 and 2 periods.
  EXPECT_EQ(a.AnalysisWindowLength(0.01, 0.25f), 1323);  // 3 periods
  EXPECT_EQ(a.AnalysisWindowLength(0.01, 0.5f), 883);    // 2 periods, odd
  EXPECT_EQ(a.AnalysisWindowLength(0.01, 0.0f), 1765);   // 4 periods, 1764 made odd
  rig.parameters.Set(BlockParam::TrackingMode, 2, 123456.0f);  // fixed window of id 38 (1025) + 1, made odd
  // Here the even 1026 becomes odd by going down to 1025, whereas 882 above goes up to 883.
  EXPECT_EQ(a.AnalysisWindowLength(-1.0, 0.0f), 1025);
}

// Writes x straight into the ring so that its middle sample lands on centre. It leaves
// writePosition and inputTime alone, so it suits direct measurement but not Process. x must not be
// longer than the ring, or its end overwrites its start.
void FillRing(RealtimeAnalyzer& a, int32_t centre, const std::vector<float>& x) {
  const int32_t half = static_cast<int32_t>(x.size()) / 2;
  for (int32_t i = 0; i < static_cast<int32_t>(x.size()); ++i) {
    // The remainder of a negative number is negative in C++, so the ring length is added before
    // the second remainder. With centre 3 and half 513 the first index is -510, which becomes
    // 25636 in a ring of 26146.
    a.inputRing[static_cast<size_t>(((centre - half + i) % a.ringLength + a.ringLength) % a.ringLength)] = x[static_cast<size_t>(i)];
  }
}

TEST(RealtimeAnalyzer, WaveformMeasuresOfSilence) {
  Rig rig;
  AnalysisFrame frame;
  ASSERT_EQ(rig.analyzer->MeasureWaveform(frame), 0);
  const FeatureBlock& f = *frame.featureBlock;
  EXPECT_TRUE(frame.Has(FrameContent::FeatureBlock));
  // Value 1 is a rate of zero crossings per sample, and silence yields its top value, 1, not 0.
  EXPECT_EQ(f.Value(1), 1.0f);
  EXPECT_EQ(f.Value(2), 0.0f);
  EXPECT_EQ(f.Value(3), 0.0f);
  EXPECT_EQ(f.Value(4), 0.0f);
  EXPECT_EQ(f.Value(5), -1.0f);
  // The logarithm of zero power would be minus infinity, so silence reports a finite floor of
  // -500, and the level history receives the same number.
  EXPECT_EQ(f.Value(6), -500.0f);
  EXPECT_EQ(rig.analyzer->levelHistory[2], -500.0f);
}

TEST(RealtimeAnalyzer, WaveformMeasuresOfASineAndAcrossTheRingEnd) {
  const double A = 3000.0;
  std::vector<float> x(2 * 512 + 2);
  for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(A * std::sin(2.0 * M_PI * 1000.0 * i / 44100.0 + 0.1));
  FeatureBlock inside, across;
  // Centre 5000 keeps the window inside the ring, while centre 3 makes it start near the ring's
  // end and continue at index 0.
  for (int32_t centre : {5000, 3}) {
    Rig rig;
    RealtimeAnalyzer& a = *rig.analyzer;
    a.readPosition = centre;
    FillRing(a, centre, x);  // the window reads a hop before the centre and one sample before that
    AnalysisFrame frame;
    a.MeasureWaveform(frame);
    (centre == 3 ? across : inside) = *frame.featureBlock;
  }
  // Exact equality is right here: both runs read identical floats in the same order, and only
  // their ring indices differ.
  for (int32_t v = 1; v <= 6; ++v) EXPECT_EQ(inside.Value(v), across.Value(v)) << v;
  // A sine crosses zero twice per cycle, so 1000 Hz gives 2000 / 44100, about 0.045. The tolerance
  // allows one and a half crossings in 1022 samples, because the count depends on where the window
  // cuts the sine.
  EXPECT_NEAR(inside.Value(1), 2.0 * 1000.0 / 44100.0, 1.5 / 1022.0);
  // The mean square of a sine is half its squared amplitude, here scaled to full scale 1: 4500000
  // / 32768^2 is about 0.0042. A window that does not hold whole cycles moves it slightly, hence
  // the two percent.
  EXPECT_NEAR(inside.Value(3), A * A / 2.0 / (32768.0 * 32768.0), 0.02 * A * A / 2.0 / (32768.0 * 32768.0));
  // The level is 20 log10 of the mean square itself, not of its root, so 0.0042 gives about -47.6.
  EXPECT_NEAR(inside.Value(6), 20.0 * std::log10(inside.Value(3)), 1e-3);
  EXPECT_EQ(inside.Value(4), 1.0f);  // peaks of 3000 reach the first threshold, 2600
}

// Peaks of 3000 lie between the two thresholds, 2600 and 3400, so the answer depends on the state
// left by the previous call. If that state were shared between analysers, b1 would come out as 0
// like a2.
TEST(RealtimeAnalyzer, LoudnessHysteresisBelongsToEachAnalyser) {
  std::vector<float> x(2 * 512 + 2);
  for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(3000.0 * std::sin(2.0 * M_PI * 1000.0 * i / 44100.0));
  Rig first;
  Rig second;
  for (Rig* r : {&first, &second}) {
    r->analyzer->readPosition = 5000;
    FillRing(*r->analyzer, 5000, x);
  }
  AnalysisFrame a1, a2, b1;
  first.analyzer->MeasureWaveform(a1);
  first.analyzer->MeasureWaveform(a2);  // now the release threshold, 3400, applies
  second.analyzer->MeasureWaveform(b1);
  EXPECT_EQ(a1.featureBlock->Value(4), 1.0f);
  EXPECT_EQ(a2.featureBlock->Value(4), 0.0f);
  EXPECT_EQ(b1.featureBlock->Value(4), 1.0f);
}

// A null pointer or a zero count must leave both the clock and the write position alone. Filling
// the ring exactly, 26046 + 100 samples, then brings the position back to 0 while the input time
// keeps growing.
TEST(RealtimeAnalyzer, PushingNothingChangesNothingAndTheRingWraps) {
  Rig rig;
  RealtimeAnalyzer& a = *rig.analyzer;
  const float one = 1.0f;
  EXPECT_EQ(a.PushSamples(nullptr, 10), 0);
  EXPECT_EQ(a.PushSamples(&one, 0), 0);
  EXPECT_EQ(a.inputTime, 0.0);
  EXPECT_EQ(a.writePosition, 0);

  std::vector<float> block(static_cast<size_t>(a.ringLength - 100), 2.0f);
  a.PushSamples(block.data(), static_cast<int32_t>(block.size()));
  std::vector<float> rest(100, 3.0f);
  a.PushSamples(rest.data(), 100);
  EXPECT_EQ(a.writePosition, 0);
  EXPECT_NEAR(a.inputTime, a.ringLength / 44100.0, 1e-12);
  EXPECT_EQ(a.inputRing.back(), 3.0f);

  // A block longer than the ring leaves its newest ringLength samples, in order.
  std::vector<float> longer(static_cast<size_t>(2 * a.ringLength + 7));
  // Each sample carries its own index, which a float holds exactly at this size. With 52299
  // samples the newest, 52298, sits at index 6 and the oldest one kept, 26153, at index 7, where
  // the next write goes.
  for (size_t i = 0; i < longer.size(); ++i) longer[i] = static_cast<float>(i);
  a.PushSamples(longer.data(), static_cast<int32_t>(longer.size()));
  EXPECT_EQ(a.writePosition, 7);
  EXPECT_EQ(a.inputRing[6], static_cast<float>(longer.size() - 1));
  EXPECT_EQ(a.inputRing[7], static_cast<float>(longer.size() - a.ringLength));

  const int16_t s16[] = {-32768, 0, 32767};
  a.PushSamples16(s16, 3);
  // The 16-bit values enter the ring at their integer scale, without division by 32768, and start
  // at the write position 7 left by the long block.
  EXPECT_EQ(a.inputRing[7], -32768.0f);
  EXPECT_EQ(a.inputRing[9], 32767.0f);
}

// The needed reach must be exceeded, not just met: 1623 samples are refused and 1624 accepted. A
// refused call changes neither time nor position, so the caller can push more and try again. After
// one step the next frame would need 512 + 1624 = 2136 samples.
TEST(RealtimeAnalyzer, TooLittleInputReturnsOneWithoutAdvancing) {
  Rig rig;
  RealtimeAnalyzer& a = *rig.analyzer;
  std::vector<float> x(1623, 0.0f);  // the autocorrelation segment reaches 1623 samples ahead
  a.PushSamples(x.data(), 1623);
  EXPECT_EQ(a.Process(), 1);
  EXPECT_EQ(a.analysisTime, 0.0);
  EXPECT_EQ(a.readPosition, 0);
  a.PushSamples(x.data(), 1);
  EXPECT_EQ(a.Process(), 0);
  EXPECT_EQ(a.readPosition, 512);
  EXPECT_EQ(a.Process(), 1);
}

// The frame analysed in step 1 has to pass through the six slots, so five steps succeed with
// nothing to take. A return of 0 therefore means that the analysis advanced, not that a frame is
// ready.
TEST(RealtimeAnalyzer, FirstFrameLeavesOnTheSixthStep) {
  Rig rig;
  RealtimeAnalyzer& a = *rig.analyzer;
  // Seven steps end by reading just past 6 * 512 + 1623 = 4695 samples, so 20000 are plenty and
  // still fit in the ring without overwriting unread input.
  std::vector<float> x(20000, 0.0f);
  a.PushSamples(x.data(), static_cast<int32_t>(x.size()));
  for (int32_t step = 1; step <= 5; ++step) {
    ASSERT_EQ(a.Process(), 0);
    EXPECT_EQ(a.finishedFrame, nullptr) << step;
  }
  ASSERT_EQ(a.Process(), 0);
  // Taking the frame passes ownership to the caller and clears the analyser's pointer, so the
  // unique_ptr is its only owner.
  std::unique_ptr<AnalysisFrame> first(a.TakeFinishedFrame());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->time, 0.0);
  EXPECT_EQ(a.finishedFrame, nullptr);
  ASSERT_EQ(a.Process(), 0);
  std::unique_ptr<AnalysisFrame> second(a.TakeFinishedFrame());
  EXPECT_NEAR(second->time, 512.0 / 44100.0, 1e-12);
  // An unvoiced frame: pitch -FLT_MAX in cents, no sinusoids, the feature word set.
  EXPECT_EQ(second->pitch, -FLT_MAX);
  EXPECT_TRUE(second->HasAll(FrameContent::Pitch | FrameContent::PitchInCents));
  EXPECT_FALSE(second->Has(FrameContent::Peaks));
  EXPECT_EQ(second->featureBlock->setMask, 0x1fffffu);
}

// Harmonics are folded into one octave and equal pitch classes are merged. Harmonics 1, 2 and 4
// share class 0 with weight 3, and harmonic 3 lies 19.02 - 12 = 7.02 semitones up with weight 1,
// so four harmonics need two entries.
TEST(RealtimeAnalyzer, HarmonicTemplateOfFourHarmonics) {
  ParameterBlock p;
  p.Set(BlockParam::PitchClassProfile, 1, 123456.0f);
  p.Set(BlockParam::TemplateHarmonics, 3, 123456.0f);
  p.Set(BlockParam::MelBands, 0, 123456.0f);
  RealtimeAnalyzer a(44100, &p);
  ASSERT_EQ(a.harmonicTemplateCount, 2);
  EXPECT_EQ(a.harmonicTemplate[0].pitchClass, 0.0f);
  EXPECT_FLOAT_EQ(a.harmonicTemplate[0].weight, 3.0f);
  EXPECT_NEAR(a.harmonicTemplate[1].pitchClass, 12.0 * std::log2(3.0) - 12.0, 1e-5);
  EXPECT_FLOAT_EQ(a.harmonicTemplate[1].weight, 1.0f);
}

TEST(RealtimeAnalyzer, PeakTrackersCloseOnlyPeaksOlderThanAMillisecond) {
  ParameterBlock p;
  p.Set(BlockParam::PeakTrackers, 1, 123456.0f);
  p.Set(BlockParam::MelBands, 0, 123456.0f);
  RealtimeAnalyzer a(44100, &p);
  const float first[] = {1000.0f};
  a.PushSamples(first, 1);
  // A reference, so the checks below see the tracker as later pushes change it.
  const auto& t = a.peakTrackers[0];
  // The first peak is already stored in record 0 but still active. newest stays -1 until a peak
  // has been closed.
  EXPECT_EQ(t.newest, -1);
  EXPECT_EQ(t.records[0].value, 1000.0f);
  // A louder sample within a millisecond overwrites the active peak.
  const float louder[] = {2000.0f};
  a.PushSamples(louder, 1);
  EXPECT_EQ(t.closedCount, 0);
  EXPECT_EQ(t.records[0].value, 2000.0f);
  // Forty louder peaks, each after 2 ms: the closed count stops at 19.
  std::vector<float> gap(100, 0.0f);
  for (int32_t i = 0; i < 40; ++i) {
    // The 100 zeros and the peak after them put 101 samples, about 2.3 ms, between peaks, enough
    // for each new one to close the one before.
    a.PushSamples(gap.data(), 100);
    const float peak[] = {30000.0f};
    a.PushSamples(peak, 1);
  }
  EXPECT_EQ(t.closedCount, 19);
  EXPECT_EQ(a.peakTrackers[2].slope, -2400000.0f);
}

// Peaks of zero frequency do not count as harmonics, so one usable peak remains. That is too few
// to estimate an alignment, and the previous phase comes back unchanged to the bit.
TEST(RealtimeAnalyzer, PhaseAlignmentWithOneVoicedPeakKeepsThePreviousPhase) {
  Rig rig;
  AnalysisFrame frame;
  frame.AllocPeaks(3, 0x7, 0, 1);
  frame.peakFrequencies = {200.0f, 0.0f, 0.0f};
  frame.peakMagnitudes = {-10.0f, -10.0f, -10.0f};
  frame.peakPhases = {1.0f, 2.0f, 3.0f};
  EXPECT_EQ(rig.analyzer->EstimatePhaseAlignment(0.7f, 200.0f, frame), 0.7f);
}

TEST(RealtimeAnalyzer, LockedAlignmentMovesAtMostAFortiethOfARadian) {
  Rig rig;
  RealtimeAnalyzer& a = *rig.analyzer;
  // The lock, the frame count and the pitch track are set by hand to reach the locked branch
  // without first analysing a steady voice.
  a.phaseLocked = 1;
  a.phaseFrameCount = 20;
  a.pitchTrack.fill(200.0f);
  AnalysisFrame frame;
  frame.AllocPeaks(10, 0x7, 0, 1);
  for (int32_t k = 0; k < 10; ++k) {
    frame.peakFrequencies[static_cast<size_t>(k)] = 200.0f * (k + 1);
    frame.peakMagnitudes[static_cast<size_t>(k)] = -20.0f;
    // Harmonic k gets k + 1 times 2.5 radians, the phases of a single pulse delayed by 2.5 radians
    // of the fundamental.
    frame.peakPhases[static_cast<size_t>(k)] = static_cast<float>(WrapPhase(2.5 * (k + 1)));
  }
  float phase = 0.0f;
  for (int32_t i = 0; i < 5; ++i) {
    const float next = a.EstimatePhaseAlignment(phase, 200.0f, frame);
    // Each result feeds the next call, so five calls move the phase by at most 0.125 in total. The
    // check bounds the size of a step, not its direction, and the small extra allows for float
    // rounding.
    EXPECT_LE(std::fabs(next - phase), 0.025f + 1e-6f);
    phase = next;
  }
}

TEST(RealtimeAnalyzer, Helpers) {
  // The value is scaled to the last index, count - 1: 0.5 of 1.0 over 11 points gives 5. Negative
  // input stops at 0, but 2.0 gives 20, so a caller must bound the result before indexing.
  EXPECT_DOUBLE_EQ(RealtimeAnalyzer::ScaleToIndex(0.5, 1.0, 11), 5.0);
  EXPECT_DOUBLE_EQ(RealtimeAnalyzer::ScaleToIndex(-0.5, 1.0, 11), 0.0);
  EXPECT_DOUBLE_EQ(RealtimeAnalyzer::ScaleToIndex(2.0, 1.0, 11), 20.0);  // no upper clamp
  const float curve[] = {0.0f, 1.0f, 4.0f, 9.0f, 16.0f};
  // 1500 of 4000 over five points is position 1.5. A straight line between 1 and 4 would give 2.5,
  // so the expected 2.25 requires a curved interpolation.
  EXPECT_NEAR(RealtimeAnalyzer::SampleCurveAt(curve, 5, 1500.0, 4000.0), 2.25, 1e-9);  // x^2 at 1.5
  EXPECT_DOUBLE_EQ(RealtimeAnalyzer::GaussianWeight(3.0, 3.0, 2.0), 1.0);
  // The weight peaks at 1 instead of having unit area, and one deviation from the mean, (5 - 3) /
  // 2, gives exp(-0.5).
  EXPECT_NEAR(RealtimeAnalyzer::GaussianWeight(5.0, 3.0, 2.0), std::exp(-0.5), 1e-15);
}

// Without input the step is refused and nothing moves. Once flushing is set, the same call pads
// one whole hop of 512 samples and succeeds. With a single slot the frame is finished in that very
// step.
TEST(RealtimeAnalyzer, BandsOnlyModeWaitsOrFlushesInWholeHops) {
  ParameterBlock p;
  p.Set(BlockParam::BandsOnly, 1, 123456.0f);
  p.Set(BlockParam::MelBands, 0, 123456.0f);
  RealtimeAnalyzer a(44100, &p);
  EXPECT_EQ(a.slotCount, 1);
  EXPECT_EQ(a.Process(), 1);
  EXPECT_EQ(a.analysisTime, 0.0);
  EXPECT_EQ(a.readPosition, 0);
  a.flushing = 1;
  ASSERT_EQ(a.Process(), 0);
  EXPECT_EQ(a.paddedSamples, 512);
  std::unique_ptr<AnalysisFrame> frame(a.TakeFinishedFrame());
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->time, 0.0);
  EXPECT_EQ(frame->featureBlock->setMask, 0x1fffffu);
  EXPECT_EQ(a.readPosition, 512);
}

// Bands-only mode with the mel bands: every frame carries the eight linear band sums of its
// 2048-sample power spectrum (first 2048 samples of the 2049-point four-term cosine window,
// normalised to sum 2). A sine of amplitude A between the edges of band 2 (974.5 to
// 1818.9 Hz) puts, by Parseval, N A^2 sum(w^2) / 4 into that band and next to nothing into
// the others; the first frame waits for half the band window past its centre.
TEST(RealtimeAnalyzer, BandsOnlyModeFillsTheBandSums) {
  ParameterBlock p;
  p.Set(BlockParam::BandsOnly, 1, 123456.0f);
  p.Set(BlockParam::MelBands, 1, 123456.0f);
  RealtimeAnalyzer a(44100, &p);
  EXPECT_EQ(a.slotCount, 9);
  const float first[1024] = {};
  // These zeros stay in the ring after the refused step, so the sine pushed later starts at sample
  // 1024 of the stream.
  a.PushSamples(first, 1024);
  EXPECT_EQ(a.Process(), 1);  // 1024 samples: not past the band window's half
  EXPECT_EQ(a.analysisTime, 0.0);

  constexpr int32_t L = 2049;
  constexpr int32_t N = 2048;
  std::vector<double> w(L);
  double sum = 0.0;
  for (int32_t i = 0; i < L; ++i) {
    const double x = 2.0 * std::numbers::pi * i / (L - 1);
    // The four terms cancel at both ends, 0.47 - 0.45 - 0.01 - 0.01 = 0, and reach 0.92 in the
    // middle. Point 2048 is therefore zero, and using only the first 2048 points loses no energy.
    w[static_cast<size_t>(i)] = 0.47 - 0.45 * std::cos(x) - 0.01 * std::cos(2 * x) - 0.01 * std::cos(3 * x);
    sum += w[static_cast<size_t>(i)];
  }
  double sumSquares = 0.0;
  for (int32_t i = 0; i < N; ++i) sumSquares += std::pow(w[static_cast<size_t>(i)] * 2.0 / sum, 2.0);
  const double A = 8000.0;
  // Squaring the sine gives A^2 / 2 on average, and half of the spectrum's power lies at positive
  // frequencies, hence the 4. The result is about 9.3e7.
  const double expected = N * A * A * sumSquares / 4.0;

  std::vector<float> x(22050);
  for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(A * std::sin(2.0 * std::numbers::pi * 1400.0 * (i + 1024) / 44100.0));
  std::vector<realtime_test::FramePtr> frames = realtime_test::Analyse(a, x, 512);
  ASSERT_GE(frames.size(), 20u);
  // Frame k is centred on sample 512 k and reaches 1024 to each side. Frame 4 starts at 1024,
  // exactly where the sine begins, while frame 3 would still include silence.
  for (size_t k = 4; k < 20; ++k) {  // windows wholly inside the sine
    const FeatureBlock& f = *frames[k]->featureBlock;
    // Band sums start at value 11, so band 2 is value 13.
    EXPECT_NEAR(f.Value(13), expected, 0.01 * expected) << k;
    for (int32_t v : {11, 12, 14, 15, 16, 17, 18}) EXPECT_LT(f.Value(v), 1e-3 * expected) << k << " band " << v;
    // The eight bands end at value 18, and the value after them must stay untouched.
    EXPECT_EQ(f.Value(19), 0.0f);
  }
}

}  // namespace
