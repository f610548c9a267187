// Once running, the voice processor allocates nothing per block: this program's operator new
// counts every allocation while ProcessBlock runs. Each program is warmed up on the first
// part of a spoken sentence, then fed the rest of it, a low buzz (more harmonics than the
// voice), loud noise and silence, in host blocks of 64, 512 and 4096 samples.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "tests/voice/engine/EngineRig.h"
#include "tests/voice/engine/EngineTestSupport.h"

namespace {
std::atomic<long> g_allocations{0};
std::atomic<bool> g_counting{false};

void* Allocate(std::size_t n) {
  if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(n == 0 ? 1 : n);
}
}  // namespace

void* operator new(std::size_t n) {
  if (void* p = Allocate(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

using engine_test::kRate;

constexpr int32_t kPrograms = 17;
constexpr int32_t kWarmUpSamples = kRate * 3 / 2;

// After the spoken sentence's remainder: a sawtooth at 70 Hz (over 300 harmonics below
// the Nyquist frequency), white noise at full scale and silence, half a second each.
std::vector<float> CountedInput(const std::vector<float>& speech) {
  std::vector<float> x(speech.begin() + kWarmUpSamples, speech.end());
  constexpr double kBuzzHz = 70.0;
  for (int32_t i = 0; i < kRate / 2; ++i) {
    const double phase = std::fmod(kBuzzHz * i / kRate, 1.0);
    x.push_back(static_cast<float>(0.4 * (2.0 * phase - 1.0)));
  }
  uint32_t state = 12345;
  for (int32_t i = 0; i < kRate / 2; ++i) {
    state = state * 1664525u + 1013904223u;
    x.push_back(static_cast<float>(state >> 8) / static_cast<float>(1u << 23) - 1.0f);
  }
  x.insert(x.end(), kRate / 2, 0.0f);
  return x;
}

// Allocations while ProcessBlock runs over x in blocks.
long AllocationsWhileProcessing(engine_test::ProcessorRig& rig, const std::vector<float>& x, int32_t block,
                                bool counting) {
  std::vector<float> input(x);
  std::vector<float> out1(static_cast<size_t>(block)), out2(out1.size());
  float* outs[2] = {out1.data(), out2.data()};
  long allocations = 0;
  for (size_t at = 0; at + static_cast<size_t>(block) <= input.size(); at += static_cast<size_t>(block)) {
    g_allocations.store(0);
    g_counting.store(counting);
    rig.Processor().ProcessBlock(input.data() + at, outs, block);
    g_counting.store(false);
    allocations += g_allocations.load();
  }
  return allocations;
}

struct Case {
  int32_t program;
  int32_t block;
};

class ProcessorAllocation : public testing::TestWithParam<Case> {};

TEST_P(ProcessorAllocation, NoBlockAllocatesOnceRunning) {
  const std::vector<float>& speech = engine_test::Speech();
  if (speech.empty()) GTEST_SKIP() << "espeak-ng is not installed";
  ASSERT_GT(speech.size(), static_cast<size_t>(kWarmUpSamples + kRate));
  static const std::vector<float> counted = CountedInput(speech);
  engine_test::DataDirectory data(MELKORA_TEST_DATA);
  const Case c = GetParam();
  engine_test::ProcessorRig rig(c.block);
  rig.plugin->setProgram(c.program);
  AllocationsWhileProcessing(rig, std::vector<float>(speech.begin(), speech.begin() + kWarmUpSamples), c.block,
                             false);
  EXPECT_EQ(AllocationsWhileProcessing(rig, counted, c.block, true), 0)
      << "program " << c.program << ", block " << c.block;
}

std::vector<Case> Cases() {
  std::vector<Case> cases;
  for (int32_t p = 0; p < kPrograms; ++p) cases.push_back({p, 512});
  // Bypass, Male2Female1, Human2Child1 and Robot at the smallest and largest blocks.
  for (int32_t block : {64, 4096}) {
    for (int32_t p : {0, 4, 10, 14}) cases.push_back({p, block});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(ProgramsAndBlocks, ProcessorAllocation, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<Case>& info) {
                           return "Program" + std::to_string(info.param.program) + "Block" +
                                  std::to_string(info.param.block);
                         });

}  // namespace
