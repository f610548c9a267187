// A frame at any time: the region-level lookup of a frame list and the track-level lookup
// that crosses region boundaries. Stored frames are loaded (from memory or the backing
// file), decoded into their full form, and interpolated when the time lies between two.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "voice/model/AnalysisFrame.h"
#include "voice/model/FrameList.h"
#include "voice/model/RegionChunk.h"
#include "voice/model/TrackChunk.h"

namespace {

using FC = FrameContent;
constexpr double kTolerance = FrameList::kTimeTolerance;
// The shapes and levels (contents 7..12) that only the interpolate-all lookup blends.
constexpr uint32_t kShapeAndLevelContents = 0x1F80;
constexpr uint8_t kFadeAndNearest = 3;
// The contents a frame can hold in memory.
constexpr uint32_t kKnownLow = 0x0FFFFFFF;
// 47 is 0x2F, the high word of FrameContent::Known: bits 32 to 35 and 37.
constexpr uint32_t kKnownHigh = 47;

// Flag bits describe how contents are stored and are not contents, so a frame with only flags set
// counts as released.
bool ContentsReleased(const AnalysisFrame& frame) { return (frame.contentMask & FC::Known & ~FC::Flags) == 0; }

// The out frame of a lookup is rebuilt from nothing; its storage stays for the next lookup.
void Empty(AnalysisFrame& out) {
  out.FreeContent(kKnownLow, kKnownHigh, 1);
  // The four flags are bits 28 to 31, outside kKnownLow, so they are cleared here; left set, they
  // would describe the previous lookup's data.
  out.contentMask &= ~(FC::Flags | FC::PitchNormalised);
}

void Decode(AnalysisFrame& frame, const FrameRequest& r) {
  // Without decode steps the frame stays in its stored form.
  if (r.decodeSteps == nullptr || (r.decodeSteps[0] == 0 && r.decodeSteps[1] == 0)) return;
  const float rate = static_cast<float>(r.sampleRate);
  // The two limits are half the sample rate with and without the time scale: 44100 Hz at scale 2
  // gives 44100 and 22050.
  frame.DecodeContent(r.decodeSteps[0], r.decodeSteps[1], r.hopSize, 0.0f, r.peakFill, rate * r.timeScale * 0.5f,
                      rate * 0.5f, 0.0f, nullptr, 0.0f, 0, 1, 0);
}

// The request keeps the two pointers, not copies, so it must not outlive the lookup that made it.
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

// Reads a whole frame through a stream of its own. False without a file or position, which is not
// counted as a failed read.
bool FrameList::ReadFromBackingFile(AnalysisFrame& frame, int64_t position) const {
  if (backingFile == nullptr || position < 0) return false;
  ChunkStream stream(backingFile, position);
  stream.documentType = backingDocumentType;
  // Reading may overwrite the time, so the one set by the caller is put back afterwards.
  const double time = frame.time;
  const ChunkResult result = frame.Read(stream);
  frame.time = time;
  if (result != ChunkResult::kOk) ++failedReads_;
  return result == ChunkResult::kOk;
}

int64_t FrameList::BackingPosition(const AnalysisFrame& frame) {
  const auto position = static_cast<uint32_t>(frame.GetChunkPosition());
  // A position of all ones stands for "not in a file" and becomes -1, which ReadFromBackingFile
  // refuses.
  return position == UINT32_MAX ? -1 : static_cast<int64_t>(position);
}

// Takes frame i from one of three places: the file by stored position, the file because the
// frame's contents were released, or memory.
void FrameList::LoadFrame(int32_t i, AnalysisFrame& into, const FrameRequest& r) const {
  if (!stored_.empty()) {
    // The file gives the whole frame, so contents not asked for are freed afterwards. A request
    // for pitch alone, 0x200, frees 0x0FFFFDFF.
    if (ReadFromBackingFile(into, stored_[static_cast<size_t>(i)].position))
      into.FreeContent(~r.maskLow & kKnownLow, ~r.maskHigh & kKnownHigh, 0);
  } else if (AnalysisFrame& stored = *frames_[i]; backingFile != nullptr && ContentsReleased(stored)) {
    if (ReadFromBackingFile(into, BackingPosition(stored)))
      into.FreeContent(~r.maskLow & kKnownLow, ~r.maskHigh & kKnownHigh, 0);
  } else {
    stored.CopyContent(into, r.maskLow, r.maskHigh, 0);
  }
  Decode(into, r);
}

// Takes two lists because the frames may belong to neighbouring regions. The weight w runs from 0
// at the first frame to 1 at the second. The caller empties out beforehand.
void FrameList::BlendFrames(const FrameList& la, int32_t ia, const FrameList& lb, int32_t ib, float w,
                            AnalysisFrame& out, const FrameRequest& r) {
  AnalysisFrame a;
  AnalysisFrame b;
  a.time = la.FrameTime(ia);
  b.time = lb.FrameTime(ib);
  la.LoadFrame(ia, a, r);
  lb.LoadFrame(ib, b, r);
  uint32_t maskLow = r.maskLow;
  if (r.interpolateAll == 0) maskLow &= ~kShapeAndLevelContents;
  AnalysisFrame::Interpolate(a, b, out, maskLow, r.maskHigh, w, kFadeAndNearest, r.sampleRate, r.hopSize, r.timeScale,
                             0, 0);
  // Contents held back from the blend are taken unchanged from the earlier frame.
  if (r.interpolateAll == 0) a.CopyContentInto(&out, r.maskLow & kShapeAndLevelContents, 0);
}

FrameList::Result FrameList::GetFrameAtTime(double time, AnalysisFrame& out, uint32_t maskLow, uint32_t maskHigh,
                                            const uint32_t* decodeSteps, int32_t hopSize, int32_t sampleRate,
                                            float timeScale, const PeakFillSettings* peakFill,
                                            int32_t interpolateAll) const {
  return GetFrameAtTime(time, out,
                        MakeRequest(maskLow, maskHigh, decodeSteps, hopSize, sampleRate, timeScale, peakFill,
                                    interpolateAll));
}

FrameList::Result FrameList::GetFrameAtTime(double time, AnalysisFrame& out, const FrameRequest& r) const {
  if (frameCount_ <= 0 || (frames_ == nullptr && stored_.empty())) return kEmpty;
  // The inner max keeps the upper bound from falling below 0, as std::clamp needs ordered bounds.
  const double u = std::clamp(time, 0.0, std::max(duration, 0.0));
  Empty(out);
  out.time = u;
  int32_t i = 0;
  FindFramesAtTime(u, i, nullptr);
  i = std::max(i, 0);
  const int32_t last = frameCount_ - 1;

  // The index of the one frame that answers alone, or -1 when two must be blended.
  int32_t alone = -1;
  bool resample = true;
  // From the last frame on there is no next frame to blend with. A single frame asked for before
  // its time goes to the next branch instead, so index i + 1 is never read past the end.
  if (i == last && !(frameCount_ == 1 && u < FrameTime(last))) {
    alone = last;
    resample = false;
  } else if (u <= FrameTime(i) + kTolerance) {
    alone = i;
  } else if (u >= FrameTime(i + 1) - kTolerance) {
    alone = i + 1;
  }

  if (alone >= 0) {
    LoadFrame(alone, out, r);
    out.time = u;
    if (resample && r.timeScale != 1.0f && (r.maskLow & LowWord(FC::Waveform))) out.ResampleWaveform(r.timeScale);
    return kOk;
  }
  const double ta = FrameTime(i);
  // Frames at 0.10 and 0.20 with u = 0.125 give w = 0.25. The branches above took every time close
  // to either frame, so the divisor cannot be zero.
  const float w = static_cast<float>((u - ta) / (FrameTime(i + 1) - ta));
  BlendFrames(*this, i, *this, i + 1, w, out, r);
  return kOk;
}

TrackChunk::Result TrackChunk::GetFrameAtTime(double time, AnalysisFrame& out, uint32_t maskLow, uint32_t maskHigh,
                                              const uint32_t* decodeSteps, int32_t hopSize, int32_t sampleRate,
                                              float timeScale, const PeakFillSettings* peakFill,
                                              int32_t interpolateAll) const {
  const int32_t count = GetRegionCount();
  if (count == 0) return kNoRegion;
  // Times before the track count as 0.
  const double t = std::max(time, 0.0);

  int32_t r = 0;
  if (count > 1) {
    const int32_t size = static_cast<int32_t>(indexTable_.size());
    int32_t k = count;
    if (size > 0) {
      // The table gives a region to start the scan from for each stretch of indexStep. With a step
      // of 0.5 and 10 slots, t = 1.7 uses slot 3 and t = 100 the last slot, 9. The comparison is
      // made in double, so a huge time never reaches the integer cast.
      const double q = std::trunc(t / indexStep);
      const int32_t slot = q < static_cast<double>(size - 1) ? static_cast<int32_t>(q) : size - 1;
      k = indexTable_[static_cast<size_t>(slot)];
    }
    // The last region stands unless the scan meets one that starts after t; then the region before
    // that is taken. With starts 0, 2 and 5 and t = 3, the scan stops at index 2 and r becomes 1.
    r = count - 1;
    if (k >= 0 && k < count) {
      for (int32_t j = k; j < count; ++j) {
        if (regionStarts_[static_cast<size_t>(j)] - kTolerance > t) {
          if (j - 1 >= 0) r = j - 1;
          break;
        }
      }
    }
  }
  if (r < 0 || r >= count) return kNoRegion;

  const FrameRequest request =
      MakeRequest(maskLow, maskHigh, decodeSteps, hopSize, sampleRate, timeScale, peakFill, interpolateAll);

  const RegionChunk& region = *regions_[static_cast<size_t>(r)];
  const double start = regionStarts_[static_cast<size_t>(r)];
  const double u = t - start;
  bool crossed = false;
  if (r < count - 1) {
    const RegionChunk& next = *regions_[static_cast<size_t>(r + 1)];
    const int32_t n = region.GetFrameCount();
    if (n > 0 && next.GetFrameCount() > 0) {
      const double tl = region.FrameTime(n - 1);
      if (u - tl > kTolerance) {
        // After the region's last frame: toward the next region's first frame.
        const double gap = (regionStarts_[static_cast<size_t>(r + 1)] - start) - tl;
        const float w = static_cast<float>((u - tl) / gap);
        // BlendFrames does not empty the out frame, while the region lookup below does so itself.
        Empty(out);
        FrameList::BlendFrames(region, n - 1, next, 0, w, out, request);
        crossed = true;
      }
    }
  }
  if (!crossed) region.GetFrameAtTime(u, out, request);
  // Both paths work in region time, so the track time is set last.
  out.time = t;
  return kOk;
}
