// Fixed-length arrays of plain values that start all zero, with their memory taken zeroed from
// the C runtime. A large one arrives as fresh pages that are already zero, so an array sized
// for the longest transform costs only the pages a frame size touches; `new T[n]()` or a
// vector's assign would write every byte of it first.
//
// Allocates on construction only (std::bad_alloc when the memory is not there); one owner.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <utility>

// `count` zero values of T (all bytes zero) that FreeZeroedArray gives back.
template <class T>
T* NewZeroedArray(size_t count) {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_default_constructible_v<T>,
                "zero bytes must be a value of T");
  if (count == 0) return nullptr;
  void* memory = std::calloc(count, sizeof(T));
  if (memory == nullptr) throw std::bad_alloc();
  return static_cast<T*>(memory);
}

template <class T>
void FreeZeroedArray(T* values) {
  std::free(values);
}

template <class T>
class ZeroedBuffer {
 public:
  ZeroedBuffer() = default;
  explicit ZeroedBuffer(size_t count) : values_(NewZeroedArray<T>(count)), size_(count) {}
  ~ZeroedBuffer() { FreeZeroedArray(values_); }
  ZeroedBuffer(ZeroedBuffer&& other) noexcept
      : values_(std::exchange(other.values_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  ZeroedBuffer& operator=(ZeroedBuffer&& other) noexcept {
    std::swap(values_, other.values_);
    std::swap(size_, other.size_);
    return *this;
  }
  ZeroedBuffer(const ZeroedBuffer&) = delete;
  ZeroedBuffer& operator=(const ZeroedBuffer&) = delete;

  T* data() { return values_; }
  const T* data() const { return values_; }
  size_t size() const { return size_; }
  T& operator[](size_t i) { return values_[i]; }
  const T& operator[](size_t i) const { return values_[i]; }
  T* begin() { return values_; }
  T* end() { return values_ + size_; }
  const T* begin() const { return values_; }
  const T* end() const { return values_ + size_; }

 private:
  T* values_ = nullptr;
  size_t size_ = 0;
};
