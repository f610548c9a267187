#include "voice/analysis/AnalysisSlot.h"

#include "voice/model/AnalysisFrame.h"

AnalysisSlot::AnalysisSlot()
    : powerSpectrum(new float[kPowerCapacity]()),
      complexSpectrum(new float[kSpectrumCapacity]()),
      peaks(new PeakRecord[kMaxSpectralPeaks]()),
      frame(new AnalysisFrame()) {
  frame->time = kEmptyTime;
}

AnalysisSlot::~AnalysisSlot() {
  delete[] powerSpectrum;
  delete[] complexSpectrum;
  delete[] peaks;
  delete frame;
}

bool AnalysisSlot::HoldsFrame() const { return frame != nullptr && frame->time != kEmptyTime; }
