/*
 * Keeps a track as three structures that must agree: the region pointers, their start times in a
 * parallel array, and an index table that maps evenly spaced times to regions. Adding or removing
 * a region updates them together with the end time. Time lookups take a starting region from the
 * index table, walk forward over the start times, and then ask the region for a frame at the
 * region-relative time. Incoming frames are routed by a binary search over the starts instead,
 * before their time is made relative.
 */
#include "voice/model/TrackChunk.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <thread>

#include "voice/model/AnalysisFrame.h"
#include "voice/model/RegionChunk.h"
#include "voice/base/ChunkTypeRegistry.h"

namespace {

const ChunkTypeRegistration kRegistration(TrackChunk::Create, TrackChunk::kTypeCode);

constexpr double kTolerance = FrameList::kTimeTolerance;
// The tempo curve: a point array of floats, step interpolation, 0..1000 BPM.
constexpr float kTempoCurveMaximum = 1000.0f;

}  // namespace

TrackChunk::TrackChunk() : ChunkObject(kTypeCode) {
  tempoCurve.Configure(EnvelopeMode::PointArray, EnvelopeValueType::Float, EnvelopeInterpolation::Step, 0.0f,
                       kTempoCurveMaximum, 0.0f, 1, false, false);
}

// The regions are held as raw pointers, so they have to be deleted explicitly.
TrackChunk::~TrackChunk() { Clear(true); }

ChunkObject* TrackChunk::Create() { return new (std::nothrow) TrackChunk(); }

// ---- regions ----

double TrackChunk::RegionDuration(int32_t i) const { return regions_[static_cast<size_t>(i)]->duration; }

int32_t TrackChunk::TotalFrameCount() const {
  int32_t total = 0;
  for (const RegionChunk* region : regions_) total += region->GetFrameCount();
  return total;
}

// The extra slot covers the end itself: an end of 1.0 s at a step of 0.25 s gives 5 slots, for 0
// to 1.0.
int32_t TrackChunk::SlotsFor(double end) const {
  const double slots = end / indexStep + 1.0;
  const double most = FrameList::kLongestDuration / kDefaultIndexStep + 2.0;
  // Written as a negated test so that NaN also gives 0 slots.
  if (!(slots >= 1.0)) return 0;
  return static_cast<int32_t>(std::min(slots, most));
}

// Each path out of an edit must reach EndEdit, or IsReady stays false.
void TrackChunk::BeginEdit() {
  while (lockFlag_.load(std::memory_order_acquire)) std::this_thread::yield();
  readyFlag_.store(false, std::memory_order_release);
}

// Regions are tried in rising order from the given one. With starts 0 and 1.0, a time just short
// of 1.0 within the tolerance fails the test for region 0 and is then taken by region 1 through
// start > t.
int32_t TrackChunk::RegionForSlot(double t, int32_t from) const {
  const int32_t count = GetRegionCount();
  for (int32_t k = std::max(from, 0); k < count; ++k) {
    const double start = regionStarts_[static_cast<size_t>(k)];
    const double end = k + 1 < count ? regionStarts_[static_cast<size_t>(k) + 1] : start + RegionDuration(k);
    // A slot just below a boundary (within the tolerance) takes the following region.
    if ((start <= t && t < end - kTolerance) || start > t) return k;
  }
  return count - 1;  // the end of the track
}

void TrackChunk::RecomputeIndexSlots(int32_t first, int32_t last) {
  const int32_t size = static_cast<int32_t>(indexTable_.size());
  first = std::max(first, 0);
  last = std::min(last, size - 1);
  // Slots rise with time, so each search goes on from the region of the slot before.
  int32_t j = 0;
  for (int32_t i = first; i <= last; ++i) {
    // Without regions the search would return -1, so the slots get 0 instead.
    j = GetRegionCount() == 0 ? 0 : RegionForSlot(i * indexStep, j);
    indexTable_[static_cast<size_t>(i)] = j;
  }
}

