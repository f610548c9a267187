/*
 * Stores a scene item and moves it to and from a stream; WriteBody and ReadBody must handle the
 * name, doubles and integer in the same order.
 */
#include "voice/model/SceneItem.h"

#include <cstring>

SceneItem::SceneItem() : ChunkObject(kTypeCode) {}

SceneItem::SceneItem(const char* name, double first, double second, int32_t value)
    : ChunkObject(kTypeCode), firstValue(first), secondValue(second), integer(value) {
  // Without a name itemName_ stays null, and GetItemName returns null.
  if (name == nullptr) return;
  const size_t length = std::strlen(name);
  // The extra byte holds the terminator that the memcpy takes along.
  itemName_ = std::make_unique<char[]>(length + 1);
  std::memcpy(itemName_.get(), name, length + 1);
}

ChunkResult SceneItem::WriteBody(ChunkStream& stream) {
  stream.WriteString(itemName_.get());
  stream.WriteDouble(firstValue);
  stream.WriteDouble(secondValue);
  stream.WriteInt32(integer);
  return ChunkResult::kOk;
}

ChunkResult SceneItem::ReadBody(ChunkStream& stream) {
  if (stream.ReadString(itemName_) == ChunkStream::kMalformed) return ChunkResult::kMalformedBody;
  stream.ReadDouble(firstValue);
  stream.ReadDouble(secondValue);
  stream.ReadInt32(integer);
  return ChunkResult::kOk;
}
