// libFuzzer target: arbitrary bytes read as the body of an "ENV " chunk, bounded to the
// input as a chunk would bound it; the envelope is then evaluated, edited, copied and
// written, and its written body read back.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "voice/base/ChunkStream.h"
#include "voice/base/Envelope.h"

namespace {

void WriteAndReadBack(Envelope& e) {
  char* buffer = nullptr;
  size_t size = 0;
  std::FILE* out = open_memstream(&buffer, &size);
  if (out == nullptr) return;
  {
    ChunkStream stream(out, 0);
    e.WriteBody(stream);
  }
  std::fclose(out);
  if (size > 0) {
    std::FILE* in = fmemopen(buffer, size, "rb");
    if (in != nullptr) {
      ChunkStream stream(in, 0);
      Envelope back;
      back.ReadBody(stream);
      std::fclose(in);
    }
  }
  std::free(buffer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (file == nullptr) return 0;
  Envelope e;
  {
    ChunkStream stream(file, 0);
    ChunkStream::ChunkScope scope(stream, static_cast<int64_t>(size));
    e.ReadBody(stream);
  }
  std::fclose(file);

  for (double x : {-1.0, 0.0, 5e-9, 0.1, 0.5, 0.75, 0.99999999, 1.0, 2.5, 123456.0}) (void)e.GetValue(x);
  int32_t first = 0;
  (void)e.IndexAt(0.3);
  (void)e.NearestIndex(0.6);
  (void)e.PointsInRange(0.2, 0.8, &first);
  std::unique_ptr<Envelope> copy;
  e.CloneNew(copy);
  WriteAndReadBack(e);
  e.SetValue(0.37, 1.0f);
  e.SetValue(5e-9, 2.0f);
  e.SetValue(3.2, 3.0f);
  e.SetPointPosition(1, 0.5);
  e.RemovePoint(1);
  e.RemoveRange(0.1, 0.4);
  WriteAndReadBack(e);
  copy->SetValue(Envelope::kWholeEnvelope, 0.5f);
  return 0;
}
