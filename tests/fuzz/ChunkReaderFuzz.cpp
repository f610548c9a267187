// libFuzzer target: arbitrary bytes read as a chunk file, chunk by chunk, the way a
// container's body reader walks its children: peek at the type, create and read a
// registered chunk or skip an unknown one, copy it. The first byte picks seek or sequential
// mode. Every envelope read is then evaluated and written again.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "voice/base/ChunkStream.h"
#include "voice/base/ChunkTypeRegistry.h"
#include "voice/base/Envelope.h"

namespace {

constexpr int kMaxChunks = 64;

void Exercise(Envelope& e) {
  for (double x : {0.0, 1e-9, 0.25, 0.5, 0.999, 1.0, 3.5, 123456.0}) (void)e.GetValue(x);
  char* buffer = nullptr;
  size_t size = 0;
  std::FILE* out = open_memstream(&buffer, &size);
  if (out == nullptr) return;
  {
    ChunkStream stream(out, 0);
    e.Write(stream);
  }
  std::fclose(out);
  std::free(buffer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const bool sequential = data[0] & 1;
  std::FILE* file = fmemopen(const_cast<uint8_t*>(data + 1), size - 1, "rb");
  if (file == nullptr) return 0;
  {
    ChunkStream stream(file, 0);
    stream.sequential = sequential;
    ChunkStream sink;
    for (int n = 0; n < kMaxChunks && stream.GetPosition() < static_cast<int64_t>(size - 1); ++n) {
      const int64_t before = stream.GetPosition();
      if (n % 3 == 2) {
        if (sink.CopyChunk(stream) != ChunkResult::kOk) break;
      } else {
        std::unique_ptr<ChunkObject> chunk(ChunkTypeRegistry::Library().CreateForNextChunk(stream));
        if (chunk == nullptr) {
          if (stream.SkipChunk() != ChunkResult::kOk) break;
        } else {
          const ChunkResult result = chunk->Read(stream);
          if (auto* envelope = dynamic_cast<Envelope*>(chunk.get())) Exercise(*envelope);
          if (result != ChunkResult::kOk) break;
        }
      }
      if (stream.GetPosition() <= before) break;  // a reader that does not advance ends the walk
    }
  }
  std::fclose(file);
  return 0;
}
