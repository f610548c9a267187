// libFuzzer target: arbitrary bytes read as the body of a frame ("FRM2" or "FRM "),
// codebook, model or scene chunk. The first byte picks the chunk (low three bits), the
// document type (bit 3: not "SMS2") and sequential mode (bit 4); the rest is the body, which
// the harness frames with a chunk header of the right size. Whatever was read is then used:
// a frame is written again and read back, copied, encoded, decoded and its EpR model
// estimated; a codebook quantises a frame; a model is cloned; scene items are written.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "voice/analysis/EprModel.h"
#include "voice/analysis/FrameContentCoding.h"
#include "voice/model/CodebookChunk.h"
#include "voice/model/HmmChunk.h"
#include "voice/model/SceneItemArray.h"

namespace {

const uint32_t kTypes[] = {MakeChunkType("FRM2"), MakeChunkType("FRM "), MakeChunkType("CODB"),
                           MakeChunkType("HMM "), MakeChunkType("SCNA"), MakeChunkType("SCNT")};

// Writes the chunk into memory and hands the bytes to `use`.
template <typename Use>
void Written(ChunkObject& chunk, bool sequential, Use use) {
  char* buffer = nullptr;
  size_t size = 0;
  std::FILE* out = open_memstream(&buffer, &size);
  if (out == nullptr) return;
  {
    ChunkStream stream(out, 0);
    stream.sequential = sequential;
    chunk.Write(stream);
  }
  std::fclose(out);
  use(reinterpret_cast<const uint8_t*>(buffer), size);
  std::free(buffer);
}

void Exercise(AnalysisFrame& frame, bool sequential) {
  Written(frame, sequential, [sequential](const uint8_t* bytes, size_t size) {
    if (size == 0) return;
    std::FILE* in = fmemopen(const_cast<uint8_t*>(bytes), size, "rb");
    if (in == nullptr) return;
    ChunkStream stream(in, 0);
    stream.sequential = sequential;
    AnalysisFrame back;
    back.Read(stream);
    std::fclose(in);
  });
  AnalysisFrame copy;
  frame.CopyContent(copy, 0xFFFFFFFF, 0xFFFFFFFF, 1);
  AnalysisFrame second;
  frame.CopyContentInto(&second, 0xFFFFFFFF, 0xFFFFFFFF);
  for (int32_t c = 0; c < AnalysisFrame::kChannels; ++c) {
    float level = 0.0f;
    float phase = 0.0f;
    EprResponseAt(copy, 1000.0f, 22050.0f, level, phase, c, nullptr);
  }
  EstimateEpr(copy, 0, 22050.0f, 1);
  BuildResidualEnvelope(copy, 0, 22050.0f);
  SortResonances(copy);
  EncodeContent(copy, FrameConversionStep::All, 0, 22050.0f, false);
  PeakFillSettings fill;
  fill.harmonicCount = 40;
  DecodeContent(copy, FrameConversionStep::All, 0, 64, 1.0f, &fill, 22050.0f, 11025.0f, 0.0f, nullptr, 0.0f, true,
                false, 1);
  second.FoldExcitationIntoResonances(0);
  second.FreeContent(0xFFFFFFFF, 0xFFFFFFFF, 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t selector = data[0];
  const uint32_t type = kTypes[(selector & 7) % std::size(kTypes)];
  const bool otherDocument = (selector & 8) != 0;
  const bool sequential = (selector & 16) != 0;

  // The chunk: [serial word,] type, total size, body [, name].
  std::vector<uint8_t> chunk;
  auto put32 = [&](uint32_t v) {
    uint8_t b[4];
    std::memcpy(b, &v, 4);
    chunk.insert(chunk.end(), b, b + 4);
  };
  if (sequential) put32(0);
  put32(type);
  put32(static_cast<uint32_t>(8 + size - 1));
  chunk.insert(chunk.end(), data + 1, data + size);
  if (sequential) put32(0);

  std::FILE* file = fmemopen(chunk.data(), chunk.size(), "rb");
  if (file == nullptr) return 0;
  ChunkStream stream(file, 0);
  stream.sequential = sequential;
  if (otherDocument) stream.documentType = MakeChunkType("SMS ");

  switch (selector & 7) {
    case 0:
    case 1: {
      AnalysisFrame frame;
      frame.SetTypeCode(type);
      frame.Read(stream);
      Exercise(frame, sequential);
      break;
    }
    case 2: {
      CodebookChunk books;
      books.Read(stream);
      AnalysisFrame frame;
      frame.AllocContent({LowWord(FrameContent::FeatureBlock), 0}, 1);
      frame.QuantizeFeatures(&books, 0, 0);
      Written(books, sequential, [](const uint8_t*, size_t) {});
      break;
    }
    case 3: {
      std::unique_ptr<ChunkObject> made(HmmChunk::Create());
      auto& model = static_cast<HmmChunk&>(*made);
      model.Read(stream);
      HmmChunk* clone = nullptr;
      model.CloneTo(clone);
      std::unique_ptr<HmmChunk> owned(clone);
      Written(model, sequential, [](const uint8_t*, size_t) {});
      break;
    }
    case 4: {
      SceneItemArray array;
      array.Read(stream);
      Written(array, sequential, [](const uint8_t*, size_t) {});
      break;
    }
    default: {
      SceneItem item;
      item.Read(stream);
      Written(item, sequential, [](const uint8_t*, size_t) {});
      break;
    }
  }
  std::fclose(file);
  return 0;
}
