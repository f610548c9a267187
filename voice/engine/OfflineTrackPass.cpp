// The offline pass over an analysed track: a time range of the track walked frame by frame
// (with time stretched or compressed by the stretch envelope, and a matching frame of a
// second track where the settings ask), every frame handed to TransformFrame, progress
// printed to the engine log.
//
// Allocates the frames it fetches (one reused frame unless output frames are collected);
// one thread at a time, like the engine; runs synchronously.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "voice/analysis/FrameAtTime.h"
#include "voice/analysis/VoiceFeatureTables.h"
#include "voice/engine/OfflineSpectra.h"
#include "voice/engine/VoiceEngine.h"
#include "voice/model/AnalysisFrame.h"
#include "voice/model/EngineLog.h"
#include "voice/model/RegionChunk.h"
#include "voice/model/SoundChunk.h"
#include "voice/model/TrackChunk.h"
#include "voice/base/ParameterSet.h"

namespace {

// Every content a fetched frame can carry (low and high word).
constexpr uint32_t kFetchLow = 0x0FFFFFFF;
constexpr uint32_t kFetchHigh = 47;

// trunc(x + 0.5): the pass's rounding to the nearest frame.
double RoundHalfUp(double x) { return std::trunc(x + 0.5); }

// A range [start, end] of a track from two settings, limited to the track: a start outside
// the track restarts at 0, an end beyond it (or before the start) becomes its end.
struct Range {
  double start;
  double end;
};
Range ClampRange(double start, double end, double trackEnd) {
  if (start < 0.0 || start > trackEnd) start = 0.0;
  if (end > trackEnd) end = trackEnd;
  if (end < start) end = trackEnd;
  return {start, end};
}

bool Voiced(const AnalysisFrame& frame) { return frame.Has(FrameContent::Pitch) && frame.GetPitchHz() > 0.0; }

// Multiplies the frame's pitch by a ratio near 1, whatever unit it is held in (a pitch in
// cents moves by the ratio's cents).
void ScalePitch(AnalysisFrame& frame, double ratio) {
  if (frame.Has(FrameContent::PitchInCents)) {
    if (frame.pitch != -FLT_MAX) frame.pitch = static_cast<float>(frame.pitch + 1200.0 * std::log2(ratio));
  } else {
    frame.pitch = static_cast<float>(frame.pitch * ratio);
  }
}

// Stretched time fetches the same analysed frame for several steps running, and with it the
// nearest frame's residual phases: the same noise at every step, a buzz at the step rate. A
// step whose residual phases are the step before's takes fresh random phases instead (levels
// kept), so noise stays noise however far it is stretched.
class RepeatedNoise {
 public:
  void Vary(AnalysisFrame& frame) {
    const int32_t count = frame.HasAll(FrameContent::Residual)
                              ? std::min({frame.residualCount, static_cast<int32_t>(frame.residualPhases.size()),
                                          static_cast<int32_t>(frame.residualMagnitudes.size())})
                              : 0;
    if (count < 1) return;
    const auto phases = frame.residualPhases.begin();
    const auto end = phases + count;
    const bool again = previous_.size() == static_cast<size_t>(count) && std::equal(phases, end, previous_.begin());
    previous_.assign(phases, end);
    if (!again) return;
    std::uniform_real_distribution<float> phase(-kPhaseTurn, kPhaseTurn);
    for (auto p = phases; p != end; ++p) *p = phase(generator_);
  }

 private:
  static constexpr float kPhaseTurn = std::numbers::pi_v<float>;
  std::vector<float> previous_;
  std::minstd_rand generator_;  // its fixed seed: the same render every time
};

}  // namespace

