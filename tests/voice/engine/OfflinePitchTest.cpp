// The offline transformation's pitch stages, frame by frame on an engine without model data:
// the prologue's voicing and histories, vibrato removal's ramp, the added vibrato's fade and
// rate sway, pitch smoothing and its jump test, the settled-note bump, the quantiser's
// notes, hysteresis and glide, and the harmony voices' factors in both modes. Expected
// values are worked out by hand (the figures in the comments) or by the formulas written
// out again in the test.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "tests/voice/engine/EngineRig.h"
#include "voice/engine/OfflineFrame.h"
#include "voice/engine/VoiceEngine.h"
#include "voice/model/AnalysisFrame.h"
#include "voice/base/ParameterSet.h"

namespace {

constexpr double kHop = 512.0 / 44100.0;
constexpr float kLevel = -20.0f;

void Set(ParameterSet& set, SetParam id, float value) { set.SetValue(id, value, Envelope::kWholeEnvelope); }

// Every contour stage off, no chord mode, the output gain 1.
void Neutral(ParameterSet& set) {
  for (SetParam id : {SetParam::VibratoRemove, SetParam::VibratoAdd, SetParam::PitchSmoothing,
                      SetParam::MorphResidualShape, SetParam::MorphResidualCurveA, SetParam::PitchQuantize,
                      SetParam::ChordMode, SetParam::Whisper, SetParam::Robotizer, SetParam::Breathiness})
    Set(set, id, 0.0f);
  Set(set, SetParam::VoiceGain, 1.0f);
  for (int32_t k = 1; k <= 4; ++k) {
    Set(set, VoiceGroupParam(SetParam::LeadVoice, k), 0.0f);
    Set(set, VoiceGroupParam(SetParam::LeadVoice_PitchTransposition, k), 1.0f);
  }
}

struct Rig {
  Rig() : rig("", Neutral) {}
  VoiceEngine& e() { return *rig.engine; }
  ParameterSet& set() { return rig.set; }
  // One frame through the prologue, the contour and the harmony voices; `frame` numbers the
  // output step (its time a quarter step into it).
  OfflineFrame Run(float T, float hz, int32_t frame = 0, float level = kLevel) {
    AnalysisFrame f;
    f.time = (frame + 0.25) * kHop;
    f.pitch = hz;
    f.featureBlock = std::make_unique<FeatureBlock>();
    f.featureBlock->Value(6) = level;
    OfflineFrame v;
    e().BeginOfflineFrame(T, f, kHop, v);
    e().ShapePitchContour(v);
    e().ChooseHarmonyPitches(v);
    return v;
  }
  engine_test::EngineRig rig;
};

double NoteHz(int32_t n) { return 55.0 * std::exp2(n / 12.0); }

}  // namespace

TEST(OfflinePitchPrologue, PitchesBelowThirtyFiveHertzAreUnvoicedAndEndTheVoicedRun) {
  Rig r;
  r.Run(1.0f, 200.0f);
  r.Run(1.0f, 200.0f);
  EXPECT_EQ(r.e().voicedRun, 2);
  r.e().leadPhaseAccumulator = 3.0;
  r.e().voicePhaseAccumulators.fill(2.0);
  r.e().mapChangeShift = 1.0;
  r.e().roughnessPhase = 1.5;
  r.e().roughnessCycles = 2.5;
  const OfflineFrame v = r.Run(2.0f, 20.0f);
  EXPECT_EQ(v.p, 0.0f);
  EXPECT_EQ(v.rawPitch, 20.0f);
  EXPECT_EQ(r.e().voicedRun, 0);
  EXPECT_EQ(r.e().steadyCount, 0);
  EXPECT_EQ(r.e().leadPhaseAccumulator, 0.0);
  EXPECT_EQ(r.e().voicePhaseAccumulators[3], 0.0);
  EXPECT_EQ(r.e().mapChangeShift, 0.0);
  EXPECT_EQ(r.e().roughnessPhase, 0.0);
  EXPECT_EQ(r.e().roughnessCycles, 0.0);
  EXPECT_EQ(v.callerT, 2.0f);
  // The histories moved on by the target pitch T x p (0 here) and the level.
  EXPECT_EQ(r.e().targetPitchHistory.values[23], 200.0f);
  EXPECT_EQ(r.e().targetPitchHistory.values[24], 0.0f);
  EXPECT_EQ(r.e().smoothingHistory.values[24], 0.0f);
  EXPECT_EQ(r.e().levelHistory.values[24], kLevel);
  // 6 dB an octave of the transposition.
  EXPECT_NEAR(v.gainOffset, 6.0f, 1e-6);
}

