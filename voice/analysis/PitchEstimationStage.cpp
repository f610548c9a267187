/*
 * Turns raw per-frame pitch estimates into a corrected track and writes it out with a delay.
 * Process has Estimate fill the newest history record, CorrectTrack repair the ones just behind it
 * and OutputTo write the record outputLag places back to its frame, then shifts the history by
 * one. The run counters and the prediction updated at the end of a call steer the hint, the
 * correction and the voicing decision of the next. Once a phrase is lookBackDepth frames long,
 * BeginLookBack sends the following calls to a second history, until EndLookBack copies that back
 * and restores the saved state.
 */
#include "voice/analysis/PitchEstimationStage.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "voice/analysis/AnalysisSlot.h"
#include "voice/model/AnalysisFrame.h"
#include "voice/base/ParameterBlock.h"

namespace {

// Output goes only to frames whose time is at least this (empty slots hold -1).
constexpr double kEmptyFrameLimit = -1e-8;
// A track of this many voiced results is predicted from its three newest.
constexpr int32_t kPredictionRun = 4;
constexpr float kJumpLimit = 0.06f;
// Jumps the cents rules of the track correction treat as octave errors.
constexpr double kCentsJump = 400.0;
constexpr double kCentsClose = 300.0;
constexpr float kNoCents = -3.4028235e38f;

}  // namespace

PitchEstimationStage::PitchEstimationStage(const ParameterBlock* settings) : parameters(settings) {
  lookBackEnabled = static_cast<int32_t>(parameters->GetValue(BlockParam::LookBackEnabled, 0.0f));
  lookBackDepth = static_cast<int32_t>(parameters->GetValue(BlockParam::LookBackDepth, 0.0f));
  // A depth of 0 would equal the idle phraseRun of 0 and start a pass in silence, so look-back is
  // switched off then.
  if (lookBackDepth < 1) lookBackEnabled = 0;

  outputLag = kShortOutputLag;
  octaveRules = static_cast<int32_t>(parameters->GetValue(BlockParam::HarmonicModel, 0.0f));
  // The octave rules rewrite records up to four places behind the newest, so a record is final
  // only at place five; without them only the record one place back is rewritten.
  if (octaveRules != 0) outputLag = kOctaveRulesOutputLag;
  analysedIndex = lookBackEnabled != 0 ? outputLag + lookBackDepth : outputLag;

  peakCandidates = std::make_unique<PeakCandidate[]>(kMaxPeakCandidates);
  rankByLevel = std::make_unique<int32_t[]>(kMaxPeakCandidates);
  rankBelowLoudest = std::make_unique<int32_t[]>(kMaxPeakCandidates);
  savedLevels_ = std::make_unique<float[]>(kMaxPeakCandidates);
  // The look-back depth is at least 2, so the history never holds fewer than 12 records.
  historyLength = (lookBackDepth > 0 ? lookBackDepth : 0) + kExtraHistory;
  history = std::make_unique<PitchRecord[]>(static_cast<size_t>(historyLength));
  lookBackHistory = std::make_unique<PitchRecord[]>(static_cast<size_t>(historyLength));

  minPitch = static_cast<float>(parameters->GetValue(BlockParam::MinPitch, 0.0f));
  maxPitch = static_cast<float>(parameters->GetValue(BlockParam::MaxPitch, 0.0f));
  defaultPitch = static_cast<float>(parameters->GetValue(BlockParam::DefaultPitch, 0.0f));
}

PitchEstimationStage::~PitchEstimationStage() = default;

float PitchEstimationStage::Setting(BlockParam id) const {
  return static_cast<float>(parameters->GetValue(id, static_cast<float>(frameTime)));
}

float PitchEstimationStage::Setting0(BlockParam id) const { return static_cast<float>(parameters->GetValue(id, 0.0f)); }

void PitchEstimationStage::ShiftHistory(PitchRecord* records) {
  std::move(records + 1, records + historyLength, records);
  records[historyLength - 1] = PitchRecord{};
}

void PitchEstimationStage::OutputTo(AnalysisSlot* slot, float pitch, float score) {
  if (slot == nullptr || slot->frame == nullptr || !(slot->frame->time >= kEmptyFrameLimit)) return;
  AnalysisFrame& frame = *slot->frame;
  frame.contentMask |= FrameContent::Pitch;
  frame.pitch = pitch;
  if (frame.featureBlock) frame.featureBlock->Value(9) = score;
}

