/*
 * Keeps an owned list of tracks and moves it to and from a stream in two passes. The body pass
 * stores the layout byte and the track chunks, the frame pass the frames of those tracks. ReadBody
 * rebuilds the list from the layout it reads, so it has to run before ReadFrames, which fills
 * whatever tracks are present. On writing, the layout and the list length together limit which
 * tracks take part.
 */
#include "voice/model/GenericTrack.h"

#include <algorithm>
#include <new>

#include "voice/model/TrackChunk.h"
#include "voice/base/ChunkTypeRegistry.h"

namespace {

// Nothing reads this object: its constructor receives the factory and the type code during static
// initialisation.
const ChunkTypeRegistration kRegistration(GenericTrack::Create, GenericTrack::kTypeCode);

}  // namespace

GenericTrack::GenericTrack() : ChunkObject(kTypeCode) {}

GenericTrack::~GenericTrack() { Clear(true); }

// A failed allocation of the object gives null instead of an exception.
ChunkObject* GenericTrack::Create() { return new (std::nothrow) GenericTrack(); }

int32_t GenericTrack::TracksForLayout() const {
  switch (layout) {
    case 1:
      return 1;
    case 2:
      return 2;
    case 3:
      return 4;
    default:
      return 0;
  }
}

// Layout 3 with two tracks gives 2, and layout 1 with three gives 1, so loops up to this count
// stay inside tracks_.
int32_t GenericTrack::WrittenTrackCount() const { return std::min(TracksForLayout(), GetTrackCount()); }

uint32_t GenericTrack::IndexSize() const {
  uint32_t size = 0;
  for (int32_t i = 0; i < WrittenTrackCount(); ++i) size += tracks_[static_cast<size_t>(i)]->IndexSize();
  return size;
}

TrackChunk* GenericTrack::GetTrack(int32_t i) const {
  const int32_t count = GetTrackCount();
  if (count == 0) return nullptr;
  // The empty list has already returned, so -1 becomes a valid index here.
  if (i == -1) i = count - 1;
  if (i < 0 || i >= count) return nullptr;
  return tracks_[static_cast<size_t>(i)];
}

ChunkResult GenericTrack::SetTrack(int32_t i, TrackChunk* track) {
  if (i < 0 || i >= GetTrackCount()) return ChunkResult::kBadIndex;
  // The replaced track is destroyed, so pointers to it obtained from GetTrack are dead afterwards.
  // Unlike GetTrack, this method takes no -1 for the last track.
  delete tracks_[static_cast<size_t>(i)];
  tracks_[static_cast<size_t>(i)] = track;
  return ChunkResult::kOk;
}

ChunkResult GenericTrack::InsertTrack(int32_t index, TrackChunk* track) {
  const int32_t count = GetTrackCount();
  if (index == -1) index = count;
  // An index equal to the count is allowed and appends. On kBadIndex the caller still owns the
  // track, which is why AddTrack deletes its own after a failure.
  if (track == nullptr || index < 0 || index > count) return ChunkResult::kBadIndex;
  tracks_.insert(tracks_.begin() + index, track);
  return ChunkResult::kOk;
}

TrackChunk* GenericTrack::AddTrack(int32_t index) {
  auto* track = new TrackChunk();
  if (InsertTrack(index, track) != ChunkResult::kOk) {
    delete track;
    return nullptr;
  }
  return track;
}

ChunkResult GenericTrack::RemoveTrack(int32_t i, bool deleteTrack) {
  if (i < 0 || i >= GetTrackCount()) return ChunkResult::kBadIndex;
  // Without deletion the track passes to the caller, who must have fetched its pointer beforehand,
  // since only a result code comes back. Later tracks move down by one index.
  if (deleteTrack) delete tracks_[static_cast<size_t>(i)];
  tracks_.erase(tracks_.begin() + i);
  return ChunkResult::kOk;
}

ChunkResult GenericTrack::Clear(bool deleteTracks) {
  if (deleteTracks)
    for (TrackChunk* track : tracks_) delete track;
  tracks_.clear();
  return ChunkResult::kOk;
}

ChunkResult GenericTrack::WriteFrames(ChunkStream& stream) {
  if (!stream.IsOpen()) return ChunkResult::kNoFile;
  if (tracks_.empty()) return ChunkResult::kNoTracks;
  for (int32_t i = 0; i < WrittenTrackCount(); ++i) tracks_[static_cast<size_t>(i)]->WriteFrames(stream);
  return ChunkResult::kOk;
}

ChunkResult GenericTrack::ReadFrames(ChunkStream& stream) {
  if (!stream.IsOpen()) return ChunkResult::kNoFile;
  if (tracks_.empty()) return ChunkResult::kNoTracks;
  ChunkResult result = ChunkResult::kOk;
  // A damaged track does not end the loop: the tracks after it are still read, and the failure is
  // reported at the end.
  for (TrackChunk* track : tracks_)
    if (track->ReadFrames(stream) != ChunkResult::kOk) result = ChunkResult::kMalformedBody;
  return result;
}

ChunkResult GenericTrack::QuantizeFrames(const CodebookChunk* codebooks, uint32_t, uint32_t) {
  if (codebooks == nullptr) return ChunkResult::kOk;
  for (TrackChunk* track : tracks_) track->QuantizeFrames(codebooks);
  return ChunkResult::kOk;
}

ChunkResult GenericTrack::WriteBody(ChunkStream& stream) {
  if (!stream.IsOpen()) return ChunkResult::kNoFile;
  // Checked before the first write, so a group with no tracks or an unknown layout leaves not even
  // a layout byte in the stream.
  if (tracks_.empty() || TracksForLayout() == 0) return ChunkResult::kNothingToWrite;
  stream.WriteByte(layout);
  for (int32_t i = 0; i < WrittenTrackCount(); ++i) tracks_[static_cast<size_t>(i)]->Write(stream);
  return ChunkResult::kOk;
}

ChunkResult GenericTrack::ReadBody(ChunkStream& stream) {
  if (!stream.IsOpen()) return ChunkResult::kNoFile;
  // Old tracks go first; otherwise reading into a used object would append to them.
  Clear(true);
  stream.ReadByte(layout);
  // An unknown layout gives 0 here, so the group ends up empty and the result is kOk.
  const int32_t n = TracksForLayout();
  for (int32_t i = 0; i < n; ++i) {
    auto* track = new TrackChunk();
    if (track->Read(stream) != ChunkResult::kOk) {
      // The failed track is not in the list yet, so the destructor would not free it. Tracks read
      // before it stay in the list.
      delete track;
      return ChunkResult::kMalformedBody;
    }
    tracks_.push_back(track);
  }
  return ChunkResult::kOk;
}
