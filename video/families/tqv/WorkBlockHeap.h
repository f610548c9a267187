// Where the per-frame work blocks of this library's effects come from. A frame's block is
// taken in Begin and given back in End, as before; the heap keeps the block given back
// last and hands it to the next Begin that fits in it, so a stream of frames of one size
// reuses one block instead of asking the process's allocator (which maps blocks of
// video size fresh from the system, and faults every page in, on each frame).
//
// The kept block is freed when the last effect object of the library goes. Lock-free:
// effect objects on different threads may take and give back blocks at the same time.
#pragma once

#include <cstdint>

namespace video::tqv {

class WorkBlockHeap {
 public:
  // A block of at least `size` bytes (contents undefined), or null when memory is short.
  static uint8_t* Acquire(int32_t size);
  // Gives back a block from Acquire; null is ignored.
  static void Release(uint8_t* block);

  // Effect objects count themselves in and out; the last one out frees the kept block.
  static void AddUser();
  static void RemoveUser();

  // The size of the block kept for the next frame, 0 when none (for tests).
  static int64_t KeptSize();
};

}  // namespace video::tqv
