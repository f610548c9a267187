// The "RGN " body and the frames block of a region.
#include <algorithm>
#include <cmath>

#include "voice/model/AnalysisFrame.h"
#include "voice/model/RegionChunk.h"
#include "voice/model/TrackChunk.h"
#include "voice/model/SmsDocument.h"

namespace {

using FC = FrameContent;

// Bytes the statistics members of bits 0..12 take.
constexpr int32_t kStatisticsMembers = 13;

// Stored positions are 32 bits wide; the upper half of the stream position is dropped.
uint32_t Low32(int64_t position) { return static_cast<uint32_t>(position); }

// A frame whose contents were released to its file holds none of the known contents.
bool ContentsReleased(const AnalysisFrame& frame) { return (frame.contentMask & FC::Known & ~FC::Flags) == 0; }

}  // namespace

// Writes the mask and then the members whose bit is set, in rising bit order without any tags.
// ReadStatistics relies on the same order and sizes, so the two must change together.
void RegionChunk::WriteStatistics(ChunkStream& stream) const {
  stream.WriteUInt32(statisticsMask);
  if (statisticsMask == 0) return;
  const RegionStatistics& s = statistics;
  // Mask 0x301 has bits 0, 8 and 9: after the 4 bytes of the mask come the word and the two
  // transition times, 24 bytes in total. Mean k is stored under bit k + 1.
  for (int32_t bit = 0; bit < kStatisticsMembers; ++bit) {
    if ((statisticsMask & (1u << bit)) == 0) continue;
    if (bit == 0)
      stream.WriteUInt32(s.word);
    else if (bit <= RegionStatistics::kMeanFloats)
      stream.WriteFloat(s.means[bit - 1]);
    else if (bit == 8)
      stream.WriteDouble(s.endTransitionStart);
    else if (bit == 9)
      stream.WriteDouble(s.endTransitionEnd);
    else if (bit == 10)
      stream.WriteArray32(s.bandMeansA, RegionStatistics::kBandMeansA);
    else if (bit == 11)
      stream.WriteArray32(s.bandMeansB, RegionStatistics::kBandMeansB);
    else
      stream.WriteArray32(s.extraMeans, RegionStatistics::kExtraMeans);
  }
}

// Members whose bit is clear take no bytes in the stream and keep the value they had before the
// call.
ChunkResult RegionChunk::ReadStatistics(ChunkStream& stream) {
  stream.ReadUInt32(statisticsMask);
  if (statisticsMask == 0) return ChunkResult::kOk;
  RegionStatistics& s = statistics;
  for (int32_t bit = 0; bit < kStatisticsMembers; ++bit) {
    if ((statisticsMask & (1u << bit)) == 0) continue;
    if (bit == 0)
      stream.ReadUInt32(s.word);
    else if (bit <= RegionStatistics::kMeanFloats)
      stream.ReadFloat(s.means[bit - 1]);
    else if (bit == 8)
      stream.ReadDouble(s.endTransitionStart);
    else if (bit == 9)
      stream.ReadDouble(s.endTransitionEnd);
    else if (bit == 10)
      stream.ReadArray32(s.bandMeansA, RegionStatistics::kBandMeansA);
    else if (bit == 11)
      stream.ReadArray32(s.bandMeansB, RegionStatistics::kBandMeansB);
    else
      stream.ReadArray32(s.extraMeans, RegionStatistics::kExtraMeans);
  }
  return ChunkResult::kOk;
}

