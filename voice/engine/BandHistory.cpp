/*
 * Turns spectral peaks into per-band figures for one history slot at a time. AgeBandHistory frees
 * the newest slot, MeasurePeakGroupDelays writes each peak's half slope there, and
 * AccumulateBandLevels sums those into the band records, from which the two ratio methods divide.
 * MarkPeaks compares the same half slopes with the thresholds, so it too needs the measurement
 * first. Ageing also clears a band's enabled flag, which has to be set again before any peak of
 * that band can be marked.
 */
#include "voice/engine/BandHistory.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "voice/model/UnitConversions.h"
#include "voice/base/Numbers.h"

namespace {

// Marking thresholds, falling with frequency; a boundary belongs to the band below it.
struct ThresholdStep {
  float above;
  float threshold;
};
constexpr ThresholdStep kThresholds[] = {{5000.0f, 0.1f}, {4000.0f, 0.14f}, {3000.0f, 0.2f}, {2000.0f, 0.25f}};
constexpr float kLowestThreshold = 0.3f;
// Band width in bins over (N - 1) / 176400 Hz: four times the 44100 Hz rate.
constexpr double kBandWeightDivisor = 176400.0;

}  // namespace

// A negative count becomes 0. Every slot gets maxPeaks records, which is why later methods skip
// peak indices outside 0 to maxPeaks - 1.
BandHistory::BandHistory(int32_t peaks) : maxPeaks(std::max(peaks, 0)) {
  for (auto& slot : peakHistory) slot.assign(static_cast<size_t>(maxPeaks), PeakRecord{});
  for (auto& block : blockHistory) block.assign(kBlockLength, 0.0f);
}

float BandHistory::MarkThreshold(float frequency) {
  for (const ThresholdStep& step : kThresholds) {
    // The first match wins, so the table must stay in descending order: 4500 Hz fails 5000, passes
    // 4000 and gets 0.14, while exactly 2000 Hz passes none and gets 0.3.
    if (frequency > step.above) return step.threshold;
  }
  return kLowestThreshold;
}

int32_t BandHistory::AgeBandHistory() {
  if (!Active()) return 0;
  for (int32_t b = 0; b < bandCount; ++b) {
    auto& band = records[static_cast<size_t>(b)];
    std::move(band.begin() + 1, band.end(), band.begin());
    band.back() = BandRecord{};
  }
  // Rotating brings the oldest slot's vector round to the back, where it is cleared and reused
  // without a new allocation.
  std::rotate(peakHistory.begin(), peakHistory.begin() + 1, peakHistory.end());
  std::fill(peakHistory.back().begin(), peakHistory.back().end(), PeakRecord{});
  return 0;
}

void BandHistory::ShiftBlockHistory(const float* source, int32_t count) {
  if (!Active() || blockHistory.empty() || source == nullptr) return;
  std::rotate(blockHistory.begin(), blockHistory.begin() + 1, blockHistory.end());
  const int32_t n = std::clamp(count, 0, kBlockLength);
  std::copy_n(source, n, blockHistory.back().begin());
}

// Divides summed power by summed weight from slot 0 to this one, so heavier slots count for more.
// Weights 10 and 30 with powers 2 and 2 give 4 / 40 = 0.1, not the 0.133 that averaging the two
// ratios would give.
void BandHistory::UpdateHistoryRatio(int32_t slot) {
  if (!Active() || slot < 0 || slot >= historyLength) return;
  for (int32_t b = 0; b < bandCount; ++b) {
    double weight = 0.0;
    double power = 0.0;
    for (int32_t s = 0; s <= slot; ++s) {
      weight += Record(b, s).weight;
      power += Record(b, s).power;
    }
    Record(b, slot).historyRatio = weight != 0.0 ? static_cast<float>(power / weight) : 0.0f;
  }
}

void BandHistory::UpdateSlotRatio(int32_t slot) {
  if (!Active() || slot < 0 || slot >= historyLength) return;
  for (int32_t b = 0; b < bandCount; ++b) {
    BandRecord& r = Record(b, slot);
    r.slotRatio = r.weight != 0.0f ? r.power / r.weight : 0.0f;
  }
}

int32_t BandHistory::FindBand(float frequency, int32_t* hint) const {
  if (bandCount <= 0) return 0;
  // The search only moves upward from the hint, so callers that carry it along need ascending
  // frequencies. An upper edge is inclusive: 2000 Hz stays in the first band.
  int32_t b = hint != nullptr ? std::clamp(*hint, 0, bandCount - 1) : 0;
  while (b < bandCount - 1 && bands[static_cast<size_t>(b)].upper < frequency) ++b;
  if (hint != nullptr) *hint = b;
  return b;
}

void BandHistory::MarkPeaks(int32_t slot, int32_t count, const int32_t* peaks, const float* frequencies,
                            const int32_t* tags) {
  if (!Active() || slot < 0 || slot >= historyLength || peaks == nullptr || frequencies == nullptr) return;
  int32_t band = 0;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t p = peaks[i];
    if (p < 0 || p >= maxPeaks) continue;
    const float f = frequencies[p];
    FindBand(f, &band);
    PeakRecord& peak = Peak(slot, p);
    // A peak marked earlier keeps its first tag and frequency.
    if (Record(band, slot).enabled == 0 || peak.marked != 0) continue;
    // Written as a negated test so that a NaN slope is rejected too.
    if (!(peak.halfSlope > MarkThreshold(f))) continue;
    peak.marked = 1;
    peak.pending = 0;
    if (tags != nullptr) peak.tag = tags[p];
    peak.frequency = f;
  }
}

