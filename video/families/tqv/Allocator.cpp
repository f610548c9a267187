/*
 * Serves memory either by advancing an offset through one attached block or from the global heap,
 * reporting failure as null in both cases.
 */
#include "video/families/tqv/Allocator.h"

#include <cstddef>
#include <new>

namespace video::tqv {

void BumpAllocator::Attach(uint8_t* block, int32_t capacity) {
  base_ = block;
  used_ = 0;
  capacity_ = block != nullptr ? capacity : 0;
}

void* BumpAllocator::Alloc(int32_t bytes) {
  const int64_t old = used_;
  used_ = old + bytes;
  // With capacity 100, a request for 60 succeeds and one for 40 more fails, since 100 is not below
  // 100.
  if (base_ == nullptr || old < 0 || old + bytes >= capacity_) return nullptr;
  return base_ + old;
}

BumpAllocator& BumpAllocator::Empty() {
  static BumpAllocator empty;
  return empty;
}

void* HeapAllocator::Alloc(int32_t bytes) {
  // A negative count would become a huge size_t.
  if (bytes < 0) return nullptr;
  return ::operator new(static_cast<size_t>(bytes), std::nothrow);
}

void HeapAllocator::Free(void* pointer) { ::operator delete(pointer); }

HeapAllocator& HeapAllocator::Instance() {
  static HeapAllocator heap;
  return heap;
}

}  // namespace video::tqv