// Writes the fields in the fixed order that ReadBody expects. The flags byte comes before all
// optional parts, since it tells the reader which of them follow.
ChunkResult RegionChunk::WriteBody(ChunkStream& stream) {
  if (!stream.IsOpen()) return ChunkResult::kNoFile;
  stream.WriteDouble(duration);
  stream.WriteByte(regionType);
  stream.WriteByte(flags);
  if ((flags & kHasStatistics) != 0) WriteStatistics(stream);
  if ((flags & kHasPhoneme) != 0) stream.WriteByte(static_cast<uint8_t>(phonemeIndex));
  if ((flags & kHasScene) != 0) stream.WriteInt32(sceneIndex);
  if ((flags & kHasRecords) != 0) {
    stream.WriteInt32(static_cast<int32_t>(records.size()));
    if (!records.empty()) stream.WriteRecords16(records.data(), records.size());
  }
  if ((flags & kHasMarkers) != 0) {
    stream.WriteInt32(markerCount);
    if (markerCount > 0) stream.WriteDoubles(markers, static_cast<size_t>(std::min(markerCount, kMaxMarkers)));
  }
  // The flag is already written, so the reader will take these bytes in any case. Zeros stand in
  // for a block that was not computed and keep the later fields in place.
  if ((flags & kHasDescriptors) != 0) {
    const std::array<float, kDescriptorCount> zeros{};
    stream.WriteArray32(descriptors != nullptr ? descriptors->data() : zeros.data(), kDescriptorCount);
    stream.WriteArray32(descriptorWords, 2);
  }
  if ((flags & kHasVoiceFeatures) != 0) {
    const std::array<float, kVoiceFeatureCount> zeros{};
    stream.WriteArray32(voiceFeatures != nullptr ? voiceFeatures->data() : zeros.data(), kVoiceFeatureCount);
  }
  stream.WriteByte(envelopeFlags);
  for (int32_t k = 0; k < kStoredEnvelopes; ++k)
    if ((envelopeFlags & (1u << k)) != 0) envelopes[k].Write(stream);
  if ((envelopeFlags & kHasExtraEnvelope) != 0) {
    // The envelope flag promises this envelope to the reader, so an empty one is created if there
    // is none.
    if (extraEnvelope == nullptr) extraEnvelope = std::make_unique<Envelope>();
    extraEnvelope->Write(stream);
  }
  // Remembers where the frame count starts; ReadStoredFrameCount and LoadStoredFrame seek to this
  // position.
  if ((flags & kHasFrames) != 0) {
    framesPosition = Low32(stream.GetPosition());
    WriteFrames(stream, 0.0);
  }
  return ChunkResult::kOk;
}

