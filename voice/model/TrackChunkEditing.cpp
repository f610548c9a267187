// The editing layer of a track: region boundaries moved (frames pass between neighbours),
// regions deleted, split and merged, one track's segmentation imposed on another, whole and
// partial track copies, a track built from two parallel ones by phoneme class, and the
// spectral shapes of a region re-made as a morph between its neighbours.
//
// The region-changing operations wait while the lock flag is set and keep the ready flag at
// 0 while they work. Frames move between regions as pointers; copies allocate.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "voice/model/AnalysisFrame.h"
#include "voice/model/EngineLog.h"
#include "voice/model/PhonemeGroups.h"
#include "voice/model/RegionChunk.h"
#include "voice/model/TrackChunk.h"

namespace {

using FC = FrameContent;
constexpr double kTolerance = FrameList::kTimeTolerance;
constexpr uint8_t kPhonemeFlags = RegionChunk::kHasStatistics | RegionChunk::kHasPhoneme;
// Classes whose regions, and the region after each, come from the second source.
constexpr const char* kSelectedGroups[] = {"Vowels", "Semivowels", "Nasals"};
// The alignment curve of an aligned morph.
constexpr float kAlignmentRange = 100.0f;

double SnapToGrid(double t, double period) { return std::trunc(t / period + 0.5) * period; }

bool ContentsReleased(const AnalysisFrame& frame) { return (frame.contentMask & FC::Known & ~FC::Flags) == 0; }

// A new frame with every content of `source` (read back from the region's backing file
// first when the source's contents wait there, and released again afterwards).
AnalysisFrame* CopyFrameContents(const RegionChunk& region, AnalysisFrame& source) {
  bool loaded = false;
  const int32_t position = source.GetChunkPosition();
  if (region.backingFile != nullptr && ContentsReleased(source)) loaded = region.LoadFromBackingFile(source);
  auto* copy = new AnalysisFrame();
  source.CopyContent(*copy, RegionChunk::kFrameContentLow, RegionChunk::kFrameContentHigh, 0);
  if (loaded) {
    source.FreeContent(RegionChunk::kFrameContentLow, RegionChunk::kFrameContentHigh, 0);
    source.SetChunkPosition(position);
  }
  return copy;
}

void CopyUserData(const TrackChunk& source, TrackChunk& destination) {
  if (source.userData != nullptr) destination.userData = std::make_unique<TrackChunk::UserData>(*source.userData);
}

void CopySettings(const TrackChunk& source, TrackChunk& destination) {
  destination.sampleRate = source.sampleRate;
  destination.framePeriod = source.framePeriod;
  destination.zeroPadFactor = source.zeroPadFactor;
}

}  // namespace

// ---- boundaries ----

int32_t TrackChunk::FramesToPass(const RegionChunk& giver, double d, bool fromEnd) const {
  const int32_t count = giver.GetFrameCount();
  int32_t n = 0;
  if (framePeriod > 0.0) {
    n = static_cast<int32_t>(std::trunc(d / framePeriod + 0.5));
  } else {
    // Without a frame period the frames whose times lie in the moved span pass: the last
    // ones at or after duration - d, or the first ones before d.
    for (int32_t k = 0; k < count; ++k) {
      const double t = giver.FrameTime(k);
      if (fromEnd ? t >= giver.duration - d - kTolerance : t < d - kTolerance) ++n;
    }
  }
  // A span longer than the giving region holds leaves it one frame.
  if (n > count) n = std::max(count - 1, 0);
  return std::max(n, 0);
}

void TrackChunk::RebuildRegionStatistics(RegionChunk& region) const {
  region.ResetStatistics();
  for (int32_t k = 0; k < region.GetFrameCount(); ++k) {
    const AnalysisFrame* frame = region.GetFrame(k);
    region.AccumulateFrameStatistics(frame, k);
    region.CollectShapePoints(frame);
    region.AddShapePeaks(frame);
  }
  region.BuildMeanShape(sampleRate);
  region.FindFormantCandidates(sampleRate);
  region.ComputeVoiceFeatures();
}

std::optional<ChunkResult> TrackChunk::StartRegionEdit(int32_t i, bool allowed) {
  BeginEdit();
  if (!allowed) {
    EndEdit();
    return ChunkResult::kOk;
  }
  if (i < 0 || i >= GetRegionCount()) {
    EndEdit();
    return ChunkResult::kNoRegion;
  }
  return std::nullopt;
}

