/*
 * Overrides Write and Read whole, so neither calls a body step here.
 */
#include "voice/base/UnknownChunk.h"

ChunkResult UnknownChunk::Write(ChunkStream& stream) { return WriteHeader(stream); }

ChunkResult UnknownChunk::Read(ChunkStream& stream) {
  ReadHeader(stream);
  AfterRead(stream);
  return ChunkResult::kOk;
}
