// The render context and timing of one frame: the declared parameters with the values
// the caller set, and the clip's start, duration and current time.
#pragma once

#include <string>
#include <vector>

#include "hosts/video/HostParameterSet.h"

namespace videohost {

// The parameter set is held by reference, not copied, so it must outlive this context, and each
// GetParameter call searches the set as it stands at that moment.
class HostRenderContext final : public video::IRenderContext {
 public:
  explicit HostRenderContext(const HostParameterSet& parameters) : parameters_(parameters) {}

  VIDEOHOST_REFCOUNTED
  VIDEOHOST_UNUSED(3) VIDEOHOST_UNUSED(4) VIDEOHOST_UNUSED(5) VIDEOHOST_UNUSED(6)
  VIDEOHOST_UNUSED(7) VIDEOHOST_UNUSED(8) VIDEOHOST_UNUSED(9)
  Status GetParameter(int32_t id, const Guid& iid, void** out) override;
  VIDEOHOST_UNUSED(11) VIDEOHOST_UNUSED(12) VIDEOHOST_UNUSED(13) VIDEOHOST_UNUSED(14)
  video::TimeRecord GetStartTime() override { return start; }
  video::TimeRecord GetDuration() override { return duration; }
  video::TimeRecord GetCurrentTime() override { return current; }

  // The caller fills these three records for the frame; the getters hand them back unchanged and
  // derive none of them from the others.
  video::TimeRecord start;
  video::TimeRecord duration;
  video::TimeRecord current;

 private:
  void* Find(const Guid&) { return nullptr; }
  HostRefCount refs_;
  const HostParameterSet& parameters_;
};

// Answers timing queries from public fields that the caller sets for each frame. Both frame rate
// getters return the same record, so the rate is constant along the clip.
class HostTiming final : public video::ITiming {
 public:
  VIDEOHOST_REFCOUNTED
  VIDEOHOST_UNUSED(3)
  video::TimeRecord GetFrameRate() override { return frameRate; }
  VIDEOHOST_UNUSED(5) VIDEOHOST_UNUSED(6)
  video::TimeRecord GetFrameRateAt() override { return frameRate; }
  VIDEOHOST_UNUSED(8)
  int32_t GetFrameIndex() override {
    // The entry carries the value returned, so a frameIndex of 12 is logged as "GetFrameIndex 12".
    // The log is borrowed and must stay alive while it is set here.
    if (log != nullptr) log->push_back("GetFrameIndex " + std::to_string(frameIndex));
    return frameIndex;
  }
  VIDEOHOST_UNUSED(10)
  int32_t GetFieldMode() override { return fieldMode; }
  VIDEOHOST_UNUSED(12) VIDEOHOST_UNUSED(13)
  double GetPixelAspect() override { return pixelAspect; }
  VIDEOHOST_UNUSED(15) VIDEOHOST_UNUSED(16) VIDEOHOST_UNUSED(17) VIDEOHOST_UNUSED(18)
  video::FormatRecord GetFormat() override { return format; }

  video::TimeRecord frameRate;
  // Square pixels unless the caller sets another ratio.
  double pixelAspect = 1.0;
  video::FormatRecord format;
  int32_t fieldMode = 0;
  int32_t frameIndex = 0;
  std::vector<std::string>* log = nullptr;  // where calls are recorded, when set

 private:
  void* Find(const Guid&) { return nullptr; }
  HostRefCount refs_;
};

}  // namespace videohost