float PitchEstimationStage::Hint(const PitchRecord* records) const {
  if (predictedPitch > 0.0f) return predictedPitch;
  if (records[historyLength - 2].finalPitch > 0.0f) return records[historyLength - 2].finalPitch;
  return defaultPitch;
}

int32_t PitchEstimationStage::Process(AnalysisSlot** slots, float* outPitch, double time) {
  window = slots;
  frameTime = time;
  const int32_t H = historyLength;
  const int32_t L = outputLag;
  const int32_t D = analysedIndex;

  if (inLookBack != 0) {
    minPitch = Setting0(BlockParam::LookBackLowFactor) * predictedPitch;
    maxPitch = Setting0(BlockParam::LookBackHighFactor) * predictedPitch;
    PitchRecord* records = lookBackHistory.get();
    Estimate(records, H, window[L], Hint(records));
    CorrectTrack(records, H);
    OutputTo(window[0], records[H - 1 - L].finalPitch, records[H - 1 - L].finalScore);
    OutputTo(window[1], records[H - L].slots[0].pitch, records[H - L].slots[0].score);
    int32_t voiced = 0;
    float sum = 0.0f;
    // Mean and relative spread of the voiced ones among the five records behind the newest: 200
    // and 210 Hz give 205 and 5 / 205 = 0.024. With none voiced the old prediction stays, so the
    // search range is not lost.
    for (int32_t k = H - 2; k >= H - 6; --k) {
      if (records[k].finalPitch > 0.0f) {
        ++voiced;
        sum += records[k].finalPitch;
      }
    }
    if (voiced > 0) {
      predictedPitch = sum / static_cast<float>(voiced);
      float deviation = 0.0f;
      for (int32_t k = H - 2; k >= H - 6; --k) {
        if (records[k].finalPitch > 0.0f) deviation += std::fabs(records[k].finalPitch - predictedPitch);
      }
      predictionDeviation = deviation / static_cast<float>(voiced) / predictedPitch;
    }
    if (outPitch != nullptr) *outPitch = reportedPitch;
    ShiftHistory(records);
    return 0;
  }

  PitchRecord* records = history.get();
  if (Setting(BlockParam::EstimationOn) == 0.0f) {
    records[H - 1].finalPitch = Setting(BlockParam::DefaultPitch);
    reportedPitch = records[H - 1].finalPitch;
  } else {
    Estimate(records, H, window[D], Hint(records));
    CorrectTrack(records, H);
  }

  OutputTo(window[D - L], records[H - 1 - L].finalPitch, records[H - 1 - L].finalScore);
  // Provisional: the first hypothesis as Estimate left it, since CorrectTrack changes final
  // pitches only.
  OutputTo(window[D - L + 1], records[H - L].slots[0].pitch, records[H - L].slots[0].score);

  const PitchRecord& R = records[H - 1 - L];
  // The sign tells voiced from unvoiced: a run of 3 goes to 0 at the first unvoiced output, then
  // to -1 and -2, and the next voiced one restarts it at 1. It counts records being output, so it
  // lags the analysis by L frames.
  if (R.finalPitch > 0.0f) {
    voicedRun = voicedRun >= 0 ? voicedRun + 1 : 1;
  } else {
    voicedRun = voicedRun > 0 ? 0 : voicedRun - 1;
  }

  const float p1 = records[H - 3].finalPitch;
  const float p2 = records[H - 2].finalPitch;
  const float p3 = records[H - 1].finalPitch;
  predictedPitch = 0.0f;
  if (voicedRun < kPredictionRun) {
    predictionDeviation = 0.0f;
  } else {
    // For 200, 204 and 208 Hz the weighted mean is 204.4 and the deviation 8.4 / 204.4 / 3 =
    // 0.014. As the pitch rose twice, the prediction becomes 208 plus the mean step of 4, 212 Hz;
    // the deviation still refers to the mean.
    const float P = 0.3f * p1 + 0.3f * p2 + 0.4f * p3;
    predictedPitch = P;
    predictionDeviation = (std::fabs(p3 - P) + std::fabs(p2 - P) + std::fabs(p1 - P)) / P / 3.0f;
    // A change above 6 % over four frames pulls the run back to 4, which keeps the voicedRun < 6
    // exception in DecideVoicing open.
    if (std::fabs(records[H - 5].finalPitch - p3) / p3 > kJumpLimit) voicedRun = std::min(voicedRun, kPredictionRun);
    if ((p2 - p1) * (p3 - p2) > 0.0f) predictedPitch = p3 + ((p2 - p1) + (p3 - p2)) / 2.0f;
  }

  if (R.finalPitch > 0.0f) {
    lastVoicedPitch = R.finalPitch;
    phraseRun = phraseRun < 0 ? 1 : phraseRun + 1;
  } else if (phraseRun > 0) {
    // Short gaps count as part of the phrase; the third unvoiced output in a row brings voicedRun
    // to -2 and ends it.
    ++phraseRun;
  }
  if (voicedRun < -1) phraseRun = 0;

  if (outPitch != nullptr) *outPitch = reportedPitch;
  // Must precede the shift, because BeginLookBack copies history[H - 1]. Testing for equality lets
  // a phrase start one pass, not one per frame.
  if (lookBackEnabled != 0 && phraseRun == lookBackDepth) BeginLookBack();
  ShiftHistory(records);
  return 0;
}

