// The offline rendering of a stretch of a recorded track: a time map from output time to
// source time that follows the time-stretch parameter (108) but keeps stationary stretches
// of the recording at their own speed, then one output hop after another through the track
// synthesis until the map reaches the end of the stretch.
//
// Allocates the time map and its frames (one reused frame, or a new one per hop when output
// frames are collected); one thread at a time, never interleaved with the live synthesis.
#include <algorithm>
#include <cmath>
#include <memory>

#include "voice/engine/VoiceEngine.h"
#include "voice/model/EngineLog.h"
#include "voice/model/SoundChunk.h"
#include "voice/model/TrackChunk.h"
#include "voice/base/Envelope.h"
#include "voice/base/ParameterSet.h"

namespace {

// The time map holds thousandths of seconds on both axes, so that 1000 s fit positions 0..1;
// its end lies just past the end of the stretch.
constexpr double kMapScale = 0.001;
constexpr double kMapEndLift = 1e-8;
constexpr float kMapLimit = 20000.0f;

// A frame is stationary where its band distances (features 11..24) are known for more than
// kMinKnownBands bands (a distance above kUnknownBand) and average within kStationaryMean.
constexpr int32_t kFirstBand = 11;
constexpr int32_t kLastBand = 24;
constexpr double kUnknownBand = -100.0;
constexpr int32_t kMinKnownBands = 5;
constexpr double kStationaryMean = 2.0;

constexpr uint32_t kAllContentLow = 0x0fffffff;
constexpr uint32_t kAllContentHigh = 47;

// The track frame at source time s; null where there is none.
const AnalysisFrame* FrameAt(const TrackChunk& track, double s) {
  AnalysisFrame* frame = nullptr;
  return track.LocateTime(s, &frame, nullptr, nullptr, nullptr) == ChunkResult::kOk ? frame : nullptr;
}

bool Stationary(const AnalysisFrame* frame) {
  if (frame == nullptr || !frame->Has(FrameContent::FeatureBlock) || !frame->featureBlock) return false;
  double sum = 0.0;
  int32_t known = 0;
  for (int32_t i = kFirstBand; i <= kLastBand; ++i) {
    const double whole = std::trunc(frame->featureBlock->Value(i));
    if (whole > kUnknownBand) sum += whole, ++known;
  }
  return known > kMinKnownBands && std::fabs(sum / known) <= kStationaryMean;
}

// A frame with room for a residual of `bins` bins.
std::unique_ptr<AnalysisFrame> HopFrame(int32_t bins) {
  auto frame = std::make_unique<AnalysisFrame>();
  frame->AllocResidual(bins, LowWord(FrameContent::Residual), 0, 0);
  return frame;
}

}  // namespace

bool VoiceEngine::RenderTrack(TrackChunk* track, bool keepMorph) {
  ParameterSet* set = Parameters();
  if (set == nullptr) return false;
  const double T = framePeriod;
  const double D = track != nullptr ? track->endTime : 0.0;

  // The stretch: from a whole number of hops into the track to its end setting.
  double start = std::trunc(set->GetValue(SetParam::SourceStart, 0.0) / T) * T;
  if (!(start >= 0.0) || start > D) start = 0.0;
  double end = std::min(set->GetValue(SetParam::SourceEnd, 0.0), D);
  if (!(end >= start)) end = D;
  const double L = end - start;

  if (set->GetValue(SetParam::SecondTrackAllowed, 0.0) != 0.0 && !keepMorph)
    set->SetValue(SetParam::SecondTrackAllowed, 0.0f, 0.0);
  Envelope* stretch = nullptr;
  if (set->GetEnvelope(SetParam::TimeStretch, &stretch) != ParameterResult::kOk || stretch == nullptr) return false;
  outputPosition = static_cast<int64_t>(sampleRate * set->GetValue(SetParam::OutputStart, 0.0) + 0.5);
  set->duration = D;
  if (!(T > 0.0)) return true;

  // The time map, from the engine's output time now on. Its source times include the start
  // of the stretch, so that the track synthesis reads the stretch itself.
  const double t0 = frameCounter * T;
  Envelope map;
  map.Configure(EnvelopeMode::PointArray, EnvelopeValueType::Float, EnvelopeInterpolation::Linear, -kMapLimit,
                kMapLimit, 0.0f, 1, false, false);
  double tIn = 0.0;
  double tOut = t0;
  double previous = 0.0;
  while (tIn < L) {
    map.SetValue(tOut * kMapScale, static_cast<float>((start + tIn) * kMapScale));
    tOut += T;
    double s = T;
    if (set->timeMode == 1) {
      const double factor = set->GetValue(SetParam::TimeStretch, tIn);
      if (factor > 0.0) s = T / factor;
    } else if (!stretch->IsUntouched()) {
      float mean = 0.0f;
      if (stretch->RangeMean(previous / L, tIn / L, mean) == ParameterResult::kOk && mean > 0.0f) s = T / mean;
    }
    if (Stationary(FrameAt(*track, start + tIn))) s = T;
    previous = tIn;
    tIn += s;
  }
  // The map ends at the output time its last step reaches and holds the end from there: a
  // single end point at 1000 s would let the last hops creep toward the end of the stretch
  // for the rest of those 1000 s.
  const auto last = static_cast<float>((start + L) * kMapScale + kMapEndLift);
  map.SetValue(tOut * kMapScale, last);
  map.SetValue(1.0, last);

  const bool collect = (outputFlags & kTrackFlag) != 0;
  const int32_t bins = fftSize + 1;
  std::unique_ptr<AnalysisFrame> reused;
  if (!collect) reused = HopFrame(bins);
  ProgressMarks progressMarks;
  // The map's thousandths of seconds are floats, in which the lift past the end can vanish
  // on long tracks: the hops also stop at the output time the map ends at.
  const double lastHop = tOut - 0.5 * T;
  for (double src = 0.0; src < L && frameCounter * T < lastHop;) {
    AnalysisFrame* frame = collect ? HopFrame(bins).release() : reused.get();
    frame->contentMask |= FrameContent::Residual;
    SynthesizeTrackFrame(&map, track, frame, track->sampleRate, collect);
    if (!collect) {
      frame->FreeContent(kAllContentLow, kAllContentHigh, 1);
      // The envelope stage's second frame is its caller's; the stage only lets go of it.
      envelopeStage.secondFrame = nullptr;
    }
    const auto percent = static_cast<int32_t>(std::trunc(src / D * 100.0));
    progressMarks.Report(engineLog.get(), percent);
    src = map.GetValue(frameCounter * T * kMapScale) / kMapScale - start;
  }
  reused.reset();

  if ((outputFlags & kSoundOutputFlag) != 0) {
    if (soundOutput != nullptr) soundOutput->Close();
    if (stereoOutput != 0 && secondSoundOutput != nullptr) secondSoundOutput->Close();
  }
  return true;
}