ChunkResult TrackChunk::MoveRegionBoundary(int32_t i, int32_t side, double t) {
  // Boundary moves follow the first edit switch alone.
  if (const std::optional<ChunkResult> refused = StartRegionEdit(i, editSwitches[0] != 0)) return *refused;
  const int32_t count = GetRegionCount();
  if ((side == kRegionStart && i == 0) || (side != kRegionStart && i == count - 1)) {
    EndEdit();
    return ChunkResult::kOuterBoundary;
  }
  const bool grid = framePeriod > 0.0;
  if (grid) t = SnapToGrid(t, framePeriod);
  // The boundary is the start of region b, between regions b - 1 (a) and b.
  const int32_t b = side != kRegionStart ? i + 1 : i;
  RegionChunk& a = *regions_[static_cast<size_t>(b) - 1];
  RegionChunk& r = *regions_[static_cast<size_t>(b)];
  double& start = regionStarts_[static_cast<size_t>(b)];
  const double oldStart = start;
  const bool later = t >= start - kTolerance;
  double d = 0.0;
  int32_t n = 0;
  if (later) {
    t = std::min(t, start + r.duration);
    d = t - start;
    n = FramesToPass(r, d, false);
  } else {
    const double previousStart = regionStarts_[static_cast<size_t>(b) - 1];
    if (t < previousStart - kTolerance) t = previousStart;
    d = start - t;
    n = FramesToPass(a, d, true);
  }
  if (d <= 0.0) {
    EndEdit();
    return ChunkResult::kOk;
  }
  if (later) {
    // The first n frames of region b go to the end of region a.
    const double oldDuration = a.duration;
    for (int32_t k = 0; k < n; ++k) {
      AnalysisFrame* frame = r.GetFrame(0);
      r.RemoveFrameAt(0);
      frame->time += oldDuration;
      a.InsertFrame(frame);
    }
    a.duration = oldDuration + d;
    r.duration -= d;
    if (grid) r.duration = SnapToGrid(r.duration, framePeriod);
    if (r.GetFrameCount() > 0) {
      const double base = r.FrameTime(0);
      for (int32_t k = 0; k < r.GetFrameCount(); ++k) r.GetFrame(k)->time -= base;
    }
    start += d;
  } else {
    // The last n frames of region a go to the front of region b.
    r.duration += d;
    for (int32_t k = 0; k < r.GetFrameCount(); ++k) r.GetFrame(k)->time += d;
    double kept = a.duration - d;
    if (grid) kept = SnapToGrid(kept, framePeriod);
    for (int32_t k = 0; k < n; ++k) {
      const int32_t last = a.GetFrameCount() - 1;
      AnalysisFrame* frame = a.GetFrame(last);
      a.RemoveFrameAt(last);
      frame->time -= kept;
      // Placed by time, in front of region b's own frames; the statistics follow below.
      r.FrameList::InsertFrame(frame);
    }
    a.duration = kept;
    start -= d;
  }
  if (n > 0) {
    if (a.GetFrameCount() > 0) RebuildRegionStatistics(a);
    if (r.GetFrameCount() > 0) RebuildRegionStatistics(r);
  }
  const int32_t oldSlot = static_cast<int32_t>(std::trunc(oldStart / indexStep));
  const int32_t newSlot = static_cast<int32_t>(std::trunc(start / indexStep));
  RecomputeIndexSlots(std::min(oldSlot, newSlot) - 1, std::max(oldSlot, newSlot) + 1);
  a.ComputeDescriptors(framePeriod, 0, -1, -1);
  r.ComputeDescriptors(framePeriod, 0, -1, -1);
  EndEdit();
  return ChunkResult::kOk;
}

// ---- regions ----

ChunkResult TrackChunk::DeleteRegion(int32_t i, bool merge, bool deleteRegion) {
  if (const std::optional<ChunkResult> refused = StartRegionEdit(i, EditsAllowed())) return *refused;
  const int32_t count = GetRegionCount();
  if (count == 1) {
    if (deleteRegion) delete regions_[0];
    regions_.clear();
    regionStarts_.clear();
    indexTable_.clear();
    // No region is left, so the track has no length either.
    endTime = 0.0;
    EndEdit();
    return ChunkResult::kOk;
  }
  if (merge) {
    // The region's frames pass to its neighbour over the boundary moved across it.
    if (i < count - 1)
      MoveRegionBoundary(i, kRegionEnd, regionStarts_[static_cast<size_t>(i)]);
    else
      MoveRegionBoundary(i, kRegionStart, regionStarts_[static_cast<size_t>(i)] + RegionDuration(i));
    BeginEdit();
  }
  RegionChunk* region = regions_[static_cast<size_t>(i)];
  const double length = region->duration;
  const double start = regionStarts_[static_cast<size_t>(i)];
  endTime -= length;
  regions_.erase(regions_.begin() + i);
  regionStarts_.erase(regionStarts_.begin() + i);
  for (size_t k = static_cast<size_t>(i); k < regionStarts_.size(); ++k) regionStarts_[k] -= length;
  if (deleteRegion) delete region;
  RecomputeIndexSlots(i == 0 ? 0 : static_cast<int32_t>(std::trunc(start / indexStep)),
                      static_cast<int32_t>(indexTable_.size()) - 1);
  EndEdit();
  return ChunkResult::kOk;
}

