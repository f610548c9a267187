#include "voice/base/SkippingChunk.h"

int32_t SkippingChunk::WriteBody(ChunkStream& stream) {
  stream.SetPosition(static_cast<int64_t>(static_cast<uint32_t>(GetChunkPosition())) + GetSize());
  return 0;
}

int32_t SkippingChunk::ReadBody(ChunkStream&) { return 0; }