TEST(OfflinePitchPrologue, StatisticsCoverTheWholeHistoryAndItsNewestFourteen) {
  Rig r;
  std::vector<float> pitches;
  for (int32_t i = 0; i < 25; ++i) pitches.push_back(200.0f + static_cast<float>((i * 7) % 11));
  OfflineFrame v;
  for (int32_t i = 0; i < 25; ++i) v = r.Run(2.0f, pitches[static_cast<size_t>(i)], i, -10.0f - i);
  double sum = 0.0, levels = 0.0;
  float lo = 1e9f, hi = 0.0f;
  for (int32_t i = 0; i < 25; ++i) {
    sum += 2.0 * pitches[static_cast<size_t>(i)];
    levels += -10.0 - i;
    if (i >= 11) {
      lo = std::min(lo, 2.0f * pitches[static_cast<size_t>(i)]);
      hi = std::max(hi, 2.0f * pitches[static_cast<size_t>(i)]);
    }
  }
  EXPECT_NEAR(v.meanPitch, sum / 25.0, 1e-3);
  EXPECT_NEAR(v.meanLevel, levels / 25.0, 1e-4);
  EXPECT_EQ(v.min25, 400.0f);
  EXPECT_EQ(v.max25, 420.0f);
  EXPECT_EQ(v.lowRecent, lo);
  EXPECT_EQ(v.highRecent, hi);
}

TEST(OfflinePitchPrologue, SteadyCountStartsOnceTheHistoryIsFullAndStopsBeyondARangeOfOneAndAHalf) {
  Rig r;
  for (int32_t i = 0; i < 24; ++i) {
    r.Run(1.0f, 200.0f, i);
    EXPECT_EQ(r.e().steadyCount, 0) << "history still holds zeros at frame " << i;
  }
  struct Case {
    float hz;
    int32_t steady;
  };
  // 290 / 200 = 1.45 stays steady; 310 / 200 = 1.55 does not, and the 310 stays in the history.
  for (const Case c : {Case{200.0f, 1}, Case{200.0f, 2}, Case{290.0f, 3}, Case{310.0f, 0}, Case{300.0f, 0}}) {
    r.Run(1.0f, c.hz);
    EXPECT_EQ(r.e().steadyCount, c.steady) << c.hz;
  }
}

TEST(OfflinePitchContour, VibratoRemovalWeightRampsByATenthAFrameToOne) {
  Rig r;
  Set(r.set(), SetParam::VibratoRemove, 1.0f);
  // A small alternation around 200 Hz: steady, slope near 0, the recent range's middle 200.
  auto hz = [](int32_t i) { return i % 2 == 0 ? 198.0f : 202.0f; };
  for (int32_t i = 0; i < 24; ++i) EXPECT_EQ(r.Run(1.0f, hz(i), i).T, 1.0f);
  for (int32_t m = 1; m <= 13; ++m) {
    const int32_t i = 23 + m;
    const OfflineFrame v = r.Run(1.0f, hz(i), i);
    const double w = std::min(0.1 * m, 1.0);
    EXPECT_NEAR(v.T, 1.0 + w * (200.0 / hz(i) - 1.0), 1e-6) << "steady frame " << m;
    EXPECT_EQ(r.e().flattenRamp, m);
  }
  r.Run(1.0f, 0.0f, 40);
  EXPECT_EQ(r.e().flattenRamp, 0);
  EXPECT_EQ(r.e().flattenCount, 0);
}

