#include "platform/crt/Random.h"

#include <immintrin.h>

#include <array>
#include <cstdint>

namespace crt {
namespace {
thread_local uint32_t state = 1;

inline int Step(uint32_t& s) {
  s = s * kRandMultiplier + kRandIncrement;
  return RandValue(s);
}

// k steps at once: the state after k steps from s is multiplier[k] x s + increment[k].
struct Jumps {
  std::array<uint32_t, 9> multiplier{}, increment{};
  constexpr Jumps() {
    for (uint32_t k = 0; k <= 8; ++k) {
      const RandJump jump = RandJump::Steps(k);
      multiplier[k] = jump.multiply;
      increment[k] = jump.add;
    }
  }
};
constexpr Jumps kJumps;

bool HasAvx2() {
  static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
  return has;
}

// Eight successive values at a time, the eight states one jump each from the state before
// them; returns the values written (a multiple of eight) and moves s past them.
__attribute__((target("avx2"))) int FillEights(int* out, int n, uint32_t& s) {
  if (n < 8) return 0;
  const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&kJumps.multiplier[1]));
  const __m256i firstIncrement = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&kJumps.increment[1]));
  const __m256i eight = _mm256_set1_epi32(static_cast<int>(kJumps.multiplier[8]));
  const __m256i eightIncrement = _mm256_set1_epi32(static_cast<int>(kJumps.increment[8]));
  const __m256i mask = _mm256_set1_epi32(32767);
  __m256i states =
      _mm256_add_epi32(_mm256_mullo_epi32(_mm256_set1_epi32(static_cast<int>(s)), first), firstIncrement);
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_and_si256(_mm256_srli_epi32(states, 16), mask));
    s = s * kJumps.multiplier[8] + kJumps.increment[8];
    states = _mm256_add_epi32(_mm256_mullo_epi32(states, eight), eightIncrement);
  }
  return i;
}
}  // namespace

void srand(unsigned seed) { state = seed; }

int rand() { return Step(state); }

void RandFill(int* out, int n) {
  uint32_t s = state;
  const int done = HasAvx2() ? FillEights(out, n, s) : 0;
  for (int i = done; i < n; ++i) out[i] = Step(s);
  state = s;
}

}  // namespace crt
