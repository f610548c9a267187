/*
 * Checks crt::rand, crt::srand and crt::RandFill against fixed sequences and against each other.
 * Seeding restarts the sequence, the state belongs to the calling thread, and one bulk fill must
 * equal the same number of single calls.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/crt/Random.h"

namespace {

std::vector<int> Draw(int n) {
  std::vector<int> v;
  for (int i = 0; i < n; ++i) v.push_back(crt::rand());
  return v;
}

// Values of the run-time library's generator: state = state*214013+2531011, (state>>16)&32767.
TEST(RuntimeRandom, SeedOneGivesTheLibrarySequence) {
  crt::srand(1);
  EXPECT_EQ(Draw(5), (std::vector<int>{41, 18467, 6334, 26500, 19169}));
}

TEST(RuntimeRandom, SeedZeroGivesTheLibrarySequence) {
  crt::srand(0);
  EXPECT_EQ(Draw(3), (std::vector<int>{38, 7719, 21238}));
}

TEST(RuntimeRandom, UnseededThreadStartsFromOneAndOwnsItsState) {
  crt::srand(12345);
  crt::rand();
  std::vector<int> fromThread;
  std::thread t([&] { fromThread = Draw(2); });
  t.join();
  EXPECT_EQ(fromThread, (std::vector<int>{41, 18467}));
}

TEST(RuntimeRandom, FillGivesTheValuesOfSuccessiveCallsAndMovesTheThreadAlong) {
  for (unsigned seed : {1u, 0u, 0xFFFFFFFFu, 0x9E3779B9u}) {
    crt::srand(seed);
    const std::vector<int> one = Draw(1300);
    crt::srand(seed);
    std::vector<int> filled(1300, -1);
    int at = 0;
    // The lengths add up to 1300, so the pieces cover the vector exactly; a length of 0 must leave
    // the state where it was.
    for (int n : {0, 1, 7, 8, 9, 16, 17, 512, 730}) {
      crt::RandFill(filled.data() + at, n);
      at += n;
    }
    ASSERT_EQ(filled, one) << seed;
    // Calls after a fill go on from where it stopped.
    crt::srand(seed);
    Draw(1300);
    const std::vector<int> after = Draw(3);
    crt::srand(seed);
    crt::RandFill(filled.data(), 1300);
    EXPECT_EQ(Draw(3), after) << seed;
  }
}

TEST(RuntimeRandom, StaysInRangeAcrossStateWrap) {
  // The first step already wraps: modulo 2^32 the state becomes 2531011 - 214013 = 2316998, and
  // 2316998 >> 16 = 35.
  crt::srand(0xFFFFFFFFu);
  for (int v : Draw(100000)) {
    ASSERT_GE(v, 0);
    ASSERT_LE(v, crt::kRandMax);
  }
}

}  // namespace
