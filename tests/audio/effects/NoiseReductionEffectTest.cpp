// The Noise Reduction effect's chain as its constructor leaves it: the one block under the
// class id `QLff`, and the chain and the block at a block size of 1920 frames until a host
// sets one. Through the host: the delay it reports is the one its output has.
#include <gtest/gtest.h>

#include "audio/effects/NoiseReductionEffect.h"
#include "audio/framework/NoiseReduction.h"
#include "tests/audio/effects/EffectHost.h"

TEST(NoiseReductionEffect, StartsAtBlockSize1920WithItsBlockUnderTheClassIdQLff) {
  CNoiseReductionEffect effect;
  EXPECT_EQ(effect.GetClassId(), ClassId("QLnr"));
  EXPECT_EQ(effect.GetBlockSize(), 1920);
  ASSERT_EQ(effect.GetBlockCount(), 1);
  auto* block = dynamic_cast<CNoiseReduction*>(effect.GetBlock(0));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->GetClassId(), ClassId("QLff"));
  EXPECT_EQ(block->GetBlockSize(), 1920);
  EXPECT_EQ(block->GetFifoCapacity(), 1024 + 2 * 1920);
  // A host's block size replaces it on the chain and the block alike.
  effect.SetBlockSize(256);
  EXPECT_EQ(block->GetBlockSize(), 256);
  EXPECT_EQ(block->GetFifoCapacity(), 1024 + 2 * 256);
}

// The block's output lags by the frame of zeros it starts with, one frame length, whatever
// the rate, the block size or the strength; the host is told exactly that.
TEST(NoiseReductionEffect, ReportsTheDelayAnImpulseComesOutWithAtEveryRateBlockSizeAndProgram) {
  const effecthost::HostChange hosts[] = {
      {22050, 32, 32}, {44100, 100, 100}, {44100, 512, 512}, {48000, 256, 1000}, {96000, 4096, 4096},
  };
  constexpr size_t kAt = 100, kFrames = 6000;
  for (const auto& host : hosts) {
    for (int program = 0; program < 3; ++program) {
      int reported = -1;
      const vsthost::Channels response =
          effecthost::ImpulseResponse("QuarlithNoiseReduction", program, host, kAt, kFrames, &reported);
      ASSERT_EQ(response.size(), 2u);
      EXPECT_EQ(reported, 1024) << host.rate << " Hz, blocks " << host.processBlock;
      for (const auto& channel : response)
        EXPECT_EQ(effecthost::OnsetLag(channel, kAt), reported)
            << host.rate << " Hz, blocks of " << host.processBlock << " announced " << host.announcedBlock
            << ", program " << program;
    }
  }
}