ChunkResult TrackChunk::SplitRegion(int32_t i) {
  if (const std::optional<ChunkResult> refused = StartRegionEdit(i, EditsAllowed())) return *refused;
  const RegionChunk& old = *regions_[static_cast<size_t>(i)];
  auto* fresh = new RegionChunk();
  fresh->regionType = old.regionType;
  fresh->phonemeIndex = old.phonemeIndex;
  fresh->framePeriod = old.framePeriod;
  fresh->flags = static_cast<uint8_t>((fresh->flags & ~kPhonemeFlags) | (old.flags & kPhonemeFlags));
  const double start = regionStarts_[static_cast<size_t>(i)];
  // The new region is empty: it starts where region i starts and moves nothing. Every
  // region from i on moves up by one index, so the slots from the new region to the end of
  // the table are recomputed.
  regions_.insert(regions_.begin() + i, fresh);
  regionStarts_.insert(regionStarts_.begin() + i, start);
  RecomputeIndexSlots(static_cast<int32_t>(std::trunc(start / indexStep)) - 1,
                      static_cast<int32_t>(indexTable_.size()) - 1);
  EndEdit();
  MoveRegionBoundary(i, kRegionEnd, start + 0.5 * RegionDuration(i + 1));
  return ChunkResult::kOk;
}

ChunkResult TrackChunk::MergeAllRegions(bool merge) {
  const int32_t count = GetRegionCount();
  if (count == 0) return ChunkResult::kOk;
  for (int32_t k = 1; k < count; ++k) DeleteRegion(0, merge, true);
  if (!regions_.empty()) regions_[0]->regionType = RegionChunk::kDefaultRegionType;
  return ChunkResult::kOk;
}

ChunkResult TrackChunk::CopySegmentation(TrackChunk* destination) {
  if (destination == nullptr) return ChunkResult::kNoDestination;
  destination->MergeAllRegions(true);
  const int32_t count = GetRegionCount();
  for (int32_t j = 1; j < count; ++j) {
    destination->SplitRegion(j - 1);
    destination->MoveRegionBoundary(j, kRegionStart, regionStarts_[static_cast<size_t>(j)]);
  }
  for (int32_t j = 0; j < count && j < destination->GetRegionCount(); ++j) {
    RegionChunk& target = *destination->regions_[static_cast<size_t>(j)];
    target.phonemeIndex = regions_[static_cast<size_t>(j)]->phonemeIndex;
    target.regionType = regions_[static_cast<size_t>(j)]->regionType;
    target.flags |= RegionChunk::kHasPhoneme;
  }
  return ChunkResult::kOk;
}

// ---- copies ----

ChunkResult TrackChunk::CopyTrack(TrackChunk& destination, int32_t copyFlags, double t0, double t1) {
  if (t0 == -1.0 && t1 == -1.0) {
    destination.Clear(true);
    for (const RegionChunk* region : regions_) {
      auto* copy = new RegionChunk();
      region->CopyTo(*copy, copyFlags != 0);
      destination.AddRegion(copy, -1);
    }
    CopySettings(*this, destination);
    CopyUserData(*this, destination);
    return ChunkResult::kOk;
  }
  if (t0 == -1.0) t0 = 0.0;
  if (t1 == -1.0) t1 = endTime;
  int32_t r0 = 0;
  int32_t f0 = 0;
  int32_t r1 = 0;
  int32_t f1 = 0;
  if (LocateTime(t0, nullptr, &r0, nullptr, &f0) != ChunkResult::kOk ||
      LocateTime(t1, nullptr, &r1, nullptr, &f1) != ChunkResult::kOk)
    return ChunkResult::kOk;
  auto* stretch = new RegionChunk();
  for (int32_t r = r0; r <= r1; ++r) {
    RegionChunk& region = *regions_[static_cast<size_t>(r)];
    const int32_t first = r == r0 ? f0 : 0;
    const int32_t last = r == r1 ? f1 : region.GetFrameCount() - 1;
    for (int32_t k = first; k <= last; ++k) {
      AnalysisFrame* copy = CopyFrameContents(region, *region.GetFrame(k));
      // The copies lie on a fresh uniform grid from 0.
      copy->time = stretch->GetFrameCount() * framePeriod;
      stretch->InsertFrame(copy);
    }
  }
  stretch->duration = stretch->GetFrameCount() * framePeriod;
  destination.AddRegion(stretch, -1);
  CopySettings(*this, destination);
  return ChunkResult::kOk;
}

