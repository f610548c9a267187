// The sinusoidal analysis stage of the real-time analysis pipeline: splits a frame into
// sinusoids and residual by removing the sinusoids from the input round the frame's centre
// and keeping what is left as the frame's residual. Its mode (read once) selects the method;
// mode 0 analyses nothing and only keeps its ring position moving. The analyser reads its
// window length, window type and look-ahead for its own geometry.
//
// A SpectralAnalyzer with the stage's members behind it. Allocates every buffer at its
// largest size on construction; owned by the analyser and used on its thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "voice/analysis/SpectralAnalyzer.h"
#include "voice/model/AnalysisFrame.h"

class ParameterBlock;
struct AnalysisSlot;

class SinusoidalAnalysisStage : public SpectralAnalyzer {
 public:
  static constexpr uint32_t kModeId = 42;
  static constexpr uint32_t kFrameRateId = 64;
  static constexpr uint32_t kWindowHopsId = 87;
  static constexpr uint32_t kZeroPadExponentId = 88;
  static constexpr uint32_t kWindowTypeId = 89;
  static constexpr uint32_t kResidualSourceId = 45;

  // Analysis modes.
  enum Mode : uint8_t {
    kNoAnalysis = 0,
    kMagnitudeCurve = 1,
    kDeconvolved = 2,
    kTimeSamples = 3,
    kSpectralSubtraction = 4,
  };

  SinusoidalAnalysisStage(const ParameterBlock* parameters, float* inputRing, int32_t sampleRate,
                          int32_t ringLength);
  ~SinusoidalAnalysisStage();

  // One step on the frame of slots[0] at the given time: its residual by the stage's mode,
  // and the stage's ring position moves on by a hop. A slot whose frame is empty changes
  // nothing. Returns 0.
  int32_t Process(AnalysisSlot** slots, double time);

  const ParameterBlock* parameters;
  uint8_t stageWindowType = 0;
  uint8_t mode = 0;
  uint8_t residualSource = 0;
  float sampleRate;
  int32_t lookahead = 0;  // frames after the current one that the stage reads
  double frameTime = 0.0;
  AnalysisSlot** slots = nullptr;
  float* inputRing;
  int32_t ringLength;
  int32_t readPosition = 0;  // ring index of the current frame's centre
  int32_t hopSize = 0;
  int32_t fftLength = 0;
  std::vector<float> sinusoidBuffer;
  float* segment = nullptr;
  std::vector<float> analysisBuffer;
  int32_t windowLength = 0;
  std::vector<float> window;
  AnalysisFrame scratchFrame;
  AnalysisFrame peakFrame;
  std::vector<float> sinusoidSpectrum;
  std::vector<float> workSpectrum;
};
