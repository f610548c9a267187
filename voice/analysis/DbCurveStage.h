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
#include "voice/base/BlockParam.h"
#include "voice/base/Envelope.h"

class ParameterBlock;
struct AnalysisSlot;

class DbCurveStage {
 public:
  static constexpr int32_t kMaxGuides = 1500;
  static constexpr int32_t kCandidates = 3;
  // Settings read per call (at the frame time unless noted).

  // Tracking modes.
  enum Mode : uint8_t { kOff = 0, kHarmonic = 1, kFree = 2 };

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

  // Tracks the peaks of slots[delay] into its frame's sinusoids (entry q for guide q) and
  // cleans the tracks of the window slots[0..delay]. slots[0] is the oldest. Returns 0.
  int32_t Process(AnalysisSlot** slots, double time);
  // Pulls the entries of the last tracked frame that hide in a louder entry's main lobe
  // towards their harmonic. Returns 0.
  int32_t ApplyMasking(int32_t windowLength, float nyquist);

  // Slots readable from the pointer Process receives (0: up to slots[delay] only); set by
  // the analyser, which may hold slots beyond the window.
  int32_t readableSlots = 0;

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

 private:
  void InitGuides();
  void UpdateHarmonicGuides();
  void ContinuePeaks();
  void WriteTracks();
  void FollowTrackFrequencies();
  void CleanTracks();
  void SelectLoudestPeaks();
  float MaxDeviation(float frequency, int32_t k);
  int32_t FindCandidates(int32_t k);
  void CheckCrossing(int32_t k, int32_t peakCount);
  void ResolveConflict(int32_t k, int32_t j);
  int32_t RankOfCurrentPeak(const PeakGuide& g) const;
  float CurrentScore(const PeakGuide& g) const;
  // A guide's target: its harmonic of the pitch, stretched by the curve of id 35 when set.
  float HarmonicTarget(int32_t k, float f0) const;
  void ReleaseGuide(PeakGuide& g);
  float At(BlockParam id) const;

  // The frame being tracked, its slot and its pitch.
  AnalysisSlot* tracked_ = nullptr;
  float f0_ = 0.0f;
};
