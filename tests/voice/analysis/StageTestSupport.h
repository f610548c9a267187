// Helpers of the analysis stage tests: a slot analysed as the analyser's pipeline would,
// and frames given sinusoids directly.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "voice/analysis/AnalysisSlot.h"
#include "voice/analysis/PickSpectralPeaks.h"
#include "voice/analysis/SpectralAnalyzer.h"
#include "voice/model/AnalysisFrame.h"

namespace stage_test {

// Power spectrum, complex spectrum and peaks of the 2049 samples of x centred on c:
// window type 10, zero-phase, twice padded; peaks above the linear threshold.
inline void AnalyseSlot(SpectralAnalyzer& analyzer, const std::vector<float>& x, int32_t c, float threshold,
                        AnalysisSlot& slot) {
  constexpr int32_t kLength = 2049;
  float* power = slot.powerSpectrum;
  float* phases = nullptr;
  float* complex = slot.complexSpectrum;
  analyzer.AnalyzeFrame(x.data() + c - kLength / 2, kLength, 10, 0, power, phases, slot.binCount,
                        SpectralAnalyzer::kPowerSpectrum, &complex, 2.0f, false, false);
  PeakRecord* peaks = slot.peaks;
  PickSpectralPeaks(complex, slot.powerSpectrum, slot.binCount, peaks, slot.peakCount, 44100.0f, 1, threshold, 0.0,
                    0.0f);
}

// The frame's sinusoids become the entries (frequency Hz, level dB, phase).
inline void SetSinusoids(AnalysisFrame& f, std::initializer_list<std::array<float, 3>> entries) {
  f.AllocPeaks(static_cast<int32_t>(entries.size()), 0x7, 0, 1);
  f.peakCount = static_cast<int32_t>(entries.size());
  size_t i = 0;
  for (const auto& e : entries) {
    f.peakFrequencies[i] = e[0];
    f.peakMagnitudes[i] = e[1];
    f.peakPhases[i] = e[2];
    ++i;
  }
}

}  // namespace stage_test
