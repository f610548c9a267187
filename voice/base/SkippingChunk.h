// A type-less chunk whose reading moves the stream past the whole chunk without reading
// its body; ChunkStream::SkipChunk uses it.
#pragma once

#include "voice/base/ChunkObject.h"

class SkippingChunk : public ChunkObject {
 public:
  SkippingChunk() : ChunkObject(0) {}

  ChunkResult WriteBody(ChunkStream& stream) override;
  ChunkResult ReadBody(ChunkStream& stream) override;
};
