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

  // What the generic track's track-list edits and frame passes report.
  enum Result : int32_t {
    kOk = 0,
    kNoFile = 1,
    kNoTracks = 3,
    kMalformedBody = 4,
    kBadIndex = 6,
  };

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
  Result SetTrack(int32_t i, TrackChunk* track);
  Result InsertTrack(int32_t index, TrackChunk* track);  // -1 = append; takes it over
  Result AppendTrack(TrackChunk* track) { return InsertTrack(-1, track); }
  TrackChunk* AddTrack(int32_t index);
  Result RemoveTrack(int32_t i, bool deleteTrack);
  Result Clear(bool deleteTracks);

  Result WriteFrames(ChunkStream& stream);
  Result ReadFrames(ChunkStream& stream);
  Result QuantizeFrames(const CodebookChunk* codebooks, uint32_t maskLow, uint32_t maskHigh);

  ChunkResult WriteBody(ChunkStream& stream) override;
  ChunkResult ReadBody(ChunkStream& stream) override;

  uint8_t layout = 0;  // 1: one track, 2: two, 3: four

 private:
  std::vector<TrackChunk*> tracks_;
};
