// The peak continuation stage of the real-time analysis pipeline: guides that follow the
// spectral peaks of successive frames as sinusoidal tracks, with a masking curve (a curve of
// dB values over the normalised distance between peaks) for peaks hidden in a louder
// neighbour's main lobe. It works a fixed number of frames behind the newest, and the
// analyser places its slot window by that delay.
//
// Allocates its guides, work arrays and masking curve on construction; owned by the analyser
// and used on its thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "voice/analysis/PickSpectralPeaks.h"
#include "voice/shell/Envelope.h"

class ParameterBlock;
struct AnalysisSlot;

class DbCurveStage {
 public:
  static constexpr uint32_t kFrameRateId = 64;
  static constexpr uint32_t kShortestTrackId = 6;
  static constexpr uint32_t kLongestGapId = 7;
  static constexpr int32_t kMaxGuides = 1500;

  struct PeakGuide {
    float magnitude = 0.0f;    // dB of the last peak taken; -FLT_MAX: none yet
    float frequency = 0.0f;    // Hz where the guide expects its peak; <= 0: inactive
    int32_t previousPeak = 0;  // peak held in the previous frame, -1 none
    int32_t currentPeak = 0;   // peak held now, -1 none
    int32_t currentRank = 0;
    int32_t candidatePeak[3] = {};
    float candidateDistance[3] = {};
    float candidateMagnitude[3] = {};
    float candidateScore[3] = {};
    int32_t candidateOrder[3] = {};
    int32_t free = 0;
  };

  explicit DbCurveStage(const ParameterBlock* parameters);
  ~DbCurveStage();
  DbCurveStage(const DbCurveStage&) = delete;
  DbCurveStage& operator=(const DbCurveStage&) = delete;

  const ParameterBlock* parameters;
  AnalysisSlot** slots = nullptr;
  double frameTime = 0.0;
  int32_t delay = 0;  // frames between the newest slot and the frame being tracked
  int32_t guideCount = 0;
  std::unique_ptr<PeakGuide[]> guides;
  std::unique_ptr<int32_t[]> peakTaken;
  std::unique_ptr<int32_t[]> peakOwner;
  int32_t tracking = 0;
  uint8_t mode = 0;
  Envelope maskingCurve;
  float previousPitch = 0.0f;
  std::unique_ptr<PeakRecord[]> selectedPeaks;
  std::unique_ptr<int32_t[]> selectedFlags;
  std::unique_ptr<int32_t[]> maskedFlags;
};
