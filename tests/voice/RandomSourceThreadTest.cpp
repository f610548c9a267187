// The offline pass's random source on two threads at once: each thread draws the sequence it
// would draw alone, and (under the thread sanitizer) the threads share no generator state.
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "voice/engine/RandomSource.h"

namespace {

std::vector<double> Draw(int32_t start, int count) {
  RandomSource source;
  int32_t seed = start;
  std::vector<double> values;
  values.reserve(static_cast<size_t>(count) * 2);
  for (int i = 0; i < count; ++i) {
    values.push_back(source.Uniform(seed));
    values.push_back(source.Gaussian(seed));
  }
  return values;
}

TEST(RandomSourceThreads, EachThreadDrawsItsOwnSequence) {
  constexpr int kCount = 20000;
  const std::vector<double> aloneA = Draw(-5, kCount);
  const std::vector<double> aloneB = Draw(-99, kCount);
  std::vector<double> a;
  std::vector<double> b;
  std::thread first([&] { a = Draw(-5, kCount); });
  std::thread second([&] { b = Draw(-99, kCount); });
  first.join();
  second.join();
  EXPECT_EQ(a, aloneA);
  EXPECT_EQ(b, aloneB);
}

}  // namespace
