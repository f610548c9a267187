// The offline transformation's first stages: the frame prologue (parameters, voicing,
// histories and their statistics) and the lead voice's pitch contour (vibrato removal and
// addition, pitch smoothing, the note-onset bump, the quantisation to notes).
// Allocates nothing; one thread at a time, like the engine.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "voice/engine/OfflineFrame.h"
#include "voice/engine/OfflineSpectra.h"
#include "voice/engine/VoiceEngine.h"
#include "voice/model/FrameOperations.h"
#include "voice/base/ParameterSet.h"

namespace {

constexpr float kLowestPitchHz = 35.0f;
// The newest entries of the pitch history that give the recent range.
constexpr int32_t kRecentFrames = 14;
// Pitch ranges (max / min over the history) of a steady tone and of a settled note.
constexpr float kSteadyRange = 1.5f;
constexpr float kStableRange = 1.06f;
// Vibrato removal: frames before a line is fitted, the slope (Hz a frame) below which the
// tone counts as steady, and the weight added per steady frame.
constexpr int32_t kFitAfter = 5;
constexpr float kSteadySlope = 1.5f;
constexpr float kNoFitSlope = 10.0f;
constexpr int32_t kRampFrames = 10;
constexpr float kRampStep = 0.1f;
// Vibrato addition: the rate's slow modulation cycle (frames), the frames over which the
// vibrato fades in, and the factor that turns the rate parameter into radians a second.
constexpr int32_t kRateCycle = 172;
constexpr int32_t kFadeFrames = 5;
constexpr double kRateScale = 1.2 * 20.0 * std::numbers::pi;
// Pitch smoothing: the history must span this many steps; the jump test looks at the
// newest 19 entries and clears the history above a range of 1.25.
constexpr int32_t kSmoothingFrames = 25;
constexpr int32_t kJumpFrames = 19;
constexpr float kJumpRange = 1.25f;
// The note-onset bump: a sine squared over 27 frames once a note settles.
constexpr int32_t kBumpFrames = 27;
// Quantisation: notes count semitones above 55 Hz; a held note changes only when the pitch
// lies further than the hysteresis from it; a new note is reached in quarter steps.
constexpr double kNoteBaseHz = 55.0;
constexpr double kHysteresis = 0.7;
constexpr int32_t kGlideSteps = 4;
constexpr int32_t kGlideAfterRun = 5;
constexpr int32_t kFreshNoteRun = 3;
constexpr float kMorphRestartDb = -70.0f;

}  // namespace

void VoiceEngine::BeginOfflineFrame(float T, AnalysisFrame& frame, double hop, OfflineFrame& v) {
  ParameterSet& set = *Parameters();
  const double t = frame.time;
  v = OfflineFrame{};
  v.frame = &frame;
  v.T = T;
  v.callerT = T;
  v.time = t;
  v.hop = hop;
  v.whisper = static_cast<float>(set.GetValue(SetParam::Whisper, t));
  v.robot = static_cast<float>(set.GetValue(SetParam::Robotizer, t));
  v.breathiness = static_cast<float>(set.GetValue(SetParam::Breathiness, t));
  v.voiceGain = static_cast<float>(set.GetValue(SetParam::VoiceGain, 0.0));
  set.GetEnvelope(SetParam::TimbreMapping, &v.timbreMap);
  set.GetEnvelope(SetParam::DbSineShapeFilter, &v.shapeFilter);
  const double hz = frame.GetPitchHz();
  // A pitch that is not a finite positive number is no pitch.
  v.rawPitch = std::isfinite(hz) && hz > 0.0 ? static_cast<float>(hz) : 0.0f;
  v.p = v.rawPitch >= kLowestPitchHz ? v.rawPitch : 0.0f;
  v.gainOffset = static_cast<float>(6.0 * std::log2(T));
  v.level = offline_spectra::FrameLevel(frame, 0.0f);
  frame.peakCount = std::min(frame.peakCount, maxPeaks - 1);

  if (v.p > 0.0f) {
    voicedRun += 1;
  } else if (voicedRun > 0) {
    std::fill(harmonicPhaseOffsets.begin(), harmonicPhaseOffsets.end(), 0.0);
    std::fill(peakPhaseSteps.begin(), peakPhaseSteps.end(), 0.0);
    leadPhaseAccumulator = 0.0;
    voicePhaseAccumulators.fill(0.0);
    roughnessPhase = 0.0;
    roughnessCycles = 0.0;
    std::fill(previousHarmonicMap.begin(), previousHarmonicMap.end(), -1);
    mapChangeShift = 0.0;
    ResetHarmonyPhaseStates();
    std::fill(voicingResetBlock.begin(), voicingResetBlock.end(), 0);
    voicedRun = 0;
  }

  targetPitchHistory.Push(v.T * v.p);
  levelHistory.Push(v.level);
  smoothingHistory.Push(v.T * v.p);

  if (!(v.p > 0.0f)) {
    steadyCount = 0;
    return;
  }
  const auto& pitches = targetPitchHistory.values;
  double pitchSum = 0.0;
  double levelSum = 0.0;
  v.min25 = pitches[0];
  v.max25 = pitches[0];
  for (int32_t i = 0; i < kHistoryLength; ++i) {
    const float x = pitches[static_cast<size_t>(i)];
    pitchSum += x;
    levelSum += levelHistory.values[static_cast<size_t>(i)];
    v.min25 = std::min(v.min25, x);
    v.max25 = std::max(v.max25, x);
    if (i >= kHistoryLength - kRecentFrames) {
      v.lowRecent = std::min(v.lowRecent, x);
      v.highRecent = std::max(v.highRecent, x);
    }
  }
  v.meanPitch = static_cast<float>(pitchSum / kHistoryLength);
  v.meanLevel = static_cast<float>(levelSum / kHistoryLength);
  // max / min within the range, written without the division: the history holds zeros
  // (min 0) until 25 voiced frames have passed.
  steadyCount = v.max25 <= kSteadyRange * v.min25 ? steadyCount + 1 : 0;
}

