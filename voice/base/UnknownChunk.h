// A type-less chunk that moves only its header: reading one tells the next chunk's type,
// size and start and leaves the stream just after the header. Copying and peeking use it.
#pragma once

#include "voice/base/ChunkObject.h"

class UnknownChunk : public ChunkObject {
 public:
  UnknownChunk() : ChunkObject(0) {}

  ChunkResult Write(ChunkStream& stream) override;
  ChunkResult Read(ChunkStream& stream) override;
};
