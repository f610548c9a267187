// The time-domain pitch tracker of the real-time analysis pipeline. It follows the
// analyser's low-pass-filtered input ring sample by sample, keeps a short history of its
// alternating maxima and minima (merging away secondary peaks), and at every hop picks pitch
// marks among the maxima since the previous analysis centre: by a linearly decaying
// threshold at first, by prediction of the next mark once the period is stable. The mark
// spacing gives the pitch, written into the frame the stage works on. Voicing checks on the
// frame's features and peaks switch it off on unvoiced input.
//
// Allocates nothing after construction (fixed histories shifted in place); owned by the
// analyser and used on its thread only. The filtered ring belongs to the analyser.
#pragma once

#include <cstdint>
#include <memory>

class ParameterBlock;
struct AnalysisSlot;

class PitchMarkStage {
 public:
  static constexpr int32_t kHistory = 30;
  static constexpr int32_t kPitchHistory = 10;

  PitchMarkStage(const ParameterBlock* parameters, const double* filteredRing, int32_t ringLength,
                 int32_t sampleRate);
  ~PitchMarkStage();
  PitchMarkStage(const PitchMarkStage&) = delete;
  PitchMarkStage& operator=(const PitchMarkStage&) = delete;

  // One tracking step: scans the ring up to writePosition, picks the marks up to the
  // analysis centre of time t and writes the pitch into the frame of window[0].
  // *pitchEstimate receives the pitch, or id 13 at t without one. Returns 0.
  int32_t Process(AnalysisSlot** window, float* pitchEstimate, double t, int32_t writePosition, double inputTime);
  // Picks marks between the previous and the new analysis centre (move samples on) and runs
  // the voicing checks on the slot. Returns 0.
  int32_t PickMarks(AnalysisSlot* slot, int32_t move);
  // Forgets the mark-picking state. Returns 0.
  int32_t Reset();
  // Signed distance from a to b on the ring, in -L/2 .. L/2.
  int32_t RingDistance(int32_t a, int32_t b) const;

  const ParameterBlock* parameters;
  AnalysisSlot** window = nullptr;
  const double* filteredRing;
  int32_t ringLength;
  int32_t scanPosition = 0;
  int32_t markPosition = 0;
  int32_t sampleRate;
  double frameTime = 0.0;
  int32_t analysedIndex = 0;
  float meanPitch = 0.0f;
  float pitchDeviation = 0.0f;
  float lastPitch = 0.0f;
  float minPitch = 0.0f;
  float maxPitch = 0.0f;
  float pitch = 0.0f;
  std::unique_ptr<float[]> pitchHistory;
  int32_t pitchHistoryLength = kPitchHistory;
  int32_t extremumPosition[kHistory] = {};
  double extremumLevel[kHistory] = {};
  double extremumSwing[kHistory] = {};
  int32_t onMaximumPlateau = 0;
  int32_t onMinimumPlateau = 0;
  double decayTime = 0.02;
  float gain = 1.0f;
  float savedGain = 1.0f;
  double decayRate = 0.0;
  float threshold = 0.0f;
  float periodHistory[kHistory] = {};
  int32_t lastMark = -1;
  int32_t stableCount = 0;

 private:
  int32_t Forward(int32_t a, int32_t b) const;
  int32_t Midpoint(int32_t a, int32_t b) const;
  void Scan(int32_t c);
  void NewMinimum(double x, int32_t p);
  void NewMaximum(double x, int32_t p, int32_t c);
  void Merge(int32_t a, int32_t b);
  void ShiftOlder();
  // Entries 0..last move n places newer.
  void MoveNewer(int32_t last, int32_t n);
  void SetEntry(int32_t k, int32_t position, double level, double swing);
  float LevelSearch(int32_t k) const;
  // The threshold pick of entry k with value v; true when it took the entry.
  bool ThresholdPick(int32_t k, float v);
  void ShiftPeriods();
  void Checks(const AnalysisSlot* slot);
};
