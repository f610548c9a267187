/*
 * Seeks across the chunk instead of transferring its body.
 */
#include "voice/base/SkippingChunk.h"

ChunkResult SkippingChunk::WriteBody(ChunkStream& stream) {
  // Read as unsigned 32-bit, a position past 2 GiB stays positive.
  stream.SetPosition(static_cast<int64_t>(static_cast<uint32_t>(GetChunkPosition())) + GetSize());
  return ChunkResult::kOk;
}

ChunkResult SkippingChunk::ReadBody(ChunkStream&) { return ChunkResult::kOk; }
