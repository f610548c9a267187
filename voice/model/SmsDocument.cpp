/*
 * Manages the list of generic tracks and moves whole documents between memory and file. Save and
 * Load open the file and pass it to SaveToFile and LoadFromFile, which wrap it in a ChunkStream
 * and run the chunk's Write or Read. WriteBody and ReadBody then handle the track chunks first and
 * the frames after them. The frame index is a memory block with a single cursor shared by putting
 * and getting, so its records must be handled strictly in file order. selectedTrack and feed_ are
 * set before writing and decide which tracks and frames go out.
 */
#include "voice/model/SmsDocument.h"

#include <cstring>
#include <new>

#include "voice/model/AnalysisFrame.h"
#include "voice/model/EngineLog.h"
#include "voice/model/FrameContentMask.h"
#include "voice/model/RegionChunk.h"
#include "voice/model/TrackChunk.h"
#include "voice/base/ChunkTypeRegistry.h"

namespace {

const ChunkTypeRegistration kRegistration(SmsDocument::Create, SmsDocument::kTypeCode);

// The track count T at the start of the frame index.
constexpr int32_t kIndexHeaderSize = 4;

}  // namespace

SmsDocument::SmsDocument() : ChunkObject(kTypeCode) {}

SmsDocument::~SmsDocument() { Clear(true); }

ChunkObject* SmsDocument::Create() { return new (std::nothrow) SmsDocument(); }

// ---- generic tracks ----

GenericTrack* SmsDocument::GetGenericTrack(int32_t i) const {
  const int32_t count = GetGenericTrackCount();
  if (count == 0) return nullptr;
  // Here -1 means the last track, while InsertGenericTrack takes it as the place after the last:
  // with three tracks, 2 here and 3 there.
  if (i == -1) i = count - 1;
  if (i < 0 || i >= count) return nullptr;
  return genericTracks_[static_cast<size_t>(i)];
}

ChunkResult SmsDocument::SetGenericTrack(int32_t i, GenericTrack* track) {
  if (i < 0 || i >= GetGenericTrackCount()) return ChunkResult::kBadIndex;
  // The replaced track is destroyed, so pointers to it obtained earlier end here.
  delete genericTracks_[static_cast<size_t>(i)];
  genericTracks_[static_cast<size_t>(i)] = track;
  return ChunkResult::kOk;
}

ChunkResult SmsDocument::InsertGenericTrack(int32_t index, GenericTrack* track) {
  const int32_t count = GetGenericTrackCount();
  if (index == -1) index = count;
  // An index equal to count is valid and appends. On failure the track is not taken over and stays
  // the caller's to delete, as AddGenericTrack does.
  if (track == nullptr || index < 0 || index > count) return ChunkResult::kBadIndex;
  genericTracks_.insert(genericTracks_.begin() + index, track);
  return ChunkResult::kOk;
}

GenericTrack* SmsDocument::AddGenericTrack(int32_t index) {
  auto* track = new GenericTrack();
  if (InsertGenericTrack(index, track) != ChunkResult::kOk) {
    delete track;
    return nullptr;
  }
  return track;
}

ChunkResult SmsDocument::RemoveGenericTrack(int32_t i, bool deleteTrack) {
  if (i < 0 || i >= GetGenericTrackCount()) return ChunkResult::kBadIndex;
  if (deleteTrack) delete genericTracks_[static_cast<size_t>(i)];
  genericTracks_.erase(genericTracks_.begin() + i);
  return ChunkResult::kOk;
}

ChunkResult SmsDocument::Clear(bool deleteTracks) {
  // Without deletion the pointers are merely forgotten, so the caller must already hold every
  // track it wants to keep or free.
  if (deleteTracks)
    for (GenericTrack* track : genericTracks_) delete track;
  genericTracks_.clear();
  return ChunkResult::kOk;
}

TrackChunk* SmsDocument::GetTrack(int32_t genericIndex, int32_t trackIndex) const {
  const GenericTrack* generic = GetGenericTrack(genericIndex);
  return generic != nullptr ? generic->GetTrack(trackIndex) : nullptr;
}

uint32_t SmsDocument::IndexSize() const {
  // Fed frames are not held by the track, so the size follows from the count the feed announces.
  if (feed_ != nullptr)
    return kIndexHeaderSize + TrackChunk::kIndexBytesPerFrame * (static_cast<uint32_t>(feed_->FrameCount()) + 1);
  uint32_t size = kIndexHeaderSize;
  for (int32_t i = 0; i < GetGenericTrackCount(); ++i)
    if (InScope(i)) size += genericTracks_[static_cast<size_t>(i)]->IndexSize();
  return size;
}