// Reads endTime and the start times, so both must be up to date before the call.
void TrackChunk::RebuildIndexTable() {
  indexTable_.assign(static_cast<size_t>(SlotsFor(endTime)), 0);
  RecomputeIndexSlots(0, static_cast<int32_t>(indexTable_.size()) - 1);
}

ChunkResult TrackChunk::AddRegion(RegionChunk* region, int32_t index) {
  BeginEdit();
  if (!EditsAllowed()) {
    // The region was handed over: it is not kept, so it is deleted here.
    delete region;
    EndEdit();
    return ChunkResult::kOk;
  }
  if (region == nullptr) {
    EndEdit();
    return ChunkResult::kNoRegion;
  }
  const int32_t count = GetRegionCount();
  const double length = region->duration;
  if (index != -1 && index < count) {
    // An index below -1 is refused, and the region stays with the caller.
    if (index < 0) {
      EndEdit();
      return ChunkResult::kNoRegion;
    }
    const double start = regionStarts_[static_cast<size_t>(index)];
    regions_.insert(regions_.begin() + index, region);
    // The new region takes the start of the one it displaces, and all later ones move by its
    // length: inserting 0.5 s at index 1 turns starts 0, 1, 3 into 0, 1, 1.5, 3.5.
    regionStarts_.insert(regionStarts_.begin() + index, start);
    for (size_t k = static_cast<size_t>(index) + 1; k < regionStarts_.size(); ++k) regionStarts_[k] += length;
    endTime += length;
    RebuildIndexTable();
    EndEdit();
    return ChunkResult::kOk;
  }
  regions_.push_back(region);
  regionStarts_.push_back(endTime);
  const int32_t slots = SlotsFor(endTime + length);
  // count was taken before the append, so it is the new region's index. Older slots are left
  // alone: a first region of 1 s fills slots 0 to 4 with 0, and a second adds slots 5 to 8 with 1.
  // Slot 4 then names the earlier region, from which the lookups walk forward.
  if (slots > static_cast<int32_t>(indexTable_.size())) indexTable_.resize(static_cast<size_t>(slots), count);
  endTime += length;
  EndEdit();
  return ChunkResult::kOk;
}

ChunkResult TrackChunk::RemoveLastRegion() {
  BeginEdit();
  if (!EditsAllowed()) {
    EndEdit();
    return ChunkResult::kOk;
  }
  if (regions_.empty()) {
    EndEdit();
    return ChunkResult::kNoRegion;
  }
  // The duration has to be read before the region is deleted.
  endTime -= regions_.back()->duration;
  delete regions_.back();
  regions_.pop_back();
  regionStarts_.pop_back();
  // The minimum lets the table shrink but not grow, as resizing upwards would add slots holding 0.
  indexTable_.resize(std::min(indexTable_.size(), static_cast<size_t>(SlotsFor(endTime))));
  EndEdit();
  return ChunkResult::kOk;
}

// On success the caller owns the region and has to delete it.
ChunkResult TrackChunk::DetachLastRegion(RegionChunk** out) {
  if (out == nullptr) return ChunkResult::kNoOutput;
  if (regions_.empty()) return ChunkResult::kNoRegion;
  endTime -= regions_.back()->duration;
  *out = regions_.back();
  regions_.pop_back();
  regionStarts_.pop_back();
  indexTable_.resize(std::min(indexTable_.size(), static_cast<size_t>(SlotsFor(endTime))));
  return ChunkResult::kOk;
}

ChunkResult TrackChunk::Clear(bool deleteRegions) {
  if (!regions_.empty()) {
    // When the regions are not deleted, the track just forgets the pointers, so someone else must
    // already hold them.
    if (deleteRegions)
      for (RegionChunk* region : regions_) delete region;
    regions_.clear();
    regionStarts_.clear();
  }
  indexTable_.clear();
  userData.reset();
  sceneItems.reset();
  endTime = 0.0;
  keyBins.clear();
  keyLevels.clear();
  summaryCurve.reset();
  beatTimes.clear();
  tempoKernel.clear();
  pulseKernel.clear();
  return ChunkResult::kOk;
}

