// Holds one reference to a host interface and releases it when it goes out of scope,
// so every early return of a helper gives back what it obtained.
#pragma once

#include <utility>

namespace video {

template <typename T>
class InterfacePtr {
 public:
  InterfacePtr() = default;
  InterfacePtr(const InterfacePtr&) = delete;
  InterfacePtr& operator=(const InterfacePtr&) = delete;
  ~InterfacePtr() { Reset(); }

  // The address a host call writes a new reference into; the previous one is released.
  void** Out() {
    Reset();
    return reinterpret_cast<void**>(&pointer_);
  }
  T* get() const { return pointer_; }
  T* operator->() const { return pointer_; }
  explicit operator bool() const { return pointer_ != nullptr; }

  void Reset() {
    if (pointer_ != nullptr) std::exchange(pointer_, nullptr)->Release();
  }

 private:
  T* pointer_ = nullptr;
};

}  // namespace video
