#include "voice/engine/RandomSource.h"

#include <cmath>

namespace {

constexpr int32_t kMultiplier = 16807;
constexpr int32_t kModulus = 2147483647;  // 2^31 - 1
// Schrage's decomposition of the modulus: kMultiplier * kQuotient + kRemainder == kModulus,
// so no product leaves 32 bits.
constexpr int32_t kQuotient = 127773;
constexpr int32_t kRemainder = 2836;
constexpr int kTableSize = 32;
constexpr int kWarmUpSteps = 8;
constexpr int32_t kTableDivisor = 1 + (kModulus - 1) / kTableSize;
constexpr double kScale = 1.0 / kModulus;
constexpr double kLargestResult = 1.0 - 1.2e-7;

static_assert(kMultiplier * kQuotient + kRemainder == kModulus);
static_assert(kTableDivisor == 67108864);

// Shared by every RandomSource of one thread: each thread draws its own sequence, so engines
// on two threads neither race nor disturb each other.
thread_local int32_t shuffleTable[kTableSize] = {};
thread_local int32_t lastOutput = 0;  // 0: the table is not built yet
thread_local float spareGaussian = 0.0f;
thread_local int32_t spareReady = 0;

void Step(int32_t& seed) {
  const int32_t k = seed / kQuotient;
  seed = kMultiplier * (seed - k * kQuotient) - kRemainder * k;
  if (seed < 0) seed += kModulus;
}

}  // namespace

double RandomSource::Uniform(int32_t& seed) {
  if (seed <= 0 || lastOutput == 0) {
    // Start from -seed, at least 1. A start that is a multiple of the modulus (-seed of
    // 2^31 - 1) would hold the generator at 0 for ever, and -seed of the most negative seed
    // does not fit 32 bits: the start is taken modulo the modulus, 0 counting as 1.
    int64_t start = -static_cast<int64_t>(seed);
    start %= kModulus;
    seed = start < 1 ? 1 : static_cast<int32_t>(start);
    for (int j = kTableSize + kWarmUpSteps - 1; j >= 0; --j) {
      Step(seed);
      if (j < kTableSize) shuffleTable[j] = seed;
    }
    lastOutput = shuffleTable[0];
  }
  Step(seed);
  const int j = lastOutput / kTableDivisor;
  lastOutput = shuffleTable[j];
  shuffleTable[j] = seed;
  const double r = lastOutput * kScale;
  return r > kLargestResult ? kLargestResult : r;
}

float RandomSource::Gaussian(int32_t& seed) {
  if (seed >= 0 && spareReady != 0) {
    spareReady = 0;
    return spareGaussian;
  }
  float a;
  float b;
  float s;
  do {
    a = static_cast<float>(2.0 * Uniform(seed) - 1.0);
    b = static_cast<float>(2.0 * Uniform(seed) - 1.0);
    s = a * a + b * b;
  } while (s >= 1.0f || s == 0.0f);
  const float f = static_cast<float>(std::sqrt(-2.0 * std::log(static_cast<double>(s)) / s));
  spareGaussian = a * f;
  spareReady = 1;
  return b * f;
}

float RandomSource::Log(float x) { return static_cast<float>(std::log(static_cast<double>(x))); }
