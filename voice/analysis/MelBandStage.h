// The mel band stage of the real-time analysis pipeline: the energies of 40 mel-spaced
// triangular bands of a frame, 20 cepstral coefficients from them, and the time derivatives
// of both over two frames on each side, written into the frame's feature block. The
// analyser keeps the stage's delay of frames in its pipeline so that the deltas of the head
// frame can read the two frames after it.
//
// A SpectralAnalyzer with the stage's members behind it. Allocates every buffer on
// construction and nothing per frame beyond a missing feature block; owned by the analyser
// and used on its thread only.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "voice/analysis/SpectralAnalyzer.h"
#include "voice/base/ZeroedBuffer.h"

class ParameterBlock;
class AnalysisFrame;
struct AnalysisSlot;

class MelBandStage : public SpectralAnalyzer {
 public:
  static constexpr int32_t kBandCount = 40;
  static constexpr int32_t kEdgeCount = kBandCount + 2;
  static constexpr int32_t kCepstrumCount = 20;
  static constexpr int32_t kHistoryLength = 8;
  // Frames the analyser keeps after the one whose deltas are due.
  static constexpr int32_t kFrameDelay = 8;
  static constexpr int32_t kContiguousCapacity = 65537;
  static constexpr uint8_t kStageWindowType = 10;
  // Feature-block entries.
  static constexpr int32_t kFirstBandEntry = 11;
  static constexpr int32_t kFirstBandDeltaEntry = 51;
  static constexpr int32_t kFirstCepstrumEntry = 91;
  static constexpr int32_t kFirstCepstrumDeltaEntry = 111;
  static constexpr float kCepstrumDeltaScale = 0.375f;

  MelBandStage(const ParameterBlock* parameters, float* inputRing, int32_t sampleRate, int32_t ringLength);

  // Band values and cepstrum of the frame centred at ring index `position`. Returns 0.
  int32_t ComputeFrame(AnalysisFrame* frame, int32_t position);
  // The deltas of the frame in slots[0]; slots[1] and slots[2] hold the next two frames.
  // Returns 0.
  int32_t ComputeDeltas(AnalysisSlot** slots);

  const ParameterBlock* parameters;
  int32_t sampleRate;
  float* inputRing;
  int32_t ringLength;
  ZeroedBuffer<float> contiguousBuffer;
  std::array<float, kEdgeCount> bandEdges{};
  int32_t windowLength = 0;
  int32_t halfFftLength = 0;
  uint8_t stageWindowType = kStageWindowType;
  std::vector<float> window;
  std::vector<float> powerSpectrum;
  // The values of past head frames, oldest first.
  std::array<std::array<float, kCepstrumCount>, kHistoryLength> cepstrumHistory{};
  std::array<std::array<float, kBandCount>, kHistoryLength> bandHistory{};
  int32_t historyLength = kHistoryLength;
  int32_t frameDelay = kFrameDelay;
};
