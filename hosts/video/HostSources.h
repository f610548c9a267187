// What the host hands the effects that take more than the current frame: a source clip
// whose frames are fetched by index (IEffectSource, with or without IClipRange), and a
// source of neighbouring frames (INeighbourSource) whose requests the render host's
// FetchFrameAtTime serves. Every call is recorded in a shared log.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "hosts/video/HostFrame.h"

namespace videohost {

using CallLog = std::vector<std::string>;

// A clip of `frameCount` frames made on demand by `make(index)`, or, when `borrow` is
// set, frames the caller keeps and lends (as a host serves frames it already holds).
struct HostClip {
  int32_t frameCount = 0;
  std::function<std::unique_ptr<HostFrame>(int32_t index)> make = nullptr;
  std::function<HostFrame*(int32_t index)> borrow = nullptr;
  bool Has(int64_t index) const { return index >= 0 && index < frameCount; }
};

// A frame whose pixels carry its own index: blue the low byte, green the high byte, red
// `red`, alpha 255 (24-bit frames have no alpha byte).
std::unique_ptr<HostFrame> IndexedClipFrame(const FrameLayout& layout, int32_t index, uint8_t red = 100);

// Owns the frames it hands out until the plug-in has released them.
class HandedOutFrames {
 public:
  HostFrame* HandOut(std::unique_ptr<HostFrame> frame);
  // A frame of `clip`: lent when the clip lends, else made and kept until released.
  HostFrame* HandOut(const HostClip& clip, int32_t index);
  // Frees the frames the plug-in released; the number still held.
  size_t Collect();

 private:
  std::vector<std::unique_ptr<HostFrame>> frames_;
};

class HostClipSource final : public video::IEffectSource, public video::IClipRange {
 public:
  // `withRange`: whether the source answers IClipRange; its range covers the clip's
  // frames, shifted to start at timeline frame `rangeStart`, at `fps` frames per second.
  HostClipSource(const HostClip& clip, const FrameLayout& layout, bool withRange, CallLog* log);

  VIDEOHOST_REFCOUNTED
  VIDEOHOST_UNUSED(3)
  VIDEOHOST_UNUSED(4)
  Status SetOptionA(int32_t value) override;
  VIDEOHOST_UNUSED(5)
  Status SetOptionPair(int32_t first, int32_t second) override;
  video::IFrame* GetFrame(int32_t index) override;
  Status GetInterface(const Guid& iid, void** out) override;
  VIDEOHOST_UNUSED(6)
  Status GetStart(video::TimeRecord* out) override;
  VIDEOHOST_UNUSED(8) VIDEOHOST_UNUSED(9) VIDEOHOST_UNUSED(10)
  Status GetEnd(video::TimeRecord* out) override;

  // The frame of the clip's size whose format the source hands out.
  HostFrame& Prototype() { return prototype_; }
  // Indexes GetFrame refuses (answers null for).
  std::set<int32_t> refused;
  // Raw records the range answers instead of the clip's own.
  std::optional<video::TimeRecord> startRecord, endRecord;
  int64_t rangeStart = 0;
  int64_t fpsNumerator = 30;
  int64_t fpsDenominator = 1;
  int32_t optionA = -1, pairFirst = -1, pairSecond = -1;
  size_t Collect() { return handedOut_.Collect(); }

 private:
  void* Find(const Guid& iid);

  HostRefCount refs_;
  HostClip clip_;
  FrameLayout layout_;
  bool withRange_;
  CallLog* log_;
  HostFrame prototype_;
  HandedOutFrames handedOut_;
};

// Describes the frame `offset` frames from `current` as request values {index, 0, 0, 0};
// fails for frames outside the clip and for offsets in `refused`.
class HostNeighbourSource final : public video::INeighbourSource {
 public:
  HostNeighbourSource(const HostClip& clip, const int32_t& current, CallLog* log)
      : clip_(clip), current_(current), log_(log) {}
  VIDEOHOST_REFCOUNTED
  VIDEOHOST_UNUSED(3)
  Status GetNeighbourRequest(int32_t offset, int32_t* first, video::IFrameFormat* format, int32_t* second,
                             int32_t* third, int32_t* fourth) override;
  std::set<int32_t> refused;

 private:
  void* Find(const Guid&) { return nullptr; }
  HostRefCount refs_;
  const HostClip& clip_;
  const int32_t& current_;
  CallLog* log_;
};

}  // namespace videohost
