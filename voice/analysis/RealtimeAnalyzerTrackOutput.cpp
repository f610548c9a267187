// The analyser's frames written into a track, for the analysis of a whole sound.
#include "voice/analysis/RealtimeAnalyzer.h"
#include "voice/model/AnalysisFrame.h"
#include "voice/model/RegionChunk.h"
#include "voice/model/TrackChunk.h"

int32_t RealtimeAnalyzer::BeginRegion() {
  if (track != nullptr) track->AddRegion(new RegionChunk(), -1);
  return 0;
}

int32_t RealtimeAnalyzer::AddFrame(AnalysisFrame* frame) {
  if (track == nullptr) {
    delete frame;
    return 0;
  }
  if (track->AddFrame(frame) != ChunkResult::kOk) delete frame;
  return 0;
}

int32_t RealtimeAnalyzer::ExtendRegion() {
  RegionChunk* last = track != nullptr ? track->LastRegion() : nullptr;
  if (last != nullptr) last->duration += framePeriod;
  return 0;
}
