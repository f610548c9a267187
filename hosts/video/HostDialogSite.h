// What the test host hands an effect's settings dialog: the dialog site, which owns the
// dialog's window and finds the clip's frames by input and time, and the frame service
// of the second form of the settings operation.
//
// Frame ids of this host: kFirstFrameId + input x kInputSpan + the frame's index in that
// input's clip; 0 means no frame. LocateFrame moves the time to the start of the frame
// it found and hands back a = the input, b = c = 0.
#pragma once

#include <functional>
#include <vector>

#include "hosts/video/HostSources.h"

namespace videohost {

class HostDialogSite final : public video::IDialogSite {
 public:
  static constexpr int32_t kFirstFrameId = 1 << 24;
  static constexpr int32_t kInputSpan = 1 << 20;

  VIDEOHOST_REFCOUNTED
  VIDEOHOST_UNUSED(3)
  void* GetParentWindow() override { return &window_; }
  Status LocateFrame(int32_t input, video::TimeRecord* time, int32_t* id, video::IFrame* previewFrame, int32_t* a,
                     int32_t* b, int32_t* c) override;

  // The clip's frames, one clip per input, at fpsNumerator/fpsDenominator frames per second.
  std::vector<HostClip> clips;
  int64_t fpsNumerator = 30;
  int64_t fpsDenominator = 1;
  // Runs inside each LocateFrame before it answers (a host that is slow to find a frame).
  std::function<void()> duringLocate;
  CallLog* log = nullptr;

  // The clip and index an id stands for; false for an id this site did not hand out.
  bool Resolve(int32_t id, const HostClip*& clip, int32_t& index) const;
  // The previewFrame argument of the last LocateFrame.
  video::IFrame* LastPreviewFrame() const { return lastPreview_; }

 private:
  void* Find(const Guid&) { return nullptr; }
  HostRefCount refs_;
  int32_t window_ = 0;  // stands for the owner window: only its address is handed out
  video::IFrame* lastPreview_ = nullptr;
};

}  // namespace videohost
