// Maps four-character chunk types to factories. Each chunk class registers itself with a
// static ChunkTypeRegistration in its own source file, so the registry is complete once the
// library's static initialisation has run and is only read afterwards. A registry can also
// be made on its own (tests do).
#pragma once

#include <cstdint>

#include "voice/base/ChunkObject.h"

// Returns a new object of its type, or null when it cannot be made.
using ChunkFactory = ChunkObject* (*)();

struct ChunkTypeNode {
  ChunkFactory factory;
  uint32_t typeCode;
  ChunkTypeNode* next;
};

class ChunkTypeRegistry {
 public:
  // The registry the library's chunk classes register with.
  static ChunkTypeRegistry& Library();

  // Appends the node; the search order is the order of registration. The node is not
  // copied and must outlive the registry.
  void Register(ChunkTypeNode& node);
  const ChunkTypeNode* Find(uint32_t typeCode) const;
  // A new object of the type, or null when the type is not registered.
  ChunkObject* Create(uint32_t typeCode) const;
  // A new, unread object of the type of the stream's next chunk; the stream is left where
  // it was. Null when the type is not registered.
  ChunkObject* CreateForNextChunk(ChunkStream& stream) const;

 private:
  ChunkTypeNode* head_ = nullptr;
  ChunkTypeNode* tail_ = nullptr;
};

// A static registration of one chunk type with the library's registry.
class ChunkTypeRegistration {
 public:
  ChunkTypeRegistration(ChunkFactory factory, uint32_t typeCode) : node_{factory, typeCode, nullptr} {
    ChunkTypeRegistry::Library().Register(node_);
  }
  ChunkTypeRegistration(const ChunkTypeRegistration&) = delete;
  ChunkTypeRegistration& operator=(const ChunkTypeRegistration&) = delete;

 private:
  ChunkTypeNode node_;
};
