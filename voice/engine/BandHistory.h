// The engine's peak band history: for the most recent frames, per-band statistics and
// per-peak records that the spectral operations fill and read, with the operations that age
// it, derive ratios, measure peak group delays and mark peaks against thresholds that fall
// with frequency. Allocates on construction only; one thread at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

class BandHistory {
 public:
  static constexpr int32_t kBandCount = 4;
  static constexpr int32_t kHistoryLength = 33;
  static constexpr int32_t kEnabled = 16;
  static constexpr int32_t kBlockHistoryCount = 2;
  static constexpr int32_t kBlockLength = 8194;

  struct BandRecord {
    float weight = 0.0f;        // field 0: band width in bins, or the lobe power sum
    float power = 0.0f;         // field 1
    float slotRatio = 0.0f;     // field 2: power / weight of this slot
    float historyRatio = 0.0f;  // field 3: the same over the slots up to this one
    int32_t enabled = 0;        // field 4: the band takes part in this slot
    float meanSlope = 0.0f;     // field 5: mean half phase slope of its peaks
    int32_t measured = 0;       // field 6: peaks measured in the band
    int32_t spare[3] = {};      // fields 7-9
  };
  struct PeakRecord {
    float power = 0.0f;      // lobe power
    float halfSlope = 0.0f;  // half the power-weighted mean phase slope across the lobe
    int32_t marked = 0;
    int32_t pending = 0;  // cleared on marking
    int32_t tag = 0;
    float frequency = 0.0f;  // Hz
    int32_t measured = 0;
  };
  struct Band {
    float lower;
    float upper;
  };

  explicit BandHistory(int32_t maxPeaks);

  // Every band's records move down by one slot and the newest is cleared; the peak history
  // shifts by one slot (the oldest drops out) and its newest slot is cleared. Returns 0.
  int32_t AgeBandHistory();
  // Shifts the block history by one block (the oldest drops out) and copies `count` words of
  // source into its newest block.
  void ShiftBlockHistory(const float* source, int32_t count);
  void UpdateHistoryRatio(int32_t slot);
  void UpdateSlotRatio(int32_t slot);
  // Marks the listed peaks (ascending frequency) whose record value exceeds the threshold of
  // their frequency, in bands enabled for the slot.
  void MarkPeaks(int32_t slot, int32_t count, const int32_t* peaks, const float* frequencies, const int32_t* tags);
  // The first band from the hint on whose upper edge is not below the frequency; the last
  // band when none.
  int32_t FindBand(float frequency, int32_t* hint) const;
  void MeasurePeakGroupDelays(int32_t slot, int32_t count, const int32_t* peaks, const float* frequencies,
                              const float* levels, const float* phases, int32_t binCount, int32_t unused);
  void AccumulateBandLevels(int32_t slot, int32_t count, const int32_t* peaks, const float* frequencies,
                            int32_t binCount);

  // Marking threshold of a peak at f Hz.
  static float MarkThreshold(float frequency);

  BandRecord& Record(int32_t band, int32_t slot) { return records[static_cast<size_t>(band)][static_cast<size_t>(slot)]; }
  PeakRecord& Peak(int32_t slot, int32_t peak) {
    return peakHistory[static_cast<size_t>(slot)][static_cast<size_t>(peak)];
  }

  int32_t bandCount = kBandCount;
  std::array<Band, kBandCount> bands{{{0.0f, 2000.0f}, {2000.0f, 5000.0f}, {5000.0f, 10000.0f}, {10000.0f, 22050.0f}}};
  int32_t enabled = kEnabled;
  int32_t historyLength = kHistoryLength;
  std::array<std::array<BandRecord, kHistoryLength>, kBandCount> records{};
  // Constants the spectral operations read.
  float constants[4] = {2.0f, 1.5f, 0.25f, 0.3f};
  int32_t maxPeaks;
  // Shift registers, oldest slot first: each push moves every slot down one place, so slot
  // kHistoryLength - 1 (or kBlockHistoryCount - 1) is always the newest.
  std::array<std::vector<PeakRecord>, kHistoryLength> peakHistory;
  std::array<std::vector<float>, kBlockHistoryCount> blockHistory;

 private:
  bool Active() const { return enabled != 0 && bandCount > 0; }
};
