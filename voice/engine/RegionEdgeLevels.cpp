// The level ranges of a region's edges: the first (and the last) few frames resynthesised
// on their own by the engine's offline pass into a sound in memory, and the peak-to-peak
// range of that sound stored as the edge frame's level.
//
// Builds a scratch engine, track and region per edge (the engine reads its model data and
// allocates several megabytes); one thread at a time.
#include "voice/engine/RegionEdgeLevels.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>
#include <vector>

#include "voice/analysis/FrameAtTime.h"
#include "voice/engine/VoiceEngine.h"
#include "voice/model/AnalysisFrame.h"
#include "voice/model/RegionChunk.h"
#include "voice/model/SoundChunk.h"
#include "voice/model/TrackChunk.h"
#include "voice/base/ParameterSet.h"

namespace {

constexpr int32_t kEdgeFrames = 4;
constexpr int32_t kLevelValue = 6;
constexpr float kLowestZeroPad = 1.0f;
constexpr float kHighestZeroPad = 64.0f;
constexpr double kFullScale = 32768.0;

// 20 log10((max - min) / 32768) of the sound's samples; -FLT_MAX for a flat or empty sound.
float PeakToPeakLevel(SoundChunk* sound) {
  const int count = sound != nullptr ? sound->GetSampleCount() : 0;
  if (count <= 0) return -FLT_MAX;
  std::vector<int16_t> samples(static_cast<size_t>(count));
  int16_t* into = samples.data();
  if (sound->GetSoundData(&into, count, 0, SoundChunk::kCopy) != SoundResult::kOk) return -FLT_MAX;
  const auto [low, high] = std::minmax_element(samples.begin(), samples.end());
  const double range = static_cast<double>(*high) - *low;
  return range > 0.0 ? static_cast<float>(20.0 * std::log10(range / kFullScale)) : -FLT_MAX;
}

}  // namespace

int32_t MeasureEdgeLevels(RegionChunk& region, TrackChunk* track, ParameterSet* set) {
  const int32_t count = region.GetFrameCount();
  if (count == 0 || track == nullptr || set == nullptr) return 0;
  set->SetValue(SetParam::FrameSize, static_cast<float>(std::trunc(2.0 * track->sampleRate * track->framePeriod + 0.5)),
                0.0);
  set->SetValue(SetParam::ZeroPadFactor, std::clamp(track->zeroPadFactor, kLowestZeroPad, kHighestZeroPad), 0.0);
  set->SetValue(SetParam::WindowType, static_cast<float>(track->windowType), 0.0);

  const int32_t n = std::min(count, kEdgeFrames);
  FrameRequest request;
  request.maskLow = RegionChunk::kFrameContentLow;
  request.maskHigh = RegionChunk::kFrameContentHigh;
  // The edge's frames alone, from frame `first` on, their times less `origin`; the level of
  // the synthesised sound goes to frame `target`.
  const auto measure = [&](int32_t first, double origin, int32_t target) {
    auto scratch = std::make_unique<TrackChunk>();
    scratch->sampleRate = track->sampleRate;
    scratch->framePeriod = track->framePeriod;
    scratch->zeroPadFactor = track->zeroPadFactor;
    scratch->windowType = track->windowType;
    auto* edge = new RegionChunk();
    edge->uniformSpacing = 1;
    for (int32_t i = first; i < first + n; ++i) {
      auto* copy = new AnalysisFrame();
      LoadFrame(region, i, *copy, request);
      copy->time = region.FrameTime(i) - origin;
      edge->InsertFrame(copy);
    }
    edge->duration += track->framePeriod;
    scratch->AddRegion(edge, -1);

    // Each edge has an engine of its own: its sound starts empty.
    SoundChunk* sound = nullptr;
    {
      VoiceEngine engine(set, nullptr, &sound);
      engine.ProcessTrack(scratch.get(), nullptr);
    }
    const float level = PeakToPeakLevel(sound);
    delete sound;
    AnalysisFrame& frame = *region.GetFrame(target);
    if (frame.EnsureFeatureBlock(0) == ChunkResult::kOk) frame.featureBlock->Value(kLevelValue) = level;
  };
  measure(0, 0.0, 0);
  measure(count - n, region.FrameTime(count - n), count - 1);
  return 0;
}
