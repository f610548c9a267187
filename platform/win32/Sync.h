// Critical sections and interlocked counts on the standard primitives.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

namespace platform {

// Re-entrant for the thread that holds it, like a Windows critical section.
class CriticalSection {
 public:
  void Enter() { mutex_.lock(); }
  void Leave() { mutex_.unlock(); }
  // BasicLockable, for std::lock_guard.
  void lock() { mutex_.lock(); }
  void unlock() { mutex_.unlock(); }

 private:
  std::recursive_mutex mutex_;
};

using InterlockedCount = std::atomic<int32_t>;

inline int32_t InterlockedIncrement(InterlockedCount& count) { return count.fetch_add(1) + 1; }
inline int32_t InterlockedDecrement(InterlockedCount& count) { return count.fetch_sub(1) - 1; }

}  // namespace platform