int32_t PitchEstimationStage::BeginLookBack() {
  inLookBack = 1;
  const int32_t H = historyLength;
  for (int32_t k = 0; k < H; ++k) lookBackHistory[k] = history[H - 1];
  lookBackHistoryLength = H;
  savedPrediction = predictedPitch;
  savedDeviation = predictionDeviation;
  savedReportedPitch = reportedPitch;
  savedDepth = lookBackDepth;
  // Without a prediction the pass would have no range to search. A deviation of 0.1 just fails the
  // < 0.1 test in CorrectTrack.
  if (predictedPitch <= 0.0f) {
    predictedPitch = lastVoicedPitch;
    predictionDeviation = 0.1f;
  }
  ShiftHistory(lookBackHistory.get());
  return 0;
}

int32_t PitchEstimationStage::EndLookBack() {
  inLookBack = 0;
  const int32_t H = historyLength;
  for (int32_t i = 1; i <= lookBackDepth; ++i) {
    // The pass runs backwards in time, so the order is reversed: with H = 20 and a depth of 10,
    // record 18 of the pass goes to history[9] and record 9 to history[18].
    const int32_t from = H - lookBackDepth + i - 2;
    if (H - 1 - i >= 0 && from >= 0 && from < H) history[H - 1 - i] = lookBackHistory[from];
  }
  lookBackHistoryLength = 0;
  predictedPitch = savedPrediction;
  predictionDeviation = savedDeviation;
  reportedPitch = savedReportedPitch;
  voicedRun = savedDepth;
  savedPrediction = 0.0f;
  savedDeviation = 0.0f;
  savedReportedPitch = 0.0f;
  savedDepth = 0;
  return 0;
}

