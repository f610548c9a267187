/*
 * Turns an input and a time into a frame id, and an id back into a clip and index. LocateFrame
 * answers kOk with id 0 when no frame fits, so callers must check the id and not only the status.
 */
#include "hosts/video/HostDialogSite.h"

#include <string>

namespace videohost {

Status HostDialogSite::LocateFrame(int32_t input, video::TimeRecord* time, int32_t* id, video::IFrame* previewFrame,
                                   int32_t* a, int32_t* b, int32_t* c) {
  // Stored before the hook and the checks, so even a call that is not served updates it.
  lastPreview_ = previewFrame;
  if (duringLocate) duringLocate();
  if (id == nullptr || time == nullptr) return kNotServed;
  *id = 0;
  if (a != nullptr) *a = input;
  if (b != nullptr) *b = 0;
  if (c != nullptr) *c = 0;
  if (input < 0 || static_cast<size_t>(input) >= clips.size() || time->b == 0) return video::kOk;
  // The frame whose span holds the time: floor(a/b seconds x num/den frames per second), exactly.
  const __int128 numerator = static_cast<__int128>(time->a) * fpsNumerator;
  // The 128-bit products keep large times from overflowing.
  const __int128 denominator = static_cast<__int128>(time->b) * fpsDenominator;
  __int128 index = denominator != 0 ? numerator / denominator : -1;
  // Division rounds toward zero, so negative results need one less: -1/60 s at 30/1 gives -30/60 =
  // 0, corrected to -1 and thus outside the clip, not frame 0.
  if (denominator != 0 && (numerator % denominator != 0) && ((numerator < 0) != (denominator < 0))) --index;
  // An index of kInputSpan or more would run into the next input's ids.
  if (index < 0 || index >= kInputSpan || !clips[input].Has(static_cast<int64_t>(index))) {
    if (log != nullptr) log->push_back("LocateFrame " + std::to_string(input) + " outside");
    return video::kOk;
  }
  const auto frame = static_cast<int32_t>(index);
  *time = video::TimeRecord{frame * fpsDenominator, fpsNumerator, fpsDenominator};
  *id = kFirstFrameId + input * kInputSpan + frame;
  if (log != nullptr) log->push_back("LocateFrame " + std::to_string(input) + " " + std::to_string(frame));
  return video::kOk;
}

bool HostDialogSite::Resolve(int32_t id, const HostClip*& clip, int32_t& index) const {
  if (id < kFirstFrameId) return false;
  // Id 17825797 is kFirstFrameId + 1 x 1048576 + 5, so input 1, index 5. The index is written even
  // when the answer is false; clip is not.
  const int32_t input = (id - kFirstFrameId) / kInputSpan;
  index = (id - kFirstFrameId) % kInputSpan;
  if (static_cast<size_t>(input) >= clips.size() || !clips[input].Has(index)) return false;
  clip = &clips[input];
  return true;
}

}  // namespace videohost
