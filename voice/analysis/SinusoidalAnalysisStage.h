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
#include <memory>
#include <vector>

#include "voice/analysis/SpectralAnalyzer.h"
#include "voice/model/SquareMatrix.h"
#include "voice/model/AnalysisFrame.h"

class ParameterBlock;
struct AnalysisSlot;

class SinusoidalAnalysisStage : public SpectralAnalyzer {
 public:
  // The largest transform the stage's buffers and the plan table hold.
  static constexpr int32_t kMaxTransform = kMaxFftSize;
  // Level of an empty sinusoid entry.
  static constexpr float kEmptyLevel = 10000.0f;

  // What Process takes the sinusoids to remove from.
  enum ResidualSource : uint8_t { kRemoveNothing = 0, kFrameSinusoids = 1, kSlotPeaks = 2 };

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
  SinusoidalAnalysisStage(const SinusoidalAnalysisStage&) = delete;
  SinusoidalAnalysisStage& operator=(const SinusoidalAnalysisStage&) = delete;

  // One step on the frame of slots[0] at the given time: its residual by the stage's mode,
  // and the stage's ring position moves on by a hop. A slot whose frame is empty changes
  // nothing. Returns 0.
  int32_t Process(AnalysisSlot** slots, double time);

  // Modes 1 to 3, in the order Process calls them. Each returns 0.
  // One hop of input minus the sinusoids going from frame A to frame B into the second half
  // of analysisBuffer, and A's feature 5 (residual to input ratio of the hop).
  int32_t AppendResidualHop();
  // analysisBuffer as A's residual, by mode.
  int32_t AnalyzeResidualBuffer();
  // One hop of the sinusoids from A to B, added into sinusoidBuffer.
  int32_t SynthesizeSinusoidHop();

  // The phase of one sinusoid over a hop of H samples, phi0 + b1 n + b2 n^2 + b3 n^3, from
  // phase and angular frequency (radians per sample) at the start to those at the end:
  // quadratic with a corrected frequency, or cubic. Reaches phi1 up to whole turns at n = H.
  struct PhaseTrack {
    double b1 = 0.0;
    double b2 = 0.0;
    double b3 = 0.0;
  };
  static PhaseTrack MakePhaseTrack(double phi0, double w0, double phi1, double w1, int32_t H, bool cubic);

  // Resamples a curve of n values to m values; shrinking keeps every local maximum.
  static int32_t ResampleCurve(const float* source, int32_t n, float* destination, int32_t m);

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
  std::vector<float> magnitudeBuffer;  // mode 1
  std::vector<float> windowedBuffer;   // mode 2
  std::vector<float> realPart;         // mode 2
  std::vector<float> imagPart;         // mode 2

  // Mode 2: the window's smearing of the real and imaginary parts as two banded systems of
  // order H + 1, factored once.
  std::unique_ptr<SquareMatrix> smoothingMatrix;
  std::unique_ptr<SquareMatrix> antisymmetricMatrix;
  float** smoothingFactors = nullptr;
  float** antisymmetricFactors = nullptr;
  std::vector<int32_t> smoothingPivots;
  std::vector<int32_t> antisymmetricPivots;

 private:
  void BuildDeconvolution();
  void SpectralResidual(AnalysisSlot& slot, AnalysisFrame& frame);
  // Shapes the frame's sinusoid magnitudes by the shaping curve, when it is on.
  void ShapeSinusoids(AnalysisFrame& frame);
  // The ring sample at index i (any integer), read across the ring's end.
  float RingAt(int64_t i) const;
};
