// DbCurveStage: harmonic tracking of a sox glide, voicing restarts, free tracking of two
// crossing sweeps, the candidate, conflict and distance cases, track cleaning and masking.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "tests/voice/analysis/RealtimeTestSupport.h"
#include "tests/voice/analysis/StageTestSupport.h"
#include "voice/analysis/AnalysisSlot.h"
#include "voice/analysis/DbCurveStage.h"
#include "voice/analysis/PickSpectralPeaks.h"
#include "voice/analysis/SpectralAnalyzer.h"
#include "voice/model/AnalysisFrame.h"
#include "voice/base/ParameterBlock.h"

namespace {

constexpr int32_t kRate = 44100;
constexpr float kWhole = 123456.0f;
// The level that marks an entry without a sinusoid. It lies far above any real level in dB, so it
// must be tested for before a magnitude is used.
constexpr float kEmpty = 10000.0f;
using Settings = std::initializer_list<std::pair<BlockParam, float>>;
using stage_test::AnalyseSlot;
using stage_test::SetSinusoids;

// The base values come first and the test's changes second, so a parameter named in both ends up
// with the test's value.
void Configure(ParameterBlock& p, Settings changes) {
  p.timeMode = 1;
  const std::pair<BlockParam, float> base[] = {
      {BlockParam::FrameRate, 100.0f},      {BlockParam::TrackingMode, 1},   {BlockParam::PeakLimit, 10},
      {BlockParam::ShortestTrack, 0},       {BlockParam::LongestGap, 0},     {BlockParam::Scoring, 0},
      {BlockParam::FollowGain, 0},          {BlockParam::NextCandidate, 0},  {BlockParam::DefaultPitch, 100},
      {BlockParam::HarmonicPull, 0},        {BlockParam::DeviationGain, 0},  {BlockParam::HarmonicWindow, 0.6f},
      {BlockParam::HarmonicWindowSlope, 0}, {BlockParam::SmoothingGain, 0},  {BlockParam::LowerLimit, 20},
      {BlockParam::UpperLimit, 20000},      {BlockParam::Loudest, 0},        {BlockParam::ActivityThreshold, -200},
      {BlockParam::FreeWindow, 30},         {BlockParam::FreeWindowSlope, 0}};
  for (auto [id, v] : base) p.Set(id, v, kWhole);
  for (auto [id, v] : changes) p.Set(id, v, kWhole);
}

// Keeps the slots in store and hands the stage plain pointers to them through view, oldest first.
// Process receives no slot count, so a test must ask for as many slots as the stage looks at: a
// delay of 3 goes with four.
struct Rig {
  Rig(Settings changes, int32_t slotCount) {
    Configure(parameters, changes);
    // Built after Configure because the delay and the masking curve are ready before the first
    // run. Other settings may still change later, as the candidate and masking tests do.
    stage = std::make_unique<DbCurveStage>(&parameters);
    for (int32_t i = 0; i < slotCount; ++i) {
      store.push_back(std::make_unique<AnalysisSlot>());
      store.back()->frame->time = 0.0;
      view.push_back(store.back().get());
    }
  }
  AnalysisSlot& Slot(int32_t i) { return *view[static_cast<size_t>(i)]; }
  AnalysisFrame& Frame(int32_t i) { return *Slot(i).frame; }
  void SetPeaks(int32_t slot, std::initializer_list<std::pair<float, float>> peaks) {
    AnalysisSlot& s = Slot(slot);
    s.peakCount = 0;
    for (auto [f, level] : peaks) s.peaks[s.peakCount++] = PeakRecord{f, level, 0.25f, 3, 0};
  }
  void Run() { stage->Process(view.data(), 0.0); }
  ParameterBlock parameters;
  std::unique_ptr<DbCurveStage> stage;
  std::vector<std::unique_ptr<AnalysisSlot>> store;
  std::vector<AnalysisSlot*> view;
};

TEST(DbCurveStage, HarmonicGuidesFollowAGlideWithinOneBin) {
  // The frame rate matches the loop's step of 256 samples, so the stage's idea of time agrees with
  // the glide.
  Rig rig({{BlockParam::FrameRate, kRate / 256.0f},
           {BlockParam::PeakLimit, 12},
           {BlockParam::HarmonicWindow, 0.5f},
           {BlockParam::DefaultPitch, 150},
           {BlockParam::HarmonicPull, 0.5f},
           {BlockParam::FollowGain, 0.3f}},
          1);
  const std::vector<float> x = realtime_test::Sox("1 sawtooth 150-300");
  SpectralAnalyzer analyzer(nullptr);
  // One bin of a 4096-point transform is 10.8 Hz, the tolerance for every harmonic.
  const double bin = static_cast<double>(kRate) / 4096;
  int32_t checked = 0;
  for (int32_t c = 2048; c + 1100 < static_cast<int32_t>(x.size()); c += 256) {
    // sox sweeps "150-300" exponentially: an octave over the second.
    const double f0 = 150.0 * std::exp2(c / static_cast<double>(x.size()));
    AnalyseSlot(analyzer, x, c, 100.0f, rig.Slot(0));
    // The same frame serves each pass, so what the last pass left in it is released before the
    // stage writes again.
    rig.Frame(0).FreeContent(0x7, 0, 0);
    // No pitch estimator runs here; the test supplies the true pitch, and the guides are expected
    // at its multiples.
    rig.Frame(0).pitch = static_cast<float>(f0);
    rig.Run();
    const AnalysisFrame& F = rig.Frame(0);
    ASSERT_EQ(F.peakCount, 12);
    for (int32_t k = 0; k < 10; ++k) {
      EXPECT_NEAR(F.peakFrequencies[static_cast<size_t>(k)], (k + 1) * f0, bin) << "guide " << k << " at " << c;
    }
    ++checked;
  }
  // About 160 steps fit into the second of sound. This guards against a loop that ends early and
  // checks little.
  EXPECT_GT(checked, 100);
}

TEST(DbCurveStage, AnUnvoicedFrameWritesNoSinusoidsAndTheNextVoicedFrameStartsAfresh) {
  Rig rig({}, 1);
  rig.SetPeaks(0, {{100, -20}, {200, -25}, {300, -30}});
  rig.Frame(0).pitch = 100.0f;
  rig.Run();
  EXPECT_EQ(rig.stage->tracking, 1);
  // The frame gets one entry per guide, not per peak: three peaks still give 10 entries, and
  // guides that found nothing are marked with kEmpty.
  EXPECT_EQ(rig.Frame(0).peakCount, 10);

  AnalysisFrame* unvoiced = new AnalysisFrame();
  unvoiced->time = 0.01;
  unvoiced->pitch = 0.0f;
  // The slot holds an owning raw pointer to its frame. The exchange puts the new frame in and
  // returns the old one for deletion, so the test's own pointer stays usable until the next
  // exchange.
  delete std::exchange(rig.Slot(0).frame, unvoiced);
  rig.Run();
  EXPECT_FALSE(unvoiced->Has(FrameContent::Peaks));
  // Losing the pitch resets the tracking flag, and that makes the next voiced frame build its
  // guides from its own pitch.
  EXPECT_EQ(rig.stage->tracking, 0);

  AnalysisFrame* voiced = new AnalysisFrame();
  voiced->time = 0.02;
  voiced->pitch = 110.0f;
  delete std::exchange(rig.Slot(0).frame, voiced);
  rig.SetPeaks(0, {{110, -20}, {220, -25}});
  rig.Run();
  EXPECT_EQ(rig.stage->tracking, 1);
  // Rebuilt on 110 Hz: guide 1 finds 220 Hz.
  EXPECT_EQ(voiced->peakFrequencies[1], 220.0f);
  // Guide 2 sits at 330 Hz with a window of 0.6 * 110 = 66 Hz. The nearest peak is 110 Hz away, so
  // its entry stays empty.
  EXPECT_EQ(voiced->peakMagnitudes[2], kEmpty);
}

TEST(DbCurveStage, FreeTrackingFollowsTwoCrossingSweeps) {
  Rig rig({{BlockParam::TrackingMode, 2},
           {BlockParam::FrameRate, kRate / 512.0f},
           {BlockParam::PeakLimit, 2},
           {BlockParam::FreeWindow, 40},
           {BlockParam::FreeWindowSlope, 0.02f},
           {BlockParam::Scoring, 1},
           {BlockParam::FollowGain, 1}},
          1);
  std::vector<float> up = realtime_test::Sox("2 sine 300-1500");
  const std::vector<float> down = realtime_test::Sox("2 sine 1500-300");
  // The rising sweep gets the larger gain, which is what gives it guide 0. With equal gains the
  // order of the guides would be left to chance.
  for (size_t i = 0; i < up.size(); ++i) up[i] = 0.4f * up[i] + 0.3f * down[i];
  SpectralAnalyzer analyzer(nullptr);
  const double n = static_cast<double>(up.size());
  int32_t checked = 0;
  for (int32_t c = 2048; c + 1100 < static_cast<int32_t>(up.size()); c += 512) {
    AnalyseSlot(analyzer, up, c, 100.0f, rig.Slot(0));
    rig.Frame(0).FreeContent(0x7, 0, 0);
    rig.Run();
    const AnalysisFrame& F = rig.Frame(0);
    ASSERT_GE(F.peakCount, 2);
    // Exponential sweeps, as sox makes them.
    const double rising = 300.0 * std::pow(5.0, c / n);
    // The factors 5 and 0.2 take one sweep from 300 to 1500 Hz and the other back. They meet
    // halfway, near 671 Hz.
    const double falling = 1500.0 * std::pow(0.2, c / n);
    if (std::fabs(rising - falling) < 150.0) continue;  // the two merge near the crossing
    // Guide 0 was born on the louder, rising sweep and stays on it through the crossing;
    // guide 1 stays on the falling one.
    EXPECT_NEAR(F.peakFrequencies[0], rising, 12.0) << c;
    EXPECT_NEAR(F.peakFrequencies[1], falling, 12.0) << c;
    ++checked;
  }
  // The skipped stretch reaches about 7 percent of the length to either side of the crossing, so
  // well over 100 frames remain.
  EXPECT_GT(checked, 100);
}

struct CandidateCase {
  const char* name;
  std::vector<std::pair<BlockParam, float>> settings;
  std::vector<std::pair<float, float>> peaks;
  float entry0;  // frequency written for guide 0 (0: empty)
  float entry1;  // for guide 1
  float guide0;  // guide 0's frequency afterwards
};

// Guide 0 at 100 Hz reaches less than 60 Hz, so a peak at 160 is out while guide 1 at 200 takes it
// from 40 Hz away. A peak at 150 is 50 Hz from both guides, and the first keeps it. At 155 the
// distances are 55 and 45, so guide 1 wins; guide 0 then stays empty unless NextCandidate lets it
// fall back to 43 Hz. By loudness, 120 Hz at -10 dB beats the nearer 95 Hz at -30 dB.
TEST(DbCurveStage, CandidatesConflictsAndTheWindowEdge) {
  // Harmonic tracking at 100 Hz, guides at 100 and 200 Hz, window 0.6 x pitch (+ id 34 x k).
  const CandidateCase cases[] = {
      {"closest of two", {}, {{90, -20}, {104, -30}, {230, -20}}, 104, 230, 104},
      {"exactly W away is outside", {}, {{160, -20}, {260, -20}}, 0, 160, 0},
      {"a tie keeps the first owner", {{BlockParam::PeakLimit, 2}}, {{150, -20}}, 150, 0, 100},
      {"the lower score wins",
       {{BlockParam::HarmonicWindowSlope, 0.1f}, {BlockParam::PeakLimit, 2}},
       {{155, -20}},
       0,
       155,
       0},
      {"the loser tries its next candidate",
       {{BlockParam::HarmonicWindowSlope, 0.1f}, {BlockParam::PeakLimit, 2}, {BlockParam::NextCandidate, 1}},
       {{43, -20}, {155, -20}},
       43,
       155,
       43},
      {"loudness scoring", {{BlockParam::Scoring, 2}}, {{95, -30}, {120, -10}}, 120, 0, 120},
  };
  for (const CandidateCase& c : cases) {
    Rig rig({{BlockParam::PeakLimit, 2}}, 1);
    // The stage already exists at this point, so these cases rely on scoring, window slope and
    // candidate settings being read when it runs, not when it is built.
    for (auto [id, v] : c.settings) rig.parameters.Set(id, v, kWhole);
    AnalysisSlot& s = rig.Slot(0);
    // Appends to the peaks of a new slot, which starts with none.
    for (auto [f, level] : c.peaks) s.peaks[s.peakCount++] = PeakRecord{f, level, 0.0f, 3, 0};
    rig.Frame(0).pitch = 100.0f;
    rig.Run();
    const AnalysisFrame& F = rig.Frame(0);
    ASSERT_EQ(F.peakCount, 2) << c.name;
    // Translates an empty entry to 0, the value the table uses for it. The magnitude decides, not
    // the frequency.
    auto written = [&F](int32_t q) {
      return F.peakMagnitudes[static_cast<size_t>(q)] == kEmpty ? 0.0f : F.peakFrequencies[static_cast<size_t>(q)];
    };
    EXPECT_EQ(written(0), c.entry0) << c.name;
    EXPECT_EQ(written(1), c.entry1) << c.name;
    // FollowGain is 0, so a guide that found a peak stays on its harmonic at 100 Hz instead of
    // moving to the peak, and one that found none drops to 0. The table's guide0 therefore matters
    // just as zero or not zero.
    EXPECT_EQ(rig.stage->guides[0].frequency, c.guide0 == 0.0f ? 0.0f : 100.0f) << c.name;
  }
}

TEST(DbCurveStage, DistanceAndMagnitudeChangeScoringPrefersTheSteadierPeak) {
  Rig rig({{BlockParam::Scoring, 1}, {BlockParam::PeakLimit, 1}}, 1);
  // The first run gives the guide a level of -20 dB, which the second run needs as its reference.
  rig.SetPeaks(0, {{100, -20}});
  rig.Frame(0).pitch = 100.0f;
  rig.Run();
  AnalysisFrame* next = new AnalysisFrame();
  next->time = 0.01;
  next->pitch = 100.0f;
  delete std::exchange(rig.Slot(0).frame, next);
  // Both peaks are 10 Hz from the guide, so distance cannot decide. The levels changed by 10 dB
  // and 2 dB, which makes 110 Hz the steadier one.
  rig.SetPeaks(0, {{90, -30}, {110, -22}});
  rig.Run();
  EXPECT_EQ(next->peakFrequencies[0], 110.0f);
}

TEST(DbCurveStage, FreeSelectionKeepsTheLoudestPeaksOneBeyondTheGuideCount) {
  Rig rig({{BlockParam::TrackingMode, 2}, {BlockParam::PeakLimit, 2}}, 1);
  rig.SetPeaks(0, {{100, -40}, {200, -10}, {300, -30}, {400, -10}, {500, -20}});
  rig.Run();
  const AnalysisSlot& s = rig.Slot(0);
  // The stage sorts and shortens the slot's own peak list. With two guides it keeps three peaks,
  // so those at -30 and -40 dB are dropped.
  ASSERT_EQ(s.peakCount, 3);
  EXPECT_EQ(s.peaks[0].frequency, 200.0f);  // the tie goes to the lower index
  EXPECT_EQ(s.peaks[1].frequency, 400.0f);
  EXPECT_EQ(s.peaks[2].frequency, 500.0f);
}

TEST(DbCurveStage, ShortDelaysDeleteNothing) {
  for (float longest : {0.0f, 0.015f}) {
    // Despite its name, the loop value goes into ShortestTrack. At 100 frames per second, 0.015 s
    // is 1.5 frames.
    Rig rig({{BlockParam::TrackingMode, 0}, {BlockParam::ShortestTrack, longest}}, 2);
    EXPECT_LE(rig.stage->delay, 1);
    SetSinusoids(rig.Frame(0), {{100, kEmpty, 0.5f}});
    // This run starts in the newest frame and is one frame long, less than the 1.5 frames asked
    // for. With so short a delay its end cannot be seen yet, so it has to stay.
    SetSinusoids(rig.Frame(1), {{100, -20, 0.5f}});
    rig.Run();
    EXPECT_EQ(rig.Frame(1).peakMagnitudes[0], -20.0f);
  }
}

TEST(DbCurveStage, CleaningDeletesShortRunsAndBridgesShortGaps) {
  // Frame rate 100, delay 3: runs under 2.5 frames go, gaps under 3.5 frames are filled.
  Rig rig({{BlockParam::TrackingMode, 0}, {BlockParam::ShortestTrack, 0.025f}, {BlockParam::LongestGap, 0.035f}}, 4);
  // The longer of the two limits sets the delay: 0.035 s at 100 frames per second is 3.5 frames,
  // cut to 3. The window then spans four frames.
  ASSERT_EQ(rig.stage->delay, 3);
  rig.Frame(0).time = 0.01;  // runs already active in the oldest frame are left alone
  // Each column is one track through the four frames: entry 0 has a gap in frame 1, entry 1 is
  // active in frame 2 alone, and entry 2 is missing in frames 1 and 2.
  SetSinusoids(rig.Frame(0), {{100, -20, 0.5f}, {500, kEmpty, 0.5f}, {700, -20, 0.5f}});
  SetSinusoids(rig.Frame(1), {{900, kEmpty, 0.5f}});  // fewer entries than the later gaps need
  SetSinusoids(rig.Frame(2), {{120, -10, 0.5f}, {500, -25, 0.5f}, {700, kEmpty, 0.5f}});
  SetSinusoids(rig.Frame(3), {{130, -10, 0.5f}, {500, kEmpty, 0.5f}, {700, -10, 0.5f}});
  rig.Run();
  const AnalysisFrame& f1 = rig.Frame(1);
  // Filling the gap of entry 2 extends the frame from one entry to three.
  ASSERT_EQ(f1.peakCount, 3);
  // Entry 0: a one-frame gap between -20 dB at 100 Hz and -10 dB at 120 Hz.
  EXPECT_FLOAT_EQ(f1.peakMagnitudes[0], -15.0f);
  // The bridge overwrites the 900 Hz that the inactive entry carried with the midpoint of 100 and
  // 120 Hz.
  EXPECT_FLOAT_EQ(f1.peakFrequencies[0], 110.0f);
  const double twoPi = 2.0 * std::numbers::pi;
  // The phase advances by 2 pi times the mean of the two frequencies over one frame of 0.01 s.
  // From 0.5 that gives 0.5 + 2.1 pi = 7.097, and taking off the full turn leaves 0.814.
  const double phase = 0.5 + std::numbers::pi * (100.0 + 110.0) / 100.0;
  EXPECT_NEAR(f1.peakPhases[0], phase - twoPi * std::trunc(phase / twoPi), 1e-5);
  // Entry 1: a one-frame run ended by an inactive entry is deleted; the extension is empty.
  EXPECT_EQ(rig.Frame(2).peakMagnitudes[1], kEmpty);
  EXPECT_EQ(rig.Frame(2).peakFrequencies[1], 0.0f);
  // Entry 1 came into being when the frame was extended for entry 2, so it must carry the empty
  // mark and not a level of 0 dB.
  EXPECT_EQ(f1.peakMagnitudes[1], kEmpty);
  // Entry 2: a two-frame gap, bridged in thirds; the run reaching the window's end stays.
  EXPECT_NEAR(f1.peakMagnitudes[2], -20.0f + 10.0f / 3.0f, 1e-4f);
  EXPECT_NEAR(rig.Frame(2).peakMagnitudes[2], -20.0f + 20.0f / 3.0f, 1e-4f);
  EXPECT_FLOAT_EQ(f1.peakFrequencies[2], 700.0f);
  EXPECT_EQ(rig.Frame(3).peakMagnitudes[2], -10.0f);
}

TEST(DbCurveStage, MaskingPullsHiddenEntriesToTheirHarmonic) {
  Rig rig({{BlockParam::SmoothingGain, 0.5f}}, 1);
  // The curve can be read before any run, so it is built with the stage.
  EXPECT_FLOAT_EQ(static_cast<float>(rig.stage->maskingCurve.GetValue(1.0)), -57.6f);
  EXPECT_FLOAT_EQ(static_cast<float>(rig.stage->maskingCurve.GetValue(3.0)), -57.6f);
  // With tracking off, Run leaves the hand-made sinusoids alone, and masking then works on exactly
  // these three.
  rig.parameters.Set(BlockParam::TrackingMode, 0.0f, kWhole);
  rig.Frame(0).pitch = 100.0f;
  SetSinusoids(rig.Frame(0), {{100, -10, 0.5f}, {105, -30, 0.5f}, {300, -12, 0.5f}});
  rig.Run();
  rig.stage->ApplyMasking(2049, 22050.0f);
  const AnalysisFrame& F = rig.Frame(0);
  EXPECT_EQ(F.peakFrequencies[0], 100.0f);
  // The entry at 105 Hz lies 20 dB below its neighbour at 100 Hz and counts as hidden. As entry 1
  // it belongs to the harmonic at 200 Hz, and a gain of 0.5 moves it half the way: 105 + 47.5 =
  // 152.5 Hz. The other two already sit on their harmonics.
  EXPECT_FLOAT_EQ(F.peakFrequencies[1], 105.0f + (200.0f - 105.0f) * 0.5f);
  EXPECT_EQ(F.peakFrequencies[2], 300.0f);
}

}  // namespace