int32_t SmsDocument::TrackCount() const {
  int32_t count = 0;
  for (int32_t i = 0; i < GetGenericTrackCount(); ++i)
    if (InScope(i)) count += genericTracks_[static_cast<size_t>(i)]->TracksForLayout();
  return count;
}

// ---- frame-index cursor ----

bool SmsDocument::PutIndexBytes(const void* source, int32_t n) {
  // Nothing to copy counts as success, even with the cursor at the end.
  if (n < 1) return true;
  if (static_cast<int64_t>(n) > IndexBytesLeft()) return false;
  std::memcpy(frameIndex_.data() + cursor_, source, static_cast<size_t>(n));
  cursor_ += static_cast<size_t>(n);
  return true;
}

bool SmsDocument::GetIndexBytes(void* destination, int32_t n) {
  if (n < 1) return true;
  if (static_cast<int64_t>(n) > IndexBytesLeft()) return false;
  std::memcpy(destination, frameIndex_.data() + cursor_, static_cast<size_t>(n));
  cursor_ += static_cast<size_t>(n);
  return true;
}

// ---- body ----

ChunkResult SmsDocument::WriteBody(ChunkStream& stream) {
  // The stream's document is replaced only while this body is written and put back at the end.
  SmsDocument* previous = stream.document;
  // The size must be settled before anything is written, since it fixes how much room is left for
  // the index and where the track chunks begin.
  const uint32_t size = IndexSize();
  stream.document = this;
  stream.WriteUInt32(size);
  const int64_t indexPosition = stream.GetPosition();
  // Starts from zeros, so bytes that no record fills are written as 0.
  frameIndex_.assign(size, 0);
  cursor_ = 0;
  // The index is written last, once the tracks have filled it.
  stream.SetPosition(indexPosition + size);
  PutIndex32(static_cast<uint32_t>(TrackCount()));
  const int32_t count = GetGenericTrackCount();
  // An empty document writes no track count at all; ReadBody takes a count it cannot read as 0.
  if (count > 0) {
    if (selectedTrack == -1) {
      stream.WriteUInt32(static_cast<uint32_t>(count));
      for (GenericTrack* track : genericTracks_) track->Write(stream);
    } else {
      stream.WriteUInt32(1);
      // Indexed without a check: selectedTrack must be -1 or inside the list, which SaveToFile
      // ensures before it calls Write.
      genericTracks_[static_cast<size_t>(selectedTrack)]->Write(stream);
    }
    if (feed_ != nullptr) {
      WriteFedFrames(stream);
    } else {
      for (int32_t i = 0; i < count; ++i)
        if (InScope(i)) genericTracks_[static_cast<size_t>(i)]->WriteFrames(stream);
    }
  }
  const int64_t end = stream.GetPosition();
  // Frame positions are known only after the frames are written, hence the step back to the
  // reserved room. The position then returns to the end, so that later output does not overwrite
  // the tracks.
  stream.SetPosition(indexPosition);
  stream.WriteBytes(frameIndex_.data(), frameIndex_.size());
  stream.SetPosition(end);
  stream.document = previous;
  return ChunkResult::kOk;
}

void SmsDocument::WriteFedFrames(ChunkStream& stream) {
  // As TrackChunk::WriteFrames and RegionChunk::WriteFrames write frames held in memory.
  const TrackChunk& track = *GetTrack(0, 0);
  const double offset = track.GetRegionStart(0);
  const int32_t n = feed_->FrameCount();
  // The track's serial, end time and frame count must precede its frame records in the index.
  PutIndex32(track.serial);
  PutIndex64(track.endTime);
  PutIndex32(static_cast<uint32_t>(n));
  stream.WriteInt32(n);
  for (int32_t i = 0; i < n; ++i) {
    AnalysisFrame* frame = feed_->NextFrame();
    // The count n is already written by now; when the feed fails early, the remaining frame
    // records stay zero.
    if (frame == nullptr) return;
    // Frames count time from the start of their region, while the file uses track time: with a
    // region start of 2.0, a frame at 0.5 is written as 2.5. The offset is taken off again after
    // writing because the frame belongs to the feed.
    frame->time += offset;
    PutIndexBytes(&TrackChunk::kIndexFrameKind, 1);
    // Taken before the frame is written, so that it marks the start of the frame's chunk.
    PutIndex32(static_cast<uint32_t>(stream.GetPosition()));
    PutIndex64(frame->time);
    frame->frameWord = static_cast<uint32_t>(stream.serialCounter);
    frame->Write(stream);
    frame->time -= offset;
  }
}

