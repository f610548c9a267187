// ScopedNoDenormals: while it lives, the calling thread's floating-point unit flushes
// denormal results to zero and reads denormal operands as zero; the previous mode comes
// back when it ends (the run time's floating-point control word on the host's platform).
// A chain or the voice plug-in holds one across its process call, so no block spends time
// on (or hands the host) denormal samples in a decaying tail. Allocates nothing.
#pragma once

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define SUITE_HAS_MXCSR 1
#endif

namespace crt {

class ScopedNoDenormals {
 public:
#ifdef SUITE_HAS_MXCSR
  ScopedNoDenormals() : saved(_mm_getcsr()) { _mm_setcsr(saved | kFlushToZero | kDenormalsAreZero); }
  ~ScopedNoDenormals() { _mm_setcsr(saved); }
#else
  ScopedNoDenormals() = default;
#endif
  ScopedNoDenormals(const ScopedNoDenormals&) = delete;
  ScopedNoDenormals& operator=(const ScopedNoDenormals&) = delete;

 private:
#ifdef SUITE_HAS_MXCSR
  static constexpr unsigned kFlushToZero = 0x8000;
  static constexpr unsigned kDenormalsAreZero = 0x0040;
  unsigned saved;
#endif
};

}  // namespace crt