void VoiceEngine::ProcessTrack(TrackChunk* track, TrackChunk* secondTrack) {
  if (track == nullptr) return;
  ParameterSet& set = *Parameters();
  const auto value = [&](SetParam id, double t) { return set.GetValue(id, t); };

  // 1. The track's rate against the output's.
  const float ratio = static_cast<float>(2.0 * track->sampleRate / sampleRate);
  const double P = framePeriod;

  // 2., 3. The ranges.
  const Range range = ClampRange(std::trunc(value(SetParam::SourceStart, 0.0) / P) * P, value(SetParam::SourceEnd, 0.0),
                                 track->endTime);
  const double length = range.end - range.start;
  if (secondTrack == nullptr) set.SetValue(SetParam::SecondTrackAllowed, 0.0f, 0.0);
  Range range2{0.0, 0.0};
  float ratio2 = 1.0f;
  if (Trunc(value(SetParam::SecondTrackAllowed, 0.0)) != 0) {
    range2 = ClampRange(std::trunc(value(SetParam::SecondSourceStart, 0.0) / P) * P,
                        value(SetParam::SecondSourceEnd, 0.0), secondTrack->endTime);
    ratio2 = static_cast<float>(2.0 * secondTrack->sampleRate / sampleRate);
  }
  const double length2 = range2.end - range2.start;

  // 4. Without the stretch envelope the pass does nothing.
  Envelope* stretch = nullptr;
  if (set.GetEnvelope(SetParam::TimeStretch, &stretch) != ParameterResult::kOk || stretch == nullptr) return;
  outputPosition = static_cast<int64_t>(RoundHalfUp(sampleRate * value(SetParam::OutputStart, 0.0)));
  set.duration = track->endTime;
  double elapsed = 0.0;
  double previous = 0.0;
  ProgressMarks progressMarks;
  int32_t jitterCounter = 0;
  double step = P;
  const VoiceFeatureTable& patterns = VoiceFeatures();
  const int32_t sequence = std::clamp<int32_t>(jitterSequence, 0, VoiceFeatureTable::kPatternCount - 1);
  const double* jitter = patterns.patterns[sequence];
  const int32_t jitterLength = patterns.patternLengths[sequence];

  // 5. Unless output frames are collected, one frame serves every step.
  const bool collect = (outputFlags & kTrackFlag) != 0;
  std::unique_ptr<AnalysisFrame> reused;
  if (!collect) {
    reused = std::make_unique<AnalysisFrame>();
    reused->FreeContent(kFetchLow, kFetchHigh, 0);
  }

  RepeatedNoise repeatedNoise;

  // 6. The steps.
  while (elapsed < length) {
    double t = range.start + elapsed;
    const bool snap = value(SetParam::SnapToFrames, t) != 0.0;
    if (snap && track->framePeriod > 0.0) t = RoundHalfUp(t / track->framePeriod) * track->framePeriod;

    AnalysisFrame* frame = collect ? new AnalysisFrame() : reused.get();
    GetFrameAtTime(*track, t, *frame, kFetchLow, kFetchHigh, nullptr, frameSize, sampleRate, ratio, nullptr, 1);
    const bool voiced = Voiced(*frame);
    if (!voiced) repeatedNoise.Vary(*frame);

    AnalysisFrame* frame2 = nullptr;
    if ((value(SetParam::SecondTrackForVoicedOnly, t) == 0.0 || voiced) &&
        Trunc(value(SetParam::SecondTrackOn, t)) != 0 && Trunc(value(SetParam::SecondTrackAllowed, 0.0)) != 0 &&
        secondTrack != nullptr) {
      const int32_t flag29 = Trunc(value(SetParam::SecondTrackFetchMode, t));
      double t2 = value(SetParam::SecondTrackTimeMap, length > 0.0 ? elapsed / length : 0.0) * length2;
      frame2 = new AnalysisFrame();
      if (snap && secondTrack->framePeriod > 0.0) {
        t2 = RoundHalfUp((t2 + range2.start) / secondTrack->framePeriod) * secondTrack->framePeriod;
      } else {
        t2 += range2.start;
      }
      GetFrameAtTime(*secondTrack, t2, *frame2, kFetchLow, kFetchHigh, nullptr, frameSize, sampleRate, ratio2, nullptr,
                     flag29);
    }

    VoiceContext context;
    if (value(SetParam::KeepPhases, frame->time) != 0.0) {
      context.track = track;
      int32_t index = -1;
      if (track->FindRegionIndex(t, index) == ChunkResult::kOk && index >= 0) {
        context.phases = track->GetRegion(index)->extraEnvelope.get();
      }
    }

    // Stretched time carries the recorded pitch jitter.
    if (step != P && jitterLength > 0) {
      ScalePitch(*frame, jitter[jitterCounter % jitterLength]);
      jitterCounter = (jitterCounter + 1) % jitterLength;
    }

    TransformFrame(frame, frame2, track->sampleRate, collect, &context);
    if (!collect) {
      reused->FreeContent(kFetchLow, kFetchHigh, 0);
      delete frame2;
    }

    // The next step from the stretch factor: at 0 in time mode 1, else its mean over the
    // stretch of the range just covered.
    if (set.timeMode == 1) {
      const double factor = stretch->GetValue(0.0);
      if (factor != 0.0) step = P / factor;
    } else if (!stretch->IsUntouched()) {
      float mean = 0.0f;
      if (length > 0.0 && stretch->RangeMean(previous / length, elapsed / length, mean) == ParameterResult::kOk &&
          mean != 0.0f) {
        step = P / mean;
      }
    }
    if (Trunc(value(SetParam::UnvoicedUnstretched, 0.0)) != 0 && !voiced) {
      elapsed = RoundHalfUp(elapsed / P) * P;
      step = P;
    }

    const int32_t percent = track->endTime > 0.0 ? Trunc(elapsed / track->endTime * 100.0) : 0;
    progressMarks.Report(engineLog.get(), percent);
    previous = elapsed;
    elapsed += step;
  }

  // The contexts lived for one step each.
  for (VoiceState& state : voiceState) state.context = nullptr;

  // 7. The outputs are complete.
  if ((outputFlags & kSoundOutputFlag) != 0) {
    if (soundOutput != nullptr) soundOutput->Close();
    if (stereoOutput != 0 && secondSoundOutput != nullptr) secondSoundOutput->Close();
  }
}
