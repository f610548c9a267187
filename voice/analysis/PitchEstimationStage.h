// The pitch estimation stage of the real-time analysis pipeline: a harmonic-matching
// estimator over the spectral peaks of the pipeline's slots, with a short history of
// per-frame results that it smooths and corrects before a frame receives its final pitch.
// Whatever the configuration, the analyser sizes its pipeline from the stage's output lag
// and analysed index, and its look-back window from the look-back depth.
//
// Allocates its candidate arrays, rank arrays and both histories on construction and never
// per frame (the records shift in place); owned by the analyser and used on its thread only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "voice/analysis/SpectralBandTable.h"
#include "voice/base/BlockParam.h"

class ParameterBlock;
struct AnalysisSlot;

class PitchEstimationStage {
 public:
  // Settings read at construction.
  // Settings read per call.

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

  // One estimation step on the window (oldest first, window[analysedIndex] the newest slot;
  // newest first during a look-back pass). The frames outputLag and outputLag - 1 slots
  // behind the analysed one receive their final and provisional pitch. *outPitch receives
  // reportedPitch. Returns 0.
  int32_t Process(AnalysisSlot** window, float* outPitch, double time);
  // Start and end of a look-back pass over the frames before the newest one. Return 0.
  int32_t BeginLookBack();
  int32_t EndLookBack();

  // One frame: fills records[H - 1] from the slot's peaks.
  void Estimate(PitchRecord* records, int32_t H, AnalysisSlot* slot, float hint);
  // Whether f may become a pitch hypothesis: inside [lo, hi] and, with the pattern tests
  // on, not an octave too low by its harmonics' levels.
  bool AcceptCandidate(float f, float lo, float hi);
  // Smooths the final pitches of the six newest records.
  void CorrectTrack(PitchRecord* records, int32_t H);
  // rankByLevel (and rankBelowLoudest when the loudest has index 3 or more).
  void RankPeaks();
  // The highest candidate level (from -200) and its index.
  float LoudestPeak(int32_t* index) const;
  // The candidate nearest x, walking up from start while the distance falls.
  int32_t NearestPeak(float x, int32_t start) const;
  // Scores the hypothesis in place (lower is better); the harmonic and the remaining part
  // go to the optional pointers. Returns 0.
  int32_t ScoreCandidate(F0Candidate& candidate, float maxLevel, float* harmonicPart, float* otherPart);
  // Not called by the analysis: appends a pitch (score left as is); true once 39 or more
  // are held.
  bool AddCandidate(float pitch);
  // Not called by the analysis: writes saved levels back into the slot's peaks.
  void RestorePeakLevels(const float* levels, AnalysisSlot* slot);

  // Calls of ScoreCandidate since construction (read by the benchmark).
  int64_t scoreCalls = 0;

  SpectralBandTable bandTable;  // peak levels from the band residual (id 112)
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
  std::unique_ptr<int32_t[]> rankByLevel;       // candidate indices by descending level
  std::unique_ptr<int32_t[]> rankBelowLoudest;  // those below the loudest, same order

 private:
  float Setting(BlockParam id) const;   // at frameTime
  float Setting0(BlockParam id) const;  // at time 0
  void ShiftHistory(PitchRecord* records);
  // The track prediction, else the previous final pitch, else the default pitch.
  float Hint(const PitchRecord* records) const;
  void OutputTo(AnalysisSlot* slot, float pitch, float score);
  // Keeps the lowest-scoring pitch of the candidate's neighbourhood [lo, hi].
  void Refine(F0Candidate& candidate, float lo, float hi, float maxLevel);
  void CollectPeakCandidates(const AnalysisSlot& slot, float upperLimit);
  // The voicing decision of Estimate after the selection; writes R.
  void DecideVoicing(PitchRecord* records, int32_t H, AnalysisSlot* slot, float hint, F0Candidate selected,
                     float loudestCandidateFrequency);
  float Noisiness(const AnalysisSlot& slot, float selectedPitch, float f1, float f3) const;
  // Each peak's level becomes ten times the band residual of the slot's spectrum at it.
  void ReplaceLevelsByBandResidual(AnalysisSlot& slot);

  bool extrapolationAdded_ = false;
  std::unique_ptr<float[]> savedLevels_;
};
