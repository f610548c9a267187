/*
 * Exercises a history of band and peak records kept for 33 slots. The tests write records directly
 * through Record(band, slot) and Peak(slot, peak), run one step and read the same records back.
 * Measuring group delays fills a peak's halfSlope, which marking then compares with a threshold
 * set by the peak's frequency, provided its band is enabled in that slot. Ageing moves the records
 * down one slot and clears the last, while the ratio steps divide power by weight for one slot or
 * over the history.
 */
#include "voice/engine/BandHistory.h"

#include <gtest/gtest.h>

namespace {

class BandHistoryTest : public ::testing::Test {
 protected:
  BandHistory history{700};
  float frequencies[4] = {};
  int32_t peaks[4] = {0, 1, 2, 3};
};

TEST_F(BandHistoryTest, ThresholdsFallWithFrequencyAndABoundaryBelongsToTheBandBelow) {
  struct Case {
    float hz, threshold;
  };
  for (const Case& c : {Case{100, 0.3f}, Case{2000, 0.3f}, Case{2000.5f, 0.25f}, Case{3000, 0.25f},
                        Case{3001, 0.2f}, Case{4000, 0.2f}, Case{4001, 0.14f}, Case{5000, 0.14f},
                        Case{5001, 0.1f}, Case{20000, 0.1f}}) {
    EXPECT_EQ(BandHistory::MarkThreshold(c.hz), c.threshold) << c.hz;
  }
}

TEST_F(BandHistoryTest, APeakAt5000HzWithValue012IsNotMarkedButAt5001HzItIs) {
  const int32_t slot = 3;
  for (int32_t b = 0; b < 4; ++b) history.Record(b, slot).enabled = 1;
  frequencies[0] = 5000.0f;
  frequencies[1] = 5001.0f;
  // 0.12 lies below the 0.14 required at 5000 Hz but above the 0.1 that applies from just over it,
  // so equal values end differently.
  history.Peak(slot, 0).halfSlope = 0.12f;
  history.Peak(slot, 1).halfSlope = 0.12f;
  history.Peak(slot, 1).pending = 1;
  const int32_t tags[2] = {7, 9};
  history.MarkPeaks(slot, 2, peaks, frequencies, tags);
  EXPECT_EQ(history.Peak(slot, 0).marked, 0);
  EXPECT_EQ(history.Peak(slot, 1).marked, 1);
  EXPECT_EQ(history.Peak(slot, 1).pending, 0);
  EXPECT_EQ(history.Peak(slot, 1).tag, 9);
  EXPECT_EQ(history.Peak(slot, 1).frequency, 5001.0f);
}

TEST_F(BandHistoryTest, APeakInABandDisabledForTheSlotIsNeverMarked) {
  frequencies[0] = 1000.0f;
  history.Peak(0, 0).halfSlope = 100.0f;
  // A halfSlope of 100 clears every threshold, so the disabled band alone keeps the peak unmarked.
  // Tags may be null.
  history.MarkPeaks(0, 1, peaks, frequencies, nullptr);
  EXPECT_EQ(history.Peak(0, 0).marked, 0);
  history.Record(0, 0).enabled = 1;
  history.MarkPeaks(0, 1, peaks, frequencies, nullptr);
  EXPECT_EQ(history.Peak(0, 0).marked, 1);
}

TEST_F(BandHistoryTest, After33AgeingsEveryRecordHasBeenCleared) {
  for (int32_t s = 0; s < BandHistory::kHistoryLength; ++s) {
    for (int32_t b = 0; b < 4; ++b) history.Record(b, s).power = 1.0f + s;
    history.Peak(s, 5).power = 2.0f;
  }
  history.AgeBandHistory();
  EXPECT_EQ(history.Record(0, 0).power, 2.0f);  // moved down one slot
  EXPECT_EQ(history.Record(0, 32).power, 0.0f);
  // Starts at 1 because one ageing is already done; 32 more make 33.
  for (int32_t i = 1; i < BandHistory::kHistoryLength; ++i) history.AgeBandHistory();
  for (int32_t s = 0; s < BandHistory::kHistoryLength; ++s) {
    for (int32_t b = 0; b < 4; ++b) ASSERT_EQ(history.Record(b, s).power, 0.0f);
    ASSERT_EQ(history.Peak(s, 5).power, 0.0f);
  }
}

TEST_F(BandHistoryTest, RatiosAreTheQuotientsOfPowerAndWeight) {
  for (int32_t s = 0; s < 3; ++s) {
    history.Record(1, s).weight = 2.0f;
    history.Record(1, s).power = 1.0f + s;
  }
  history.UpdateSlotRatio(2);
  history.UpdateHistoryRatio(2);
  EXPECT_FLOAT_EQ(history.Record(1, 2).slotRatio, 1.5f);
  // The powers 1 + 2 + 3 over the weights 2 + 2 + 2 give 1, while slot 2 alone gives 3 / 2.
  EXPECT_FLOAT_EQ(history.Record(1, 2).historyRatio, 6.0f / 6.0f);
  int32_t hint = 0;
  EXPECT_EQ(history.FindBand(2000.0f, &hint), 0);
  EXPECT_EQ(history.FindBand(7000.0f, &hint), 2);
  EXPECT_EQ(history.FindBand(30000.0f, nullptr), 3);
}

TEST_F(BandHistoryTest, AGroupDelayIsHalfThePowerWeightedPhaseSlope) {
  // A lobe around bin 10 of 101 bins whose phase falls by 0.2 per bin: slope 0.2, half 0.1.
  const int32_t N = 101;
  float levels[N], phases[N];
  for (int32_t i = 0; i < N; ++i) {
    levels[i] = -60.0f - 3.0f * static_cast<float>((i - 10) * (i - 10));
    phases[i] = -0.2f * static_cast<float>(i);
  }
  // Bins are 22050 / 100 = 220.5 Hz apart, so bin 10 is 2205 Hz. The phase is a straight line, so
  // the power weighting cannot shift the slope from 0.2.
  frequencies[0] = 10.0f * 22050.0f / (N - 1);
  history.MeasurePeakGroupDelays(4, 1, peaks, frequencies, levels, phases, N, 0);
  EXPECT_NEAR(history.Peak(4, 0).halfSlope, 0.1f, 1e-5f);
  EXPECT_EQ(history.Peak(4, 0).measured, 1);
  // 2205 Hz lies in the second band.
  EXPECT_EQ(history.Record(1, 4).measured, 1);
  EXPECT_NEAR(history.Record(1, 4).meanSlope, 0.1f, 1e-5f);
}

}  // namespace