void PitchEstimationStage::CorrectTrack(PitchRecord* records, int32_t H) {
  // p[k] is the final pitch of the k-th newest record.
  float* p[6];
  for (int32_t k = 0; k < 6; ++k) p[k] = &records[H - 1 - k].finalPitch;
  // Reads through the pointers, so later rules see what earlier ones have zeroed or averaged.
  auto v = [&p](int32_t k) { return *p[k] > 0.0f; };
  auto average = [&p](int32_t a, int32_t b) { return (*p[a] + *p[b]) / 2.0f; };

  if (voicedRun < -2 && *p[1] > 0.0f && *p[0] == 0.0f) *p[1] = 0.0f;
  if (predictedPitch > 0.0f && predictionDeviation < 0.1f && *p[1] > 0.0f && *p[2] > 0.0f && *p[1] / *p[2] > 1.4f &&
      *p[0] / *p[1] < 0.75f) {
    *p[1] = average(2, 0);
  }
  if (voicedRun > 3 && std::fabs(*p[2] / *p[3] - 1.0f) < 0.2f && std::fabs(*p[0] / *p[2] - 1.0f) < 0.2f &&
      std::fabs(*p[1] / *p[2] - 1.0f) > 0.35f) {
    *p[1] = average(2, 0);
  }
  if (*p[1] <= 0.0f && *p[2] > 0.0f && *p[0] > 0.0f && 0.9f < *p[0] / *p[2] && *p[0] / *p[2] < 1.1f) {
    *p[1] = average(2, 0);
  }
  if (octaveRules == 0) return;

  auto c = [&p](int32_t k) {
    return *p[k] > 0.0f ? 1200.0 * std::log2(static_cast<double>(*p[k]) / 440.0) : static_cast<double>(kNoCents);
  };
  auto apart = [&c](int32_t a, int32_t b) { return std::fabs(c(a) - c(b)); };
  bool islandOnly = false;
  if (!v(5) && v(4) && v(3) && v(2) && v(1) && !v(0)) {
    // Voiced island of four: a jump among its older three removes it whole; one between places 1
    // and 2 is left to the rule below for the end of a run.
    if (apart(2, 3) > kCentsJump || apart(3, 4) > kCentsJump) *p[4] = *p[3] = *p[2] = *p[1] = 0.0f;
  } else if (v(4) && v(3) && v(2) && v(1) && v(0) && apart(2, 3) > kCentsJump && apart(1, 2) > kCentsJump &&
             apart(2, 3) > 2.0 * apart(1, 3) && apart(1, 2) > 2.0 * apart(1, 3)) {
    *p[2] = average(3, 1);
  } else if (!v(4) && v(3) && v(2) && v(1) && v(0) && apart(2, 3) > kCentsJump && apart(1, 2) > kCentsJump &&
             apart(1, 3) < kCentsClose) {
    *p[2] = average(3, 1);
  } else if (!v(3) && v(2) && !v(1)) {
    *p[2] = 0.0f;
  } else if (!v(3) && v(2) && v(1) && !v(0)) {
    *p[2] = *p[1] = 0.0f;
  } else if (!v(5) && v(4) && v(3) && v(2) && !v(1)) {
    const bool cut23 = apart(2, 3) > kCentsJump;
    const bool cut34 = apart(3, 4) > kCentsJump;
    if (cut23) *p[2] = 0.0f;
    if (cut34) *p[3] = 0.0f;
    if (*p[3] == 0.0f || *p[2] == 0.0f) {
      *p[4] = *p[3] = *p[2] = 0.0f;
      islandOnly = true;
    }
  } else if (!v(4) && v(3) && v(2)) {
    if (apart(2, 3) > kCentsJump) *p[3] = 0.0f;
  }

  if (!islandOnly) {
    if (v(4) && v(3) && v(2) && v(1) && v(0)) {
      const double D = apart(1, 2);
      // With 200 and then 400 Hz, D is 1200. A newest pitch of 205 Hz is 43 from the first, so the
      // outlier becomes 202.5; a newest of 400 Hz is 1200 away and the frame is made unvoiced.
      if (D > kCentsJump) *p[1] = apart(0, 2) < D / 2.0 ? average(2, 0) : 0.0f;
    }
    if (v(4) && v(3) && v(2) && v(1) && !v(0) && apart(1, 2) > kCentsJump) *p[1] = 0.0f;
  }
  if (!v(4) && v(3) && v(2) && v(1) && !v(0)) {
    const bool cut12 = apart(1, 2) > kCentsJump;
    const bool cut23 = apart(2, 3) > kCentsJump;
    if (cut12) *p[1] = 0.0f;
    if (cut23) *p[2] = 0.0f;
    if (*p[2] == 0.0f || *p[1] == 0.0f) *p[3] = *p[2] = *p[1] = 0.0f;
  }
}

bool PitchEstimationStage::AddCandidate(float pitch) {
  // A full list drops the pitch silently but still returns true, which ends the caller's divisor
  // loops. The score keeps its old value until ScoreCandidate runs.
  if (f0CandidateCount < kMaxF0Candidates) f0Candidates[f0CandidateCount++].pitch = pitch;
  return f0CandidateCount >= kMaxF0Candidates - 1;
}

void PitchEstimationStage::RestorePeakLevels(const float* levels, AnalysisSlot* slot) {
  if (levels == nullptr || slot == nullptr) return;
  for (int32_t i = 0; i < slot->peakCount; ++i) slot->peaks[i].level = levels[i];
}
