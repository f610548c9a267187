// The time-ordered list of owned AnalysisFrames that a region of a voice track keeps. Frame
// times are relative to the region's start; lookups by time take a tolerance of 1e-8 s.
//
// The list owns its frames (deleting one runs its destructor, which frees its contents).
// Storage grows in whole growth blocks on InsertFrame (one block, or about half the list once
// it is long) and by 1000 on AppendFrame, with an explicit capacity so that the two growth
// rules may mix. Allocates only when the storage
// grows; one thread at a time.
#pragma once

#include <cstdint>
#include <cstdio>

class AnalysisFrame;

class FrameList {
 public:
  static constexpr int32_t kDefaultGrowthBlock = 10;
  static constexpr int32_t kAppendBlock = 1000;
  static constexpr double kTimeTolerance = 1e-8;
  static constexpr double kUnsetPeriod = -1.0;
  // The longest region or track a file may describe (a day), s.
  static constexpr double kLongestDuration = 86400.0;

  // Result codes.
  static constexpr int32_t kOk = 0;
  static constexpr int32_t kEmpty = 1;        // lookups: no frame; RemoveFrameAt: bad index too
  static constexpr int32_t kNegativeTime = 2;  // lookups
  static constexpr int32_t kBadRange = 2;      // DeleteFramesInRange

  FrameList();
  virtual ~FrameList();
  FrameList(const FrameList&) = delete;
  FrameList& operator=(const FrameList&) = delete;

  // Inserts the frame at its place by time and takes it over; raises the duration. A frame
  // at 1e-8 s or earlier goes first; a frame within 1e-8 s of others goes after them.
  virtual int32_t InsertFrame(AnalysisFrame* frame);
  // Appends the frame without looking at its time and takes it over; raises the duration.
  int32_t AppendFrame(AnalysisFrame* frame);
  // Detaches the frame at the index (the caller owns it then); the duration stays.
  int32_t RemoveFrameAt(int32_t index);
  // Deletes the frames from the one at t0 to the one at t1; the duration stays.
  int32_t DeleteFramesInRange(double t0, double t1);
  // Empties a list that holds frames, deleting them when asked; the other fields stay.
  int32_t Clear(bool deleteFrames);

  // The index of the frame at or just before a region-relative time and the weight (0..1)
  // toward the next one. kEmpty or kNegativeTime with index 0 and weight 0.
  int32_t FindFramesAtTime(double time, int32_t& index, float* weight) const;
  // The frames around a time: b is the next frame when the weight is above 0, else a again.
  // On an error a and b are null and the weight 0.
  int32_t GetFramePairAtTime(double time, AnalysisFrame*& a, AnalysisFrame*& b, float& weight) const;

  int32_t GetFrameCount() const { return frameCount_; }
  AnalysisFrame* GetFrame(int32_t i) const { return frames_[i]; }
  AnalysisFrame* const* GetFrames() const { return frames_; }
  // Room for frame pointers in the current storage.
  int32_t GetCapacity() const { return capacity_; }
  // Time of frame i (relative to the region's start).
  double FrameTime(int32_t i) const;

  // ---- fields ----
  int32_t growthBlock = kDefaultGrowthBlock;
  // The chunk file from which frames whose contents were released are read back; null while
  // every frame holds its contents. Borrowed: the list never closes it. Whoever loaded or
  // saved the document with the file kept open owns the handle and closes it after the
  // document (and every region referring to it) is gone.
  std::FILE* backingFile = nullptr;
  double duration = 0.0;  // largest frame time seen by an insertion, s
  int32_t uniformSpacing = 0;
  double framePeriod = kUnsetPeriod;  // s; while unset the second frame's time serves

 protected:
  // Makes room for one more frame at `slot`, growing the storage to `newCapacity` when it is
  // full; the pointers from slot on move up by one.
  void OpenSlot(int32_t slot, int32_t newCapacity);
  void RaiseDuration(double t);
  // Replaces the storage by an empty array of the given capacity (the frames are not
  // touched); used by copies that fill the list in order.
  void ResetStorage(int32_t capacity);
  // Stores a frame at the end of storage made by ResetStorage.
  void PutFrame(AnalysisFrame* frame) { frames_[frameCount_++] = frame; }

 private:
  int32_t EffectiveGrowthBlock() const { return growthBlock > 0 ? growthBlock : 1; }
  // The capacity InsertFrame grows a full storage to.
  int32_t GrownCapacity() const;
  void FreeStorage();

  int32_t frameCount_ = 0;
  AnalysisFrame** frames_ = nullptr;
  int32_t capacity_ = 0;
};
