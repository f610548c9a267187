// The time-ordered list of owned AnalysisFrames that a region of a voice track keeps. Frame
// times are relative to the region's start; lookups by time take a tolerance of 1e-8 s.
//
// The list owns its frames (deleting one runs its destructor, which frees its contents).
// Storage grows in whole growth blocks on InsertFrame (one block, or about half the list once
// it is long) and by 1000 on AppendFrame, with an explicit capacity so that the two growth
// rules may mix. Allocates only when the storage
// grows; one thread at a time.
//
// A list read from a document whose file stays open can hold its frames as stored frames
// instead: a time and the place of the frame's chunk in the backing file, 16 bytes each
// rather than a frame object, so that an hour of frames costs a few megabytes. Lookups by
// time read such frames from the file as they need them. The first call that hands out
// frame objects or changes the list makes every stored frame an object again (a frame with
// its time and chunk position and no contents, as a list of released frames holds them);
// the lookups by time never do.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "voice/base/ChunkStream.h"

class AnalysisFrame;

class FrameList {
 public:
  static constexpr int32_t kDefaultGrowthBlock = 10;
  static constexpr int32_t kAppendBlock = 1000;
  static constexpr double kTimeTolerance = 1e-8;
  static constexpr double kUnsetPeriod = -1.0;
  // The longest region or track a file may describe (a day), s.
  static constexpr double kLongestDuration = 86400.0;

  FrameList();
  virtual ~FrameList();
  FrameList(const FrameList&) = delete;
  FrameList& operator=(const FrameList&) = delete;

  // Inserts the frame at its place by time and takes it over; raises the duration. A frame
  // at 1e-8 s or earlier goes first; a frame within 1e-8 s of others goes after them.
  virtual ChunkResult InsertFrame(AnalysisFrame* frame);
  // Appends the frame without looking at its time and takes it over; raises the duration.
  ChunkResult AppendFrame(AnalysisFrame* frame);
  // Adds a frame whose contents wait in the backing file at the chunk position, with its
  // owner word: kept as a stored frame when it follows every frame of a list of stored
  // frames (or the list is empty), else inserted by time as a frame without contents.
  ChunkResult AddStoredFrame(double time, uint32_t position, uint32_t frameWord);
  // Frames held as stored frames (0 once they are frame objects).
  int32_t GetStoredFrameCount() const { return static_cast<int32_t>(stored_.size()); }
  // Detaches the frame at the index (the caller owns it then); the duration stays. kEmpty
  // when the list has no frame at that index.
  ChunkResult RemoveFrameAt(int32_t index);
  // Deletes the frames from the one at t0 to the one at t1; the duration stays. kBadRange
  // when t1 lies before t0 or t0 past the duration.
  ChunkResult DeleteFramesInRange(double t0, double t1);
  // Empties a list that holds frames, deleting them when asked; the other fields stay.
  ChunkResult Clear(bool deleteFrames);

  // The index of the frame at or just before a region-relative time and the weight (0..1)
  // toward the next one. kEmpty or kNegativeTime with index 0 and weight 0.
  ChunkResult FindFramesAtTime(double time, int32_t& index, float* weight) const;
  // The frames around a time: b is the next frame when the weight is above 0, else a again.
  // On an error a and b are null and the weight 0.
  ChunkResult GetFramePairAtTime(double time, AnalysisFrame*& a, AnalysisFrame*& b, float& weight) const;

  // True while the list holds frames, as frame objects or as stored frames.
  bool HoldsFrames() const { return frameCount_ > 0 && (frames_ != nullptr || !stored_.empty()); }
  // Frame i's requested contents into `into`, from the backing file when its contents wait
  // there, else copied from the frame in memory; `into` keeps its time. Leaves stored frames
  // stored.
  void ReadFrameContents(int32_t i, AnalysisFrame& into, uint32_t maskLow, uint32_t maskHigh) const;
  // Reads a frame's contents back from the backing file, in the layout of the document it
  // came from; the frame keeps its time. False without a backing file or for a damaged chunk
  // (which is counted, see FailedReads).
  bool ReadFromBackingFile(AnalysisFrame& frame, int64_t position) const;
  // The place of a released frame's chunk in the backing file: its chunk position read as
  // the unsigned 32-bit value a document stores (files up to 4 GiB), -1 when it has none.
  static int64_t BackingPosition(const AnalysisFrame& frame);
  // Read-backs that failed since the list was made: a frame of a damaged document, left
  // with what could be read of it.
  int64_t FailedReads() const { return failedReads_; }

  int32_t GetFrameCount() const { return frameCount_; }
  AnalysisFrame* GetFrame(int32_t i) const {
    MakeFrameObjects();
    return frames_[i];
  }
  AnalysisFrame* const* GetFrames() const {
    MakeFrameObjects();
    return frames_;
  }
  // Room for frame pointers in the current storage.
  int32_t GetCapacity() const {
    MakeFrameObjects();
    return capacity_;
  }
  // Time of frame i (relative to the region's start).
  double FrameTime(int32_t i) const;

  // ---- fields ----
  int32_t growthBlock = kDefaultGrowthBlock;
  // The chunk file from which frames whose contents were released are read back; null while
  // every frame holds its contents. Borrowed: the list never closes it. Whoever loaded or
  // saved the document with the file kept open owns the handle and closes it after the
  // document (and every region referring to it) is gone.
  std::FILE* backingFile = nullptr;
  // The type of the document the backing file holds: frames of an older "SMS " document are
  // laid out without the excitation slope depth.
  uint32_t backingDocumentType = MakeChunkType("SMS2");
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
  // Turns the stored frames into frame objects without contents (nothing when there are none).
  // Const because the frames handed out by the const accessors are made here; the list's
  // contents, as a caller sees them, stay the same.
  void MakeFrameObjects() const;

  // A frame known by its time and the place of its chunk in the backing file.
  struct StoredFrame {
    double time;
    uint32_t position;
    uint32_t frameWord;
  };
  static_assert(sizeof(StoredFrame) == 16);

  // Either frames_ holds frameCount_ frame objects, or stored_ holds frameCount_ stored frames
  // (and frames_ nothing).
  int32_t frameCount_ = 0;
  mutable AnalysisFrame** frames_ = nullptr;
  mutable int32_t capacity_ = 0;
  mutable std::vector<StoredFrame> stored_;
  mutable int64_t failedReads_ = 0;
};
