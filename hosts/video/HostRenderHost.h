// The render host of one frame: PrepareOutput gives the output holder a new frame of the
// picture size of the format it is passed (the input frame's), in the output layout the
// caller chose, and records how it was called. For a settings dialog it also makes
// frames (CreateFrame) and serves the frames its dialog site located.
#pragma once

#include <vector>

#include <functional>

#include "hosts/video/HostDialogSite.h"
#include "hosts/video/HostFrame.h"
#include "hosts/video/HostSources.h"

namespace videohost {

struct CreateFrameCall {
  Guid iid;
  int32_t width = 0;
  int32_t height = 0;
  int32_t values[5] = {};  // the five integer arguments after the size, in order
  float scale = 0.0f;
};

struct PrepareOutputCall {
  Guid purpose;
  bool outputIsHosts = false;  // the holder was the host's output holder
  bool formatIsHosts = false;  // the format was one the host's frames hand out
  int32_t optionC = -1;        // the format's option C at the time of the call
  int32_t first = 0;
  int32_t second = 0;
};

class HostRenderHost final : public video::IRenderHost {
 public:
  explicit HostRenderHost(HostFrameHolder& output) : output_(output) {}

  VIDEOHOST_REFCOUNTED
  VIDEOHOST_UNUSED(3) VIDEOHOST_UNUSED(4) VIDEOHOST_UNUSED(5)
  Status PrepareOutput(const Guid& purpose, video::IFrameHolder* output, video::IFrameFormat* format,
                       int32_t first, int32_t second) override;
  VIDEOHOST_UNUSED(7) VIDEOHOST_UNUSED(8) VIDEOHOST_UNUSED(9)
  Status FetchFrameAtTime(const Guid&, video::IFrame** out, int32_t, int32_t, video::IUnknownLike*, int32_t,
                          int32_t) override;
  VIDEOHOST_UNUSED(11)
  // This host's meaning: a new top-down 32-bit frame of width x height, released by the
  // caller; the other arguments are recorded.
  Status CreateFrame(const Guid& iid, video::IFrame** out, int32_t width, int32_t height, int32_t first,
                     int32_t second, int32_t third, int32_t fourth, float scale, int32_t fifth) override;

  // Storage of the output frames it makes (their size comes from the format).
  FrameLayout outputLayout;
  // A size of its own for the output frames, when both are positive.
  int32_t outputWidth = 0;
  int32_t outputHeight = 0;
  // What the output frames' format answers for GetFormatKind.
  int32_t outputFormatKind = 0;
  // The status PrepareOutput answers after preparing the frame.
  Status answer = video::kOk;
  // Frames the host knows; a format from one of them gives the output its size.
  std::vector<const HostFrame*> knownFrames;
  // Runs on each output frame it prepares, before PrepareOutput answers (a test that
  // makes the host's frames misreport themselves).
  std::function<void(HostFrame&)> onPrepare;
  // An earlier output handed back for reuse, as a host recycles its buffers; used (with
  // its old contents) when the next output has the same layout.
  std::unique_ptr<HostFrame> spare;

  // The frame whose size an output takes when PrepareOutput is given no format.
  const HostFrame* sizeWithoutFormat = nullptr;
  // The clip FetchFrameAtTime serves: its first request value is the frame's index;
  // null (or an index outside the clip) answers no frame.
  const HostClip* fetchClip = nullptr;
  HandedOutFrames fetched;
  // Where the ids of a settings dialog's fetches come from, while one runs.
  const HostDialogSite* dialogSite = nullptr;
  // CreateFrame answers this status without a frame when it is not 0.
  Status createRefusal = video::kOk;
  std::vector<CreateFrameCall> createCalls;
  HandedOutFrames created;
  // Runs inside each FetchFrameAtTime before it answers (a host that renders something
  // else to serve a fetch).
  std::function<void()> duringFetch;
  CallLog* log = nullptr;

  // The calls of the current frame.
  const std::vector<PrepareOutputCall>& Calls() const { return calls_; }
  void ClearCalls() { calls_.clear(); }

 private:
  void* Find(const Guid&) { return nullptr; }
  HostRefCount refs_;
  HostFrameHolder& output_;
  std::vector<PrepareOutputCall> calls_;
};

// The frame service of the second form of the settings operation: the render host's
// FetchFrameAtTime and CreateFrame under its own slots.
class HostFrameService final : public video::IFrameService {
 public:
  explicit HostFrameService(HostRenderHost& host) : host_(host) {}
  VIDEOHOST_REFCOUNTED
  VIDEOHOST_UNUSED(3) VIDEOHOST_UNUSED(4) VIDEOHOST_UNUSED(5) VIDEOHOST_UNUSED(6) VIDEOHOST_UNUSED(7)
  VIDEOHOST_UNUSED(8) VIDEOHOST_UNUSED(9) VIDEOHOST_UNUSED(10) VIDEOHOST_UNUSED(11)
  Status FetchFrame(const Guid& purpose, video::IFrame** out, int32_t first, int32_t second,
                    video::IUnknownLike* formatOrFrame, int32_t third, int32_t fourth) override {
    return host_.FetchFrameAtTime(purpose, out, first, second, formatOrFrame, third, fourth);
  }
  Status CreateFrame(const Guid& iid, video::IFrame** out, int32_t width, int32_t height, int32_t first,
                     int32_t second, int32_t third, int32_t fourth, float scale, int32_t fifth) override {
    return host_.CreateFrame(iid, out, width, height, first, second, third, fourth, scale, fifth);
  }

 private:
  void* Find(const Guid&) { return nullptr; }
  HostRefCount refs_;
  HostRenderHost& host_;
};

}  // namespace videohost