// Clears the region and reads the fields in the order of WriteBody. On a malformed body it returns
// at once, and the fields read so far keep their new values.
ChunkResult RegionChunk::ReadBody(ChunkStream& stream) {
  if (!stream.IsOpen()) return ChunkResult::kNoFile;
  Clear(true);
  double stored = 0.0;
  stream.ReadDouble(stored);
  // The finite test is needed as well as the range, because comparisons with NaN are false and
  // would let it through.
  if (!std::isfinite(stored) || stored < 0.0 || stored > kLongestDuration) return ChunkResult::kMalformedBody;
  duration = stored;
  stream.ReadByte(regionType);
  stream.ReadByte(flags);
  if ((flags & kHasStatistics) != 0) ReadStatistics(stream);
  if ((flags & kHasPhoneme) != 0) {
    // The index is stored as one byte and read as signed, so -1 is written as 255 and comes back
    // as -1.
    uint8_t byte = 0;
    stream.ReadByte(byte);
    phonemeIndex = static_cast<int8_t>(byte);
  }
  if ((flags & kHasScene) != 0) stream.ReadInt32(sceneIndex);
  if ((flags & kHasRecords) != 0) {
    records.clear();
    int32_t n = 0;
    stream.ReadInt32(n);
    if (n > 0) {
      // The count is checked against the bytes left before the array grows, so a corrupt count
      // cannot cause a huge allocation. The product is formed in 64 bits to avoid overflow.
      if (static_cast<int64_t>(n) * kRecordSize > stream.Remaining()) return ChunkResult::kMalformedBody;
      records.resize(static_cast<size_t>(n));
      stream.ReadRecords16(records.data(), records.size());
    }
  }
  if ((flags & kHasMarkers) != 0) {
    int32_t m = 0;
    stream.ReadInt32(m);
    // At most ten markers are kept; any further ones are skipped.
    markerCount = std::clamp(m, 0, kMaxMarkers);
    // The check covers the markers to be skipped too, so the jump below stays inside the stream. A
    // negative count is treated as 0.
    if (static_cast<int64_t>(std::max(m, 0)) * 8 > stream.Remaining()) {
      markerCount = 0;
      return ChunkResult::kMalformedBody;
    }
    if (markerCount > 0) stream.ReadDoubles(markers, static_cast<size_t>(markerCount));
    // With 12 stored markers ten are read and the stream moves on by 16 bytes, to the start of the
    // next field.
    if (m > kMaxMarkers) stream.SetPosition(stream.GetPosition() + static_cast<int64_t>(m - kMaxMarkers) * 8);
  }
  if ((flags & kHasDescriptors) != 0) {
    if (descriptors == nullptr) descriptors = std::make_unique<std::array<float, kDescriptorCount>>();
    stream.ReadArray32(descriptors->data(), kDescriptorCount);
    stream.ReadArray32(descriptorWords, 2);
  }
  if ((flags & kHasVoiceFeatures) != 0) {
    voiceFeatures = std::make_unique<std::array<float, kVoiceFeatureCount>>();
    stream.ReadArray32(voiceFeatures->data(), kVoiceFeatureCount);
  }
  stream.ReadByte(envelopeFlags);
  for (int32_t k = 0; k < kStoredEnvelopes; ++k)
    if ((envelopeFlags & (1u << k)) != 0 && envelopes[k].Read(stream) != ChunkResult::kOk)
      return ChunkResult::kMalformedBody;
  if ((envelopeFlags & kHasExtraEnvelope) != 0) {
    if (extraEnvelope == nullptr) extraEnvelope = std::make_unique<Envelope>();
    if (extraEnvelope->Read(stream) != ChunkResult::kOk) return ChunkResult::kMalformedBody;
  } else {
    // Makes the pointer agree with the flags: a body without this envelope leaves none behind.
    extraEnvelope.reset();
  }
  // Set even when the frames are not loaded now, so that single frames can be fetched later
  // through LoadStoredFrame.
  framesPosition = Low32(stream.GetPosition());
  if ((flags & kHasFrames) != 0 && stream.loadContents && ReadFrames(stream, 0.0) != ChunkResult::kOk)
    return ChunkResult::kMalformedBody;
  return ChunkResult::kOk;
}

// Writes the frame count and each frame, with times shifted by offset only while a frame is being
// written. ReadFrames subtracts the same offset.
ChunkResult RegionChunk::WriteFrames(ChunkStream& stream, double offset) {
  const int32_t n = GetFrameCount();
  stream.WriteInt32(n);
  for (int32_t i = 0; i < n; ++i) {
    AnalysisFrame& frame = *GetFrame(i);
    frame.time += offset;
    // One index entry per frame: a kind byte, the position and the shifted time. It has to come
    // before the frame is written, because the position must be that of the chunk's start.
    if (stream.document != nullptr) {
      stream.document->PutIndexBytes(&TrackChunk::kIndexFrameKind, 1);
      stream.document->PutIndex32(Low32(stream.GetPosition()));
      stream.document->PutIndex64(frame.time);
    }
    frame.frameWord = static_cast<uint32_t>(stream.serialCounter);
    // A frame whose contents wait in the backing file is read back for the write and, unless
    // the new file takes over, released again and left pointing into the backing file.
    const int32_t backingPosition = frame.GetChunkPosition();
    bool readBack = false;
    if (backingFile != nullptr && ContentsReleased(frame)) readBack = LoadFromBackingFile(frame);
    frame.Write(stream);
    // The contents now exist in the new file, so they are released whether or not they were read
    // back. The saved position is not restored, as it belongs to the former backing file.
    if (stream.keepFileAttached) {
      frame.FreeContent(kFrameContentLow, kFrameContentHigh, 0);
    } else if (readBack) {
      frame.FreeContent(kFrameContentLow, kFrameContentHigh, 0);
      frame.SetChunkPosition(backingPosition);
    }
    frame.time -= offset;
  }
  // The switch waits until all frames are written, because released frames are still read from the
  // former backing file during the loop.
  if (stream.keepFileAttached) {
    // Frames are always written in the current layout.
    backingFile = stream.GetFile();
    backingDocumentType = SmsDocument::kTypeCode;
  }
  return ChunkResult::kOk;
}