TEST(OfflinePitchContour, AddedVibratoFadesInOverFiveSteadyFramesAndItsRateSwaysOverTheCycle) {
  constexpr double kDepth = 0.04, kRate = 0.49, kTremolo = 1.6, kGain = 2.0;
  struct Case {
    int32_t frameCounter;
    double a;  // the rate's sway: 0.1 sin(theta), halved when positive
    double b;  // the tremolo's sway: 0.1 cos(theta)
  };
  // theta = 2 pi k / 172: k = 0 gives 0; 43 a quarter cycle; 129 three quarters.
  for (const Case c : {Case{0, 0.0, 0.1}, Case{43, 0.05, 0.0}, Case{129, -0.1, 0.0}}) {
    Rig r;
    Set(r.set(), SetParam::VibratoAdd, 1.0f);
    Set(r.set(), SetParam::VibratoDepth, static_cast<float>(kDepth));
    Set(r.set(), SetParam::VibratoFreq, static_cast<float>(kRate));
    Set(r.set(), SetParam::VibratoTremolo, static_cast<float>(kTremolo));
    Set(r.set(), SetParam::VoiceGain, static_cast<float>(kGain));
    r.e().frameCounter = c.frameCounter;
    for (int32_t i = 0; i < 24; ++i) {
      const OfflineFrame v = r.Run(1.0f, 200.0f, i);
      EXPECT_EQ(v.T, 1.0f);
      EXPECT_EQ(v.voiceGain, static_cast<float>(kGain));
    }
    double phase = 0.0;
    for (int32_t m = 1; m <= 8; ++m) {
      const OfflineFrame v = r.Run(1.0f, 200.0f, 23 + m);
      const double fade = std::min(0.2 * m, 1.0);
      phase += (1.0 + c.a) * kRate * 12.0 * 2.0 * std::numbers::pi * kHop;
      const double s = std::sin(phase);
      EXPECT_NEAR(v.T, std::exp2(s * kDepth * fade * (1.0 - c.a)), 1e-5) << c.frameCounter << " frame " << m;
      EXPECT_NEAR(v.voiceGain, kGain * std::exp2(-0.2 * s * kTremolo * fade * (1.0 + c.b)), 1e-5)
          << c.frameCounter << " frame " << m;
    }
  }
}

TEST(OfflinePitchContour, SmoothingPullsTowardTheRecentMeanAndClearsAfterAJump) {
  Rig r;
  Set(r.set(), SetParam::PitchSmoothing, 0.5f);
  // Within the first 25 steps the target is the pitch itself: T is kept.
  for (int32_t i = 0; i < 25; ++i) EXPECT_NEAR(r.Run(2.0f, 200.0f, i).T, 2.0f, 1e-6) << i;
  // 24 entries of 400 and the new 420: mean 400.8, target 400.8 + 0.5 (420 - 400.8) = 410.4.
  EXPECT_NEAR(r.Run(2.0f, 210.0f, 25).T, 410.4 / 210.0, 1e-5);
  // 600 against 400 in the newest 19: a range of 1.5 clears the history and keeps T.
  EXPECT_EQ(r.Run(2.0f, 300.0f, 26).T, 2.0f);
  for (float x : r.e().smoothingHistory.values) EXPECT_EQ(x, 0.0f);
  // The cleared entries take no part: the next target is the new pitch alone (600, 620).
  EXPECT_NEAR(r.Run(2.0f, 300.0f, 27).T, 2.0f, 1e-6);
  EXPECT_NEAR(r.Run(2.0f, 310.0f, 28).T, (610.0 + 0.5 * (620.0 - 610.0)) / 310.0, 1e-5);
}

TEST(OfflinePitchContour, OnsetBumpRisesAndReturnsOverTwentySevenFramesOfASettledNote) {
  Rig r;
  constexpr float kSize = 0.8f;
  Set(r.set(), SetParam::MorphResidualShape, 1.0f);
  Set(r.set(), SetParam::MorphResidualCurveA, kSize);
  for (int32_t i = 0; i < 24; ++i) EXPECT_EQ(r.Run(1.0f, 200.0f, i).T, 1.0f);
  for (int32_t n = 1; n <= 30; ++n) {
    const OfflineFrame v = r.Run(1.0f, 200.0f, 23 + n);
    EXPECT_EQ(r.e().stableNoteCount, n);
    const double s = n > 1 && n < 28 ? std::sin((n - 1) * std::numbers::pi / 27.0) : 0.0;
    EXPECT_NEAR(v.T, std::exp2(s * s * kSize / 12.0), 1e-6) << n;
  }
  // 213 / 200 = 1.065 ends the settled note; 212 / 200 = 1.06 would have kept it.
  EXPECT_EQ(r.Run(1.0f, 213.0f, 54).T, 1.0f);
  EXPECT_EQ(r.e().stableNoteCount, 0);
}

