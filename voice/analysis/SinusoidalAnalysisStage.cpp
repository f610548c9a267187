#include "voice/analysis/SinusoidalAnalysisStage.h"

#include <algorithm>
#include <cmath>

#include "voice/analysis/AnalysisSlot.h"
#include "voice/analysis/AnalysisWindows.h"
#include "voice/shell/ParameterBlock.h"

namespace {

// The largest power of two not above n (n >= 1).
int32_t PowerOfTwoBelow(int32_t n) {
  int32_t p = 1;
  while (p <= n / 2) p *= 2;
  return p;
}

}  // namespace

SinusoidalAnalysisStage::SinusoidalAnalysisStage(const ParameterBlock* settings, float* ring, int32_t rate,
                                                 int32_t length)
    : SpectralAnalyzer(nullptr),
      parameters(settings),
      sampleRate(static_cast<float>(rate)),
      inputRing(ring),
      ringLength(length) {
  stageWindowType = static_cast<uint8_t>(static_cast<int32_t>(parameters->GetValue(kWindowTypeId, 0.0f)));
  windowType = static_cast<int8_t>(stageWindowType);
  mode = static_cast<uint8_t>(static_cast<int32_t>(parameters->GetValue(kModeId, 0.0f)));
  lookahead = mode != kSpectralSubtraction ? 1 : 0;

  const double frameRate = parameters->GetValue(kFrameRateId, 0.0f);
  hopSize = 1 << static_cast<int32_t>(std::log2(sampleRate / frameRate) + 0.5);

  if (mode == kSpectralSubtraction || mode == kNoAnalysis) {
    const int32_t P = static_cast<int32_t>(hopSize * parameters->GetValue(kWindowHopsId, 0.0f));
    windowLength = P % 2 == 0 ? P + 1 : P;
    const int32_t exponent = static_cast<int32_t>(parameters->GetValue(kZeroPadExponentId, 0.0f));
    fftLength = P > 0 ? (1 << exponent) * PowerOfTwoBelow(P) : 0;
    window.assign(static_cast<size_t>(std::max(windowLength, 1)), 0.0f);
    if (windowLength > 0) SetWindow(windowLength, stageWindowType, window.data(), 0);
  } else {
    windowLength = 2 * hopSize;
    fftLength = windowLength;
    window.assign(static_cast<size_t>(windowLength), 0.0f);
    if (mode == kTimeSamples) {
      TriangularWindow(windowLength, window.data());
    } else {
      BlackmanHarris4Window(windowLength, window.data());
    }
  }
  sinusoidBuffer.assign(static_cast<size_t>(std::max(windowLength, 0) / 2 + 1), 0.0f);
  analysisBuffer.assign(static_cast<size_t>(std::max(windowLength, 0) + 1), 0.0f);
  sinusoidSpectrum.assign(static_cast<size_t>(fftLength + 1), 0.0f);
  workSpectrum.assign(static_cast<size_t>(fftLength + 1), 0.0f);
}

SinusoidalAnalysisStage::~SinusoidalAnalysisStage() = default;

int32_t SinusoidalAnalysisStage::Process(AnalysisSlot** pipeline, double time) {
  slots = pipeline;
  frameTime = time;
  const AnalysisFrame* frame = slots[0]->frame;
  if (frame == nullptr || frame->time == AnalysisSlot::kEmptyTime) return 0;
  residualSource = static_cast<uint8_t>(static_cast<int32_t>(parameters->GetValue(kResidualSourceId, static_cast<float>(time))));

  if (mode >= kMagnitudeCurve && mode <= kTimeSamples) {
    // Make room for the next hop: the second half of the analysis buffer moves down.
    const int32_t half = windowLength / 2;
    std::fill_n(sinusoidBuffer.begin(), half, 0.0f);
    std::copy(analysisBuffer.begin() + half, analysisBuffer.begin() + windowLength, analysisBuffer.begin());
    std::fill(analysisBuffer.begin() + half, analysisBuffer.begin() + windowLength, 0.0f);
  }
  readPosition = (readPosition + hopSize) % ringLength;
  return 0;
}
