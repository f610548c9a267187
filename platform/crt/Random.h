// The run-time library's random pair: a linear congruential generator whose state belongs
// to the calling thread. Pictures and sounds seeded by the effects depend on this exact
// sequence, so it does not use the C library's own rand.
#pragma once

namespace crt {

constexpr int kRandMax = 32767;

// Seeds the calling thread's generator; a thread that never seeds starts from 1.
void srand(unsigned seed);

// Next value of the calling thread's generator, 0..32767.
int rand();

// The calling thread's next n values into out, the same as n calls of rand in turn, with the
// thread's state read and stored once.
void RandFill(int* out, int n);

}  // namespace crt
