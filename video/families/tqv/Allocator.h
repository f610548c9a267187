// Where images and per-frame structures of the TQV effects get their memory.
#pragma once

#include <cstdint>

namespace video::tqv {

class Allocator {
 public:
  virtual void* Alloc(int32_t bytes) = 0;  // null when the request cannot be served
  virtual void Free(void* pointer) = 0;
  virtual void SetUsed(int32_t count) = 0;

 protected:
  ~Allocator() = default;
};

// Hands out consecutive pieces of one block; nothing comes back until the block itself
// goes. Every allocation is a pointer increment. Not thread-safe: one effect, one thread.
class BumpAllocator final : public Allocator {
 public:
  BumpAllocator() = default;
  BumpAllocator(uint8_t* base, int32_t capacity) : base_(base), capacity_(capacity) {}

  // Makes the allocator hand out `block` (capacity bytes) from its start.
  void Attach(uint8_t* block, int32_t capacity);

  // The used count grows by `bytes` in every case; the piece is served only when it ends
  // strictly before the capacity.
  void* Alloc(int32_t bytes) override;
  void Free(void*) override {}
  void SetUsed(int32_t count) override { used_ = count; }

  uint8_t* Base() const { return base_; }
  int64_t Used() const { return used_; }
  int32_t Capacity() const { return capacity_; }

  // The process-wide allocator without a block: every request gets null.
  static BumpAllocator& Empty();

 private:
  uint8_t* base_ = nullptr;
  int64_t used_ = 0;  // wider than a block can be, so repeated requests cannot wrap
  int32_t capacity_ = 0;
};

// Global allocation and release; kept for completeness of the family, used by no effect.
class HeapAllocator final : public Allocator {
 public:
  void* Alloc(int32_t bytes) override;
  void Free(void* pointer) override;
  void SetUsed(int32_t) override {}

  static HeapAllocator& Instance();
};

}  // namespace video::tqv
