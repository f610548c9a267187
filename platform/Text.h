// Bounded text copies: the destination always ends up NUL-terminated within its capacity.
#pragma once

#include <cstddef>
#include <cstring>

namespace platform {

// Copies at most capacity - 1 characters of src and terminates; a null src gives "".
inline void CopyText(char* dst, size_t capacity, const char* src) {
  if (dst == nullptr || capacity == 0) return;
  size_t n = 0;
  if (src != nullptr) {
    while (n + 1 < capacity && src[n] != 0) ++n;
    std::memcpy(dst, src, n);
  }
  dst[n] = 0;
}

template <size_t N>
inline void CopyText(char (&dst)[N], const char* src) {
  CopyText(dst, N, src);
}

}  // namespace platform