TEST(OfflinePitchContour, QuantiserPicksTheGridNoteAtOrAboveThePitchWithHysteresis) {
  struct Case {
    std::vector<float> hz;
    int32_t note;
  };
  // n = 12 log2(p / 55) + 0.5, the note trunc(n + 0.5): 430 Hz gives 36.10 and 36; 450 Hz
  // 36.89 and 37. Held at 36, 445 Hz (n 36.69) stays and 447 Hz (n 36.77) moves to 37.
  const std::vector<Case> cases = {
      {{430.0f}, 36},
      {{450.0f}, 37},
      {{430.0f, 430.0f, 430.0f, 445.0f}, 36},
      {{430.0f, 430.0f, 430.0f, 447.0f}, 37},
  };
  for (const Case& c : cases) {
    Rig r;
    Set(r.set(), SetParam::PitchQuantize, 1.0f);
    OfflineFrame v;
    for (float hz : c.hz) v = r.Run(1.5f, hz);
    EXPECT_EQ(r.e().quantizedNote, c.note);
    EXPECT_NEAR(v.T * v.p, 1.5 * NoteHz(c.note), 1e-2) << c.hz.back();
  }
}

TEST(OfflinePitchContour, QuantiserGlidesInQuarterStepsToANewNoteAndRestartsTheMorphs) {
  Rig r;
  Set(r.set(), SetParam::PitchQuantize, 1.0f);
  for (int32_t i = 0; i < 10; ++i) r.Run(1.0f, 430.0f);
  const double from = NoteHz(36), to = NoteHz(38);  // 490 Hz: n 38.37, note 38
  const double expected[] = {from + 0.25 * (to - from), from + 0.5 * (to - from), from + 0.75 * (to - from), to, to};
  for (int32_t j = 0; j < 5; ++j) {
    r.e().morphPositions.fill(5);
    const OfflineFrame v = r.Run(1.0f, 490.0f);
    EXPECT_NEAR(v.T * v.p, expected[j], 1e-2) << j;
    EXPECT_EQ(r.e().morphPositions[0], j == 2 ? 0 : 5) << j;
  }
  EXPECT_EQ(r.e().previousNote, 38);
  EXPECT_EQ(r.e().noteTargetHz, static_cast<float>(to));

  // Early in a voiced run (four frames) a new note is taken at once.
  Rig early;
  Set(early.set(), SetParam::PitchQuantize, 1.0f);
  for (int32_t i = 0; i < 3; ++i) early.Run(1.0f, 430.0f);
  const OfflineFrame v = early.Run(1.0f, 490.0f);
  EXPECT_NEAR(v.T * v.p, to, 1e-2);
  // Unvoiced: no note; quiet frames restart the morphs too.
  early.e().morphPositions.fill(5);
  early.Run(1.0f, 0.0f);
  EXPECT_EQ(early.e().quantizedNote, -1);
  EXPECT_EQ(early.e().previousNote, -1);
  EXPECT_EQ(early.e().noteTargetHz, -1.0f);
  EXPECT_EQ(early.e().morphPositions[1], 0);
  early.e().morphPositions.fill(5);
  early.Run(1.0f, 430.0f, 0, -75.0f);
  EXPECT_EQ(early.e().morphPositions[2], 0);
}

TEST(OfflineHarmony, OwnTranspositionsOutsideChordModeAndOneWhereNothingSounds) {
  Rig r;
  OfflineFrame v = r.Run(1.0f, 430.0f);
  for (float h : v.harmony) EXPECT_EQ(h, 1.0f);
  const float factors[] = {1.5f, 2.0f, 0.5f, 1.25f};
  for (size_t k = 0; k < 4; ++k)
    Set(r.set(), VoiceGroupParam(SetParam::LeadVoice_PitchTransposition, static_cast<int32_t>(k) + 1), factors[k]);
  v = r.Run(1.0f, 430.0f);
  for (size_t k = 0; k < 4; ++k) EXPECT_EQ(v.harmony[k], factors[k]);
  v = r.Run(1.0f, 0.0f);
  for (float h : v.harmony) EXPECT_EQ(h, 1.0f);
  // Chord mode: a voice switched off keeps 1.
  Set(r.set(), SetParam::ChordMode, 1.0f);
  v = r.Run(1.0f, 430.0f);
  for (float h : v.harmony) EXPECT_EQ(h, 1.0f);
}

