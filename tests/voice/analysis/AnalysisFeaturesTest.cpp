// The optional features of the per-hop step: the pitch-class profile and its tuning
// offset, the band phase slopes and the mel flux, on hand-made slots and frames.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>

#include "tests/support/Deliverables.h"
#include "voice/analysis/RealtimeAnalyzer.h"
#include "voice/model/AnalysisFrame.h"
#include "voice/base/ParameterBlock.h"

namespace {

constexpr float kWhole = 123456.0f;

// The analyzer keeps a pointer to the parameters member, so parameters is declared first: members
// are destroyed in reverse order, and the block outlives its user.
struct FeatureRig {
  explicit FeatureRig(std::vector<std::pair<BlockParam, float>> settings = {}, int32_t rate = 44100) {
    parameters.timeMode = 1;
    parameters.Set(BlockParam::PitchClassProfile, 1, kWhole);
    // Applied after the profile switch, so a test's own settings win over it, and before the
    // analyzer is built, because values such as bandCount are already fixed once the constructor
    // returns.
    for (auto [id, v] : settings) parameters.Set(id, v, kWhole);
    analyzer = std::make_unique<RealtimeAnalyzer>(rate, &parameters);
    frame.EnsureFeatureBlock(1);
  }
  // Cuts the harmonic template down to one entry of 1 at offset 0. Each peak then feeds a single
  // profile entry, which is what lets a test expect exact zeros elsewhere.
  void SinglePitchClassTemplate() {
    analyzer->harmonicTemplate[0] = RealtimeAnalyzer::TemplateEntry{1.0f, 0.0f};
    analyzer->harmonicTemplateCount = 1;
  }
  // Replaces the slot's peaks instead of adding to them, since the count restarts at 0.
  void Peaks(std::initializer_list<std::pair<float, float>> peaks) {
    slot.peakCount = 0;
    for (auto [f, level] : peaks) slot.peaks[slot.peakCount++] = PeakRecord{f, level, 0.0f, 4, 0};
  }
  ParameterBlock parameters;
  std::unique_ptr<RealtimeAnalyzer> analyzer;
  AnalysisSlot slot;
  AnalysisFrame frame;
};

// Returns the index of the largest value; among equal values the first wins, and an empty vector
// gives 0.
int32_t Loudest(const std::vector<float>& v) {
  return static_cast<int32_t>(std::max_element(v.begin(), v.end()) - v.begin());
}

TEST(PitchClassProfile, A440IsClassZeroWithNoTuningOffset) {
  FeatureRig r;
  r.SinglePitchClassTemplate();
  r.Peaks({{440.0f, -20.0f}});
  r.analyzer->ComputePitchClassProfile(r.slot, r.frame);
  ASSERT_TRUE(r.frame.Has(FrameContent::ArrayA));
  ASSERT_EQ(r.frame.arrayACount, 36);
  // 36 entries make three per semitone, counted up from A. The peak at exactly 440 Hz fills entry
  // 0, and scaling by the largest entry makes it 1 whatever its level.
  for (int32_t k = 0; k < 36; ++k) EXPECT_EQ(r.frame.arrayA[static_cast<size_t>(k)], k == 0 ? 1.0f : 0.0f) << k;
  EXPECT_EQ(r.frame.tuningOffset, 0.0f);

  // With the harmonic template of id 61 the profile still peaks at class 0.
  FeatureRig d;
  d.Peaks({{440.0f, -20.0f}});
  d.analyzer->ComputePitchClassProfile(d.slot, d.frame);
  // Dividing by 3 turns an entry into its semitone class, so entries 0 to 2 all count as class 0.
  EXPECT_EQ(Loudest(d.frame.arrayA) / 3, 0);
}

TEST(PitchClassProfile, ThirtyCentsSharpGivesPlusThirty) {
  FeatureRig r;
  // 0.30 of a semitone is 30 cents. The offset is measured from the nearest semitone, so the sign
  // tells sharp from flat.
  r.Peaks({{440.0f * std::exp2(0.30f / 12.0f), -20.0f}});
  r.analyzer->ComputePitchClassProfile(r.slot, r.frame);
  EXPECT_NEAR(r.frame.tuningOffset, 30.0f, 1e-3f);
  FeatureRig flat;
  flat.Peaks({{392.0f * std::exp2(-0.2f / 12.0f), -20.0f}});
  flat.analyzer->ComputePitchClassProfile(flat.slot, flat.frame);
  // 392 Hz is not quite the tempered note two semitones below 440 Hz, which lies at 391.995 Hz.
  // The second term adds that difference of about 0.02 cents, so the expected offset is close to
  // -19.98.
  EXPECT_NEAR(flat.frame.tuningOffset, -20.0f + 1200.0f * std::log2(392.0f / (440.0f * std::exp2(-2.0f / 12.0f))), 1e-2f);
}

TEST(PitchClassProfile, ShapingMapsAHalfToPoint347) {
  for (float shaped : {0.0f, 1.0f}) {
    FeatureRig r({{BlockParam::ShapedProfile, shaped}});
    r.SinglePitchClassTemplate();
    // A second peak two semitones up with half the power.
    r.Peaks({{440.0f, -20.0f}, {440.0f * std::exp2(2.0f / 12.0f), -20.0f + 10.0f * std::log10(0.5f)}});
    r.analyzer->ComputePitchClassProfile(r.slot, r.frame);
    EXPECT_FLOAT_EQ(r.frame.arrayA[0], 1.0f);
    // Two semitones up is entry 2 * 3 = 6. Half the power gives 0.5 next to the peak's 1; with
    // shaping on, the same 0.5 becomes 0.125 / 0.36 = 0.347, while the 1 at entry 0 stays 1.
    EXPECT_NEAR(r.frame.arrayA[6], shaped != 0.0f ? 0.125f / 0.36f : 0.5f, 1e-4f);
  }
}

// With no peaks the largest entry is 0, and scaling by it would give 0 / 0. A NaN compares unequal
// to 0, so the check on each entry would catch it.
TEST(PitchClassProfile, NoPeaksLeaveEverythingAtZero) {
  FeatureRig r;
  r.analyzer->ComputePitchClassProfile(r.slot, r.frame);
  for (float x : r.frame.arrayA) EXPECT_EQ(x, 0.0f);
  EXPECT_EQ(r.frame.tuningOffset, 0.0f);
}

// A slot with one lobe round bin c whose phase falls by `step` per bin.
void Lobe(AnalysisSlot& slot, int32_t n, int32_t c, double step) {
  slot.binCount = n;
  for (int32_t i = 0; i < n; ++i) {
    // A lobe of 21 bins between two strict minima.
    const int32_t d = std::abs(i - c);
    // Power falls from 1000 at bin c to 100 nine bins away, drops to 1.1 at ten bins and then
    // climbs by 0.01 per bin. This makes c - 10 and c + 10 the strict minima that bound the lobe.
    const double p = d < 10 ? 1000.0 - 100.0 * d : 1.0 + 0.01 * d;
    slot.powerSpectrum[i] = static_cast<float>(p);
    // The spectrum has unit magnitude and carries just the phase; the lobe's shape lives in
    // powerSpectrum alone. A straight ramp gives every bin pair the same slope, so the expected
    // result does not depend on how the bins are weighted.
    const double phase = -step * i;
    slot.complexSpectrum[2 * i] = static_cast<float>(std::cos(phase));
    slot.complexSpectrum[2 * i + 1] = static_cast<float>(std::sin(phase));
  }
  // Bin 0 leaves the phase ramp here. The lobes used below cover bins 190 to 210 and 990 to 1010,
  // so it lies outside both.
  slot.complexSpectrum[0] = 1.0f;
  slot.complexSpectrum[1] = 1.0f;
}

TEST(BandPhase, TheLobeSlopeLandsInItsBand) {
  FeatureRig r;
  const int32_t n = 1025;
  const int32_t c = 200;  // 200 * 22050 / 1024 = 4307 Hz: band 2
  Lobe(r.slot, n, c, 0.3);
  r.Peaks({{c * 22050.0f / (n - 1), -20.0f}});
  r.analyzer->ComputeBandPhaseFeatures(r.slot, r.frame);
  for (int32_t b = 0; b < r.analyzer->bandCount; ++b) {
    // The band slopes start at feature 51. The stored value is half the phase fall per bin, 0.3 /
    // 2 = 0.15, and bands without a peak must read 0.
    EXPECT_NEAR(r.frame.featureBlock->Value(51 + b), b == 2 ? 0.15f : 0.0f, 1e-5f) << b;
  }
}

TEST(BandPhase, HighRatesWriteNoFurtherThanTheFeatureBlock) {
  // 300 kHz gives 100 bands of 1500 Hz; the block holds 87 of them.
  FeatureRig r({{BlockParam::MelBands, 0.0f}}, 300000);
  ASSERT_EQ(r.analyzer->bandCount, 100);
  const int32_t n = 1025;
  Lobe(r.slot, n, 1000, 0.3);
  r.Peaks({{1000 * 22050.0f / (n - 1), -20.0f}});
  r.analyzer->ComputeBandPhaseFeatures(r.slot, r.frame);
  // Bin 1000 lies at 1000 * 22050 / 1024 = 21533 Hz, and 21533 / 1500 = 14.4 puts it in band 14.
  // That band is within the 87 the block holds, so it must still be written.
  EXPECT_NEAR(r.frame.featureBlock->Value(51 + 14), 0.15f, 1e-5f);
}

TEST(MelFlux, EqualsTheDistanceOfTheMelFeaturesOver19) {
  FeatureRig r;
  RealtimeAnalyzer& a = *r.analyzer;
  ASSERT_GE(a.slotCount, 2);
  AnalysisFrame& head = *a.slots[0]->frame;
  AnalysisFrame& next = *a.slots[1]->frame;
  head.time = 0.0;
  head.EnsureFeatureBlock(1);
  next.EnsureFeatureBlock(1);
  std::ostringstream as, bs;
  for (int32_t i = 92; i <= 110; ++i) {
    // Features 92 to 110 are the 19 values the flux compares. One frame rises evenly from -40 to
    // -13, while the other takes 19 different steps between -38 and -33.5 in mixed order, because
    // 7 and 19 share no factor. The values are multiples of 0.25 and print exactly at the stream's
    // default precision.
    head.featureBlock->Value(i) = -40.0f + 1.5f * static_cast<float>(i - 92);
    next.featureBlock->Value(i) = -38.0f + 0.25f * static_cast<float>((i * 7) % 19);
    as << head.featureBlock->Value(i) << ",";
    bs << next.featureBlock->Value(i) << ",";
  }
  // Works on the analyzer's own slots, so the rig's slot and frame play no part here. The result
  // lands in the frame of slot 1.
  a.ComputeMelFlux();
  // numpy computes the Euclidean distance times 1/19 as an outside reference. The comma left after
  // the last value is allowed in a Python list.
  std::string cmd = "/usr/bin/python3 -c \"import numpy as np; a=np.array([" + as.str() + "]); b=np.array([" +
                    bs.str() + "]); print(repr(np.sqrt(np.sum((b-a)**2))*0.05263158))\"";
  FILE* pipe = popen(cmd.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  double expected = 0.0;
  ASSERT_EQ(fscanf(pipe, "%lf", &expected), 1);
  pclose(pipe);
  EXPECT_NEAR(next.featureBlock->Value(131), expected, 1e-5 * expected);
}

}  // namespace
