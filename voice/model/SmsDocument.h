// The top chunk of a voice-model file ("SMS2"): a list of generic tracks, each a group of
// one, two or four tracks, preceded by a frame index through which every frame can be found
// by position without reading the whole file. Also reads the older "SMS " (frames without
// the excitation slope depth) and "FORM" (one generic track, no index) files.
//
// File layout (little-endian): u32 S, the index size; S bytes of frame index (u32 T, the
// number of tracks described, then per track its serial u32, end time f64 and frame count
// u32, and per frame its chunk position u32 and track time f64); u32 G, the generic-track
// count; G "GEN " chunks; then the "FRM2" chunks of every track's frames.
//
// Owns its generic tracks and the index block. A file loaded or saved with keep-open stays
// attached to the regions (they read frame contents from it on demand): the caller receives
// the handle and must close it only after the document is destroyed. Allocates on reading,
// writing and list changes; one thread at a time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "voice/model/GenericTrack.h"
#include "voice/base/ChunkObject.h"

class AnalysisFrame;
class CodebookChunk;
class TrackChunk;

// Frames a document is written with but does not hold, handed over one at a time in time
// order: a long analysis writes its frames as it finishes them instead of keeping them all.
class FrameFeed {
 public:
  virtual ~FrameFeed() = default;
  // The frames the feed hands over.
  virtual int32_t FrameCount() const = 0;
  // The next frame, ready to be written; it stays the feed's, which may reuse it for the
  // next. Null when the feed fails: the file written is then no document to keep.
  virtual AnalysisFrame* NextFrame() = 0;
};

// Which generic track Save writes: typeCode "GEN " and an index inside the list select one.
struct DocumentSelection {
  uint32_t typeCode = 0;
  uint32_t word = 0;
  int32_t index = -1;
};

class SmsDocument : public ChunkObject {
 public:
  static constexpr uint32_t kTypeCode = MakeChunkType("SMS2");
  static constexpr uint32_t kOldTypeCode = MakeChunkType("SMS ");
  static constexpr uint32_t kFormTypeCode = MakeChunkType("FORM");

  // The contents every track keeps when its frames are quantised: all but the codebook indices.
  static constexpr uint32_t kQuantizeMaskLow = 0x0FFEFFFF;
  static constexpr uint32_t kQuantizeMaskHigh = 0x2F;

  SmsDocument();
  ~SmsDocument() override;

  // The factory registered for "SMS2".
  static ChunkObject* Create();

  // ---- generic tracks ----
  GenericTrack* GetGenericTrack(int32_t i) const;  // -1 = last; null when there is none
  GenericTrack* LastGenericTrack() const { return GetGenericTrack(-1); }
  int32_t GetGenericTrackCount() const { return static_cast<int32_t>(genericTracks_.size()); }
  // The list edits report kBadIndex for an index outside the list (or a null track).
  ChunkResult SetGenericTrack(int32_t i, GenericTrack* track);
  ChunkResult InsertGenericTrack(int32_t index, GenericTrack* track);  // -1 = append; takes it over
  ChunkResult AppendGenericTrack(GenericTrack* track) { return InsertGenericTrack(-1, track); }
  GenericTrack* AddGenericTrack(int32_t index);
  ChunkResult RemoveGenericTrack(int32_t i, bool deleteTrack);
  ChunkResult Clear(bool deleteTracks);
  TrackChunk* GetTrack(int32_t genericIndex, int32_t trackIndex) const;
  // 4 + the index sizes of the tracks in scope (all, or the selected generic track).
  uint32_t IndexSize() const;
  // Tracks in scope by layout (1, 2 or 4 per generic track).
  int32_t TrackCount() const;

  ChunkResult WriteBody(ChunkStream& stream) override;
  ChunkResult ReadBody(ChunkStream& stream) override;

  // Writes the document to a new file. With keepOpen the frames' contents are released and
  // the file stays open for them (handed out through outFile). Peak frequencies are left out
  // unless `frequencies` is set; `reserved` is not read. kOk, kCannotOpen, or kTooLarge when
  // the document would pass the largest chunk file (ChunkStream::kLargestFile): the file then
  // holds what was written before that point and is no document to keep.
  ChunkResult Save(const char* fileName, bool keepOpen, std::FILE** outFile, int32_t reserved,
                   const DocumentSelection* selection, bool frequencies, uint32_t maskLow, uint32_t maskHigh);
  // Writes the document as Save does into a file the caller opened for writing and closes:
  // callers that must know every write succeeded check the file's error state and its close.
  // kOk, or kTooLarge.
  ChunkResult SaveToFile(std::FILE* file, bool keepOpen, const DocumentSelection* selection, bool frequencies,
                         uint32_t maskLow, uint32_t maskHigh);
  // Writes the document as SaveToFile does (frequencies included, nothing kept open) when its
  // one generic track holds one track of one region whose frames, instead of being held,
  // come from the feed. kOk, kBadIndex for a document of another form, or kTooLarge.
  ChunkResult SaveToFile(std::FILE* file, FrameFeed& feed, uint32_t maskLow, uint32_t maskHigh);
  // Reads a file's generic tracks and appends them. kOk, kCannotOpen, or kMalformedBody when
  // the file is damaged: it was read as far as it made sense, and what could be read is kept.
  ChunkResult Load(const char* fileName, bool keepOpen, std::FILE** outFile);
  // Reads a document from an open file (a file in memory, for instance) at its start.
  ChunkResult LoadFromFile(std::FILE* file, bool keepOpen);
  ChunkResult QuantizeFrames(const CodebookChunk* codebooks);

  // ---- frame-index cursor ----
  // Each copies bytes at the cursor in memory order and moves the cursor past them. A copy
  // that would run past the index copies nothing and returns false (the Get forms leave
  // the destination untouched).
  bool PutIndexBytes(const void* source, int32_t n);
  bool GetIndexBytes(void* destination, int32_t n);
  bool PutIndex32(uint32_t value) { return PutIndexBytes(&value, 4); }
  bool GetIndex32(uint32_t& value) { return GetIndexBytes(&value, 4); }
  bool PutIndex64(double value) { return PutIndexBytes(&value, 8); }
  bool GetIndex64(double& value) { return GetIndexBytes(&value, 8); }
  bool HasIndex() const { return !frameIndex_.empty(); }
  // Bytes between the cursor and the end of the index.
  int64_t IndexBytesLeft() const { return static_cast<int64_t>(frameIndex_.size() - cursor_); }
  const std::vector<uint8_t>& GetFrameIndex() const { return frameIndex_; }

  int32_t selectedTrack = -1;  // -1: every generic track is written

 private:
  bool InScope(int32_t i) const { return selectedTrack == -1 || selectedTrack == i; }
  // The frames block of the one track's one region from the feed, with their index records.
  void WriteFedFrames(ChunkStream& stream);

  FrameFeed* feed_ = nullptr;  // set while SaveToFile writes from a feed

  std::vector<GenericTrack*> genericTracks_;
  std::vector<uint8_t> frameIndex_;
  size_t cursor_ = 0;
};

// Saves one track alone as a document of one generic track (layout 1); the track stays the
// caller's. kBadIndex for a null track, else Save's result.
ChunkResult SaveTrackAsDocument(const char* fileName, TrackChunk* track, uint32_t maskLow, uint32_t maskHigh,
                                bool keepOpen, std::FILE** outFile);
