// A frame at any time: the region-level lookup of a frame list and the track-level lookup
// that crosses region boundaries. Stored frames are loaded (from memory or the backing
// file), decoded into their full form, and interpolated when the time lies between two.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "voice/analysis/FrameAtTime.h"
#include "voice/analysis/FrameContentCoding.h"
#include "voice/analysis/FrameInterpolation.h"
#include "voice/model/AnalysisFrame.h"
#include "voice/model/RegionChunk.h"

namespace {

using FC = FrameContent;
constexpr double kTolerance = FrameList::kTimeTolerance;
// The shapes and levels (contents 7..12) that only the interpolate-all lookup blends.
constexpr uint32_t kShapeAndLevelContents = 0x1F80;
constexpr uint8_t kFadeAndNearest = 3;
// The contents a frame can hold in memory.
constexpr uint32_t kKnownLow = 0x0FFFFFFF;
constexpr uint32_t kKnownHigh = 47;

// The out frame of a lookup is rebuilt from nothing; its storage stays for the next lookup.
void Empty(AnalysisFrame& out) {
  out.FreeContent(kKnownLow, kKnownHigh, 1);
  // These two mask bits are cleared directly, so a reused frame cannot carry them over from the
  // previous lookup.
  out.contentMask &= ~(FC::Flags | FC::PitchNormalised);
}

void Decode(AnalysisFrame& frame, const FrameRequest& r) {
  if (r.decodeSteps == nullptr || (r.decodeSteps[0] == 0 && r.decodeSteps[1] == 0)) return;
  const float rate = static_cast<float>(r.sampleRate);
  // The two rates differ only by timeScale: 44100 Hz at 0.5 passes 11025 and 22050.
  DecodeContent(frame, r.decodeSteps[0], r.decodeSteps[1], r.hopSize, 0.0f, r.peakFill, rate * r.timeScale * 0.5f,
                rate * 0.5f, 0.0f, nullptr, 0.0f, false, true, 0);
}

FrameRequest MakeRequest(uint32_t maskLow, uint32_t maskHigh, const uint32_t* decodeSteps, int32_t hopSize,
                         int32_t sampleRate, float timeScale, const PeakFillSettings* peakFill, int32_t interpolateAll) {
  FrameRequest r;
  r.maskLow = maskLow;
  r.maskHigh = maskHigh;
  r.decodeSteps = decodeSteps;
  r.hopSize = hopSize;
  r.sampleRate = sampleRate;
  r.timeScale = timeScale;
  r.peakFill = peakFill;
  r.interpolateAll = interpolateAll;
  return r;
}

}  // namespace

void LoadFrame(const FrameList& list, int32_t i, AnalysisFrame& into, const FrameRequest& r) {
  list.ReadFrameContents(i, into, r.maskLow, r.maskHigh);
  Decode(into, r);
}

// Loads and decodes both neighbours into scratch frames before mixing them, so the stored frames
// stay untouched; w runs from 0 at frame ia to 1 at frame ib.
void BlendFrames(const FrameList& la, int32_t ia, const FrameList& lb, int32_t ib, float w, AnalysisFrame& out,
                 const FrameRequest& r) {
  AnalysisFrame a;
  AnalysisFrame b;
  // LoadFrame leaves the time as it finds it, so each scratch frame gets its own here, relative to
  // its list.
  a.time = la.FrameTime(ia);
  b.time = lb.FrameTime(ib);
  LoadFrame(la, ia, a, r);
  LoadFrame(lb, ib, b, r);
  uint32_t maskLow = r.maskLow;
  if (r.interpolateAll == 0) maskLow &= ~kShapeAndLevelContents;
  InterpolateFrames(a, b, out, maskLow, r.maskHigh, w, kFadeAndNearest, r.sampleRate, r.hopSize, r.timeScale, 0, 0);
  // The contents masked out of the blend come whole from the earlier frame, and only those the
  // request asked for.
  if (r.interpolateAll == 0) a.CopyContentInto(&out, r.maskLow & kShapeAndLevelContents, 0);
}

ChunkResult GetFrameAtTime(const FrameList& list, double time, AnalysisFrame& out, uint32_t maskLow, uint32_t maskHigh,
                           const uint32_t* decodeSteps, int32_t hopSize, int32_t sampleRate, float timeScale,
                           const PeakFillSettings* peakFill, int32_t interpolateAll) {
  return GetFrameAtTime(list, time, out,
                        MakeRequest(maskLow, maskHigh, decodeSteps, hopSize, sampleRate, timeScale, peakFill,
                                    interpolateAll));
}

