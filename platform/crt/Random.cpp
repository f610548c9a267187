#include "platform/crt/Random.h"

#include <cstdint>

namespace crt {
namespace {
thread_local uint32_t state = 1;

inline int Step(uint32_t& s) {
  s = s * 214013u + 2531011u;
  return static_cast<int>((s >> 16) & 32767u);
}
}  // namespace

void srand(unsigned seed) { state = seed; }

int rand() { return Step(state); }

void RandFill(int* out, int n) {
  uint32_t s = state;
  for (int i = 0; i < n; ++i) out[i] = Step(s);
  state = s;
}

}  // namespace crt
