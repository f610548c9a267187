// Peak picking: sinusoids found at their frequencies, levels and phases; the scan's rules on
// hand-made power spectra.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "voice/analysis/AnalysisWindows.h"
#include "voice/analysis/PickSpectralPeaks.h"
#include "voice/analysis/SpectralAnalyzer.h"

namespace {

// Drives the peak picker in two ways. PickFrom synthesises sinusoids, has SpectralAnalyzer turn
// them into power and complex spectra and picks peaks from both, so frequency, level and phase can
// be compared with what went in. ScanPower skips the analyzer and passes a bare power array, which
// lets single bins decide whether a peak is found. The picker allocates the peak array when it is
// given a null pointer and has something to report, and the caller releases it with delete[].
constexpr float kRate = 44100.0f;

struct Sinusoid {
  double frequency, levelDb, phase;
};

// Peaks of a frame of sinusoids, each with its phase at the frame's centre sample.
struct PickedFrame {
  std::vector<PeakRecord> peaks;
  int32_t bins = 0;
};

PickedFrame PickFrom(const std::vector<Sinusoid>& sinusoids, int32_t levelsInDb, double timeOffset = 0.0) {
  constexpr int32_t kSize = 2049;
  constexpr int32_t kCentre = (kSize - 1) / 2;
  std::vector<float> x(kSize, 0.0f);
  for (const Sinusoid& s : sinusoids) {
    // Levels are relative to a full scale of 32768, so -20 dB becomes an amplitude of 3276.8.
    const double amplitude = 32768.0 * std::pow(10.0, s.levelDb / 20.0);
    for (int32_t j = 0; j < kSize; ++j) {
      // Counting time from sample 1024 makes the argument equal to the given phase at the centre,
      // which is the phase the picker should report when the time offset is zero.
      x[j] += static_cast<float>(amplitude * std::cos(2.0 * M_PI * s.frequency * (j - kCentre) / kRate + s.phase));
    }
  }
  SpectralAnalyzer analyzer(nullptr);
  float* power = nullptr;
  float* unused = nullptr;
  float* complex = nullptr;
  PickedFrame picked;
  analyzer.AnalyzeFrame(x.data(), kSize, kBlackmanHarris4, 0, power, unused, picked.bins,
                        SpectralAnalyzer::kPowerSpectrum, &complex, 2.0f, false, false);
  PeakRecord* peaks = nullptr;
  int32_t count = 0;
  // The threshold is a magnitude, not a power: -70 dB is about 10.4 on the 16-bit scale. The
  // weakest partial of the chord, at -30 dB, lies 40 dB above it.
  const float threshold = static_cast<float>(32768.0 * std::pow(10.0, -70.0 / 20.0));
  PickSpectralPeaks(complex, power, picked.bins, peaks, count, kRate, levelsInDb, threshold, timeOffset, 0.0f);
  picked.peaks.assign(peaks, peaks + count);
  delete[] peaks;
  delete[] power;
  delete[] complex;
  return picked;
}

const std::vector<Sinusoid> kChord = {
    {440.0, -12.0, 0.5}, {1234.5, -20.0, -2.0}, {3000.25, -30.0, 3.0}, {7777.7, -26.0, -0.2}};

TEST(PickSpectralPeaks, FindsSinusoidsAtTheirFrequencyLevelAndPhase) {
  // levelsInDb interpolates dB levels; otherwise magnitudes, a coarser fit of the lobe top.
  for (int32_t levelsInDb : {1, 0}) {
    const PickedFrame picked = PickFrom(kChord, levelsInDb);
    ASSERT_EQ(picked.peaks.size(), kChord.size()) << levelsInDb;
    // The bins span zero to half the sample rate, hence the factor of two.
    const double binWidth = kRate / (2.0 * picked.bins);
    for (size_t i = 0; i < kChord.size(); ++i) {
      const PeakRecord& p = picked.peaks[i];
      EXPECT_NEAR(p.frequency, kChord[i].frequency, 0.05 * binWidth) << levelsInDb << " peak " << i;
      EXPECT_NEAR(p.level, kChord[i].levelDb, levelsInDb ? 0.1 : 0.5) << levelsInDb << " peak " << i;
      // Phases are compared modulo a full turn. Measured 3.1 against expected -3.1 differs by 6.2,
      // which the remainder reduces to about -0.08.
      EXPECT_NEAR(std::remainder(p.phase - kChord[i].phase, 2.0 * M_PI), 0.0, 0.02) << levelsInDb << " peak " << i;
      EXPECT_EQ(p.bin, static_cast<int32_t>(std::lround(kChord[i].frequency / binWidth))) << i;
    }
  }
}

TEST(PickSpectralPeaks, MovesPhasesBackByTheTimeOffset) {
  const double offset = 0.00123;
  const PickedFrame picked = PickFrom(kChord, 1, offset);
  ASSERT_EQ(picked.peaks.size(), kChord.size());
  for (size_t i = 0; i < kChord.size(); ++i) {
    const PeakRecord& p = picked.peaks[i];
    // At 440 Hz the offset is 0.541 of a turn, or 3.40 radians, so a phase of 0.5 becomes about
    // -2.90. Higher partials move by several turns, which the remainder below removes.
    const double expected = kChord[i].phase - p.frequency * offset * 2.0 * M_PI;
    EXPECT_NEAR(std::remainder(p.phase - expected, 2.0 * M_PI), 0.0, 0.02) << i;
    // The accepted range is wider than one turn, from -2 pi to pi, so a returned phase may lie
    // below -pi.
    EXPECT_GT(p.phase, -2.0 * M_PI);
    EXPECT_LE(p.phase, M_PI);
  }
}

// Hand-made power spectra: 16 bins at 32 Hz, one bin per Hz.
struct Scan {
  std::vector<PeakRecord> peaks;
  int32_t count = 0;
};

Scan ScanPower(std::vector<float> power, float threshold = 0.5f, float maxFrequency = 0.0f) {
  const int32_t bins = static_cast<int32_t>(power.size());
  PeakRecord* peaks = nullptr;
  Scan scan;
  // A sample rate of twice the bin count makes bin numbers and frequencies in Hz equal. The
  // default threshold of 0.5 is squared to 0.25 against the power, so a bin of power 1 passes.
  PickSpectralPeaks(nullptr, power.data(), bins, peaks, scan.count, 2.0f * bins, 1, threshold, 0.0, maxFrequency);
  if (peaks != nullptr) scan.peaks.assign(peaks, peaks + scan.count);
  EXPECT_EQ(peaks == nullptr, scan.count == 0);  // an empty result leaves no array behind
  delete[] peaks;
  return scan;
}

TEST(PickSpectralPeaks, MeasuresEachLobeFromPeakToTheNextTrough) {
  const Scan scan = ScanPower({0, 1, 5, 1, 0, 0, 2, 9, 2, 0, 0, 0, 0, 0, 0, 0});
  ASSERT_EQ(scan.count, 2);
  EXPECT_EQ(scan.peaks[0].bin, 2);
  EXPECT_EQ(scan.peaks[0].lobeWidth, 3);
  EXPECT_EQ(scan.peaks[1].bin, 7);
  EXPECT_EQ(scan.peaks[1].lobeWidth, 4);
  EXPECT_EQ(scan.peaks[0].phase, 0.0f);  // no complex spectrum
  // A symmetric lobe: the peak sits on its bin, at the bin's level.
  EXPECT_FLOAT_EQ(scan.peaks[0].frequency, 2.0f);
  // The array holds squared magnitudes, so a power of 5 is a magnitude of sqrt(5), about -83.3 dB.
  // Both neighbours are 1, so interpolation adds nothing to it.
  EXPECT_NEAR(scan.peaks[0].level, 20.0 * std::log10(std::sqrt(5.0) / 32768.0), 1e-4);
}

TEST(PickSpectralPeaks, FollowsTheScansRulesAtItsEdges) {
  const struct {
    const char* name;
    std::vector<float> power;
    // A maxFrequency of 0 sets no limit. Otherwise the bin at that frequency is itself left out:
    // with 7 Hz the peak on bin 7 is not reported.
    float threshold, maxFrequency;
    std::vector<int32_t> bins;
  } cases[] = {
      {"two equal bins before a lower one: the first", {0, 1, 5, 5, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0.5f, 0, {2}},
      {"a flat spectrum has none", std::vector<float>(16, 4.0f), 0.5f, 0, {}},
      {"power equal to threshold squared is not a peak", {0, 1, 4, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 2.0f, 0,
       {}},
      {"just above it is", {0, 1, 4.0001f, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 2.0f, 0, {2}},
      {"without a top frequency the scan ends at bins - 3", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 3, 1, 0}, 0.5f, 0,
       {13}},
      {"bin bins - 2 is not scanned", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 3, 1}, 0.5f, 0, {}},
      {"a top frequency ends it there", {0, 1, 3, 1, 0, 0, 1, 3, 1, 0, 0, 0, 0, 0, 0, 0}, 0.5f, 7.0f, {2}},
  };
  for (const auto& c : cases) {
    const Scan scan = ScanPower(c.power, c.threshold, c.maxFrequency);
    std::vector<int32_t> bins;
    for (const PeakRecord& p : scan.peaks) bins.push_back(p.bin);
    EXPECT_EQ(bins, c.bins) << c.name;
  }
}

TEST(PickSpectralPeaks, StopsAt1500PeaksAndReusesTheCallersArray) {
  std::vector<float> power(4000, 0.0f);
  // Each odd bin stands alone between zeros, which offers well over 1500 peaks. Peak n, counted
  // from zero, is on bin 2n + 1, so the last one kept, 1499, is on bin 2999.
  for (size_t k = 1; k < power.size(); k += 2) power[k] = 1.0f;
  PeakRecord* peaks = nullptr;
  int32_t count = 0;
  PickSpectralPeaks(nullptr, power.data(), 4000, peaks, count, 8000.0f, 0, 0.1f, 0.0, 0.0f);
  EXPECT_EQ(count, kMaxSpectralPeaks);
  EXPECT_EQ(peaks[kMaxSpectralPeaks - 1].bin, 2 * kMaxSpectralPeaks - 1);
  // The second call receives a non-null array and finds nothing. The count alone then tells that
  // the result is empty, since the pointer stays set and old records may still be behind it.
  PeakRecord* const array = peaks;
  std::vector<float> silent(4000, 0.0f);
  PickSpectralPeaks(nullptr, silent.data(), 4000, peaks, count, 8000.0f, 0, 0.1f, 0.0, 0.0f);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(peaks, array);  // the caller's array stays
  delete[] peaks;
}

}  // namespace
