#include "video/families/tqv/WorkBlockHeap.h"

#include <atomic>
#include <cstddef>
#include <new>

namespace video::tqv {
namespace {

// Each block starts with its size; the header is large enough to keep the data aligned
// for any pixel or float access.
struct alignas(64) BlockHeader {
  int64_t size;
};

constinit std::atomic<BlockHeader*> kept{nullptr};
constinit std::atomic<int32_t> users{0};

BlockHeader* HeaderOf(uint8_t* block) { return reinterpret_cast<BlockHeader*>(block) - 1; }
uint8_t* DataOf(BlockHeader* header) { return reinterpret_cast<uint8_t*>(header + 1); }

void Free(BlockHeader* header) {
  if (header != nullptr) ::operator delete(header, std::align_val_t{alignof(BlockHeader)});
}

}  // namespace

uint8_t* WorkBlockHeap::Acquire(int32_t size) {
  if (size <= 0) return nullptr;
  BlockHeader* header = kept.exchange(nullptr);
  if (header != nullptr && header->size >= size) return DataOf(header);
  Free(header);  // too small for this frame: make room for a larger one
  void* raw = ::operator new(sizeof(BlockHeader) + static_cast<size_t>(size), std::align_val_t{alignof(BlockHeader)},
                             std::nothrow);
  if (raw == nullptr) return nullptr;
  header = new (raw) BlockHeader{size};
  return DataOf(header);
}

void WorkBlockHeap::Release(uint8_t* block) {
  if (block == nullptr) return;
  Free(kept.exchange(HeaderOf(block)));
}

void WorkBlockHeap::AddUser() { users.fetch_add(1); }

void WorkBlockHeap::RemoveUser() {
  if (users.fetch_sub(1) == 1) Free(kept.exchange(nullptr));
}

int64_t WorkBlockHeap::KeptSize() {
  // Only meaningful while no other thread takes or gives back blocks.
  BlockHeader* header = kept.load();
  return header != nullptr ? header->size : 0;
}

}  // namespace video::tqv