// An empty track returns 0 and leaves *first untouched. Otherwise the answer is at least 1, even
// for a range outside the track, and a single region is reported for any range.
int32_t TrackChunk::FindRegionsInRange(double t0, double t1, int32_t* first) {
  const int32_t count = GetRegionCount();
  if (count == 0) return 0;
  int32_t firstIndex = -1;
  const auto answer = [&](int32_t result) {
    if (first != nullptr) *first = firstIndex;
    return result;
  };
  if (count == 1) {
    firstIndex = 0;
    return answer(1);
  }
  if (t0 < 0.0) t0 = 0.0;
  if (t1 < t0) t1 = t0;
  if (t1 > endTime) t1 = endTime;
  int32_t k = 0;
  if (!indexTable_.empty()) {
    const double slot = std::clamp(std::trunc(t0 / indexStep), 0.0, static_cast<double>(indexTable_.size() - 1));
    k = indexTable_[static_cast<size_t>(slot)];
  }
  // Removing a region shortens the table without recomputing it. After a rebuild with starts 0, 1,
  // 2, removing the last region leaves slot 8 (2.0 s) holding 2, which is now the count.
  if (k >= count) {
    firstIndex = count - 1;
    return answer(1);
  }
  // Finds the first region starting after t0, so the one before it contains t0. With starts 0, 1,
  // 3 and the range 1.5 to 3.2, j stops at 2, the first region is 1 and the count is 2.
  int32_t j = k;
  while (j < count && !(regionStarts_[static_cast<size_t>(j)] - kTolerance > t0)) ++j;
  if (j == count || j == 0) {
    firstIndex = count - 1;
    return answer(1);
  }
  firstIndex = j - 1;
  int32_t overlapping = 1;
  // A region that starts exactly at t1 is not counted.
  for (int32_t i = j; i < count && regionStarts_[static_cast<size_t>(i)] < t1; ++i) ++overlapping;
  return answer(overlapping);
}

// ---- frames by time ----

int32_t TrackChunk::RegionForFrame(double time) const {
  const int32_t count = GetRegionCount();
  // No region gives -1; a single region takes any time, even a negative one.
  if (count <= 1) return count - 1;
  // The starts must be ascending for this search. A time just below a start, within the tolerance,
  // goes to the region beginning there, and a time before all starts gives -1.
  const auto after = std::upper_bound(regionStarts_.begin(), regionStarts_.end(), time,
                                      [](double t, double start) { return start - kTolerance > t; });
  return static_cast<int32_t>(after - regionStarts_.begin()) - 1;
}

ChunkResult TrackChunk::AddFrame(AnalysisFrame* frame) {
  const int32_t target = frame != nullptr ? RegionForFrame(frame->time) : -1;
  if (target < 0) return ChunkResult::kNoRegion;
  // A track of one region takes its frames' times as they are.
  if (GetRegionCount() > 1) frame->time -= regionStarts_[static_cast<size_t>(target)];
  RegionChunk* region = regions_[static_cast<size_t>(target)];
  region->InsertFrame(frame);
  if (target == GetRegionCount() - 1 && region->duration > endTime) endTime = region->duration;
  return ChunkResult::kOk;
}

ChunkResult TrackChunk::AddStoredFrame(double time, uint32_t position, uint32_t frameWord) {
  const int32_t target = RegionForFrame(time);
  if (target < 0) return ChunkResult::kNoRegion;
  // The region is chosen by track time first; only then is the time made relative to it.
  if (GetRegionCount() > 1) time -= regionStarts_[static_cast<size_t>(target)];
  RegionChunk* region = regions_[static_cast<size_t>(target)];
  region->AddStoredFrame(time, position, frameWord);
  if (target == GetRegionCount() - 1 && region->duration > endTime) endTime = region->duration;
  return ChunkResult::kOk;
}

