// The "GTRK" body of a track, and its frames as a document stores them.
#include <cmath>
#include <memory>

#include "voice/model/AnalysisFrame.h"
#include "voice/model/RegionChunk.h"
#include "voice/model/SmsDocument.h"
#include "voice/model/TrackChunk.h"

namespace {

// Bytes of the track's own record in the frame index: serial, end time, frame count.
constexpr int64_t kIndexHeaderBytes = 16;

bool IsFrameTag(uint32_t tag) { return tag == AnalysisFrame::kTypeCode || tag == AnalysisFrame::kLegacyTypeCode; }

// Reads the next four bytes and moves back: true with the tag of the next chunk; false on a
// short read (the end of the data).
bool PeekTag(ChunkStream& stream, uint32_t& tag) {
  tag = 0;
  const int64_t position = stream.GetPosition();
  const int64_t got = stream.ReadUInt32(tag);
  stream.SetPosition(position);
  return got == 4 && position + 4 <= stream.ReadLimit();
}

}  // namespace

ChunkResult TrackChunk::WriteBody(ChunkStream& stream) {
  if (!stream.IsOpen()) return ChunkResult::kNoFile;
  serial = static_cast<uint32_t>(stream.serialCounter++);
  stream.WriteUInt32(serial);
  stream.WriteUInt32(flags);
  if ((flags & kHasSampleRate) != 0) stream.WriteFloat(sampleRate);
  if ((flags & kHasFramePeriod) != 0) stream.WriteDouble(framePeriod);
  if ((flags & kHasZeroPadFactor) != 0) stream.WriteFloat(zeroPadFactor);
  if ((flags & kHasWindowType) != 0) stream.WriteByte(windowType);
  stream.WriteUInt32(static_cast<uint32_t>(GetRegionCount()));
  bool sceneReferenced = false;
  for (RegionChunk* region : regions_) {
    region->Write(stream);
    if (region->sceneIndex != -1) sceneReferenced = true;
  }
  if (sceneItems != nullptr && sceneReferenced) sceneItems->Write(stream);
  return ChunkResult::kOk;
}

ChunkResult TrackChunk::ReadBody(ChunkStream& stream) {
  if (!stream.IsOpen()) return ChunkResult::kNoFile;
  Clear(true);
  stream.ReadUInt32(serial);
  const int64_t position = stream.GetPosition();
  stream.ReadUInt32(flags);
  stream.SetPosition(position);
  if (flags > kLargestFlagsWord) {
    // The older layout: no flags word, every setting but the window type.
    flags = kAllSettings;
    stream.ReadFloat(sampleRate);
    stream.ReadDouble(framePeriod);
    stream.ReadFloat(zeroPadFactor);
    windowType = kDefaultWindowType;
  } else {
    stream.ReadUInt32(flags);
    if ((flags & kHasSampleRate) != 0) stream.ReadFloat(sampleRate);
    if ((flags & kHasFramePeriod) != 0) stream.ReadDouble(framePeriod);
    if ((flags & kHasZeroPadFactor) != 0) stream.ReadFloat(zeroPadFactor);
    if ((flags & kHasWindowType) != 0) stream.ReadByte(windowType);
  }
  // The frame period spaces the frames of every region and sizes lookups by time.
  if (!std::isfinite(sampleRate) || !std::isfinite(framePeriod) || framePeriod < kShortestFramePeriod ||
      !std::isfinite(zeroPadFactor)) {
    if (!std::isfinite(framePeriod) || framePeriod < kShortestFramePeriod) framePeriod = kDefaultFramePeriod;
    return ChunkResult::kMalformedBody;
  }
  uint32_t count = 0;
  stream.ReadUInt32(count);
  // Every region is at least a chunk header long.
  if (static_cast<int64_t>(count) * ChunkObject::kHeaderSize > stream.Remaining()) return ChunkResult::kMalformedBody;
  bool sceneReferenced = false;
  for (uint32_t i = 0; i < count; ++i) {
    auto* region = new RegionChunk();
    if (region->Read(stream) != ChunkResult::kOk || endTime + region->duration > FrameList::kLongestDuration) {
      delete region;
      return ChunkResult::kMalformedBody;
    }
    region->framePeriod = framePeriod;
    if (region->sceneIndex != -1) sceneReferenced = true;
    AddRegion(region, -1);
  }
  if (sceneReferenced) {
    sceneItems = std::make_unique<SceneItemArray>();
    if (sceneItems->Read(stream) != ChunkResult::kOk) return ChunkResult::kMalformedBody;
  }
  return ChunkResult::kOk;
}

