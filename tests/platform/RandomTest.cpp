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

TEST(RuntimeRandom, StaysInRangeAcrossStateWrap) {
  crt::srand(0xFFFFFFFFu);
  for (int v : Draw(100000)) {
    ASSERT_GE(v, 0);
    ASSERT_LE(v, crt::kRandMax);
  }
}

}  // namespace
