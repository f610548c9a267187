// The decaying-peak detector over the engine's peak band history: a band that turns on stays
// on, marks carry over between slots, and a marked peak whose phase slope turns down within
// the slots ahead (or whose track ends soon enough) is flagged for its region to stay put.
// Allocates nothing; one thread at a time.
#include <algorithm>
#include <cmath>

#include "voice/engine/VoiceEngine.h"

namespace {

// A band turns on for a slot whose power ratio exceeds this.
constexpr float kBandOnRatio = 0.15f;
// Where the band's power sits in the history (its ratio-weighted mean slot): at or before
// kEarlyCentroid the band turns off, past kLateCentroid it is left alone, and up to
// kQuietCentroid its decaying peaks keep their level (above it they are silenced).
constexpr double kEarlyCentroid = 4.5;
constexpr double kLateCentroid = 16.0;
constexpr double kQuietCentroid = 13.0;
// The slots looked ahead reach s + kLookAhead - centroid; a track that ends within them
// counts as a decay when (j - s + kGapOffset) - centroid < kGapLimit.
constexpr double kLookAhead = 21.0;
constexpr double kGapOffset = 14.0;
constexpr double kGapLimit = 4.0;
constexpr int32_t kKeptTag = 0;
constexpr int32_t kSilencedTag = -200;  // dB

// The fall of the phase slope that counts as a decay, by the peak's frequency.
struct DecayStep {
  float below;
  float threshold;
};
constexpr DecayStep kDecaySteps[] = {{1000.0f, 0.25f}, {2000.0f, 0.22f}, {3000.0f, 0.2f}, {4000.0f, 0.15f}};
constexpr float kHighDecayThreshold = 0.1f;

float DecayThreshold(float frequency) {
  for (const DecayStep& step : kDecaySteps) {
    if (frequency < step.below) return step.threshold;
  }
  return kHighDecayThreshold;
}

}  // namespace

int32_t VoiceEngine::MarkDecayingPeaks(int32_t s, int32_t count, const int32_t* peaks, const float* frequencies) {
  BandHistory& h = bandHistory;
  if (h.enabled == 0 || h.bandCount == 0) return 0;
  const int32_t lastSlot = std::min(h.historyLength, BandHistory::kHistoryLength) - 1;
  if (s < 1 || s > lastSlot) return 0;
  const int32_t bandCount = std::clamp(h.bandCount, 0, BandHistory::kBandCount);
  const int32_t n = peaks != nullptr && frequencies != nullptr ? std::max(count, 0) : 0;
  auto listed = [&](int32_t i) { return peaks[i] >= 0 && peaks[i] < h.maxPeaks; };

  for (int32_t b = 0; b < bandCount; ++b) {
    BandHistory::BandRecord& record = h.Record(b, s);
    record.enabled = h.Record(b, s - 1).enabled;
    if (record.enabled == 0 && record.slotRatio > kBandOnRatio) record.enabled = 1;
  }

  int32_t band = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (!listed(i)) continue;
    const int32_t p = peaks[i];
    h.FindBand(frequencies[p], &band);
    const BandHistory::PeakRecord& before = h.Peak(s - 1, p);
    if (before.measured == 0 || h.Record(band, s).enabled == 0) continue;
    BandHistory::PeakRecord& now = h.Peak(s, p);
    now.pending = before.pending;
    now.marked = before.marked;
  }

  h.MarkPeaks(s, n, peaks, frequencies, nullptr);

  bool anyEnabled = false;
  for (int32_t b = 0; b < bandCount; ++b) anyEnabled = anyEnabled || h.Record(b, s).enabled != 0;
  if (!anyEnabled) return 0;

  const int32_t centroidSlots = std::min(h.enabled, lastSlot);
  for (int32_t b = 0; b < bandCount; ++b) {
    if (h.Record(b, s).enabled == 0) continue;
    double weights = 0.0;
    double moments = 0.0;
    for (int32_t j = 0; j <= centroidSlots; ++j) {
      const double ratio = h.Record(b, j).slotRatio;
      const double g = ratio > 0.0 ? ratio * ratio : 0.0;
      weights += g;
      moments += j * g;
    }
    const double c = weights != 0.0 ? moments / weights : static_cast<double>(s);
    if (c <= kEarlyCentroid) {
      h.Record(b, s).enabled = 0;
      continue;
    }
    if (c > kLateCentroid) continue;

    const int32_t last = static_cast<int32_t>(std::min(static_cast<double>(lastSlot), s + kLookAhead - c));
    int32_t cursor = 0;
    for (int32_t i = 0; i < n; ++i) {
      if (!listed(i)) continue;
      const int32_t p = peaks[i];
      const float f = frequencies[p];
      if (h.FindBand(f, &cursor) != b) continue;
      BandHistory::PeakRecord& record = h.Peak(s, p);
      if (record.pending != 0 || record.marked == 0) continue;
      const float t = DecayThreshold(f);
      for (int32_t j = s; j <= last; ++j) {
        const BandHistory::PeakRecord& later = h.Peak(j, p);
        if (later.measured == 0) {
          if ((j - s + kGapOffset) - c < kGapLimit) record.pending = 1;
          break;
        }
        if (later.halfSlope < -t) {
          record.pending = 1;
          break;
        }
      }
    }
    cursor = 0;
    for (int32_t i = 0; i < n; ++i) {
      if (!listed(i)) continue;
      const int32_t p = peaks[i];
      if (h.FindBand(frequencies[p], &cursor) != b) continue;
      BandHistory::PeakRecord& record = h.Peak(s, p);
      if (record.marked != 0) record.tag = c <= kQuietCentroid ? kKeptTag : kSilencedTag;
    }
  }
  return 0;
}
