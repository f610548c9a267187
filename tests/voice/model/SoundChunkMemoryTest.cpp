// A memory sound whose buffer cannot grow: this program's calloc and realloc refuse any
// block larger than a limit the test sets, so the sound meets the failure it would meet
// when memory runs out, without the process running out of it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "voice/model/SoundChunk.h"

extern "C" void* __real_calloc(size_t count, size_t size);
extern "C" void* __real_realloc(void* p, size_t size);

namespace {

std::atomic<size_t> largestBlock{std::numeric_limits<size_t>::max()};

// Refuses blocks above `bytes` while it lives.
class RefuseBlocksAbove {
 public:
  explicit RefuseBlocksAbove(size_t bytes) { largestBlock = bytes; }
  ~RefuseBlocksAbove() { largestBlock = std::numeric_limits<size_t>::max(); }
  RefuseBlocksAbove(const RefuseBlocksAbove&) = delete;
  RefuseBlocksAbove& operator=(const RefuseBlocksAbove&) = delete;
};

// Every sample the sound claims, read back; reading past its buffer is what the sanitizer
// builds would catch.
std::vector<int16_t> Contents(SoundChunk& sound) {
  std::vector<int16_t> all(static_cast<size_t>(sound.GetSampleCount()));
  int16_t* into = all.data();
  EXPECT_EQ(sound.GetSoundData(&into, sound.GetSampleCount(), 0, SoundChunk::kCopy), SoundResult::kOk);
  return all;
}

// The first buffer holds one step of memory; a sound that would need a second cannot have it.
constexpr size_t kOneStep = static_cast<size_t>(SoundChunk::kMemoryStep);
constexpr int kBeyondOneStep = static_cast<int>(SoundChunk::kMemoryStep);  // samples: twice a step of bytes

TEST(SoundChunkWithoutMemory, AWriteThatCannotGrowTheBufferLeavesTheSoundAsItWas) {
  SoundChunk sound;
  const std::vector<int16_t> block(1000, 7);
  ASSERT_EQ(sound.WriteSamples16(block.data(), 1000, 0), SoundResult::kOk);
  RefuseBlocksAbove limit(kOneStep);
  EXPECT_EQ(sound.WriteSamples16(block.data(), 1000, kBeyondOneStep), SoundResult::kNoMemory);
  EXPECT_EQ(sound.GetSampleCount(), 1000);
  const std::vector<int16_t> back = Contents(sound);
  EXPECT_EQ(back, block);
}

TEST(SoundChunkWithoutMemory, AMixThatCannotGrowTheBufferSaysSoAndKeepsWhatItWrote) {
  SoundChunk sound;
  const std::vector<int16_t> block(1000, 7);
  ASSERT_EQ(sound.MixSamples(block.data(), 1000, 0), SoundResult::kOk);
  RefuseBlocksAbove limit(kOneStep);
  // The gap's zeros fill the first buffer; the rest of the gap and the block have no room.
  EXPECT_EQ(sound.MixSamples(block.data(), 1000, kBeyondOneStep), SoundResult::kNoMemory);
  const int32_t kept = sound.GetSampleCount();
  EXPECT_GE(kept, 1000);
  EXPECT_LE(static_cast<size_t>(kept) * sizeof(int16_t), kOneStep);
  const std::vector<int16_t> back = Contents(sound);
  for (size_t i = 0; i < back.size(); ++i) ASSERT_EQ(back[i], i < 1000 ? 7 : 0) << i;
  // Mixing within what the sound holds still works.
  EXPECT_EQ(sound.MixSamples(block.data(), 1000, 0), SoundResult::kOk);
  EXPECT_EQ(sound.GetSampleCount(), kept);
}

}  // namespace

extern "C" void* __wrap_calloc(size_t count, size_t size) {
  if (size != 0 && count > largestBlock.load() / size) return nullptr;
  return __real_calloc(count, size);
}

extern "C" void* __wrap_realloc(void* p, size_t size) {
  if (size > largestBlock.load()) return nullptr;
  return __real_realloc(p, size);
}
