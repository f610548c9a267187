// The harmonic-matching pitch estimation stage on synthetic peak lists: candidate scoring,
// candidate collection, the estimate of one frame, track correction and the look-back pass.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "voice/analysis/AnalysisSlot.h"
#include "voice/analysis/PitchEstimationStage.h"
#include "voice/model/AnalysisFrame.h"
#include "voice/base/ParameterBlock.h"

namespace {

constexpr float kWhole = 123456.0f;

struct Peak {
  float frequency;
  float level;
  int32_t lobe = 4;
};

// A slot holding the peaks, and a frame with speech-like level features.
struct TestSlot {
  TestSlot() {
    slot.frame->time = 0.0;
    slot.frame->featureBlock = std::make_unique<FeatureBlock>();
    slot.frame->contentMask |= FrameContent::FeatureBlock;
    Features(0.05f, 0.01f, 0.01f);
  }
  void Features(float zeroCrossings, float energy, float tilt) {
    slot.frame->featureBlock->Value(1) = zeroCrossings;
    slot.frame->featureBlock->Value(3) = energy;
    slot.frame->featureBlock->Value(7) = tilt;
  }
  void Peaks(const std::vector<Peak>& peaks) {
    slot.peakCount = static_cast<int32_t>(peaks.size());
    for (size_t i = 0; i < peaks.size(); ++i) {
      slot.peaks[i] = PeakRecord{peaks[i].frequency, peaks[i].level, 0.0f, peaks[i].lobe, 0};
    }
  }
  AnalysisSlot slot;
};

// Harmonics k * f0 for k in [first, last] below 5 kHz, falling 6 dB per doubling.
std::vector<Peak> Harmonics(float f0, int32_t first = 1, int32_t last = 60, float top = -10.0f) {
  std::vector<Peak> peaks;
  for (int32_t k = first; k <= last && k * f0 < 5000.0f; ++k) {
    peaks.push_back({k * f0, top - 20.0f * std::log10(static_cast<float>(k))});
  }
  return peaks;
}

struct Estimator {
  explicit Estimator(std::vector<std::pair<BlockParam, float>> settings = {}) {
    parameters.timeMode = 1;
    for (auto [id, v] : settings) parameters.Set(id, v, kWhole);
    stage = std::make_unique<PitchEstimationStage>(&parameters);
    for (int32_t i = 0; i <= stage->analysedIndex; ++i) slots.push_back(std::make_unique<TestSlot>());
    for (auto& s : slots) window.push_back(&s->slot);
  }
  // One frame estimated alone: the record's final pitch.
  float EstimateOnce(const std::vector<Peak>& peaks, float hint) {
    TestSlot& s = *slots.back();
    s.Peaks(peaks);
    stage->window = window.data();
    PitchEstimationStage::PitchRecord* h = stage->history.get();
    stage->Estimate(h, stage->historyLength, &s.slot, hint);
    return h[stage->historyLength - 1].finalPitch;
  }
  const PitchEstimationStage::PitchRecord& Newest() const { return stage->history[stage->historyLength - 1]; }
  // Scores f0 against the candidates of the peaks (all peaks taken as candidates).
  float Score(const std::vector<Peak>& peaks, float f0, float* pitch = nullptr) {
    stage->peakCandidateCount = static_cast<int32_t>(peaks.size());
    for (size_t i = 0; i < peaks.size(); ++i) stage->peakCandidates[i] = {peaks[i].frequency, peaks[i].level};
    stage->RankPeaks();
    const float maxLevel = stage->LoudestPeak(nullptr);
    PitchEstimationStage::F0Candidate c{f0, -1.0f};
    stage->ScoreCandidate(c, maxLevel, nullptr, nullptr);
    if (pitch != nullptr) *pitch = c.pitch;
    return c.score;
  }
  ParameterBlock parameters;
  std::unique_ptr<PitchEstimationStage> stage;
  std::vector<std::unique_ptr<TestSlot>> slots;
  std::vector<AnalysisSlot*> window;
};

TEST(PitchScoring, ASingleCandidateAtItsOwnFrequencyScoresZero) {
  Estimator e;
  for (float f : {55.0f, 150.0f, 440.0f, 1234.5f, 3000.0f}) EXPECT_EQ(e.Score({{f, -20.0f}}, f), 0.0f) << f;
}

TEST(PitchScoring, ZeroPitchIsScoredAsTenToTheMinusEight) {
  Estimator e;
  float pitch = 0.0f;
  const float score = e.Score(Harmonics(200.0f), 0.0f, &pitch);
  EXPECT_EQ(pitch, 1e-8f);
  EXPECT_TRUE(std::isfinite(score) || std::isinf(score));
  EXPECT_GT(score, e.Score(Harmonics(200.0f), 200.0f));
}

TEST(PitchScoring, TheTrueHarmonicSeriesScoresBestAmongItsOctavesAndFifths) {
  Estimator e;
  for (float f0 : {100.0f, 150.0f, 220.0f, 440.0f}) {
    const std::vector<Peak> peaks = Harmonics(f0);
    const float own = e.Score(peaks, f0);
    for (float r : {0.25f, 1.0f / 3.0f, 0.5f, 2.0f / 3.0f, 2.0f, 1.5f}) {
      EXPECT_LT(own, e.Score(peaks, f0 * r)) << f0 << " against " << f0 * r;
    }
  }
}

// Each range-limited term adds a penalty only on its own side of its boundary: a pattern
// that provokes the term is scored just inside and just outside the boundary, its
// frequencies scaled with the hypothesis so that every scale-free part stays the same.
TEST(PitchScoring, PenaltyTermsActOnlyInsideTheirRanges) {
  struct Case {
    const char* term;
    float boundary;
    float ratio;  // true pitch / hypothesis
    bool below;   // the term acts below the boundary
  };
  const Case cases[] = {
      {"third (6)", 200.0f, 3.0f, true},       {"quarter (9)", 200.0f, 4.0f, true},
      {"two thirds (7)", 300.0f, 1.5f, true},  {"two fifths (8)", 300.0f, 2.5f, true},
  };
  for (const Case& c : cases) {
    Estimator e;
    auto scoreAt = [&](float f0) {
      // Strong harmonics of the true pitch over weak peaks at every multiple of f0.
      std::vector<Peak> peaks;
      for (int32_t n = 1; n * f0 < 8000.0f; ++n) {
        const float x = 0.5f * static_cast<float>(n);  // multiples of f0 / 2
        const float k = x / c.ratio;
        const bool strong = std::fabs(k - std::round(k)) < 1e-3f;
        if (strong) {
          peaks.push_back({x * f0, -10.0f - 3.0f * k});
        } else if (n % 2 == 0) {
          peaks.push_back({x * f0, -60.0f});
        }
      }
      return e.Score(peaks, f0);
    };
    const float inside = scoreAt(c.boundary * 0.999f);
    const float outside = scoreAt(c.boundary * 1.001f);
    EXPECT_GT(inside, outside + 1.0f) << c.term;
    // Away from the boundary on the outer side nothing changes but scale.
    EXPECT_NEAR(outside, scoreAt(c.boundary * 1.01f), 0.01f * outside) << c.term;
  }
  // Term 5 fades to nothing at 420 Hz: above it, a pattern an octave up scores scale-free.
  {
    Estimator e;
    auto octaveLow = [&](float f0) {
      std::vector<Peak> peaks;
      for (int32_t k = 1; 2 * k * f0 < 4800.0f; ++k) peaks.push_back({2 * k * f0, -10.0f - 2.0f * k});
      return e.Score(peaks, f0);
    };
    EXPECT_NEAR(octaveLow(421.0f), octaveLow(440.0f), 0.05f);
    EXPECT_GT(octaveLow(300.0f), octaveLow(421.0f) + 1.0f);
  }
  // Term 2 needs a loudest candidate above 800 Hz with three candidates below it.
  {
    Estimator e;
    auto bridge = [&](float loud) {
      const std::vector<Peak> peaks = {{0.1f * loud, -70.0f}, {0.15f * loud, -75.0f}, {0.17f * loud, -75.0f},
                                       {loud, -10.0f}};
      return e.Score(peaks, 0.1f * loud);
    };
    EXPECT_GT(bridge(801.0f), bridge(799.0f) + 1.0f);
  }
}

TEST(PitchEstimation, FramesOfKnownPitch) {
  struct Case {
    const char* name;
    std::vector<Peak> peaks;
    float expected;  // 0: unvoiced
  };
  std::vector<Peak> evenStrong = Harmonics(300.0f);
  std::vector<Peak> halfHarmonics = Harmonics(300.0f);
  for (int32_t k = 1; k < 12; k += 2) halfHarmonics.push_back({k * 150.0f, -15.0f});
  std::sort(halfHarmonics.begin(), halfHarmonics.end(), [](const Peak& a, const Peak& b) { return a.frequency < b.frequency; });
  const std::vector<Case> cases = {
      {"100 Hz", Harmonics(100.0f), 100.0f},
      {"220 Hz", Harmonics(220.0f), 220.0f},
      {"440 Hz", Harmonics(440.0f), 440.0f},
      {"880 Hz", Harmonics(880.0f), 880.0f},
      {"missing fundamental", Harmonics(150.0f, 2, 10, -20.0f), 150.0f},
      {"strong even harmonics of 150", evenStrong, 300.0f},
      {"half harmonics under 300", halfHarmonics, 150.0f},
      {"scattered", {{300.0f, -20.0f}, {411.0f, -22.0f}, {563.0f, -21.0f}, {771.0f, -25.0f}, {1057.0f, -24.0f},
                      {1448.0f, -23.0f}, {1983.0f, -26.0f}, {2717.0f, -25.0f}},
       0.0f},
  };
  for (const Case& c : cases) {
    Estimator e;
    // Waveform features as a voice (or, for the unvoiced case, as noise) gives them.
    if (c.expected == 0.0f) e.slots.back()->Features(0.4f, 0.001f, 0.5f);
    const float f = e.EstimateOnce(c.peaks, e.stage->defaultPitch);
    if (c.expected == 0.0f) {
      EXPECT_EQ(f, 0.0f) << c.name;
    } else {
      EXPECT_NEAR(f, c.expected, 0.01f * c.expected) << c.name;
    }
  }
}

TEST(PitchEstimation, TheCandidateReachFollowsTheLoudestPeak) {
  struct Case {
    float loudest;
    float reach;
  };
  for (Case c : {Case{4000.0f, 5000.0f}, Case{500.0f, 3000.0f}, Case{1000.0f, 4400.0f}}) {
    Estimator e;
    e.EstimateOnce({{c.loudest, -10.0f}, {c.reach - 10.0f, -30.0f}, {c.reach + 0.0f, -30.0f}}, 100.0f);
    ASSERT_EQ(e.stage->peakCandidateCount, 2) << c.loudest;
    EXPECT_EQ(e.stage->peakCandidates[1].frequency, c.reach - 10.0f);
  }
}

TEST(PitchEstimation, NarrowLobesAreCandidatesOnlyAbove1000Hz) {
  struct Case {
    float frequency;
    int32_t lobe;
    bool candidate;
  };
  for (Case c : {Case{800.0f, 2, false}, Case{1200.0f, 2, true}, Case{800.0f, -1, true}, Case{800.0f, 3, true}}) {
    Estimator e;
    e.EstimateOnce({{200.0f, -10.0f}, {c.frequency, -20.0f, c.lobe}}, 100.0f);
    EXPECT_EQ(e.stage->peakCandidateCount, c.candidate ? 2 : 1) << c.frequency << " lobe " << c.lobe;
  }
}

TEST(PitchEstimation, NeverMoreThanFortyHypothesesAndDistinctSlots) {
  Estimator e;
  e.stage->minPitch = 1.0f;
  std::vector<Peak> peaks;
  for (int32_t k = 0; k < 30; ++k) peaks.push_back({2000.0f + 37.0f * k, -10.0f - 0.5f * k});
  e.EstimateOnce(peaks, 100.0f);
  EXPECT_LE(e.stage->f0CandidateCount, 40);
  EXPECT_GE(e.stage->f0CandidateCount, 39);
  for (const auto& peaksOf : {Harmonics(123.0f), Harmonics(200.0f, 2, 12), peaks}) {
    Estimator g;
    g.EstimateOnce(peaksOf, 100.0f);
    const auto& R = g.Newest();
    // Before their last refinement (within 3 %), no two slots lay within 7 %.
    for (int32_t a = 0; a < 3; ++a) {
      for (int32_t b = a + 1; b < 3; ++b) {
        const float ratio = R.slots[a].pitch / R.slots[b].pitch;
        EXPECT_TRUE(ratio == 1.0f || ratio < 0.93f / 1.03f * 1.03f || ratio > 1.0f / 0.93f * 0.97f * 0.97f)
            << R.slots[a].pitch << " " << R.slots[b].pitch;
      }
    }
  }
}

TEST(PitchEstimation, EstimationOffGivesTheFixedPitch) {
  Estimator e({{BlockParam::EstimationOn, 0.0f}, {BlockParam::DefaultPitch, 123.0f}});
  float reported = -1.0f;
  e.stage->Process(e.window.data(), &reported, 0.0);
  EXPECT_EQ(reported, 123.0f);
  // The frame one output lag behind receives it on the next call; its provisional value
  // came from an empty slot.
  EXPECT_EQ(e.slots[1]->slot.frame->pitch, 0.0f);
  e.stage->Process(e.window.data(), &reported, 0.0);
  EXPECT_EQ(e.slots[0]->slot.frame->pitch, 123.0f);
  EXPECT_TRUE(e.slots[0]->slot.frame->Has(FrameContent::Pitch));
}

TEST(PitchEstimation, HintConsistencyPrefersTheSlotNearAStableHint) {
  // The frame's harmonics say 100 Hz; a stable track at 200 Hz makes the 200 Hz slot win.
  for (int32_t run : {0, 6}) {
    Estimator e;
    e.stage->voicedRun = run;
    e.stage->predictionDeviation = 0.01f;
    std::vector<Peak> peaks = Harmonics(100.0f);
    for (size_t k = 0; k < peaks.size(); k += 2) peaks[k].level -= 12.0f;
    const float f = e.EstimateOnce(peaks, 200.0f);
    // The 200 Hz slot scores within 10 of the selection.
    ASSERT_LT(e.Newest().slots[1].score, e.Newest().slots[0].score + 10.0f);
    EXPECT_NEAR(f, run == 0 ? 100.0f : 200.0f, 2.0f) << "voiced run " << run;
  }
}

TEST(PitchEstimation, TrackCorrection) {
  struct Case {
    const char* name;
    bool octaveRules;
    int32_t voicedRun;
    std::vector<float> in;  // six final pitches, oldest first
    std::vector<float> out;
  };
  const std::vector<Case> cases = {
      {"a gap inside a voiced run is filled", false, 5, {200, 200, 200, 200, 0, 200},
       {200, 200, 200, 200, 200, 200}},
      {"an octave blip is averaged", false, 5, {200, 200, 200, 200, 420, 205}, {200, 200, 200, 200, 202.5f, 205}},
      {"a voiced frame before a long silence goes", false, -3, {0, 0, 0, 0, 200, 0}, {0, 0, 0, 0, 0, 0}},
      {"an island is erased with the octave rules", true, 1, {0, 200, 420, 200, 200, 0}, {0, 0, 0, 0, 0, 0}},
      {"a smooth island stays", true, 1, {0, 200, 210, 205, 200, 0}, {0, 200, 210, 205, 200, 0}},
      {"without the octave rules the island stays", false, 1, {0, 200, 420, 200, 200, 0},
       {0, 200, 420, 200, 200, 0}},
      {"an isolated jump inside a voiced run is averaged", true, 5, {200, 200, 200, 430, 205, 210},
       {200, 200, 200, 202.5f, 205, 210}},
  };
  for (const Case& c : cases) {
    Estimator e({{BlockParam::HarmonicModel, c.octaveRules ? 1.0f : 0.0f}});
    e.stage->voicedRun = c.voicedRun;
    PitchEstimationStage::PitchRecord* h = e.stage->history.get();
    const int32_t H = e.stage->historyLength;
    for (int32_t k = 0; k < 6; ++k) h[H - 6 + k].finalPitch = c.in[static_cast<size_t>(k)];
    e.stage->CorrectTrack(h, H);
    for (int32_t k = 0; k < 6; ++k) EXPECT_FLOAT_EQ(h[H - 6 + k].finalPitch, c.out[static_cast<size_t>(k)]) << c.name << " at " << k;
  }
}

TEST(PitchEstimation, LookBackOfDepthFive) {
  Estimator e({{BlockParam::LookBackEnabled, 1.0f}, {BlockParam::LookBackDepth, 5.0f}});
  PitchEstimationStage& s = *e.stage;
  ASSERT_EQ(s.lookBackEnabled, 1);
  ASSERT_EQ(s.analysedIndex, 6);
  for (auto& slot : e.slots) slot->Peaks(Harmonics(200.0f));
  float reported = 0.0f;
  int32_t calls = 0;
  while (s.inLookBack == 0 && calls < 20) {
    s.Process(e.window.data(), &reported, 0.01 * calls);
    ++calls;
  }
  ASSERT_EQ(s.inLookBack, 1);
  EXPECT_EQ(s.phraseRun, 5);
  std::vector<AnalysisSlot*> newestFirst(e.window.rbegin(), e.window.rend());
  for (int32_t i = 0; i < s.lookBackDepth; ++i) s.Process(newestFirst.data() + 0, &reported, 0.01 * (calls - 1 - i));
  std::vector<PitchEstimationStage::PitchRecord> lookBack(s.lookBackHistory.get(), s.lookBackHistory.get() + s.historyLength);
  s.EndLookBack();
  EXPECT_EQ(s.inLookBack, 0);
  EXPECT_EQ(s.voicedRun, 5);
  const int32_t H = s.historyLength;
  for (int32_t i = 1; i <= 5; ++i) {
    EXPECT_EQ(s.history[H - 1 - i].finalPitch, lookBack[static_cast<size_t>(H - 5 + i - 2)].finalPitch) << i;
    EXPECT_NEAR(s.history[H - 1 - i].finalPitch, 200.0f, 2.0f) << i;
  }
}

}  // namespace

