#include "voice/model/SceneItemArray.h"

namespace {

// The smallest stored item: a chunk header and a body of an empty name, two doubles and an
// integer.
constexpr int64_t kSmallestItemBytes = ChunkObject::kHeaderSize + 4 + 8 + 8 + 4;

}  // namespace

SceneItemArray::SceneItemArray() : ChunkObject(kTypeCode) {}

void SceneItemArray::Append(SceneItem* item) { items_.emplace_back(item); }

ChunkResult SceneItemArray::WriteBody(ChunkStream& stream) {
  stream.WriteInt32(GetCount());
  for (auto& item : items_) item->Write(stream);
  return ChunkResult::kOk;
}

ChunkResult SceneItemArray::ReadBody(ChunkStream& stream) {
  int32_t count = 0;
  stream.ReadInt32(count);
  if (!stream.IsOpen()) return ChunkResult::kOk;
  if (count < 0 || count > stream.Remaining() / kSmallestItemBytes) return ChunkResult::kMalformedBody;
  for (int32_t i = 0; i < count; ++i) {
    auto item = std::make_unique<SceneItem>();
    if (item->Read(stream) != ChunkResult::kOk) return ChunkResult::kMalformedBody;
    items_.push_back(std::move(item));
  }
  return ChunkResult::kOk;
}
