// The run-time library's random pair: a linear congruential generator whose state belongs
// to the calling thread. Pictures and sounds seeded by the effects depend on this exact
// sequence, so it does not use the C library's own rand.
#pragma once

#include <cstdint>

namespace crt {

constexpr int kRandMax = 32767;

// One step of the generator: state = state x kRandMultiplier + kRandIncrement (32 bits,
// wrapping); the value drawn is RandValue of the new state.
constexpr uint32_t kRandMultiplier = 214013u;
constexpr uint32_t kRandIncrement = 2531011u;
constexpr int RandValue(uint32_t state) { return static_cast<int>((state >> 16) & 32767u); }

// Steps of the generator as one affine map of its state, so that code which knows the
// state (srand sets it to the seed) can work out draws far ahead, or many sequences side
// by side, without the thread's own state; srand with the state reached then leaves the
// generator where the same draws one at a time would have.
struct RandJump {
  uint32_t multiply = 1, add = 0;

  static constexpr RandJump Steps(uint32_t count) {
    RandJump result, power{kRandMultiplier, kRandIncrement};
    for (; count != 0; count >>= 1, power = power.After(power))
      if ((count & 1) != 0) result = power.After(result);
    return result;
  }
  // This map applied after `first`.
  constexpr RandJump After(RandJump first) const { return {multiply * first.multiply, multiply * first.add + add}; }
  constexpr uint32_t Apply(uint32_t state) const { return state * multiply + add; }
};

// Seeds the calling thread's generator; a thread that never seeds starts from 1.
void srand(unsigned seed);

// Next value of the calling thread's generator, 0..32767.
int rand();

// The calling thread's next n values into out, the same as n calls of rand in turn, with the
// thread's state read and stored once.
void RandFill(int* out, int n);

}  // namespace crt
