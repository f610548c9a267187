// The Noise Reduction effect's chain as its constructor leaves it: the one block under the
// class id `QLff`, and the chain and the block at a block size of 1920 frames until a host
// sets one.
#include <gtest/gtest.h>

#include "audio/effects/NoiseReductionEffect.h"
#include "audio/framework/NoiseReduction.h"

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
