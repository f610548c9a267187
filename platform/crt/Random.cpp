#include "platform/crt/Random.h"

#include <cstdint>

namespace crt {
namespace {
thread_local uint32_t state = 1;

inline int Step(uint32_t& s) {
  s = s * kRandMultiplier + kRandIncrement;
  return RandValue(s);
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
