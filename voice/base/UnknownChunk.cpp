#include "voice/base/UnknownChunk.h"

int32_t UnknownChunk::Write(ChunkStream& stream) { return WriteHeader(stream); }

int32_t UnknownChunk::Read(ChunkStream& stream) {
  ReadHeader(stream);
  AfterRead(stream);
  return 0;
}