TEST(OfflineHarmony, ChordModePlacesEachVoiceOnTheNearestChordToneWithinHalfAnOctave) {
  struct Case {
    float hz;
    int32_t key;
    int32_t chord;
    float factor;
    double z;  // the placed tone, semitones above 55 Hz
  };
  // 430 Hz: quantiser note 36, y = 35.60 + s. A fifth (s 7): class 7 of the major chord,
  // 43. A third (s 4): class 4, 40; in minor the 3 is nearest, 39. Key 5: class 2 is as
  // near to 0 as to 4, the first wins: 5 + 36. An octave down rounds to s = -11: class 1,
  // root, 24. Chord 20 reads as the last chord (0 2 3 7 10): class 4 takes the 3, 39.
  // 40 Hz: note -4 (n -5.01), key 1, s -11: class 8 (the remainder taken upward), the 7:
  // 1 + 7 - 24 = -16 against y = -16.51.
  const Case cases[] = {
      {430.0f, 0, 0, 1.5f, 43.0},  {430.0f, 0, 0, 1.25f, 40.0}, {430.0f, 0, 1, 1.25f, 39.0},
      {430.0f, 5, 0, 1.5f, 41.0},  {430.0f, 0, 0, 0.5f, 24.0},  {430.0f, 0, 20, 1.25f, 39.0},
      {40.0f, 1, 0, 0.5f, -16.0},
  };
  for (const Case& c : cases) {
    Rig r;
    Set(r.set(), SetParam::ChordMode, 1.0f);
    Set(r.set(), SetParam::Key, static_cast<float>(c.key));
    Set(r.set(), SetParam::Chord, static_cast<float>(c.chord));
    Set(r.set(), VoiceGroupParam(SetParam::LeadVoice, 3), 1.0f);
    Set(r.set(), VoiceGroupParam(SetParam::LeadVoice_PitchTransposition, 3), c.factor);
    const OfflineFrame v = r.Run(1.0f, c.hz);
    EXPECT_NEAR(v.harmony[2], 55.0 * std::exp2(c.z / 12.0) / c.hz, 1e-5)
        << c.hz << " key " << c.key << " chord " << c.chord << " factor " << c.factor;
    EXPECT_EQ(v.harmony[0], 1.0f);
  }
}

TEST(OfflineHarmony, ThePlacedToneNeverLiesMoreThanSixSemitonesFromTheVoicesPitch) {
  Rig r;
  Set(r.set(), SetParam::ChordMode, 1.0f);
  for (int32_t k = 1; k <= 4; ++k) Set(r.set(), VoiceGroupParam(SetParam::LeadVoice, k), 1.0f);
  const float factors[] = {0.1f, 0.37f, 0.5f, 0.8f, 1.0f, 1.19f, 1.5f, 2.0f, 3.3f, 10.0f};
  for (int32_t chord = 0; chord < 14; ++chord) {
    Set(r.set(), SetParam::Chord, static_cast<float>(chord));
    for (int32_t key = 0; key < 12; key += 5) {
      Set(r.set(), SetParam::Key, static_cast<float>(key));
      for (size_t f = 0; f < std::size(factors); f += 4) {
        for (size_t k = 0; k < 4; ++k)
          Set(r.set(), VoiceGroupParam(SetParam::LeadVoice_PitchTransposition, static_cast<int32_t>(k) + 1),
              factors[(f + k) % std::size(factors)]);
        for (float hz : {36.0f, 97.0f, 440.0f, 1234.0f}) {
          const OfflineFrame v = r.Run(1.0f, hz);
          for (uint32_t k = 0; k < 4; ++k) {
            const double s = std::trunc(12.0 * std::log2(factors[(f + k) % std::size(factors)]) + 0.5);
            const double y = 12.0 * std::log2(hz / 55.0) + s;
            const double z = 12.0 * std::log2(v.harmony[k] * hz / 55.0);
            EXPECT_LE(std::fabs(z - y), 6.0 + 1e-4) << chord << " " << key << " " << hz;
            EXPECT_NEAR(z, std::round(z), 1e-3);
          }
        }
      }
    }
  }
}

TEST(OfflineHarmony, AVoicesTranspositionIsReadAtTheFramesTime) {
  Rig r;
  r.set().timeMode = 2;
  r.set().duration = 100.0 * kHop;
  r.set().SetValue(VoiceGroupParam(SetParam::LeadVoice_PitchTransposition, 3), 1.5f, 0.0);
  r.set().SetValue(VoiceGroupParam(SetParam::LeadVoice_PitchTransposition, 3), 2.0f, 100.0 * kHop);
  // Frame 0 lies a quarter step in (x = 0.0025), frame 100 past the end (x > 1).
  EXPECT_NEAR(r.Run(1.0f, 430.0f, 0).harmony[2], 1.5f, 0.01f);
  EXPECT_NEAR(r.Run(1.0f, 430.0f, 100).harmony[2], 2.0f, 1e-6f);
  EXPECT_EQ(r.Run(1.0f, 430.0f, 100).harmony[1], 1.0f);
}