// Times outside the track are not refused: those at or below 0 give the first region, and those
// past the end give the last.
ChunkResult TrackChunk::FindRegionIndex(double time, int32_t& index) const {
  index = -1;
  const int32_t count = GetRegionCount();
  if (count == 0) return ChunkResult::kNoRegion;
  const int32_t last = count - 1;
  const double lastStart = regionStarts_[static_cast<size_t>(last)];
  if (time <= 0.0) {
    index = 0;
    return ChunkResult::kOk;
  }
  if (time >= lastStart) {
    index = last;
    return ChunkResult::kOk;
  }
  int32_t i = 0;
  if (!indexTable_.empty()) {
    // Begins one slot early, because the slot's own region may already lie past the time: 1.1 s at
    // a step of 0.25 s gives 3.4, so slot 3.
    const double guess =
        std::clamp(std::trunc(time / indexStep - 1.0), 0.0, static_cast<double>(indexTable_.size() - 1));
    // The clamp covers slots that still name a removed region.
    i = std::clamp(indexTable_[static_cast<size_t>(guess)], 0, last);
  }
  for (; i < last; ++i) {
    // Both bounds are lowered by the tolerance, so neighbouring ranges meet without a gap or an
    // overlap.
    if (regionStarts_[static_cast<size_t>(i)] - kTolerance <= time &&
        time < regionStarts_[static_cast<size_t>(i) + 1] - kTolerance) {
      index = i;
      return ChunkResult::kOk;
    }
  }
  // Later times returned above, so this catches those within the tolerance just below the last
  // start.
  if (time >= lastStart - kTolerance && time < lastStart + RegionDuration(last) - kTolerance) {
    index = last;
    return ChunkResult::kOk;
  }
  return ChunkResult::kNoRegion;
}

// *frame is null after a failure, while the other outputs are written only on success and
// otherwise keep their old values.
ChunkResult TrackChunk::LocateTime(double time, AnalysisFrame** frame, int32_t* regionIndex, double* regionStart,
                                   int32_t* frameIndex) const {
  if (frame != nullptr) *frame = nullptr;
  int32_t r = -1;
  const ChunkResult result = FindRegionIndex(time, r);
  if (result != ChunkResult::kOk) return result;
  const RegionChunk* region = regions_[static_cast<size_t>(r)];
  const double start = regionStarts_[static_cast<size_t>(r)];
  int32_t i = 0;
  const ChunkResult found = region->FindFramesAtTime(time - start, i, nullptr);
  if (found != ChunkResult::kOk) return found;
  if (frame != nullptr) *frame = region->GetFrame(i);
  if (regionIndex != nullptr) *regionIndex = r;
  if (regionStart != nullptr) *regionStart = start;
  if (frameIndex != nullptr) *frameIndex = i;
  return ChunkResult::kOk;
}

// ---- whole-track operations ----

ChunkResult TrackChunk::SetBackingFile(std::FILE* file) {
  // Reaches only the regions present at the time of the call.
  for (RegionChunk* region : regions_) region->backingFile = file;
  return ChunkResult::kOk;
}

int64_t TrackChunk::FailedReads() const {
  int64_t failed = 0;
  for (const RegionChunk* region : regions_) failed += region->FailedReads();
  return failed;
}

ChunkResult TrackChunk::QuantizeFrames(const CodebookChunk* codebooks) {
  // Having no codebooks is not an error: the frames stay as they are.
  if (codebooks == nullptr) return ChunkResult::kOk;
  for (RegionChunk* region : regions_) region->QuantizeFrames(codebooks);
  return ChunkResult::kOk;
}

ChunkResult TrackChunk::MarkRegionEnds() {
  for (RegionChunk* region : regions_) {
    const int32_t n = region->GetFrameCount();
    // Both marks get the last frame's time, which makes the end transition zero long; a region
    // without frames uses its duration.
    const double end = n > 0 ? region->FrameTime(n - 1) : region->duration;
    region->statistics.endTransitionStart = end;
    region->statistics.endTransitionEnd = end;
  }
  return ChunkResult::kOk;
}

// The ratio must be positive. For 300 and 200, log2 of 1.5 is about 0.585, which folds to 0.415;
// for 100 and 400 the floor of -2 leaves 0.
double OctaveDistance(double a, double b) {
  const double x = std::log2(a / b);
  const double d = x - std::floor(x);
  return d >= 0.5 ? 1.0 - d : d;
}
