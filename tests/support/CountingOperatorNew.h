// This program's global operator new and delete, counting what is allocated while counting
// is on: the allocation tests prove with it that processing allocates nothing. Include it in
// exactly one source file of a test program (it replaces the global operators there).
#pragma once

#include <atomic>
#include <cstdlib>
#include <new>

namespace testsupport {

inline std::atomic<long> g_allocations{0};
inline std::atomic<bool> g_counting{false};

inline void* CountedAllocate(std::size_t n) {
  if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(n == 0 ? 1 : n);
}

// The allocations made while `call` runs.
template <typename Call>
long AllocationsDuring(Call&& call) {
  g_allocations.store(0);
  g_counting.store(true);
  call();
  g_counting.store(false);
  return g_allocations.load();
}

}  // namespace testsupport

void* operator new(std::size_t n) {
  if (void* p = testsupport::CountedAllocate(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return testsupport::CountedAllocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return testsupport::CountedAllocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
