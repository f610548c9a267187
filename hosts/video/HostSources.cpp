/*
 * Makes clip frames on request and keeps them alive while an effect holds references to them. Both
 * sources check a request against the clip and their refused set; the clip source returns a frame,
 * while the neighbour source returns only the request values with which one can be fetched.
 */
#include "hosts/video/HostSources.h"

#include <algorithm>

namespace videohost {

std::unique_ptr<HostFrame> IndexedClipFrame(const FrameLayout& layout, int32_t index, uint8_t red) {
  auto frame = std::make_unique<HostFrame>(layout);
  // Index 300 is 0x012C, so with red 100 (0x64) the pixel is 0xFF64012C. Only the low 16 bits are
  // stored, so indexes 65536 apart look the same.
  const uint32_t pixel = 0xFF000000u | (uint32_t{red} << 16) | ((static_cast<uint32_t>(index) >> 8 & 0xFF) << 8) |
                         (static_cast<uint32_t>(index) & 0xFF);
  frame->Fill(pixel);
  return frame;
}

HostFrame* HandedOutFrames::HandOut(std::unique_ptr<HostFrame> frame) {
  // This reference belongs to the receiver, who must release it; the list keeps ownership, and the
  // frame's address stays valid as the vector grows.
  frame->AddRef();
  frames_.push_back(std::move(frame));
  return frames_.back().get();
}

HostFrame* HandedOutFrames::HandOut(const HostClip& clip, int32_t index) {
  // Lending wins when both functions are set. A lent frame never enters frames_, so Collect
  // neither counts nor frees it, and the lender must keep it alive.
  if (clip.borrow) {
    HostFrame* frame = clip.borrow(index);
    frame->AddRef();
    return frame;
  }
  return HandOut(clip.make(index));
}

size_t HandedOutFrames::Collect() {
  // Releasing a frame does not free it by itself; it stays in memory until this runs or the list
  // is destroyed.
  std::erase_if(frames_, [](const std::unique_ptr<HostFrame>& f) { return f->OutstandingReferences() == 0; });
  return frames_.size();
}

HostClipSource::HostClipSource(const HostClip& clip, const FrameLayout& layout, bool withRange, CallLog* log)
    : clip_(clip), layout_(layout), withRange_(withRange), log_(log), prototype_(layout) {}

void* HostClipSource::Find(const Guid& iid) {
  if (log_ != nullptr) log_->push_back("QueryInterface " + video::ToString(iid));
  // The cast is needed because the class has two interface bases, and the void pointer must
  // address the IClipRange part.
  if (withRange_ && iid == video::IClipRange::kIid) return static_cast<video::IClipRange*>(this);
  return nullptr;
}

Status HostClipSource::SetOptionA(int32_t value) {
  optionA = value;
  if (log_ != nullptr) log_->push_back("SetOptionA " + std::to_string(value));
  return video::kOk;
}

Status HostClipSource::SetOptionPair(int32_t first, int32_t second) {
  pairFirst = first;
  pairSecond = second;
  if (log_ != nullptr) log_->push_back("SetOptionPair " + std::to_string(first) + "," + std::to_string(second));
  return video::kOk;
}

video::IFrame* HostClipSource::GetFrame(int32_t index) {
  if (log_ != nullptr) log_->push_back("GetFrame " + std::to_string(index));
  if (!clip_.Has(index) || refused.count(index) != 0) return nullptr;
  return handedOut_.HandOut(clip_, index);
}

Status HostClipSource::GetInterface(const Guid& iid, void** out) {
  if (log_ != nullptr) log_->push_back("GetInterface " + video::ToString(iid));
  return prototype_.GetInterface(iid, out);
}

// The first field over the second is the time in seconds: rangeStart 10 at 30000/1001 gives 10010
// over 30000.
Status HostClipSource::GetStart(video::TimeRecord* out) {
  if (out == nullptr) return kNotServed;
  *out = startRecord.value_or(video::TimeRecord{rangeStart * fpsDenominator, fpsNumerator, fpsDenominator});
  return video::kOk;
}

// The end is exclusive, one past the last frame: start 10 with 100 frames ends at frame 110.
Status HostClipSource::GetEnd(video::TimeRecord* out) {
  if (out == nullptr) return kNotServed;
  *out = endRecord.value_or(
      video::TimeRecord{(rangeStart + clip_.frameCount) * fpsDenominator, fpsNumerator, fpsDenominator});
  return video::kOk;
}

Status HostNeighbourSource::GetNeighbourRequest(int32_t offset, int32_t* first, video::IFrameFormat*, int32_t* second,
                                                int32_t* third, int32_t* fourth) {
  if (log_ != nullptr) log_->push_back("GetNeighbourRequest " + std::to_string(offset));
  // The sum is made in 64 bits so that a large offset cannot overflow before Has checks it.
  const int64_t index = int64_t{current_} + offset;
  if (!clip_.Has(index) || refused.count(offset) != 0) return kNotServed;
  // All four pointers are checked before any is written, so a failed call leaves the outputs
  // untouched.
  if (first == nullptr || second == nullptr || third == nullptr || fourth == nullptr) return kNotServed;
  *first = static_cast<int32_t>(index);
  *second = *third = *fourth = 0;
  return video::kOk;
}

}  // namespace videohost
