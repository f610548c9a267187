/*
 * Scans the power spectrum once, upwards, comparing each bin with its two neighbours. A local
 * maximum above the floor becomes a record, refined by a parabola through three levels, with its
 * phase read between the two bins around the refined position. The record stays open until a
 * minimum, a flat run or another peak sets its lobe width from the running counter.
 */
#include "voice/analysis/PickSpectralPeaks.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "voice/model/UnitConversions.h"
#include "voice/base/Numbers.h"


namespace {

float PhaseOfBin(const float* complex, int32_t bin) {
  return static_cast<float>(std::atan2(complex[2 * bin + 1], complex[2 * bin]));
}

}  // namespace

int32_t PickSpectralPeaks(const float* complex, const float* power, int32_t bins, PeakRecord*& peaks, int32_t& count,
                          float sampleRate, int32_t levelsInDb, float threshold, double timeOffset,
                          float maxFrequency) {
  count = 0;
  bool allocatedHere = false;
  if (peaks == nullptr) {
    peaks = new PeakRecord[kMaxSpectralPeaks];
    allocatedHere = true;
  }

  const float binsPerHz = 2.0f * static_cast<float>(bins) / sampleRate;
  int32_t limit = bins - 2;
  if (maxFrequency > 0.0f) {
    const double byFrequency = static_cast<double>(binsPerHz) * maxFrequency;
    // The minimum is taken in double, so a huge maxFrequency cannot overflow the conversion.
    limit = static_cast<int32_t>(std::min(static_cast<double>(bins - 2), byFrequency));
  }
  const float floor = threshold * threshold;

  PeakRecord* open = nullptr;  // the last peak while no boundary has followed it
  int32_t counter = 0;
  const float* p = power;
  for (int32_t k = 1; k < limit && count < kMaxSpectralPeaks; ++k) {
    if (p[k - 1] == p[k] && p[k] == p[k + 1]) {
      if (open != nullptr) open->lobeWidth = counter;
      open = nullptr;
      // The continue skips the increment at the loop's end, hence 1 here and 0 at a minimum.
      counter = 1;
      continue;
    }
    if (p[k] <= p[k - 1] && p[k] <= p[k + 1]) {
      // The counter is the distance from the last boundary: minima at bins 5 and 11 give a width
      // of 6.
      if (open != nullptr) open->lobeWidth = counter;
      open = nullptr;
      counter = 0;
    } else if (p[k] >= p[k - 1] && p[k] >= p[k + 1] && p[k] > floor) {
      // Reached when the valley was the bin skipped after the last peak. The gap is shared: peaks
      // at 10.2 and 12 give d = 2, one bin to each side.
      if (open != nullptr) {
        const int32_t d = k - static_cast<int32_t>(binsPerHz * open->frequency);
        open->lobeWidth = counter - static_cast<int32_t>(d * 0.5);
        counter = static_cast<int32_t>(d * 0.5);
      }
      float a = std::sqrt(p[k - 1]);
      float b = std::sqrt(p[k]);
      float c = std::sqrt(p[k + 1]);
      if (levelsInDb != 0) {
        a = AmplitudeToDb(a);
        b = AmplitudeToDb(b);
        c = AmplitudeToDb(c);
      }
      const float denominator = a - 2.0f * b + c;
      // Levels 1, 2 and 1.5 give delta = 1/6 and a level of about 2.02. Distinct powers can still
      // round to equal levels, hence the zero test.
      const float delta = denominator != 0.0f ? (a - c) * 0.5f / denominator : 0.0f;
      float level = b - (a - c) * delta * 0.25f;
      if (levelsInDb == 0) level = AmplitudeToDb(level);
      const float frequency = (static_cast<float>(k) + delta) / binsPerHz;

      double phase = 0.0;
      if (complex != nullptr) {
        const int32_t first = delta < 0.0f ? k - 1 : k;
        double phi1 = PhaseOfBin(complex, first);
        double phi2 = PhaseOfBin(complex, first + 1);
        // Takes the shorter way round: 3.0 and -3.0 become 3.0 and 3.283.
        if (std::fabs(phi2 - phi1) > std::numbers::pi) {
          if (phi2 <= 0.0) {
            phi2 += kTwoPi;
          } else {
            phi1 += kTwoPi;
          }
        }
        phase = phi1 + (phi2 - phi1) * (delta >= 0.0f ? delta : delta + 1.0f);
      }
      if (timeOffset != 0.0) {
        phase -= frequency * timeOffset * kTwoPi;
        phase -= std::trunc(phase / kTwoPi) * kTwoPi;
      }
      if (phase > std::numbers::pi) phase -= kTwoPi;

      PeakRecord& record = peaks[count++];
      record.frequency = frequency;
      record.level = level;
      record.phase = static_cast<float>(phase);
      record.lobeWidth = -1;
      record.bin = k;
      open = &record;
      // The bin after a peak cannot be one.
      ++k;
      ++counter;
    }
    ++counter;
  }

  if (count == 0 && allocatedHere) {
    delete[] peaks;
    peaks = nullptr;
  }
  return 0;
}