ChunkResult TrackChunk::CopyTrackSelecting(const TrackChunk& second, TrackChunk& destination,
                                           const PhonemeGroups& groups, int32_t copyFlags) {
  destination.Clear(true);
  const int32_t count = GetRegionCount();
  if (count != second.GetRegionCount()) {
    EngineLogPrintf(nullptr, "Error in CopyTrackSelecting: nRegions are not same");
    return ChunkResult::kNoRegion;
  }
  bool previousSelected = false;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t phoneme = regions_[static_cast<size_t>(i)]->phonemeIndex;
    bool selected = false;
    for (const char* group : kSelectedGroups) selected = selected || groups.IsMember(phoneme, group);
    const RegionChunk* source = selected || previousSelected ? second.GetRegion(i) : GetRegion(i);
    auto* copy = new RegionChunk();
    source->CopyTo(*copy, copyFlags != 0);
    destination.AddRegion(copy, -1);
    previousSelected = selected;
  }
  CopySettings(*this, destination);
  CopyUserData(*this, destination);
  return ChunkResult::kOk;
}

// ---- morph ----

ChunkResult TrackChunk::MorphRegion(int32_t i, EngineLog* log) {
  const int32_t count = GetRegionCount();
  const char* failure = nullptr;
  if (i < 1) {
    failure = "Need at least one region on the left!";
  } else if (i >= count - 1) {
    failure = "Need at least one region on the right!";
  } else if (GetRegion(i - 1)->GetFrameCount() == 0) {
    failure = "Left region has no frames!";
  } else if (GetRegion(i + 1)->GetFrameCount() == 0) {
    failure = "Right region has no frames!";
  } else if (GetRegion(i)->GetFrameCount() == 0) {
    failure = "The region has no frames!";
  } else {
    const RegionChunk& region = *GetRegion(i);
    for (int32_t k = 0; k < region.GetFrameCount() && failure == nullptr; ++k)
      if (!region.GetFrame(k)->Has(FC::SpectralShape) || region.GetFrame(k)->spectralShape == nullptr)
        failure = "All the frames in the region should have sine spectral shape extracted!";
  }
  if (failure != nullptr) {
    EngineLogPrintf(log, "%s", failure);
    return ChunkResult::kOk;
  }
  const RegionChunk& left = *GetRegion(i - 1);
  AnalysisFrame& l = *left.GetFrame(left.GetFrameCount() - 1);
  AnalysisFrame& r = *GetRegion(i + 1)->GetFrame(0);
  const auto hasShape = [](const AnalysisFrame& f) { return f.Has(FC::SpectralShape) && f.spectralShape != nullptr; };
  if (!hasShape(l) || !hasShape(r)) return ChunkResult::kOk;
  const auto hasCurve = [](const AnalysisFrame& f) { return f.Has(FC::AlignmentCurve) && f.alignmentCurve != nullptr; };
  const bool aligned =
      hasCurve(l) && hasCurve(r) && l.alignmentCurve->GetCount() == r.alignmentCurve->GetCount();
  Envelope alignment;
  if (aligned) {
    alignment.Configure(EnvelopeMode::PointArray, EnvelopeValueType::Float, EnvelopeInterpolation::Linear, 0.0f,
                        kAlignmentRange, 0.0f, 1, false, false);
    alignment.SetValue(0.0, 0.0f);
    alignment.SetValue(1.0, 1.0f);
    const int32_t m = l.alignmentCurve->GetCount();
    for (int32_t k = 1; k <= m - 2; ++k)
      alignment.SetValue(l.alignmentCurve->GetPoint(k).x, static_cast<float>(r.alignmentCurve->GetPoint(k).x));
  }
  RegionChunk& region = *GetRegion(i);
  const int32_t n = region.GetFrameCount();
  for (int32_t j = 0; j < n; ++j) {
    // The weights stop short of the right neighbour: (j + 1) / (n + 2).
    const float w = static_cast<float>(j + 1) / static_cast<float>(n + 2);
    auto shape = std::make_unique<Envelope>(0);
    if (aligned)
      l.spectralShape->MorphAligned(*r.spectralShape, *shape, 1.0f - w, w, &alignment, 0.0);
    else
      l.spectralShape->Morph(*r.spectralShape, *shape, w, nullptr);
    region.GetFrame(j)->spectralShape = std::move(shape);
  }
  return ChunkResult::kOk;
}
