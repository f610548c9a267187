/*
 * Allocates a slot's zeroed arrays and its frame together and frees them with the matching calls;
 * the frame starts at kEmptyTime, so HoldsFrame is false until its time changes.
 */
#include "voice/analysis/AnalysisSlot.h"

#include "voice/base/ZeroedBuffer.h"
#include "voice/model/AnalysisFrame.h"

AnalysisSlot::AnalysisSlot()
    : powerSpectrum(NewZeroedArray<float>(kPowerCapacity)),
      complexSpectrum(NewZeroedArray<float>(kSpectrumCapacity)),
      peaks(new PeakRecord[kMaxSpectralPeaks]()),
      frame(new AnalysisFrame()) {
  frame->time = kEmptyTime;
}

AnalysisSlot::~AnalysisSlot() {
  FreeZeroedArray(powerSpectrum);
  FreeZeroedArray(complexSpectrum);
  delete[] peaks;
  delete frame;
}

bool AnalysisSlot::HoldsFrame() const { return frame != nullptr && frame->time != kEmptyTime; }