ChunkResult SmsDocument::ReadBody(ChunkStream& stream) {
  stream.document = this;
  const uint32_t code = GetTypeCode();
  if (code == kFormTypeCode) {
    // Only "FORM" counts as the old format here; "SMS " files have an index and a track count like
    // "SMS2". The document takes the "SMS " code, and documentType below passes that on.
    stream.oldFormat = true;
    SetTypeCode(kOldTypeCode);
  } else if (code == kOldTypeCode || code == kTypeCode) {
    stream.oldFormat = false;
  } else {
    // An unknown code is logged, low byte first, and reading goes on with oldFormat as the stream
    // had it.
    const auto c = [code](int shift) { return static_cast<char>((code >> shift) & 0xFF); };
    EngineLogPrintf(nullptr, "Error! Unknown file format with id %c%c%c%c\n", c(0), c(8), c(16), c(24));
  }
  stream.documentType = GetTypeCode();
  // An index of an earlier read never describes this file's frames.
  frameIndex_.clear();
  cursor_ = 0;
  uint32_t size = 0;
  // Read for "FORM" files as well, which moves the stream past the word although no index follows.
  stream.ReadUInt32(size);
  if (!stream.oldFormat && size > 0) {
    // Checked before the resize, so that a damaged size cannot cause an allocation larger than the
    // rest of the stream.
    if (static_cast<int64_t>(size) > stream.Remaining()) return ChunkResult::kMalformedBody;
    frameIndex_.resize(size);
    stream.ReadBytes(frameIndex_.data(), size);
  }
  uint32_t count = 1;
  // A "FORM" file has no count and keeps the 1 set above.
  if (!stream.oldFormat && stream.ReadUInt32(count) != 4) count = 0;
  if (HasIndex()) {
    uint32_t tracks = 0;
    // The value is not used; reading it moves the cursor to the first track's record.
    GetIndex32(tracks);
  }
  ChunkResult result = ChunkResult::kOk;
  // Every generic track is at least a chunk header long.
  if (static_cast<int64_t>(count) * ChunkObject::kHeaderSize > stream.Remaining()) {
    // A count too large for the bytes left is cut down instead of refused, so that intact tracks
    // are still read while the result reports the damage.
    count = static_cast<uint32_t>(stream.Remaining() / ChunkObject::kHeaderSize);
    result = ChunkResult::kMalformedBody;
  }
  // Reading appends, so tracks already in the list must be left out of the frame pass below.
  const int32_t first = GetGenericTrackCount();
  for (uint32_t i = 0; i < count; ++i) {
    auto* track = new GenericTrack();
    if (track->Read(stream) != ChunkResult::kOk) {
      // The failed track is not in the list yet, so nothing else would free it; the ones before it
      // are kept.
      delete track;
      result = ChunkResult::kMalformedBody;
      break;
    }
    genericTracks_.push_back(track);
  }
  // Frames follow after all the track chunks, so they need a second pass in the same track order.
  // One track's damaged frames do not stop the next track's from being read.
  for (int32_t i = first; i < GetGenericTrackCount(); ++i)
    if (genericTracks_[static_cast<size_t>(i)]->ReadFrames(stream) == ChunkResult::kMalformedBody)
      result = ChunkResult::kMalformedBody;
  return result;
}

// ---- files ----

ChunkResult SmsDocument::Save(const char* fileName, bool keepOpen, std::FILE** outFile, int32_t,
                              const DocumentSelection* selection, bool frequencies, uint32_t maskLow,
                              uint32_t maskHigh) {
  if (outFile != nullptr) *outFile = nullptr;
  // The + allows reading too, which regions need when the file stays open and they fetch frame
  // contents from it.
  std::FILE* file = fileName != nullptr ? std::fopen(fileName, "wb+") : nullptr;
  if (file == nullptr) return ChunkResult::kCannotOpen;
  const ChunkResult result = SaveToFile(file, keepOpen, selection, frequencies, maskLow, maskHigh);
  // A handle is handed out only while it stays open.
  if (keepOpen) {
    // Pushes buffered output to the file before the handle goes to the caller.
    std::fflush(file);
    if (outFile != nullptr) *outFile = file;
  } else {
    std::fclose(file);
  }
  return result;
}

