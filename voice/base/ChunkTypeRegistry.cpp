/*
 * Keeps chunk factories in a linked list threaded through nodes the callers own, so registration
 * allocates nothing; creating an object, by type or from a stream, goes through one search of that
 * list.
 */
#include "voice/base/ChunkTypeRegistry.h"

#include "voice/base/UnknownChunk.h"

ChunkTypeRegistry& ChunkTypeRegistry::Library() {
  // Built at the first call, so static registrations find it ready whatever order they run in.
  static ChunkTypeRegistry registry;
  return registry;
}

void ChunkTypeRegistry::Register(ChunkTypeNode& node) {
  node.next = nullptr;
  if (tail_ == nullptr)
    head_ = &node;
  else
    tail_->next = &node;
  tail_ = &node;
}

const ChunkTypeNode* ChunkTypeRegistry::Find(uint32_t typeCode) const {
  for (const ChunkTypeNode* node = head_; node != nullptr; node = node->next)
    if (node->typeCode == typeCode) return node;
  return nullptr;
}

ChunkObject* ChunkTypeRegistry::Create(uint32_t typeCode) const {
  const ChunkTypeNode* node = Find(typeCode);
  return node != nullptr && node->factory != nullptr ? node->factory() : nullptr;
}

ChunkObject* ChunkTypeRegistry::CreateForNextChunk(ChunkStream& stream) const {
  int64_t start = stream.GetPosition();
  UnknownChunk header;
  header.Read(stream);
  stream.SetPosition(start);
  return Create(header.GetTypeCode());
}
