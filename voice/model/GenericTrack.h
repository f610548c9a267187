// A group of one, two or four tracks of a voice-model document ("GEN "): the layout byte,
// then that many "GTRK" chunks. The tracks' frames are written and read after all chunks of
// the document, through the document's frame index.
//
// Owns its tracks. Allocates on reading and list changes; one thread at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "voice/base/ChunkObject.h"

class CodebookChunk;
class TrackChunk;

class GenericTrack : public ChunkObject {
 public:
  static constexpr uint32_t kTypeCode = MakeChunkType("GEN ");

  GenericTrack();
  ~GenericTrack() override;

  // The factory registered for "GEN ".
  static ChunkObject* Create();

  // 1, 2 or 4 for layout 1, 2 or 3; else 0.
  int32_t TracksForLayout() const;
  // The tracks a write stores: the first TracksForLayout() of them.
  int32_t WrittenTrackCount() const;
  uint32_t IndexSize() const;
  TrackChunk* GetTrack(int32_t i) const;  // -1 = last
  TrackChunk* LastTrack() const { return GetTrack(-1); }
  int32_t GetTrackCount() const { return static_cast<int32_t>(tracks_.size()); }
  // The list edits report kBadIndex for an index outside the list (or a null track).
  ChunkResult SetTrack(int32_t i, TrackChunk* track);
  ChunkResult InsertTrack(int32_t index, TrackChunk* track);  // -1 = append; takes it over
  ChunkResult AppendTrack(TrackChunk* track) { return InsertTrack(-1, track); }
  TrackChunk* AddTrack(int32_t index);
  ChunkResult RemoveTrack(int32_t i, bool deleteTrack);
  ChunkResult Clear(bool deleteTracks);

  // The frame passes report kNoFile for a stream without a file, kNoTracks for an empty list
  // and, reading, kMalformedBody when a track's frames were damaged.
  ChunkResult WriteFrames(ChunkStream& stream);
  ChunkResult ReadFrames(ChunkStream& stream);
  ChunkResult QuantizeFrames(const CodebookChunk* codebooks, uint32_t maskLow, uint32_t maskHigh);

  ChunkResult WriteBody(ChunkStream& stream) override;
  ChunkResult ReadBody(ChunkStream& stream) override;

  uint8_t layout = 0;  // 1: one track, 2: two, 3: four

 private:
  std::vector<TrackChunk*> tracks_;
};
