#include "voice/model/SceneItemArray.h"

namespace {

// The smallest stored item: a chunk header and a body of an empty name, two doubles and an
// integer.
constexpr int64_t kSmallestItemBytes = ChunkObject::kHeaderSize + 4 + 8 + 8 + 4;

}  // namespace

SceneItemArray::SceneItemArray() : ChunkObject(kTypeCode) {}

void SceneItemArray::Append(SceneItem* item) { items_.emplace_back(item); }

int32_t SceneItemArray::WriteBody(ChunkStream& stream) {
  stream.WriteInt32(GetCount());
  for (auto& item : items_) item->Write(stream);
  return 0;
}

int32_t SceneItemArray::ReadBody(ChunkStream& stream) {
  int32_t count = 0;
  stream.ReadInt32(count);
  if (!stream.IsOpen()) return 0;
  if (count < 0 || count > stream.Remaining() / kSmallestItemBytes) return kMalformedBody;
  for (int32_t i = 0; i < count; ++i) {
    auto item = std::make_unique<SceneItem>();
    if (item->Read(stream) != 0) return kMalformedBody;
    items_.push_back(std::move(item));
  }
  return 0;
}