void VoiceEngine::ShapePitchContour(OfflineFrame& v) {
  ParameterSet& set = *Parameters();
  const float p = v.p;

  // Vibrato removal: while the recent pitch is steady, T moves toward the middle of the
  // recent range (and the level toward its mean) by a weight that ramps up over ten frames.
  const bool removeOn = set.GetValue(SetParam::VibratoRemove, 0.0) != 0.0;
  bool steady = false;
  float w = 0.0f;
  if (removeOn) {
    float slope = kNoFitSlope;
    if (voicedRun > kFitAfter) {
      const int32_t n = std::min(voicedRun, kHistoryLength);
      std::array<float, kHistoryLength> x{};
      for (int32_t j = 0; j < n; ++j) x[static_cast<size_t>(j)] = static_cast<float>(j);
      float intercept = 0.0f;
      FitLineToArrays(n, x.data(), targetPitchHistory.values.data() + (kHistoryLength - n), intercept, slope);
    }
    steady = steadyCount > 0 && v.meanPitch > 0.0f && std::fabs(slope) < kSteadySlope;
    const float mid = (v.highRecent + v.lowRecent) / 2.0f;
    if (steady) {
      flattenRamp += 1;
      flattenCount += 1;
      w = std::min(kRampStep * flattenRamp, 1.0f);
      v.T = v.T + w * (mid / p - v.T);
      v.gainOffset += w * (v.meanLevel - v.level);
    } else if (flattenRamp > 0) {
      if (p > 0.0f) {
        flattenRamp = std::max(std::min(flattenRamp, kRampFrames) - 1, 0);
        w = kRampStep * flattenRamp;
        flattenCount = std::max(flattenCount - 1, 0);
        v.T = v.T + w * (mid / p - v.T);
      } else {
        flattenRamp = 0;
        flattenCount = 0;
      }
    }
  }

  // Vibrato addition, fading in as the tone steadies (or as removal takes hold), its rate
  // swaying over a 172-frame cycle.
  if (set.GetValue(SetParam::VibratoAdd, 0.0) != 0.0) {
    double depth = set.GetValue(SetParam::VibratoDepth, 0.0);
    const double rate = set.GetValue(SetParam::VibratoFreq, 0.0);
    double tremolo = set.GetValue(SetParam::VibratoTremolo, 0.0);
    const double theta = 2.0 * std::numbers::pi * (frameCounter % kRateCycle) / kRateCycle;
    bool sounding = false;
    if (removeOn) {
      if (flattenRamp > 0) {
        const double r = flattenCount >= kFadeFrames ? w
                         : steady                   ? flattenCount * 0.2
                                                    : w * flattenCount * 0.2;
        depth *= r;
        tremolo *= r;
        if (voicedRun == 1) offlineVibratoPhase = 0.0f;
        offlineVibratoPhase += static_cast<float>((1.0 + 0.2 * std::sin(theta)) * rate * kRateScale * v.hop);
        sounding = true;
      }
    } else if (steadyCount > 0) {
      if (steadyCount < kFadeFrames) {
        depth *= 0.2 * steadyCount;
        tremolo *= 0.2 * steadyCount;
      }
      if (voicedRun == 1) offlineVibratoPhase = 0.0f;
      double a = 0.1 * std::sin(theta);
      if (a > 0.0) a *= 0.5;
      const double b = 0.1 * std::cos(theta);
      depth *= 1.0 - a;
      tremolo *= 1.0 + b;
      offlineVibratoPhase += static_cast<float>((1.0 + a) * rate * kRateScale * v.hop);
      sounding = true;
    }
    if (sounding) {
      const double s = std::sin(static_cast<double>(offlineVibratoPhase));
      if (depth > 0.0) v.T = static_cast<float>(v.T * std::exp2(s * depth));
      if (tremolo > 0.0) {
        v.voiceGain = static_cast<float>(set.GetValue(SetParam::VoiceGain, 0.0) * std::exp2(-0.2 * s * tremolo));
      }
    }
  }

  // Pitch smoothing toward the mean of the recent target pitches; a jump in the newest
  // frames clears the history. Entries of 0 are unvoiced or cleared frames and take no part.
  const double amount = set.GetValue(SetParam::PitchSmoothing, 0.0);
  if (amount > 0.0) {
    const double keep = 1.0 - amount;
    double sum = 0.0;
    int32_t count = 0;
    float high = 0.0f;
    float low = 1e10f;
    if (v.hop > 0.0 && std::trunc(v.time / v.hop) >= kSmoothingFrames) {
      for (int32_t j = 0; j < kHistoryLength; ++j) {
        const float x = smoothingHistory.values[static_cast<size_t>(kHistoryLength - 1 - j)];
        if (!(x > 0.0f)) continue;
        sum += x;
        count += 1;
        if (j < kJumpFrames) {
          high = std::max(high, x);
          low = std::min(low, x);
        }
      }
    }
    if (high > kJumpRange * low) {
      smoothingHistory.values.fill(0.0f);
    } else if (v.rawPitch > 0.0f) {
      const double now = static_cast<double>(v.T) * v.rawPitch;
      const double mean = count > 0 ? sum / count : now;
      // The target pitch T q is smoothed, not q: a frame without history keeps its transposition.
      v.T = static_cast<float>((mean + keep * (now - mean)) / v.rawPitch);
    }
  }

  stableNoteCount = p > 0.0f && v.max25 <= kStableRange * v.min25 ? stableNoteCount + 1 : 0;

  // The note-onset bump: the pitch rises and returns within 27 frames after a note settles.
  if (std::trunc(set.GetValue(SetParam::MorphResidualShape, 0.0)) != 0.0 && stableNoteCount > 1 &&
      stableNoteCount <= kBumpFrames) {
    const double s = std::sin((stableNoteCount - 1) * std::numbers::pi / kBumpFrames);
    v.T = static_cast<float>(v.T * std::exp2(s * s * set.GetValue(SetParam::MorphResidualCurveA, 0.0) / 12.0));
  }

  // Quantisation to the semitone grid above 55 Hz, with hysteresis and a glide of three
  // frames to a new note.
  quantizeOn = static_cast<int32_t>(std::trunc(set.GetValue(SetParam::PitchQuantize, 0.0)));
  if (p > 0.0f) {
    const double n = 12.0 * std::log2(p * std::exp2(1.0 / 24.0) / kNoteBaseHz);
    if (voicedRun < kFreshNoteRun) quantizedNote = -1;
    const auto r = static_cast<int32_t>(std::trunc(n + 0.5));
    if (quantizedNote == -1 || (r != quantizedNote && std::fabs(n - quantizedNote) > kHysteresis)) quantizedNote = r;
    const auto f = static_cast<float>(kNoteBaseHz * std::exp2(quantizedNote / 12.0));
    float out = f;
    if (previousNote == -1 || previousNote == quantizedNote) {
      previousNote = quantizedNote;
      noteTargetHz = f;
    } else {
      noteGlideCount += 1;
      if (voicedRun > kGlideAfterRun && noteGlideCount < kGlideSteps) {
        out = noteTargetHz + (f - noteTargetHz) * 0.25f * static_cast<float>(noteGlideCount);
      } else {
        previousNote = quantizedNote;
        noteGlideCount = 0;
        noteTargetHz = f;
      }
    }
    if (quantizeOn != 0) v.T = v.T / p * out;
  } else {
    quantizedNote = -1;
    previousNote = -1;
    noteGlideCount = 0;
    noteTargetHz = -1.0f;
  }
  const bool noteChange = quantizeOn != 0 && previousNote != quantizedNote && noteGlideCount == kGlideSteps - 1;
  if (!(p > 0.0f) || v.level < kMorphRestartDb || noteChange) morphPositions.fill(0);
}