void BandHistory::MeasurePeakGroupDelays(int32_t slot, int32_t count, const int32_t* peaks, const float* frequencies,
                                         const float* levels, const float* phases, int32_t binCount, int32_t) {
  if (!Active() || slot < 0 || slot >= historyLength) return;
  for (int32_t b = 0; b < bandCount; ++b) {
    // Cleared first because meanSlope serves as a running sum below and becomes a mean only in the
    // last loop.
    Record(b, slot).meanSlope = 0.0f;
    Record(b, slot).measured = 0;
  }
  if (count <= 0) {
    for (PeakRecord& r : peakHistory[static_cast<size_t>(slot)]) {
      r.power = 0.0f;
      r.halfSlope = 0.0f;
    }
    return;
  }
  const int32_t N = binCount;
  if (peaks == nullptr || frequencies == nullptr || levels == nullptr || phases == nullptr || N < 2) return;
  int32_t band = 0;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t p = peaks[i];
    if (p < 0 || p >= maxPeaks) continue;
    const float f = frequencies[p];
    const double position = std::min(f * (N - 1) / kNyquist + 0.5, static_cast<double>(N - 1));
    const int32_t c = std::max(static_cast<int32_t>(position), 0);
    // True unless the bin lies below both neighbours, so the walks pass over plateaus and stop at
    // a strict local minimum or the end of the spectrum.
    auto notBelowNeighbours = [&](int32_t k) {
      const float left = levels[std::max(k - 1, 0)];
      const float right = levels[std::min(k + 1, N - 1)];
      return !(levels[k] < left && levels[k] < right);
    };
    int32_t L = c;
    while (L > 0 && notBelowNeighbours(L)) --L;
    int32_t R = c;
    while (R < N - 1 && notBelowNeighbours(R)) ++R;
    // Trims two bins at each side to keep the minima out, but never past the centre. With c = 50
    // and minima at 44 and 57, bins 46 to 55 are used. The lower limit of 1 is needed because the
    // loop reads phases[k - 1].
    const int32_t lo = std::max(std::min(L + 2, c), 1);
    const int32_t hi = std::min(std::max(R - 2, c), N - 1);
    double W = 0.0;
    double S = 0.0;
    for (int32_t k = lo; k <= hi; ++k) {
      const double a = DbToAmplitude(levels[k]);
      const double w = a * a;
      double d = static_cast<double>(phases[k]) - phases[k - 1];
      // Takes the phase step the short way round: from 3.0 to -3.0 the raw step of -6.0 becomes
      // about 0.283.
      if (d > kPi) d -= 2.0 * kPi;
      if (d < -kPi) d += 2.0 * kPi;
      W += w;
      // Subtracting makes a falling phase count as a positive slope, weighted by the bin's power.
      S -= w * d;
    }
    const double g = W > 0.0 ? S / W : 0.0;
    PeakRecord& r = Peak(slot, p);
    r.power = static_cast<float>(W);
    r.halfSlope = static_cast<float>(g / 2.0);
    r.measured = 1;
    FindBand(f, &band);
    Record(band, slot).meanSlope += static_cast<float>(g / 2.0);
    Record(band, slot).measured += 1;
  }
  for (int32_t b = 0; b < bandCount; ++b) {
    BandRecord& r = Record(b, slot);
    if (r.measured > 0) r.meanSlope /= static_cast<float>(r.measured);
  }
}

void BandHistory::AccumulateBandLevels(int32_t slot, int32_t count, const int32_t* peaks, const float* frequencies,
                                       int32_t binCount) {
  if (!Active() || slot < 0 || slot >= historyLength || peaks == nullptr || frequencies == nullptr) return;
  // Shared by all bands, so the peaks are walked once and must be in ascending frequency.
  int32_t i = 0;
  for (int32_t b = 0; b < bandCount; ++b) {
    const Band& edges = bands[static_cast<size_t>(b)];
    BandRecord& r = Record(b, slot);
    // For the 2000 Hz wide first band and 1025 bins this is 2000 * 1024 / 176400, about 11.6.
    r.weight = static_cast<float>((edges.upper - edges.lower) * (binCount - 1) / kBandWeightDivisor);
    double sum = 0.0;
    for (; i < count; ++i) {
      const int32_t p = peaks[i];
      if (p < 0 || p >= maxPeaks) continue;
      const float f = frequencies[p];
      // Leaves i on this peak so that the next band tests it. A peak exactly on the edge is
      // consumed here and counted once.
      if (f > edges.upper) break;
      if (f >= edges.lower) sum += Peak(slot, p).halfSlope;
    }
    // Holds a sum of half slopes, not of lobe powers, so the ratios are half slope per unit of
    // weight.
    r.power = static_cast<float>(sum);
  }
}