uint32_t TrackChunk::IndexSize() const {
  return kIndexBytesPerFrame * (static_cast<uint32_t>(TotalFrameCount()) + 1);
}

ChunkResult TrackChunk::WriteFrames(ChunkStream& stream) {
  if (stream.document != nullptr) {
    stream.document->PutIndex32(serial);
    stream.document->PutIndex64(endTime);
    stream.document->PutIndex32(static_cast<uint32_t>(TotalFrameCount()));
  }
  for (int32_t i = 0; i < GetRegionCount(); ++i) GetRegion(i)->WriteFrames(stream, GetRegionStart(i));
  return ChunkResult::kOk;
}

ChunkResult TrackChunk::ReadFrames(ChunkStream& stream) {
  SmsDocument* document = stream.document;
  const bool indexed = document != nullptr && document->HasIndex();
  const bool keep = stream.keepFileAttached;
  int64_t n = -1;  // unknown: read frames in sequence until they end
  ChunkResult result = ChunkResult::kOk;
  if (indexed) {
    uint32_t storedSerial = 0;
    double storedEnd = 0.0;
    uint32_t storedCount = 0;
    if (document->IndexBytesLeft() < kIndexHeaderBytes) return ChunkResult::kMalformedBody;
    document->GetIndex32(storedSerial);
    document->GetIndex64(storedEnd);
    document->GetIndex32(storedCount);
    n = storedCount;
    // The records of the frames must lie inside the index.
    const int64_t available = document->IndexBytesLeft() / kIndexFrameRecord;
    if (n > available) {
      n = available;
      result = ChunkResult::kMalformedBody;
    }
  }
  SetBackingFile(keep ? stream.GetFile() : nullptr);
  for (int32_t i = 0; i < GetRegionCount(); ++i) GetRegion(i)->backingDocumentType = stream.documentType;
  for (int64_t counter = 0; n < 0 || counter < n; ++counter) {
    // The frame read whole; none for a frame whose contents stay in the file, which the
    // track keeps by its time and chunk position alone.
    std::unique_ptr<AnalysisFrame> frame;
    double time = 0.0;
    uint32_t position = 0;
    bool stop = false;
    if (indexed) {
      uint8_t kind = 0;
      document->GetIndexBytes(&kind, 1);
      document->GetIndex32(position);
      document->GetIndex64(time);
      if (kind != kIndexFrameKind) {
        // Not a frame record: the index does not describe this track's frames.
        stop = true;
      } else if (keep) {
        stop = static_cast<int64_t>(position) + ChunkObject::kHeaderSize > stream.ReadLimit();
      } else {
        uint32_t tag = 0;
        frame = std::make_unique<AnalysisFrame>();
        stream.SetPosition(position);
        stop = !PeekTag(stream, tag) || !IsFrameTag(tag) || frame->Read(stream) != ChunkResult::kOk;
      }
      if (stop) result = ChunkResult::kMalformedBody;
    } else {
      uint32_t tag = 0;
      frame = std::make_unique<AnalysisFrame>();
      stop = !PeekTag(stream, tag) || !IsFrameTag(tag) || frame->Read(stream) != ChunkResult::kOk;
      if (!stop && keep) {
        // Only the time and the chunk position stay in memory.
        time = frame->time;
        position = static_cast<uint32_t>(frame->GetChunkPosition());
        frame.reset();
      }
    }
    if (!stop && frame != nullptr) time = frame->time;
    if (!stop && !(std::fabs(time) <= FrameList::kLongestDuration)) {
      stop = true;
      result = ChunkResult::kMalformedBody;
    }
    if (stop) break;
    if (frame == nullptr) {
      AddStoredFrame(time, position, serial);
    } else {
      frame->frameWord = serial;
      // A frame that no region takes (one before the first region) is dropped.
      if (AddFrame(frame.get()) == ChunkResult::kOk) frame.release();
    }
  }
  return result;
}
