// Window generators, the stored master windows and SetWindow.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

#include "voice/analysis/AnalysisWindows.h"
#include "voice/analysis/SpectralAnalyzer.h"
#include "voice/analysis/WindowTables.h"

namespace {

// The start value 0.0 makes the sum run in double. A float start would add up rounding errors over
// 20,001 samples and blur the tight tolerances below.
double Sum(const std::vector<float>& w) { return std::accumulate(w.begin(), w.end(), 0.0); }

// Runs SetWindow into a new vector of exactly size samples. With useTable set, the shape comes
// from the stored tables up to their length and is computed beyond it.
std::vector<float> Window(int32_t size, int32_t type, bool useTable) {
  std::vector<float> w(size);
  SpectralAnalyzer::SetWindow(size, type, w.data(), useTable);
  return w;
}

TEST(StoredWindowTables, HoldTheTellingEntriesToSixDecimals) {
  // Entries 0, 1000, 3000 and 5000, in millionths.
  const struct {
    int32_t type;
    int32_t entries[4];
  } cases[] = {
      {kHammingWindow, {30, 62, 253, 370}},  {1, {10, 59, 254, 378}},         {7, {0, 9, 224, 535}},
      {kBlackmanHarris61, {6, 30, 247, 445}}, {kBlackmanHarris67, {2, 21, 242, 473}},
      {kCosineSum4, {1, 15, 236, 497}},       {kBlackmanHarris4, {0, 6, 215, 557}},
  };
  const int32_t at[] = {0, 1000, 3000, 5000};
  for (const auto& c : cases) {
    const float* table = StoredWindowTable(c.type);
    for (int32_t i = 0; i < 4; ++i) {
      // Entry 5000 is the middle of the 10,001. The tolerance allows one unit in the sixth decimal
      // plus a little float error.
      EXPECT_NEAR(table[at[i]] * 1e6, c.entries[i], 1.01) << "type " << c.type << " entry " << at[i];
    }
  }
}

TEST(StoredWindowTables, AreSymmetricSumToTwoAndKeepSixDecimals) {
  for (int32_t type = 0; type < kStoredWindowTypes; ++type) {
    const float* table = StoredWindowTable(type);
    double sum = 0.0;
    for (int32_t i = 0; i < kStoredWindowLength; ++i) {
      sum += table[i];
      // Two mirrored entries may have been rounded in different directions, which puts them up to
      // one millionth apart.
      ASSERT_NEAR(table[i], table[kStoredWindowLength - 1 - i], 1.5e-6) << "type " << type << " entry " << i;
      // Checks that an entry in millionths is a whole number, apart from what float storage adds.
      ASSERT_NEAR(table[i] * 1e6, std::round(table[i] * 1e6), 1e-3) << "type " << type << " entry " << i;
    }
    EXPECT_NEAR(sum, 2.0, 0.0051) << type;  // 10,001 roundings of half a millionth at most
  }
}

// For type 10 the table flag therefore changes the shape and not just the precision. Refilling
// this table from the cosine formula would change every type 10 window read from it.
TEST(StoredWindowTables, HoldTheKaiserThreeWindowInPlaceOfTypeTen) {
  const float* ten = StoredWindowTable(kCosineSum4);
  const float* six = StoredWindowTable(6);
  for (int32_t i = 0; i < kStoredWindowLength; ++i) ASSERT_NEAR(ten[i], six[i], 1e-6) << i;
}

TEST(Windows, ComputedOnesSumToTwoAndAreSymmetric) {
  // The numbers -1 and 255 stand for types no constant names; they too must yield a normalised,
  // symmetric window.
  for (int32_t type : {0, 1, 4, 7, 8, 9, 10, 11, 12, 13, -1, 255}) {
    for (int32_t size : {2, 3, 8, 9, 255, 1024, 20001}) {
      // A window that is all zeros cannot be scaled to a sum of 2.
      if (type == kTriangularWindow && size == 2) continue;  // both samples are 0
      const std::vector<float> w = Window(size, type, 0);
      EXPECT_NEAR(Sum(w), 2.0, 1e-5) << type << "/" << size;
      // Kaiser windows of even length mirror around sample n/2, the others around the middle.
      const bool kaiserEven = type >= 1 && type <= 7 && size % 2 == 0;
      for (int32_t i = 0; i < size / 2 && !kaiserEven; ++i) {
        // The tolerance follows the middle sample because the values shrink as the window grows.
        // At 20,001 points the mean is about 0.0001, so a fixed 1e-6 would already allow an error
        // of one percent.
        ASSERT_NEAR(w[i], w[size - 1 - i], 1e-6 * w[size / 2]) << type << "/" << size << " at " << i;
      }
    }
  }
}

TEST(Windows, CosineSumsFollowTheirFormulas) {
  // Midpoint and end of each cosine sum before normalisation: c0 + c1 + c2 + c3 and c0 - c1 + c2 - c3.
  const struct {
    int32_t type;
    double middle, end;
  } cases[] = {
      {kHammingWindow, 1.0, 0.08},
      {kBlackmanHarris61, 0.44959 + 0.49364 + 0.05677, 0.44959 - 0.49364 + 0.05677},
      {kBlackmanHarris67, 0.42323 + 0.49755 + 0.07922, 0.42323 - 0.49755 + 0.07922},
      {kCosineSum4, 0.47 + 0.45 - 0.01 + 0.01, 0.47 - 0.45 - 0.01 - 0.01},
      {kBlackmanHarris4, 0.35875 + 0.48829 + 0.14128 + 0.01168, 0.35875 - 0.48829 + 0.14128 - 0.01168},
  };
  for (const auto& c : cases) {
    const std::vector<float> w = Window(101, c.type, 0);
    // The odd length puts sample 50 exactly on the midpoint. Taking the ratio of end to middle
    // cancels the normalisation, so the raw formula values can be compared: 0.08 for the Hamming
    // window, and 0 / 0.92 = 0 for type 10.
    EXPECT_NEAR(w[0] / w[50], c.end / c.middle, 1e-5) << c.type;
  }
}

TEST(Windows, TriangularRisesByEqualStepsToItsMiddle) {
  const struct {
    int32_t size;
    std::vector<double> shape;
  } cases[] = {{8, {0, 2, 4, 6, 6, 4, 2, 0}}, {9, {0, 2, 4, 6, 8, 6, 4, 2, 0}}};
  // The listed shapes are scaled to a sum of 2. For size 8 they add up to 24, so the two middle
  // samples become 6 * 2 / 24 = 0.5; for size 9 they add up to 32 and the single top is 8 * 2 / 32
  // = 0.5.
  for (const auto& c : cases) {
    const std::vector<float> w = Window(c.size, kTriangularWindow, 0);
    const double total = std::accumulate(c.shape.begin(), c.shape.end(), 0.0);
    for (int32_t i = 0; i < c.size; ++i) EXPECT_NEAR(w[i], c.shape[i] * 2.0 / total, 1e-7) << c.size << " at " << i;
  }
}

TEST(Windows, KaiserFollowsTheBesselShape) {
  // I0 by an outside series: sum of ((x/2)^k / k!)^2 to convergence.
  auto i0 = [](double x) {
    double sum = 0.0, term = 1.0;
    for (int32_t k = 0; k < 200; ++k) {
      // Each term comes from the one before, (x/2) / k times as large, which avoids factorials too
      // big for a double long before k reaches 200. For k = 0 the term stays 1.
      if (k > 0) term *= (x / 2.0) / k;
      sum += term * term;
    }
    return sum;
  };
  EXPECT_NEAR(BesselI0(0.0), 1.0, 1e-15);
  // I0 at 3 pi is above a thousand, so the tolerance is relative here, unlike at 0 where the value
  // is 1.
  EXPECT_NEAR(BesselI0(3.0 * M_PI), i0(3.0 * M_PI), 1e-9 * i0(3.0 * M_PI));

  std::vector<float> four(4);
  SpectralAnalyzer::KaiserWindow(4, four.data(), 2.0);
  EXPECT_FLOAT_EQ(four[1], four[2]);
  EXPECT_FLOAT_EQ(four[0], four[3]);
  // With four points the half length is 2, and the outer samples sit one step from the inner pair.
  // Their relative position is 1/2, whose square is the 0.25, and alpha 2.0 gives beta = 2 pi.
  EXPECT_NEAR(four[0] / four[1], i0(2.0 * M_PI * std::sqrt(1.0 - 0.25)) / i0(2.0 * M_PI), 1e-6);

  // Odd length: sample h + i at i / (n / 2) of the half length.
  std::vector<float> seven(7);
  SpectralAnalyzer::KaiserWindow(7, seven.data(), 3.0);
  const double beta = 3.0 * M_PI;
  for (int32_t i = 0; i <= 3; ++i) {
    // The half length is 3.5, so the outermost sample lies at 3 / 3.5 = 0.857 and the root stays
    // real. Dividing by 3 would put the ends at I0(0) instead and make them lower.
    const double r = i / 3.5;
    EXPECT_NEAR(seven[3 + i] / seven[3], i0(beta * std::sqrt(1.0 - r * r)) / i0(beta), 1e-6) << i;
  }
}

TEST(SetWindow, ResamplesTheStoredTablesUpTo10001Points) {
  // Size 10,001 reads every entry in order; size 2 the two ends.
  const std::vector<float> whole = Window(kStoredWindowLength, kBlackmanHarris4, 1);
  const float* table = StoredWindowTable(kBlackmanHarris4);
  double tableSum = 0.0;
  for (int32_t i = 0; i < kStoredWindowLength; ++i) tableSum += table[i];
  // Rounding leaves the table's sum slightly off 2, so even a full-length read is scaled again by
  // 2 / tableSum.
  for (int32_t i = 0; i < kStoredWindowLength; ++i) ASSERT_NEAR(whole[i], table[i] * 2.0 / tableSum, 1e-9) << i;

  const std::vector<float> two = Window(2, kHammingWindow, 1);
  // The two end entries are about 30 millionths each and equal. Scaling to a sum of 2 lifts both
  // to 1.
  EXPECT_FLOAT_EQ(two[0], 1.0f);
  EXPECT_FLOAT_EQ(two[1], 1.0f);

  // A resampled window follows the computed one closely and sums to 2.
  const std::vector<float> fromTable = Window(1001, kBlackmanHarris67, 1);
  const std::vector<float> computed = Window(1001, kBlackmanHarris67, 0);
  EXPECT_NEAR(Sum(fromTable), 2.0, 1e-5);
  for (int32_t i = 0; i < 1001; ++i) ASSERT_NEAR(fromTable[i], computed[i], 2e-3 * computed[500]) << i;
}

TEST(SetWindow, TypeTenIsTheCosineSumComputedAndKaiserThreeFromTheTable) {
  const std::vector<float> fromTable = Window(501, kCosineSum4, 1);
  const std::vector<float> kaiser = Window(501, 6, 0);
  const std::vector<float> computed = Window(501, kCosineSum4, 0);
  std::vector<float> cosine(501);
  CosineSum4Window(501, cosine.data());
  for (int32_t i = 0; i < 501; ++i) {
    ASSERT_NEAR(fromTable[i], kaiser[i], 5e-3 * kaiser[250]) << i;
    // Exact equality holds the computed type 10 to the very samples CosineSum4Window gives, while
    // the comparison with the Kaiser window needs room for table rounding and resampling.
    ASSERT_EQ(computed[i], cosine[i]) << i;
  }
  // The two shapes must clearly differ on the flank, otherwise the checks above could not tell
  // which one the flag picked.
  EXPECT_GT(std::fabs(fromTable[50] - computed[50]), 1e-4);
}

TEST(SetWindow, ComputesFrom10002PointsOnWhateverTheTableFlag) {
  // 10,002 is one more than the stored length. Type 10 is the telling case, because its table
  // holds another shape and a read from it would show.
  for (int32_t type : {kHammingWindow, kCosineSum4}) {
    const std::vector<float> flagged = Window(10002, type, 1);
    const std::vector<float> computed = Window(10002, type, 0);
    EXPECT_EQ(flagged, computed) << type;
  }
}

TEST(WindowCache, GivesTheFreshWindowOfEverySizeTypeAndTableFlagInAnyOrder) {
  // Size, type and table flag together decide the samples, so a cache that ignored one of them
  // would hand back the wrong window for some step below.
  struct Key {
    int32_t size, type;
    bool useTable;
  };
  // Lengths that come back, more keys than slots (so old ones are evicted and made again),
  // one size under several types and table flags, the sizes round a slot's capacity.
  std::vector<Key> keys;
  // Within a round 1323 comes back once after two other lengths and once after eight, so it is
  // asked for both soon after its last use and after many others.
  for (int32_t round = 0; round < 3; ++round) {
    for (int32_t size : {1323, 1325, 2049, 1323, 1201, 1203, 1205, 1207, 1209, 1211, 1213, 1215, 1323}) {
      keys.push_back({size, kCosineSum4, false});
    }
  }
  for (int32_t type : std::initializer_list<int32_t>{kCosineSum4, kBlackmanHarris4, kHammingWindow,
                                                    kKaiserWindowFirst + 2, kTriangularWindow,
                                                    kCosineSum4}) {
    // Switching the flag on and off again at one size and type shows whether the two variants are
    // kept apart. Type 10 also returns at the end of the list, after the other types.
    for (bool useTable : {false, true, false}) keys.push_back({1025, type, useTable});
  }
  // A window one sample longer than a slot's capacity must come out right too, and so must the
  // short ones that follow the long ones.
  for (int32_t size : {WindowCache::kSlotCapacity - 1, WindowCache::kSlotCapacity, WindowCache::kSlotCapacity + 1,
                       WindowCache::kSlotCapacity, 2, 1, 3, 2, WindowCache::kSlotCapacity + 1}) {
    keys.push_back({size, kBlackmanHarris61, false});
  }

  WindowCache cache;
  // The longest window is kSlotCapacity + 1 samples, and one more element is needed for the marker
  // behind it.
  std::vector<float> got(WindowCache::kSlotCapacity + 2);
  for (size_t i = 0; i < keys.size(); ++i) {
    const Key& k = keys[i];
    // Refilling before every step keeps samples of the previous window from passing as new ones
    // and puts the marker back at got[k.size].
    std::fill(got.begin(), got.end(), -1.0f);
    cache.Fill(k.size, k.type, k.useTable, got.data());
    const std::vector<float> fresh = Window(k.size, k.type, k.useTable);
    // The comparison is on bits, so a cached window may not differ even in its last digit.
    ASSERT_EQ(std::memcmp(got.data(), fresh.data(), fresh.size() * sizeof(float)), 0)
        << "step " << i << ": size " << k.size << " type " << k.type << " table " << k.useTable;
    ASSERT_EQ(got[static_cast<size_t>(k.size)], -1.0f) << "step " << i << " wrote past the window";
  }
}

// One analyser through frames whose window length, table flag and padding change (its window
// cache carries state from frame to frame) against a fresh analyser for each frame: the
// spectra and powers must be the same bit for bit.
TEST(AnalyzeFrame, FramesOfChangingLengthAndPaddingEqualThoseOfAFreshAnalyser) {
  // Long enough for the longest frame of 4097 samples.
  std::vector<float> x(4100);
  for (size_t i = 0; i < x.size(); ++i) {
    x[i] = static_cast<float>(1000.0 * std::sin(0.05 * i) + 300.0 * std::cos(0.71 * i));
  }
  // Length 1323 with padding 4 returns after longer, shorter and table-based frames, and the last
  // entry repeats it with the table flag on. Length 1025 changes just its padding between two
  // uses.
  const struct {
    int32_t size;
    float pad;
    bool useTable;
  } frames[] = {
      {1323, 4.0f, false}, {2049, 2.0f, false}, {1323, 4.0f, false}, {1325, 4.0f, true},
      {1323, 4.0f, false}, {1025, 4.0f, false}, {2049, 4.0f, false}, {1025, 1.0f, false},
      {4097, 0.5f, false}, {1323, 4.0f, false}, {9, 2.0f, false},    {1323, 4.0f, true},
  };
  SpectralAnalyzer reused(nullptr);
  for (const auto& f : frames) {
    SpectralAnalyzer fresh(nullptr);
    // The pointers start out null and AnalyzeFrame sets them to buffers the caller owns, which are
    // released with delete[] at the end of each pass.
    float* spectra[2] = {nullptr, nullptr};
    float* powers[2] = {nullptr, nullptr};
    int32_t bins[2] = {0, 0};
    SpectralAnalyzer* analyzers[2] = {&reused, &fresh};
    for (int32_t a = 0; a < 2; ++a) {
      float* noPhases = nullptr;
      analyzers[a]->AnalyzeFrame(x.data(), f.size, kCosineSum4, 0, powers[a], noPhases, bins[a],
                                 SpectralAnalyzer::kPowerSpectrum, &spectra[a], f.pad, f.useTable, false);
    }
    // Stops the test on different bin counts, since the comparisons below read both buffers to the
    // same length.
    ASSERT_EQ(bins[0], bins[1]) << f.size;
    const size_t n = static_cast<size_t>(bins[0]);
    // The spectrum holds a real and an imaginary part per bin, hence 2 * n floats. The powers are
    // compared over n + 1 values, one more than the bin count.
    EXPECT_EQ(std::memcmp(spectra[0], spectra[1], 2 * n * sizeof(float)), 0) << f.size << " pad " << f.pad;
    EXPECT_EQ(std::memcmp(powers[0], powers[1], (n + 1) * sizeof(float)), 0) << f.size << " pad " << f.pad;
    for (int32_t a = 0; a < 2; ++a) {
      delete[] spectra[a];
      delete[] powers[a];
    }
  }
}

TEST(WindowPeakGain, IsThePeakToMeanRatioOfEachShape) {
  // Type 10's ratio is that of its stored shape, the Kaiser alpha = 3.0 window.
  for (int32_t type = 0; type <= kTriangularWindow; ++type) {
    const std::vector<float> w = Window(4097, type, type == kCosineSum4 ? 1 : 0);
    const double peak = type >= 1 && type <= 7 ? w[2048] : *std::max_element(w.begin(), w.end());
    // The windows sum to 2, so their mean is 2 / 4097. A triangle of this length has a peak of
    // 4096 over a mean of 2047.5 in its own units, a ratio of about 2.0005.
    EXPECT_NEAR(WindowPeakGain(type), peak / (2.0 / 4097), 2e-3) << type;
  }
  EXPECT_EQ(WindowPeakGain(kRectangularWindow), 1.0);
  // A type number with no window of its own gets the gain of kBlackmanHarris61.
  EXPECT_EQ(WindowPeakGain(40), WindowPeakGain(kBlackmanHarris61));
}

}  // namespace
