// The pitch estimation stage of the real-time analysis pipeline: a harmonic-matching
// estimator over the spectral peaks of the pipeline's slots, with a short history of
// per-frame results that it smooths and corrects before a frame receives its final pitch.
// Whatever the configuration, the analyser sizes its pipeline from the stage's output lag
// and analysed index, and its look-back window from the look-back depth.
//
// Allocates its candidate arrays and history on construction; owned by the analyser and
// used on its thread only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

class ParameterBlock;
struct AnalysisSlot;

class PitchEstimationStage {
 public:
  // Settings read at construction.
  static constexpr uint32_t kMinPitchId = 12;
  static constexpr uint32_t kDefaultPitchId = 13;
  static constexpr uint32_t kMaxPitchId = 14;
  static constexpr uint32_t kLookBackEnabledId = 82;
  static constexpr uint32_t kLookBackDepthId = 83;
  static constexpr uint32_t kOctaveRulesId = 110;

  static constexpr int32_t kShortOutputLag = 1;
  static constexpr int32_t kOctaveRulesOutputLag = 5;
  // Records kept beyond the look-back depth.
  static constexpr int32_t kExtraHistory = 10;
  static constexpr int32_t kMaxPeakCandidates = 1500;
  static constexpr int32_t kMaxF0Candidates = 40;

  // One frame's result: the three best distinct hypotheses and the final choice.
  struct PitchRecord {
    struct Hypothesis {
      float pitch = 0.0f;  // Hz
      float score = 0.0f;  // lower is better
    };
    Hypothesis slots[3];
    float finalPitch = 0.0f;  // Hz; 0 = unvoiced
    float finalScore = 0.0f;
  };
  struct PeakCandidate {
    float frequency = 0.0f;
    float level = 0.0f;
  };
  struct F0Candidate {
    float pitch = 0.0f;
    float score = 0.0f;
  };

  explicit PitchEstimationStage(const ParameterBlock* parameters);
  ~PitchEstimationStage();
  PitchEstimationStage(const PitchEstimationStage&) = delete;
  PitchEstimationStage& operator=(const PitchEstimationStage&) = delete;

  // Optional diagnostic output; nothing in the system attaches one.
  std::FILE* debugStream = nullptr;
  int32_t octaveRules = 0;
  const ParameterBlock* parameters;
  AnalysisSlot** window = nullptr;
  double frameTime = 0.0;
  int32_t analysedIndex = 0;  // index in the window of the slot a normal call analyses
  int32_t outputLag = 0;      // calls between a frame's provisional and final pitch
  int32_t historyLength = 0;
  std::unique_ptr<PitchRecord[]> history;  // oldest first
  int32_t f0CandidateCount = 0;
  F0Candidate f0Candidates[kMaxF0Candidates] = {};
  int32_t voicedRun = 0;
  float predictedPitch = 0.0f;
  float predictionDeviation = 0.0f;
  std::unique_ptr<PeakCandidate[]> peakCandidates;
  int32_t peakCandidateCount = 0;
  float reportedPitch = 0.0f;
  float minPitch = 0.0f;
  float defaultPitch = 0.0f;
  float maxPitch = 0.0f;
  int32_t lookBackEnabled = 0;
  int32_t lookBackDepth = 0;
  int32_t inLookBack = 0;
  float savedPrediction = 0.0f;
  float savedDeviation = 0.0f;
  std::unique_ptr<PitchRecord[]> lookBackHistory;
  int32_t lookBackHistoryLength = 0;
  float savedReportedPitch = 0.0f;
  int32_t savedDepth = 0;
  int32_t phraseRun = 0;
  float lastVoicedPitch = 0.0f;
};