// Finds the stored frame at or before the time, then serves that frame alone, its successor alone,
// or a blend of the two.
ChunkResult GetFrameAtTime(const FrameList& list, double time, AnalysisFrame& out, const FrameRequest& r) {
  if (!list.HoldsFrames()) return ChunkResult::kEmpty;
  // The inner max keeps the upper bound from falling below 0, which std::clamp requires.
  const double u = std::clamp(time, 0.0, std::max(list.duration, 0.0));
  Empty(out);
  out.time = u;
  int32_t i = 0;
  list.FindFramesAtTime(u, i, nullptr);
  i = std::max(i, 0);
  const int32_t frameCount = list.GetFrameCount();
  const int32_t last = frameCount - 1;

  int32_t alone = -1;
  bool resample = true;
  // The last frame has no successor to blend with. A lone frame later than u goes to the next test
  // instead, which accepts it, so i + 1 is never read past the end.
  if (i == last && !(frameCount == 1 && u < list.FrameTime(last))) {
    alone = last;
    resample = false;
  } else if (u <= list.FrameTime(i) + kTolerance) {
    alone = i;
  } else if (u >= list.FrameTime(i + 1) - kTolerance) {
    alone = i + 1;
  }

  if (alone >= 0) {
    LoadFrame(list, alone, out, r);
    out.time = u;
    // Only a frame served alone is resampled here; a blend passes timeScale to InterpolateFrames.
    if (resample && r.timeScale != 1.0f && (r.maskLow & LowWord(FC::Waveform))) ResampleWaveform(out, r.timeScale);
    return ChunkResult::kOk;
  }
  const double ta = list.FrameTime(i);
  // With frames at 0.10 and 0.14, u = 0.11 gives 0.25. The tolerance tests above have ruled out
  // both ends, so the divisor is greater than twice the tolerance.
  const float w = static_cast<float>((u - ta) / (list.FrameTime(i + 1) - ta));
  BlendFrames(list, i, list, i + 1, w, out, r);
  return ChunkResult::kOk;
}

// Chooses the region through the index table and a forward scan, then either blends across the
// boundary or leaves the work to the region lookup.
ChunkResult GetFrameAtTime(const TrackChunk& track, double time, AnalysisFrame& out, uint32_t maskLow,
                           uint32_t maskHigh, const uint32_t* decodeSteps, int32_t hopSize, int32_t sampleRate,
                           float timeScale, const PeakFillSettings* peakFill, int32_t interpolateAll) {
  const int32_t count = track.GetRegionCount();
  if (count == 0) return ChunkResult::kNoRegion;
  const double t = std::max(time, 0.0);

  int32_t r = 0;
  if (count > 1) {
    const std::vector<int32_t>& indexTable = track.GetIndexTable();
    const int32_t size = static_cast<int32_t>(indexTable.size());
    // Without an index table, k stays at count, the scan is skipped and the last region is used.
    int32_t k = count;
    if (size > 0) {
      const double q = std::trunc(t / track.indexStep);
      // The comparison is made in double before the cast, so a huge time cannot overflow the
      // integer; times beyond the table share its last slot.
      const int32_t slot = q < static_cast<double>(size - 1) ? static_cast<int32_t>(q) : size - 1;
      k = indexTable[static_cast<size_t>(slot)];
    }
    r = count - 1;
    if (k >= 0 && k < count) {
      for (int32_t j = k; j < count; ++j) {
        // The first region starting after t ends the scan and the one before it is taken: starts
        // 0, 2 and 5 with t = 3 give region 1. A time within the tolerance below a start already
        // belongs to that region.
        if (track.GetRegionStart(j) - kTolerance > t) {
          if (j - 1 >= 0) r = j - 1;
          break;
        }
      }
    }
  }
  if (r < 0 || r >= count) return ChunkResult::kNoRegion;

  const FrameRequest request =
      MakeRequest(maskLow, maskHigh, decodeSteps, hopSize, sampleRate, timeScale, peakFill, interpolateAll);

  const RegionChunk& region = *track.GetRegion(r);
  const double start = track.GetRegionStart(r);
  const double u = t - start;
  bool crossed = false;
  if (r < count - 1) {
    const RegionChunk& next = *track.GetRegion(r + 1);
    const int32_t n = region.GetFrameCount();
    // Both sides need a frame to blend; otherwise the region lookup below handles the time.
    if (n > 0 && next.GetFrameCount() > 0) {
      const double tl = region.FrameTime(n - 1);
      if (u - tl > kTolerance) {
        // After the region's last frame: toward the next region's first frame.
        const double gap = (track.GetRegionStart(r + 1) - start) - tl;
        // The next region's first frame is taken to lie at that region's start. With starts 1.0
        // and 2.0 and a last frame at 0.9, the gap is 0.1 and u = 0.95 gives a weight of 0.5.
        const float w = static_cast<float>((u - tl) / gap);
        Empty(out);
        BlendFrames(region, n - 1, next, 0, w, out, request);
        crossed = true;
      }
    }
  }
  if (!crossed) GetFrameAtTime(region, u, out, request);
  // The region lookup stores a region-relative, clamped time, so the track time must be written
  // after it.
  out.time = t;
  return ChunkResult::kOk;
}