ChunkResult SmsDocument::SaveToFile(std::FILE* file, bool keepOpen, const DocumentSelection* selection,
                                    bool frequencies, uint32_t maskLow, uint32_t maskHigh) {
  // Reset on every save, so an earlier choice does not linger. A selection of another type or
  // outside the list writes all tracks, and the value stays set afterwards, which IndexSize and
  // TrackCount then follow.
  selectedTrack = -1;
  if (selection != nullptr && selection->typeCode == GenericTrack::kTypeCode && selection->index >= 0 &&
      selection->index < GetGenericTrackCount())
    selectedTrack = selection->index;
  ChunkStream stream(file, 0);
  stream.keepFileAttached = keepOpen;
  stream.contentMask = MakeContentMask(maskLow, maskHigh);
  // Takes the frequencies out even when the caller's masks ask for them.
  if (!frequencies) stream.contentMask &= ~FrameContent::PeakFrequencies;
  Write(stream);
  return stream.TooLarge() ? ChunkResult::kTooLarge : ChunkResult::kOk;
}

ChunkResult SmsDocument::SaveToFile(std::FILE* file, FrameFeed& feed, uint32_t maskLow, uint32_t maskHigh) {
  const GenericTrack* generic = GetGenericTrack(0);
  const TrackChunk* track = GetTrack(0, 0);
  // The order of the tests matters: generic is null for an empty list, and GetRegion(0) may be
  // asked for only once exactly one region is known to exist.
  if (GetGenericTrackCount() != 1 || generic->WrittenTrackCount() != 1 || track == nullptr ||
      track->GetRegionCount() != 1 || track->GetRegion(0)->GetFrameCount() != 0 ||
      (track->GetRegion(0)->flags & RegionChunk::kHasFrames) != 0)
    return ChunkResult::kBadIndex;
  // Set only for this one save: IndexSize and WriteBody switch to the feed while it is set, and
  // clearing it returns them to the frames held in memory. The feed need not outlive the call.
  feed_ = &feed;
  const ChunkResult result = SaveToFile(file, 0, nullptr, 1, maskLow, maskHigh);
  feed_ = nullptr;
  return result;
}

ChunkResult SmsDocument::LoadFromFile(std::FILE* file, bool keepOpen) {
  ChunkStream stream(file, 0);
  stream.keepFileAttached = keepOpen;
  // Any failure of Read is reported as kMalformedBody; the tracks read up to then remain in the
  // list.
  return Read(stream) == ChunkResult::kOk ? ChunkResult::kOk : ChunkResult::kMalformedBody;
}

ChunkResult SmsDocument::Load(const char* fileName, bool keepOpen, std::FILE** outFile) {
  if (outFile != nullptr) *outFile = nullptr;
  std::FILE* file = fileName != nullptr ? std::fopen(fileName, "rb") : nullptr;
  if (file == nullptr) return ChunkResult::kCannotOpen;
  const ChunkResult result = LoadFromFile(file, keepOpen);
  if (keepOpen) {
    if (outFile != nullptr) *outFile = file;
  } else {
    std::fclose(file);
  }
  return result;
}

ChunkResult SmsDocument::QuantizeFrames(const CodebookChunk* codebooks) {
  if (codebooks == nullptr) return ChunkResult::kOk;
  for (GenericTrack* track : genericTracks_) track->QuantizeFrames(codebooks, kQuantizeMaskLow, kQuantizeMaskHigh);
  return ChunkResult::kOk;
}

ChunkResult SaveTrackAsDocument(const char* fileName, TrackChunk* track, uint32_t maskLow, uint32_t maskHigh,
                                bool keepOpen, std::FILE** outFile) {
  if (track == nullptr) return ChunkResult::kBadIndex;
  SmsDocument document;
  // Appending to the empty list cannot fail the index check, so the result needs no null test.
  GenericTrack* generic = document.AddGenericTrack(-1);
  generic->layout = 1;
  generic->AppendTrack(track);
  const ChunkResult result = document.Save(fileName, keepOpen, outFile, 0, nullptr, true, maskLow, maskHigh);
  // The track stays the caller's.
  generic->RemoveTrack(0, false);
  // Must come after the track is detached, since this destroys the generic track that held it.
  document.Clear(true);
  return result;
}