// Replaces the region's frames with those in the stream. If a frame cannot be read, the ones
// inserted before it stay in the region.
ChunkResult RegionChunk::ReadFrames(ChunkStream& stream, double offset) {
  Clear(true);
  int32_t n = 0;
  // An incomplete count is an error only on an open stream; a closed one gives an empty region and
  // kOk.
  if (stream.ReadInt32(n) != 4 || n < 0) return stream.IsOpen() ? ChunkResult::kMalformedBody : ChunkResult::kOk;
  // Every frame is at least a chunk header long.
  if (static_cast<int64_t>(n) * ChunkObject::kHeaderSize > stream.Remaining()) return ChunkResult::kMalformedBody;
  for (int32_t i = 0; i < n; ++i) {
    auto* frame = new AnalysisFrame();
    // Until InsertFrame the region does not own the frame, so a failed read has to delete it here.
    if (frame->Read(stream) != ChunkResult::kOk) {
      delete frame;
      return ChunkResult::kMalformedBody;
    }
    frame->time -= offset;
    InsertFrame(frame);
    // Releasing each frame right after its insertion means that the contents of a long region are
    // never all in memory together.
    if (stream.keepFileAttached) frame->FreeContent(kFrameContentLow, kFrameContentHigh, 0);
  }
  // The document type is kept with the file, since the layout of the stored frames depends on it
  // when they are read back.
  if (stream.keepFileAttached) {
    backingFile = stream.GetFile();
    backingDocumentType = stream.documentType;
  }
  return ChunkResult::kOk;
}

// Reads the count without loading frames and leaves the stream just behind it. Without a stored
// position, or if the count cannot be read, the result is 0.
int32_t RegionChunk::ReadStoredFrameCount(ChunkStream& stream) {
  if (static_cast<int32_t>(framesPosition) <= 0) return 0;
  stream.SetPosition(framesPosition);
  int32_t n = 0;
  if (stream.ReadInt32(n) != 4) return 0;
  return n;
}

// Reads one stored frame into target and leaves the region's own frames alone. A missing position,
// an index out of range or a failed skip leaves target untouched and still returns kOk.
ChunkResult RegionChunk::LoadStoredFrame(ChunkStream& stream, int32_t index, AnalysisFrame* target) {
  if (target == nullptr || static_cast<int32_t>(framesPosition) <= 0) return ChunkResult::kOk;
  stream.SetPosition(framesPosition);
  int32_t n = 0;
  if (stream.ReadInt32(n) != 4) return ChunkResult::kOk;
  // -2 asks for the last frame. In an empty block it becomes -1, which the next test rejects.
  if (index == -2) index = n - 1;
  if (index < 0 || index >= n) return ChunkResult::kOk;
  // Frame chunks differ in length, so the ones before the wanted frame are skipped one by one;
  // index 3 passes over three chunks.
  for (int32_t i = 0; i < index; ++i)
    if (stream.SkipChunk() != ChunkResult::kOk) return ChunkResult::kOk;
  target->Read(stream);
  return ChunkResult::kOk;
}

// Callers use the result to decide whether to release the frame again; false means that nothing
// was read back.
bool RegionChunk::LoadFromBackingFile(AnalysisFrame& frame) const {
  return ReadFromBackingFile(frame, BackingPosition(frame));
}
