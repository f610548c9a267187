// One position of the real-time analyser's frame pipeline: the spectra and spectral peaks of
// the last analysis made for it, and the frame that sits there. A frame enters at the newest
// slot, moves one slot toward the head per step and leaves from the head slot.
//
// Allocates its arrays at their largest sizes on construction and never again; owned by the
// analyser, used on its thread.
#pragma once

#include <cstdint>

#include "voice/analysis/PickSpectralPeaks.h"

class AnalysisFrame;

struct AnalysisSlot {
  static constexpr int32_t kPowerCapacity = 65538;
  static constexpr int32_t kSpectrumCapacity = 131074;
  // Time of a slot's frame while it holds no analysed frame.
  static constexpr double kEmptyTime = -1.0;

  AnalysisSlot();
  ~AnalysisSlot();
  AnalysisSlot(const AnalysisSlot&) = delete;
  AnalysisSlot& operator=(const AnalysisSlot&) = delete;

  // True while the slot's frame has been given a time.
  bool HoldsFrame() const;
  // Forgets the last analysis; the storage stays.
  void Clear() {
    binCount = 0;
    peakCount = 0;
  }

  int32_t binCount = 0;               // bins of the last spectrum analysis
  float* powerSpectrum = nullptr;     // its power spectrum, binCount + 1 values
  float* complexSpectrum = nullptr;   // its interleaved complex spectrum
  int32_t peakCount = 0;
  PeakRecord* peaks = nullptr;        // kMaxSpectralPeaks records, ascending frequency
  AnalysisFrame* frame = nullptr;     // owned; its time is kEmptyTime while empty
};
