// The engine's transposition by peak regions, the residual stretch, the loud-frame history
// and the decaying-peak detector over the band history, against values worked out by hand
// from their rules: unit factors leave the residual where it is, other factors carry a
// region to the scaled frequency, phases carry on from the previous frames, and no frame
// claiming more bins than the engine's arrays hold reaches past them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "tests/voice/engine/EngineRig.h"
#include "voice/model/AnalysisFrame.h"

namespace {

using FC = FrameContent;
constexpr int32_t kBins = 513;
constexpr int32_t kRate = 44100;
// Bins of 513 over 0..22050 Hz up to 10 kHz: trunc(512 x 10000 / 22050).
constexpr int32_t kRewritten = 232;

struct Peak {
  float hz;
  float phase;
};

// A frame of the given peaks and a residual of `bins` bins with the given levels and phases.
void MakeFrame(AnalysisFrame& f, const std::vector<Peak>& peaks, int32_t bins, const std::function<float(int)>& level,
               const std::function<float(int)>& phase) {
  FrameContentSizes s;
  s.maskLow = LowWord(FC::PeakFrequencies | FC::PeakPhases | FC::PeakMagnitudes | FC::Residual);
  s.peakCount = static_cast<int32_t>(peaks.size());
  s.residualCount = bins;
  ASSERT_EQ(f.AllocContent(s, 1), ChunkResult::kOk);
  for (size_t i = 0; i < peaks.size(); ++i) {
    f.peakFrequencies[i] = peaks[i].hz;
    f.peakPhases[i] = peaks[i].phase;
    f.peakMagnitudes[i] = -20.0f;
  }
  for (int b = 0; b < bins; ++b) {
    f.residualMagnitudes[b] = level(b);
    f.residualPhases[b] = phase(b);
  }
}

float Flat(int) { return -50.0f; }
float Phase03(int) { return 0.3f; }
std::vector<float> Levels(const AnalysisFrame& f) { return {f.residualMagnitudes.begin(), f.residualMagnitudes.end()}; }
std::vector<float> Phases(const AnalysisFrame& f) { return {f.residualPhases.begin(), f.residualPhases.end()}; }

// ---- the loud-frame history ----

// Each transposition or stretch pushes one flag, 1 when entry 51, 52 or 53 of the frame's
// feature block is above 100; a transposition of a frame without peaks pushes none.
TEST(LoudFrameFlags, KeepTheLastFiveFramesOldestFirst) {
  engine_test::EngineRig rig;
  VoiceEngine& e = *rig.engine;
  struct Case {
    bool block;
    float v51, v52, v53, outside;
    bool stretch;
    int expected;
  };
  const Case cases[] = {
      {false, 0, 0, 0, 0, false, 0},    {true, 101, 0, 0, 0, true, 1},  {true, 0, 100, 0, 0, false, 0},
      {true, 0, 0, 100.5f, 0, true, 1}, {true, 0, 0, 0, 500, false, 0}, {true, 0, 1000, 0, 0, true, 1},
  };
  for (const Case& c : cases) {
    AnalysisFrame f;
    MakeFrame(f, {{1000.0f, 0.5f}}, kBins, Flat, Phase03);
    if (c.block) {
      ASSERT_EQ(f.EnsureFeatureBlock(1), ChunkResult::kOk);
      f.featureBlock->Value(51) = c.v51;
      f.featureBlock->Value(52) = c.v52;
      f.featureBlock->Value(53) = c.v53;
      f.featureBlock->Value(50) = c.outside;
      f.featureBlock->Value(54) = c.outside;
    }
    if (c.stretch)
      e.StretchResidualSpectrum(1.0f, f, 0.01);
    else
      e.TransposeByRegions(1.0f, f, kRate, 0.01);
    EXPECT_EQ(e.loudFrameFlags[4], c.expected) << c.v51 << " " << c.v52 << " " << c.v53;
  }
  EXPECT_EQ(e.loudFrameFlags, (std::array<int32_t, 5>{1, 0, 1, 0, 1}));

  AnalysisFrame empty;
  MakeFrame(empty, {}, kBins, Flat, Phase03);
  e.TransposeByRegions(1.0f, empty, kRate, 0.01);
  EXPECT_EQ(e.loudFrameFlags, (std::array<int32_t, 5>{1, 0, 1, 0, 1}));
}

// ---- TransposeByRegions ----

// r = 1: every region stays where it is, so bins below 10 kHz take back their own level and
// phase; the bins above are not touched and the peaks keep their frequencies and phases.
TEST(TransposeByRegions, AtUnitFactorLeavesTheResidualInPlace) {
  engine_test::EngineRig rig;
  AnalysisFrame f;
  std::vector<Peak> peaks;
  for (int h = 1; h <= 60; ++h) peaks.push_back({200.0f * h, 0.05f * h});
  MakeFrame(f, peaks, kBins, [](int b) { return -50.0f + 10.0f * std::sin(0.05f * b); },
            [](int b) { return std::fmod(0.37f * b, 6.28f); });
  const std::vector<float> levels = Levels(f), phases = Phases(f);
  rig.engine->TransposeByRegions(1.0f, f, kRate, 256.0 / 44100.0);
  for (int b = 0; b < kBins; ++b) {
    if (b < kRewritten) {
      ASSERT_NEAR(f.residualMagnitudes[b], levels[b], 1e-4) << b;
      ASSERT_NEAR(f.residualPhases[b], phases[b], 1e-5) << b;
    } else {
      ASSERT_EQ(f.residualMagnitudes[b], levels[b]) << b;
      ASSERT_EQ(f.residualPhases[b], phases[b]) << b;
    }
  }
  for (int h = 1; h <= 60; ++h) {
    EXPECT_EQ(f.peakFrequencies[h - 1], 200.0f * h);
    EXPECT_FLOAT_EQ(f.peakPhases[h - 1], 0.05f * h);
  }
}

// One peak at 2000 Hz, r = 1.5: its region (the whole spectrum) moves by the rounded bin
// distance 70 - 46 = 24 and reads the source 1000 x 512 / 22050 bins lower, so a straight
// level and phase line is shifted by exactly that; bins below 24 are left empty.
TEST(TransposeByRegions, MovesARegionToTheScaledFrequency) {
  engine_test::EngineRig rig;
  AnalysisFrame f;
  MakeFrame(f, {{2000.0f, 0.7f}}, kBins, [](int b) { return -80.0f + 0.1f * b; }, [](int b) { return 0.01f * b; });
  const std::vector<float> levels = Levels(f);
  rig.engine->TransposeByRegions(1.5f, f, kRate, 0.01);
  EXPECT_FLOAT_EQ(f.peakFrequencies[0], 3000.0f);
  EXPECT_FLOAT_EQ(f.peakPhases[0], 0.7f);
  const double offset = 1000.0 * 512.0 / 22050.0;
  for (int b = 0; b < kBins; ++b) {
    if (b < 24) {
      EXPECT_EQ(f.residualMagnitudes[b], -200.0f) << b;
      EXPECT_EQ(f.residualPhases[b], 0.0f) << b;
    } else if (b < kRewritten) {
      if (b > 24) {
        EXPECT_NEAR(f.residualMagnitudes[b], -80.0 + 0.1 * (b - offset), 1e-4) << b;
      }
      EXPECT_NEAR(f.residualPhases[b], 0.01 * (b - offset), 1e-5) << b;
    } else {
      EXPECT_EQ(f.residualMagnitudes[b], levels[b]) << b;
    }
  }
}

// Two peaks at 1000 and 3000 Hz with a residual lobe under each and the deepest bin between
// them at 40, r = 1.2: the regions [0, 40) and [40, 512) move by 28 - 23 = 5 and 84 - 70 = 14
// bins, the lobes peak at the bins of 1200 and 3600 Hz, and the bins between the moved
// regions stay empty.
TEST(TransposeByRegions, EachPeakCarriesItsOwnRegion) {
  engine_test::EngineRig rig;
  AnalysisFrame f;
  const double c1 = 1000.0 * 512 / 22050, c2 = 3000.0 * 512 / 22050;
  auto lobe = [](double b, double c) { return 30.0 * std::exp(-std::pow((b - c) / 2.5, 2)); };
  MakeFrame(f, {{3000.0f, 0.2f}, {1000.0f, 0.1f}}, kBins,
            [&](int b) {
              const double dip = 5.0 * std::exp(-std::pow((b - 40) / 3.0, 2));
              return static_cast<float>(-60.0 + lobe(b, c1) + lobe(b, c2) - dip);
            },
            Phase03);
  rig.engine->TransposeByRegions(1.2f, f, kRate, 0.01);
  EXPECT_FLOAT_EQ(f.peakFrequencies[0], 3600.0f);
  EXPECT_FLOAT_EQ(f.peakFrequencies[1], 1200.0f);
  EXPECT_EQ(rig.engine->peakRegionBins[0], 40);
  EXPECT_EQ(rig.engine->peakRegionBins[1], 512);
  const auto& out = f.residualMagnitudes;
  EXPECT_EQ(std::max_element(out.begin(), out.begin() + 60) - out.begin(), 28);
  EXPECT_EQ(std::max_element(out.begin() + 60, out.begin() + 120) - out.begin(), 84);
  for (int b : {0, 4, 45, 53}) EXPECT_EQ(out[b], -200.0f) << b;
  for (int b : {5, 44, 54, 231}) EXPECT_GT(out[b], -70.0f) << b;
}

// Two frames of one peak at 1000 Hz, r = 2, T = 0.01 s. The second continues the first:
// the advance (1000 + 1000) / 2 x T x 2 pi = 20 pi is whole turns, so from the previous
// input phase 1.0 the deviation 1.5 - 1.0 doubles to 1.0, carried on from the previous
// output residual's phase 0.3 at 2000 Hz: 1.3. The residual turns with the peak by
// 1.3 - 1.5. The band history's marks override the continuation: a pending decay keeps the
// region in place with its gain, a fresh mark of gain 0 keeps the input phase.
TEST(TransposeByRegions, CarriesPhasesOnUnlessTheBandHistoryMarksThePeak) {
  struct Case {
    bool bandOn;
    int pending, marked, tag, previousMarked, previousTag;
    float phase;
    int firstBin;
    float level, residualPhase;
  };
  const Case cases[] = {
      {false, 1, 1, -200, 0, 0, 1.3f, 23, -50.0f, 0.1f},  // a band off reads no marks
      {true, 1, 0, -200, 0, 0, 1.5f, 0, -250.0f, 0.3f},   // pending: stays, takes its gain
      {true, 1, 0, 0, 0, 0, 1.5f, 0, -50.0f, 0.3f},
      {true, 0, 1, 0, 0, 0, 1.5f, 23, -50.0f, 0.3f},      // newly marked
      {true, 0, 1, 0, 1, 0, 1.3f, 23, -50.0f, 0.1f},      // marked before as well
      {true, 0, 1, 0, 1, -200, 1.5f, 23, -50.0f, 0.3f},   // marked before with a negative gain
      {true, 0, 1, -200, 0, 0, 1.3f, 23, -250.0f, 0.1f},  // a negative gain continues
      {true, 0, 0, 0, 0, 0, 1.3f, 23, -50.0f, 0.1f},
  };
  for (const Case& c : cases) {
    engine_test::EngineRig rig;
    VoiceEngine& e = *rig.engine;
    AnalysisFrame first;
    MakeFrame(first, {{1000.0f, 1.0f}}, kBins, Flat, Phase03);
    e.frameCounter = 0;
    e.TransposeByRegions(2.0f, first, kRate, 0.01);
    ASSERT_FLOAT_EQ(first.peakPhases[0], 1.0f);
    ASSERT_EQ(first.residualMagnitudes[22], -200.0f);
    ASSERT_EQ(first.residualMagnitudes[23], -50.0f);

    BandHistory& h = e.bandHistory;
    h.Record(0, 16).enabled = c.bandOn ? 1 : 0;
    h.Peak(16, 0).pending = c.pending;
    h.Peak(16, 0).marked = c.marked;
    h.Peak(16, 0).tag = c.tag;
    h.Peak(15, 0).marked = c.previousMarked;
    h.Peak(15, 0).tag = c.previousTag;
    AnalysisFrame second;
    MakeFrame(second, {{1000.0f, 1.5f}}, kBins, Flat, Phase03);
    e.frameCounter = 2;
    e.TransposeByRegions(2.0f, second, kRate, 0.01);
    const std::string label = "case " + std::to_string(&c - cases);
    EXPECT_NEAR(second.peakPhases[0], c.phase, 1e-5) << label;
    EXPECT_FLOAT_EQ(second.peakFrequencies[0], 2000.0f) << label;
    for (int b = 0; b < kRewritten; ++b) {
      if (b < c.firstBin) {
        ASSERT_EQ(second.residualMagnitudes[b], -200.0f) << label << " bin " << b;
      } else {
        ASSERT_NEAR(second.residualMagnitudes[b], c.level, 1e-3) << label << " bin " << b;
        ASSERT_NEAR(second.residualPhases[b], c.residualPhase, 1e-5) << label << " bin " << b;
      }
    }
  }
}

// A frame may claim more bins than the engine's 8194-entry arrays, or a rate that puts
// 10 kHz past its last bin, or peaks past the rate's top: the transposition works over 8194
// bins at most, leaves the rest alone and reaches past no array (the sanitiser build
// checks). A rate of 0, a single bin or a factor that is not positive leaves the frame as
// it is.
TEST(TransposeByRegions, WorksOverNoMoreBinsThanTheEngineHolds) {
  struct Case {
    int32_t bins, rate;
    float r;
    std::vector<Peak> peaks;
    bool changes;
  };
  const Case cases[] = {
      {9000, kRate, 1.5f, {{1000.0f, 0.1f}, {4000.0f, 0.2f}}, true},
      {9000, 8000, 1.5f, {{1000.0f, 0.1f}, {3000.0f, 0.2f}}, true},
      {9000, 8000, 1.5f, {{1000.0f, 0.1f}, {9000.0f, 0.2f}, {3.0e9f, 0.3f}}, true},
      {8194, 4000, 1.5f, {{100.0f, 0.1f}, {1800.0f, 0.2f}}, true},
      {kBins, 0, 1.5f, {{1000.0f, 0.1f}}, false},
      {1, kRate, 1.5f, {{1000.0f, 0.1f}}, false},
      {kBins, kRate, -1.0f, {{1000.0f, 0.1f}, {3.0e9f, 0.3f}}, false},
      {kBins, kRate, 0.0f, {{1000.0f, 0.1f}}, false},
  };
  for (const Case& c : cases) {
    engine_test::EngineRig rig;
    AnalysisFrame f;
    MakeFrame(f, c.peaks, c.bins, [](int b) { return -60.0f + 5.0f * std::sin(0.01f * b); },
              [](int b) { return std::fmod(0.1f * b, 6.0f); });
    const std::vector<float> levels = Levels(f), phases = Phases(f);
    rig.engine->TransposeByRegions(c.r, f, c.rate, 0.01);
    const int limit = std::min(c.bins, 8194);
    for (int b = limit; b < c.bins; ++b) {
      ASSERT_EQ(f.residualMagnitudes[b], levels[b]) << b;
      ASSERT_EQ(f.residualPhases[b], phases[b]) << b;
    }
    for (int b = 0; b < limit; ++b) ASSERT_TRUE(std::isfinite(f.residualMagnitudes[b])) << b;
    EXPECT_EQ(Levels(f) != levels, c.changes) << c.bins << " " << c.rate << " " << c.r;
    if (!c.changes) {
      EXPECT_EQ(f.peakFrequencies[0], c.peaks[0].hz);
    }
  }
}

// The per-peak arrays hold 700 peaks: of a frame of 800, the first 700 are transposed and
// the rest keep their frequencies.
TEST(TransposeByRegions, HandlesNoMorePeaksThanThePerPeakArraysHold) {
  engine_test::EngineRig rig;
  AnalysisFrame f;
  std::vector<Peak> peaks;
  for (int i = 0; i < 800; ++i) peaks.push_back({10.0f * (i + 1), 0.0f});
  MakeFrame(f, peaks, kBins, Flat, Phase03);
  rig.engine->TransposeByRegions(1.1f, f, kRate, 0.01);
  for (int i = 0; i < 800; ++i)
    ASSERT_FLOAT_EQ(f.peakFrequencies[i], (i < 700 ? 1.1f : 1.0f) * 10.0f * (i + 1)) << i;
}

// ---- StretchResidualSpectrum ----

// r = 1: every bin reads itself and, with no previous frames, no phase turns.
TEST(StretchResidualSpectrum, AtUnitFactorLeavesTheResidualInPlace) {
  engine_test::EngineRig rig;
  AnalysisFrame f;
  MakeFrame(f, {{300.0f, 0.4f}, {600.0f, 2.0f}}, kBins, [](int b) { return -50.0f + 10.0f * std::sin(0.05f * b); },
            [](int b) { return std::fmod(0.37f * b, 6.28f); });
  const std::vector<float> levels = Levels(f), phases = Phases(f);
  rig.engine->StretchResidualSpectrum(1.0f, f, 0.01);
  for (int b = 0; b < kBins; ++b) {
    ASSERT_NEAR(f.residualMagnitudes[b], levels[b], 1e-4) << b;
    ASSERT_NEAR(f.residualPhases[b], phases[b], 1e-5) << b;
  }
  EXPECT_FLOAT_EQ(f.peakPhases[0], 0.4f);
  EXPECT_FLOAT_EQ(f.peakPhases[1], 2.0f);
}

// Bin j reads the source at j / r: straight lines of level and phase are stretched exactly,
// up to the bin of 10 kHz (232 of 513); a lobe at 1000 Hz moves to r x 1000 Hz.
TEST(StretchResidualSpectrum, ReadsEachBinAtItsFrequencyOverTheFactor) {
  for (float r : {2.0f, 0.5f, 1.25f}) {
    engine_test::EngineRig rig;
    AnalysisFrame f;
    MakeFrame(f, {{500.0f, 0.4f}}, kBins, [](int b) { return -80.0f + 0.1f * b; }, [](int b) { return 0.005f * b; });
    const std::vector<float> levels = Levels(f);
    rig.engine->StretchResidualSpectrum(r, f, 0.01);
    for (int j = 2; j < kBins; ++j) {
      if (j <= kRewritten) {
        ASSERT_NEAR(f.residualMagnitudes[j], -80.0 + 0.1 * j / r, 1e-4) << r << " " << j;
        ASSERT_NEAR(f.residualPhases[j], 0.005 * j / r, 1e-5) << r << " " << j;
      } else {
        ASSERT_EQ(f.residualMagnitudes[j], levels[j]) << r << " " << j;
      }
    }

    AnalysisFrame lobe;
    const double centre = 1000.0 * 512 / 22050;
    MakeFrame(lobe, {{1000.0f, 0.4f}}, kBins,
              [&](int b) { return static_cast<float>(-60.0 + 30.0 * std::exp(-std::pow((b - centre) / 3.0, 2))); },
              Phase03);
    rig.engine->StretchResidualSpectrum(r, lobe, 0.01);
    const auto& out = lobe.residualMagnitudes;
    EXPECT_EQ(std::max_element(out.begin(), out.begin() + kRewritten) - out.begin(), std::lround(r * centre)) << r;
  }
}

// Two frames, r = 2, T = 0.01 s. Peak 1 at 1000 Hz continues: advance (1000 + 1000) x T x pi
// = 20 pi, previous input phase 0.5, deviation 1.5 - 0.5 doubled, plus the previous output
// phase 0.5: 2.5, a turn of 1.0 against the input. Peak 0 at 500 Hz was unvoiced before, so
// turns by 0. Between them the residual's turn crosses from 0 to 1 over the middle tenth of
// the span (bin j stands for j x 22050 / 1024 Hz of the source).
TEST(StretchResidualSpectrum, TurnsTheResidualWithTheCarriedPeakPhases) {
  engine_test::EngineRig rig;
  VoiceEngine& e = *rig.engine;
  AnalysisFrame first;
  MakeFrame(first, {{0.0f, 0.2f}, {1000.0f, 0.5f}}, kBins, Flat, Phase03);
  e.frameCounter = 0;
  e.StretchResidualSpectrum(2.0f, first, 0.01);
  AnalysisFrame second;
  MakeFrame(second, {{500.0f, 0.7f}, {1000.0f, 1.5f}}, kBins, Flat, Phase03);
  e.frameCounter = 2;
  e.StretchResidualSpectrum(2.0f, second, 0.01);
  EXPECT_FLOAT_EQ(second.peakPhases[0], 0.7f);
  EXPECT_NEAR(second.peakPhases[1], 2.5, 1e-5);
  struct Case {
    int bin;
    double turn;
  };
  auto crossing = [](int j) {
    const double w = (j * 22050.0 / 1024.0 - 500.0) / 500.0;
    return (w - 0.45) * 10.0;
  };
  for (const Case c : {Case{10, 0.0}, Case{20, 0.0}, Case{30, 0.0}, Case{34, crossing(34)}, Case{36, 1.0},
                       Case{40, 1.0}, Case{60, 1.0}, Case{200, 1.0}}) {
    EXPECT_NEAR(second.residualPhases[c.bin], 0.3 + c.turn, 1e-5) << c.bin;
  }
  EXPECT_NEAR(crossing(34), 0.1426, 1e-3);
  // Bin 35 lies at w = 0.507: inside the crossing.
  EXPECT_NEAR(second.residualPhases[35] - 0.3, crossing(35), 1e-5);
}

// Frames claiming more bins than the engine's arrays, a single bin, or a factor of 0: no
// array is overrun (the sanitiser build checks) and what lies beyond 8194 bins, or the whole
// residual where nothing can be stretched, is left alone.
TEST(StretchResidualSpectrum, WorksOverNoMoreBinsThanTheEngineHolds) {
  struct Case {
    int32_t bins;
    float r;
    bool changes;
  };
  for (const Case c : {Case{9000, 1.0f, false}, Case{9000, 2.0f, true}, Case{9000, 0.5f, true}, Case{1, 2.0f, false},
                       Case{kBins, 0.0f, false}}) {
    engine_test::EngineRig rig;
    AnalysisFrame f;
    MakeFrame(f, {{1000.0f, 0.1f}}, c.bins, [](int b) { return -60.0f + 5.0f * std::sin(0.01f * b); },
              [](int b) { return std::fmod(0.1f * b, 6.0f); });
    const std::vector<float> levels = Levels(f);
    rig.engine->StretchResidualSpectrum(c.r, f, 0.01);
    for (int b = std::min(c.bins, 8194); b < c.bins; ++b) ASSERT_EQ(f.residualMagnitudes[b], levels[b]) << b;
    bool changed = false;
    for (int b = 0; b < c.bins; ++b) changed = changed || std::fabs(f.residualMagnitudes[b] - levels[b]) > 1e-3f;
    EXPECT_EQ(changed, c.changes) << c.bins << " " << c.r;
  }
}

// ---- MarkDecayingPeaks ----

class MarkDecayingPeaksTest : public ::testing::Test {
 protected:
  engine_test::EngineRig rig;
  VoiceEngine& e = *rig.engine;
  BandHistory& h = e.bandHistory;
  int32_t peaks[3] = {0, 1, 2};
  float frequencies[3] = {};
};

// A band stays on from the slot before or turns on above a ratio of 0.15; it turns off when
// its ratio-weighted mean slot is 4.5 or less (ratio 1 at slot 4 and 0.2 at slot 10: 4.23;
// 0.6 at slot 4: 4.6; negative ratios weigh nothing).
TEST_F(MarkDecayingPeaksTest, CarriesBandsOnAndTurnsOffThoseWhosePowerLiesEarly) {
  struct Case {
    int previous;
    float ratioHere, ratioAt4, ratioAt0;
    int expected;
  };
  for (const Case c : {Case{0, 0.15f, 0, 0, 0}, Case{0, 0.16f, 0, 0, 1}, Case{1, 0.0f, 0, 0, 1},
                       Case{1, 0.2f, 1.0f, 0, 0}, Case{1, 0.2f, 0.6f, 0, 1}, Case{1, 0.2f, 0.6f, -5.0f, 1},
                       Case{0, 0.2f, 1.0f, 0, 0}}) {
    h.records = {};
    h.Record(0, 9).enabled = c.previous;
    h.Record(0, 10).slotRatio = c.ratioHere;
    h.Record(0, 4).slotRatio = c.ratioAt4;
    h.Record(0, 0).slotRatio = c.ratioAt0;
    e.MarkDecayingPeaks(10, 0, peaks, frequencies);
    EXPECT_EQ(h.Record(0, 10).enabled, c.expected) << c.previous << " " << c.ratioHere << " " << c.ratioAt4;
  }
}

// Measured peaks of bands that are on take their marks from the slot before; with the band's
// power at slot 14 (past 13) every marked peak of it is tagged -200.
TEST_F(MarkDecayingPeaksTest, CarriesMarksOnAndTagsByWhereTheBandsPowerLies) {
  frequencies[0] = 500.0f;   // band 0, measured before
  frequencies[1] = 700.0f;   // band 0, not measured before
  frequencies[2] = 3000.0f;  // band 1, which is off
  h.Record(0, 15).enabled = 1;
  h.Record(0, 14).slotRatio = 1.0f;
  for (int p : {0, 1, 2}) {
    h.Peak(15, p).marked = 1;
    h.Peak(15, p).pending = 1;
  }
  h.Peak(15, 0).measured = 1;
  h.Peak(15, 2).measured = 1;
  e.MarkDecayingPeaks(16, 3, peaks, frequencies);
  EXPECT_EQ(h.Peak(16, 0).marked, 1);
  EXPECT_EQ(h.Peak(16, 0).pending, 1);
  EXPECT_EQ(h.Peak(16, 0).tag, -200);
  for (int p : {1, 2}) {
    EXPECT_EQ(h.Peak(16, p).marked, 0) << p;
    EXPECT_EQ(h.Peak(16, p).pending, 0) << p;
  }
  EXPECT_EQ(h.Record(1, 16).enabled, 0);
}

// A peak marked at slot 16 (value 0.5 above 0.3) in a band whose power lies at slot c is
// flagged pending when, within slots 16 .. 16 + 21 - c, its value falls below minus the
// threshold of its frequency (0.25 below 1000 Hz, 0.22 below 2000, 0.2 at 2000) or its track
// ends at slot j with (j - 16 + 14) - c < 4. Its tag is 0 for c <= 13, else -200; a band
// whose power lies at slot 4 turns off and tags nothing.
TEST_F(MarkDecayingPeaksTest, FlagsMarkedPeaksWhoseSlopeFallsOrWhoseTrackEnds) {
  struct Case {
    int c;
    float hz;
    int slot;
    float value;  // at that slot; NAN: the track ends there
    int pending, tag, bandOn;
  };
  const Case cases[] = {
      {10, 1000.0f, 20, -0.23f, 1, 0, 1},    {10, 1000.0f, 20, -0.21f, 0, 0, 1},
      {10, 999.0f, 20, -0.24f, 0, 0, 1},     {10, 1000.0f, 20, -0.24f, 1, 0, 1},
      {10, 1999.0f, 20, -0.21f, 0, 0, 1},    {10, 2000.0f, 20, -0.21f, 1, 0, 1},
      {10, 1000.0f, 27, -0.3f, 1, 0, 1},     {10, 1000.0f, 28, -0.3f, 0, 0, 1},
      {10, 1000.0f, 19, NAN, 0, 0, 1},       {14, 1000.0f, 19, NAN, 1, -200, 1},
      {14, 1000.0f, 20, NAN, 0, -200, 1},    {14, 1000.0f, 23, -0.3f, 1, -200, 1},
      {14, 1000.0f, 24, -0.3f, 0, -200, 1},  {13, 1000.0f, 17, 0.0f, 0, 0, 1},
      {4, 1000.0f, 20, -0.3f, 0, 0, 0},
  };
  for (const Case& c : cases) {
    engine_test::EngineRig fresh;
    VoiceEngine& engine = *fresh.engine;
    BandHistory& history = engine.bandHistory;
    history.Record(0, 15).enabled = 1;
    history.Record(0, c.c).slotRatio = 1.0f;
    for (int j = 16; j < BandHistory::kHistoryLength; ++j) history.Peak(j, 0).measured = 1;
    history.Peak(16, 0).halfSlope = 0.5f;
    if (std::isnan(c.value))
      history.Peak(c.slot, 0).measured = 0;
    else
      history.Peak(c.slot, 0).halfSlope = c.value;
    const int32_t only[1] = {0};
    const float hz[1] = {c.hz};
    engine.MarkDecayingPeaks(16, 1, only, hz);
    const std::string label = "c " + std::to_string(c.c) + " at " + std::to_string(c.hz) + " Hz, slot " +
                              std::to_string(c.slot);
    EXPECT_EQ(history.Peak(16, 0).marked, 1) << label;
    EXPECT_EQ(history.Peak(16, 0).pending, c.pending) << label;
    EXPECT_EQ(history.Peak(16, 0).tag, c.tag) << label;
    EXPECT_EQ(history.Record(0, 16).enabled, c.bandOn) << label;
  }
}

// Ratios 1 at slot 8 and 0.5 at slot 12 weigh 1 and 0.25: the power lies at slot 8.8, so the
// look-ahead ends at slot 16 + 21 - 8.8 = 28.2, i.e. 28. A history switched off does nothing.
TEST_F(MarkDecayingPeaksTest, WeighsTheSlotsBySquaredRatioAndDoesNothingWhenOff) {
  frequencies[0] = 1000.0f;
  h.Record(0, 15).enabled = 1;
  h.Record(0, 8).slotRatio = 1.0f;
  h.Record(0, 12).slotRatio = 0.5f;
  for (int j = 16; j < BandHistory::kHistoryLength; ++j) h.Peak(j, 0).measured = 1;
  // The peak at slot 16 afresh, with its value falling by 1 at the given slot.
  auto markWithFallAt = [&](int slot) {
    h.Peak(16, 0) = {};
    h.Peak(16, 0).halfSlope = 0.5f;
    h.Peak(16, 0).measured = 1;
    h.Peak(slot, 0).halfSlope = -1.0f;
    e.MarkDecayingPeaks(16, 1, peaks, frequencies);
    return h.Peak(16, 0);
  };
  EXPECT_EQ(markWithFallAt(29).pending, 0);
  EXPECT_EQ(markWithFallAt(28).pending, 1);
  h.enabled = 0;
  EXPECT_EQ(markWithFallAt(20).marked, 0);
}

}  // namespace
