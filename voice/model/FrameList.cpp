#include "voice/model/FrameList.h"

#include <algorithm>
#include <cmath>

#include "voice/model/AnalysisFrame.h"

FrameList::FrameList() = default;

FrameList::~FrameList() {
  Clear(true);
  FreeStorage();
}

void FrameList::FreeStorage() {
  delete[] frames_;
  frames_ = nullptr;
  capacity_ = 0;
}

double FrameList::FrameTime(int32_t i) const {
  return stored_.empty() ? frames_[i]->time : stored_[static_cast<size_t>(i)].time;
}

void FrameList::MakeFrameObjects() const {
  if (stored_.empty()) return;
  // Whole growth blocks, as InsertFrame would have grown the storage.
  const int32_t block = EffectiveGrowthBlock();
  const int32_t capacity = (frameCount_ + block - 1) / block * block;
  auto** frames = new AnalysisFrame*[static_cast<size_t>(capacity)];
  for (int32_t i = 0; i < frameCount_; ++i) {
    const StoredFrame& s = stored_[static_cast<size_t>(i)];
    auto* frame = new AnalysisFrame();
    frame->time = s.time;
    frame->SetChunkPosition(static_cast<int32_t>(s.position));
    frame->frameWord = s.frameWord;
    frames[i] = frame;
  }
  delete[] frames_;
  frames_ = frames;
  capacity_ = capacity;
  std::vector<StoredFrame>().swap(stored_);
}

void FrameList::RaiseDuration(double t) {
  if (t > duration + kTimeTolerance) duration = t;
}

void FrameList::OpenSlot(int32_t slot, int32_t newCapacity) {
  MakeFrameObjects();
  if (frameCount_ < capacity_) {
    std::move_backward(frames_ + slot, frames_ + frameCount_, frames_ + frameCount_ + 1);
    return;
  }
  AnalysisFrame** grown = new AnalysisFrame*[static_cast<size_t>(newCapacity)];
  std::copy(frames_, frames_ + slot, grown);
  std::copy(frames_ + slot, frames_ + frameCount_, grown + slot + 1);
  delete[] frames_;
  frames_ = grown;
  capacity_ = newCapacity;
}

int32_t FrameList::GrownCapacity() const {
  // Whole growth blocks, at least one and about half the list more, so that a long list
  // filled frame by frame is copied a few times rather than once every block.
  const int32_t block = EffectiveGrowthBlock();
  const int32_t half = (frameCount_ / 2 + block - 1) / block * block;
  return frameCount_ + std::max(block, half);
}

void FrameList::ResetStorage(int32_t capacity) {
  MakeFrameObjects();
  FreeStorage();
  frameCount_ = 0;
  if (capacity > 0) {
    frames_ = new AnalysisFrame*[static_cast<size_t>(capacity)];
    capacity_ = capacity;
  }
}

ChunkResult FrameList::InsertFrame(AnalysisFrame* frame) {
  if (frame == nullptr) return ChunkResult::kOk;
  MakeFrameObjects();
  const double t = frame->time;
  int32_t slot;
  if (frameCount_ == 0) {
    slot = 0;
  } else if (t > FrameTime(frameCount_ - 1) + kTimeTolerance) {
    slot = frameCount_;
  } else if (t <= kTimeTolerance) {
    // A frame at the very start of the region goes before any frame already there.
    slot = 0;
  } else {
    // After every frame within the tolerance of t: before the first that exceeds it.
    AnalysisFrame** first = std::upper_bound(frames_, frames_ + frameCount_, t, [](double value, const AnalysisFrame* f) {
      return f->time - value > kTimeTolerance;
    });
    slot = static_cast<int32_t>(first - frames_);
  }
  OpenSlot(slot, GrownCapacity());
  frames_[slot] = frame;
  ++frameCount_;
  RaiseDuration(t);
  return ChunkResult::kOk;
}

ChunkResult FrameList::AppendFrame(AnalysisFrame* frame) {
  if (frame == nullptr) return ChunkResult::kOk;
  OpenSlot(frameCount_, frameCount_ + kAppendBlock);
  frames_[frameCount_++] = frame;
  RaiseDuration(frame->time);
  return ChunkResult::kOk;
}

ChunkResult FrameList::AddStoredFrame(double time, uint32_t position, uint32_t frameWord) {
  if (frameCount_ == 0 || (!stored_.empty() && time > FrameTime(frameCount_ - 1) + kTimeTolerance)) {
    // Stored frames take the place of the frame storage.
    if (frameCount_ == 0) FreeStorage();
    stored_.push_back({time, position, frameWord});
    ++frameCount_;
    RaiseDuration(time);
    return ChunkResult::kOk;
  }
  auto* frame = new AnalysisFrame();
  frame->time = time;
  frame->SetChunkPosition(static_cast<int32_t>(position));
  frame->frameWord = frameWord;
  return InsertFrame(frame);
}

ChunkResult FrameList::RemoveFrameAt(int32_t index) {
  if (frameCount_ == 0 || index < 0 || index >= frameCount_) return ChunkResult::kEmpty;
  MakeFrameObjects();
  std::move(frames_ + index + 1, frames_ + frameCount_, frames_ + index);
  --frameCount_;
  return ChunkResult::kOk;
}