namespace {

const std::vector<Peak> kScattered = {{300.0f, -20.0f}, {411.0f, -22.0f}, {563.0f, -21.0f}, {771.0f, -25.0f},
                                      {1057.0f, -24.0f}, {1448.0f, -23.0f}, {1983.0f, -26.0f}, {2717.0f, -25.0f}};

TEST(PitchEstimation, NoisinessWithoutLevelFeaturesIsZeroNotNaN) {
  struct Case {
    float zeroCrossings;
    float energy;
    bool voiced;
  };
  // With the waveform measures off (id 23 = 0) the level features stay 0: the noisiness is
  // then 0 and the frame may stay voiced; crossings without energy make it infinite.
  for (Case c : {Case{0.0f, 0.0f, true}, Case{0.05f, 0.0f, false}}) {
    Estimator e({{BlockParam::ZeroCrossingLimit, 0.0f}});
    e.slots.back()->Features(c.zeroCrossings, c.energy, 0.0f);
    const float f = e.EstimateOnce(kScattered, 100.0f);
    ASSERT_GT(e.Newest().finalScore, 2.5f);  // the noisiness test is reached
    const float N = e.slots.back()->slot.frame->featureBlock->Value(5);
    EXPECT_FALSE(std::isnan(N));
    EXPECT_EQ(f > 0.0f, c.voiced) << c.zeroCrossings;
    if (c.voiced) {
      EXPECT_EQ(N, 0.0f);
    }
  }
}

TEST(PitchEstimation, TheDebugLineListsTheSlotsByScore) {
  Estimator e;
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  e.stage->debugStream = out;
  e.stage->frameTime = 1.25;
  e.EstimateOnce(Harmonics(200.0f), 100.0f);
  std::rewind(out);
  double t = 0.0;
  float p[3], s[3];
  ASSERT_EQ(std::fscanf(out, "%lf\t\t%f=%f\t%f=%f\t%f=%f\n", &t, &p[0], &s[0], &p[1], &s[1], &p[2], &s[2]), 7);
  std::fclose(out);
  EXPECT_EQ(t, 1.25);
  EXPECT_LE(s[0], s[1]);
  EXPECT_LE(s[1], s[2]);
  EXPECT_NEAR(p[0], 200.0f, 2.0f);
}

}  // namespace
