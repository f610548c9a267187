// The blocked sequential sum against the plain left-to-right loop, bit for bit.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "voice/analysis/SequentialSum.h"

namespace {

double PlainSum(const float* x, int32_t n) {
  double sum = 0.0;
  for (int32_t i = 0; i < n; ++i) sum += x[i];
  return sum;
}

uint64_t Bits(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}

struct Noise {
  uint32_t state = 1;
  double Next() {  // in [-1, 1)
    state = state * 1664525u + 1013904223u;
    return static_cast<double>(state) / 2147483648.0 - 1.0;
  }
};

// Runs of the kinds the analyser meets and the ones where a block must fall back to the
// plain order: 16-bit integers, scaled audio with tiny values among loud ones, a sum grown
// large against small values, zeros of both signs, subnormals, cancelling extremes,
// infinities and NaNs.
std::vector<std::pair<std::string, std::vector<float>>> Runs() {
  const int32_t n = 3300;
  Noise noise;
  std::vector<std::pair<std::string, std::vector<float>>> runs;
  auto add = [&](const std::string& name, auto value) {
    std::vector<float> x(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) x[static_cast<size_t>(i)] = static_cast<float>(value(i));
    runs.emplace_back(name, x);
  };
  add("integers", [&](int32_t) { return std::round(32767.0 * noise.Next()); });
  add("scaled audio", [&](int32_t i) { return 16384.0 * std::sin(0.01 * i) * (0.5 + 0.5 * noise.Next()); });
  add("quiet among loud", [&](int32_t i) { return i % 97 == 0 ? 1e-6 * noise.Next() : 9000.0 * noise.Next(); });
  add("offset", [&](int32_t) { return 30000.0 + noise.Next(); });
  add("small after large", [&](int32_t i) { return i < 64 ? 1e30 : noise.Next(); });
  add("zeros", [&](int32_t i) { return i % 2 == 0 ? 0.0 : -0.0; });
  add("negative zeros", [&](int32_t) { return -0.0; });
  add("subnormals", [&](int32_t) { return FLT_TRUE_MIN * std::round(100.0 * noise.Next()); });
  add("extremes", [&](int32_t i) { return i % 2 == 0 ? FLT_MAX : -FLT_MAX; });
  add("infinity", [&](int32_t i) { return i == 700 ? HUGE_VAL : noise.Next(); });
  add("both infinities", [&](int32_t i) { return i == 70 ? HUGE_VAL : (i == 1000 ? -HUGE_VAL : 1.0); });
  add("nan", [&](int32_t i) { return i == 1500 ? std::numeric_limits<double>::quiet_NaN() : 100.0 * noise.Next(); });
  // Full 24-bit mantissas over spreads of exponents round the limit where blocks stop adding
  // exactly.
  for (int32_t spread = 10; spread <= 24; ++spread) {
    add("spread " + std::to_string(spread), [&](int32_t) {
      const double mantissa = std::round(0x1p23 * (1.0 + noise.Next())) + 0x1p23;
      const int32_t e = static_cast<int32_t>((noise.Next() + 1.0) * 0.5 * (spread + 1));
      return std::ldexp(noise.Next() < 0.0 ? -mantissa : mantissa, e - 23);
    });
  }
  // Values of a small quantum among ones just below 2 that fill the sum's
  // digits; the running sum needs more than 53 bits from about 17 halvings on.
  for (int32_t d = 10; d <= 30; ++d) {
    add("edge " + std::to_string(d), [&](int32_t i) { return std::ldexp(2.0 - 0x1p-23, i % 8 == 0 ? -d : 0); });
  }
  return runs;
}

TEST(SequentialSum, EqualsThePlainLoopBitForBit) {
  for (const auto& [name, x] : Runs()) {
    for (int32_t n : {0, 1, 7, 63, 64, 65, 127, 128, 131, 1023, 1024, 3246, 3300}) {
      for (int32_t offset : {0, 1, 3}) {
        if (offset + n > static_cast<int32_t>(x.size())) continue;
        const float* p = x.data() + offset;
        EXPECT_EQ(Bits(SequentialSum(p, n)), Bits(PlainSum(p, n))) << name << " n " << n << " offset " << offset;
      }
    }
  }
}

}  // namespace