ChunkResult FrameList::DeleteFramesInRange(double t0, double t1) {
  if (frameCount_ == 0) return ChunkResult::kOk;
  if (t0 < 0.0) t0 = 0.0;
  if (t1 < 0.0) t1 = 0.0;
  if (t1 < t0 || t0 > duration) return ChunkResult::kBadRange;
  MakeFrameObjects();
  int32_t first = 0;
  FindFramesAtTime(t0, first, nullptr);
  if (FrameTime(first) + kTimeTolerance < t0) ++first;
  int32_t last = frameCount_ - 1;
  if (first < frameCount_ - 1) {
    FindFramesAtTime(t1, last, nullptr);
    last = std::min(last, frameCount_ - 1);
  }
  if (first >= frameCount_ || last < first) return ChunkResult::kOk;
  for (int32_t i = first; i <= last; ++i) delete frames_[i];
  std::move(frames_ + last + 1, frames_ + frameCount_, frames_ + first);
  frameCount_ -= last - first + 1;
  return ChunkResult::kOk;
}

ChunkResult FrameList::Clear(bool deleteFrames) {
  if (frameCount_ < 1) return ChunkResult::kOk;
  if (!stored_.empty()) {
    // Stored frames were never handed out: there is nothing to delete or to leave to a caller.
    std::vector<StoredFrame>().swap(stored_);
    frameCount_ = 0;
    return ChunkResult::kOk;
  }
  if (deleteFrames)
    for (int32_t i = 0; i < frameCount_; ++i) delete frames_[i];
  FreeStorage();
  frameCount_ = 0;
  return ChunkResult::kOk;
}

ChunkResult FrameList::FindFramesAtTime(double time, int32_t& index, float* weight) const {
  index = 0;
  if (weight != nullptr) *weight = 0.0f;
  if (frameCount_ <= 0 || (frames_ == nullptr && stored_.empty())) return ChunkResult::kEmpty;
  if (time <= -kTimeTolerance) return ChunkResult::kNegativeTime;
  if (time < kTimeTolerance) return ChunkResult::kOk;
  const int32_t last = frameCount_ - 1;
  if (time >= FrameTime(last) - kTimeTolerance) {
    index = last;
    return ChunkResult::kOk;
  }
  double step = 0.0;
  if (uniformSpacing != 0 && frameCount_ >= 2) {
    step = framePeriod == kUnsetPeriod ? FrameTime(1) : framePeriod;
    // A step of 0 (frames all at the start) or one that is not a number cannot give an
    // index; such a list is searched instead.
    if (!(step > 0.0) || !std::isfinite(step)) step = 0.0;
  }
  if (step > 0.0) {
    const double q = std::floor((time + kTimeTolerance) / step);
    index = q < static_cast<double>(last) ? static_cast<int32_t>(q) : last;
  } else {
    // Halve [lo, hi) while more than four candidates remain, then scan.
    int32_t lo = 0;
    int32_t hi = frameCount_;
    while (hi - lo > 4) {
      const int32_t mid = (lo + hi) / 2;
      if (time + kTimeTolerance >= FrameTime(mid))
        lo = mid;
      else
        hi = mid + 1;
    }
    // The first frame beyond the time (by more than the tolerance) follows the one wanted,
    // so that a time on a frame finds that frame, as the computed index does.
    int32_t i = lo;
    while (i < hi && !(FrameTime(i) > time + kTimeTolerance)) ++i;
    index = i < hi ? std::max(i - 1, 0) : last;
    // The weight of a list without a step runs over the gap to the next frame.
    if (index < last) step = FrameTime(index + 1) - FrameTime(index);
  }
  if (weight != nullptr && step > 0.0)
    *weight = static_cast<float>(std::clamp((time - FrameTime(index)) / step, 0.0, 1.0));
  return ChunkResult::kOk;
}

ChunkResult FrameList::GetFramePairAtTime(double time, AnalysisFrame*& a, AnalysisFrame*& b, float& weight) const {
  int32_t index = 0;
  const ChunkResult result = FindFramesAtTime(time, index, &weight);
  if (result != ChunkResult::kOk) {
    a = nullptr;
    b = nullptr;
    weight = 0.0f;
    return result;
  }
  a = GetFrame(index);
  b = weight > 0.0f && index + 1 < frameCount_ ? GetFrame(index + 1) : a;
  return ChunkResult::kOk;
}

namespace {

// The contents a frame can hold in memory.
constexpr uint32_t kKnownLow = 0x0FFFFFFF;
constexpr uint32_t kKnownHigh = 47;

bool ContentsReleased(const AnalysisFrame& frame) {
  return (frame.contentMask & FrameContent::Known & ~FrameContent::Flags) == 0;
}

}  // namespace

bool FrameList::ReadFromBackingFile(AnalysisFrame& frame, int64_t position) const {
  if (backingFile == nullptr || position < 0) return false;
  ChunkStream stream(backingFile, position);
  stream.documentType = backingDocumentType;
  const double time = frame.time;
  const ChunkResult result = frame.Read(stream);
  frame.time = time;
  if (result != ChunkResult::kOk) ++failedReads_;
  return result == ChunkResult::kOk;
}

int64_t FrameList::BackingPosition(const AnalysisFrame& frame) {
  const auto position = static_cast<uint32_t>(frame.GetChunkPosition());
  return position == UINT32_MAX ? -1 : static_cast<int64_t>(position);
}

void FrameList::ReadFrameContents(int32_t i, AnalysisFrame& into, uint32_t maskLow, uint32_t maskHigh) const {
  if (!stored_.empty()) {
    if (ReadFromBackingFile(into, stored_[static_cast<size_t>(i)].position))
      into.FreeContent(~maskLow & kKnownLow, ~maskHigh & kKnownHigh, 0);
  } else if (AnalysisFrame& stored = *frames_[i]; backingFile != nullptr && ContentsReleased(stored)) {
    if (ReadFromBackingFile(into, BackingPosition(stored)))
      into.FreeContent(~maskLow & kKnownLow, ~maskHigh & kKnownHigh, 0);
  } else {
    stored.CopyContent(into, maskLow, maskHigh, 0);
  }
}
