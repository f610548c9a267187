/*
 * Checks a chain of audio blocks by running short signals through it and comparing the samples
 * with values worked out by hand. Most tests build a ScaleChain, whose blocks multiply by a
 * settable scale, so the output shows how the chain routed the signal: blocks that share a stage
 * multiply, and separate stages add up. A user parameter goes from the chain through a control's
 * low-to-high range into a block parameter, and the block's Update turns that into the scale
 * Process uses. Other tests cover the chain's bookkeeping: texts, programs, capacities, copies,
 * start and reset, and the reported delay.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "audio/framework/ChainWiring.h"
#include "audio/framework/ConstructAFilter.h"
#include "audio/framework/NoiseReduction.h"
#include "tests/audio/framework/TestBlocks.h"

namespace {

// A chain of scale blocks: each block's gain parameter is user parameter i, low 0 high 1
// (a scale of 0..4), its offset fixed at 0.
struct ScaleChain {
  // Block b owns controls 2b (gain) and 2b + 1 (offset), so this numbering holds only while
  // two-parameter blocks are added in order. User parameter b starts at 0.25, which makes a scale
  // of 0.25 * 4 = 1, so a fresh chain leaves the level of each block unchanged.
  explicit ScaleChain(std::vector<int> stages, const ChainCapacity& capacity = kFullChain) : chain(capacity) {
    // The prototype ends with this constructor while the tests go on using the blocks, so the
    // chain must hold blocks of its own. Reach them through Block, never through the prototype.
    CScaleTestBlock prototype;
    for (size_t b = 0; b < stages.size(); ++b) {
      EXPECT_NE(chain.AddFilter(&prototype, false, stages[b]), nullptr);
      // The control names user parameter b before AddUserParameters creates it two lines below;
      // the two meet by index, so both must advance once per block.
      DriveControl(chain, static_cast<int>(2 * b), static_cast<int>(b), 0.0f, 1.0f);
      FixControl(chain, static_cast<int>(2 * b + 1), 0.0f);
      AddUserParameters(chain, {{"Scale", "", 0, 0.25f, {static_cast<int>(2 * b)}}});
    }
  }
  // The cast is valid because the constructor adds nothing but CScaleTestBlock; a block of another
  // kind added to the chain later must not be read through here.
  CScaleTestBlock* Block(int i) { return static_cast<CScaleTestBlock*>(chain.GetBlock(i)); }

  // Feeds the same samples to both channels and returns the left output. The buffers are filled
  // with outputStart first, so a caller can tell replacing from accumulating: with input 1, scale
  // 2 and a start of 10, the result is 2 or 12.
  std::vector<float> Run(const std::vector<float>& input, bool accumulate = false, float outputStart = 0.0f) {
    std::vector<float> l = input, r = input, ol(input.size(), outputStart), orr(input.size(), outputStart);
    float* in[2] = {l.data(), r.data()};
    float* out[2] = {ol.data(), orr.data()};
    chain.Process(in, out, static_cast<unsigned>(input.size()), accumulate);
    // Both channels get identical input and identical arithmetic, so they are compared exactly,
    // without a tolerance.
    EXPECT_EQ(ol, orr);
    return ol;
  }

  CConstructAFilter chain;
};

TEST(ConstructAFilter, ParallelStagesAreSummedAndOneStageIsSerial) {
  struct Case {
    std::vector<int> stages;
    float gain0, gain1, expected;  // gains as scales; expected output for input 1
  } cases[] = {
      {{0, 1}, 2.0f, 3.0f, 5.0f},    // two stages: sum
      {{0, 0}, 2.0f, 3.0f, 6.0f},    // one stage: product
      {{1, 0}, 2.0f, 3.0f, 5.0f},    // stage order does not matter for the sum
      {{0, -1}, 2.0f, 3.0f, 2.0f},   // a negative stage is taken as 0 when added
  };
  for (const Case& c : cases) {
    ScaleChain s(c.stages);
    // Dividing by 4 undoes the block's own factor: a gain of 2 is set as 0.5, and 0.5 * 4 = 2.
    s.chain.SetParameter(0, c.gain0 / 4.0f);
    s.chain.SetParameter(1, c.gain1 / 4.0f);
    std::vector<float> out = s.Run(std::vector<float>(8, 1.0f));
    // Stage -1 is taken as 0, which puts both blocks in one stage, so that row expects the product
    // 2 * 3 = 6 and its own third number is not used.
    const float expected = c.stages[1] == -1 ? c.gain0 * c.gain1 : c.expected;
    for (float v : out) EXPECT_FLOAT_EQ(v, expected) << c.stages[0] << "," << c.stages[1];
  }
}

// Stage 1 needs the original input after stage 0 has produced its output, which is the hard part
// when both share one buffer. The scales are 2, 1.2 and 0.8, so each sample should come out as 2 +
// 1.2 * 0.8 = 2.96 times the input; a stage 1 fed with stage 0's result would give another factor.
TEST(ConstructAFilter, InPlaceReplaceEqualsSeparateBuffers) {
  ScaleChain separate({0, 1, 1}), inPlace({0, 1, 1});
  for (ScaleChain* s : {&separate, &inPlace}) {
    s->chain.SetParameter(0, 0.5f);
    s->chain.SetParameter(1, 0.3f);
    s->chain.SetParameter(2, 0.2f);
  }
  std::vector<float> input(100);
  for (size_t i = 0; i < input.size(); ++i) input[i] = std::sin(0.1f * static_cast<float>(i));
  std::vector<float> expected = separate.Run(input);

  std::vector<float> l = input, r = input;
  float* io[2] = {l.data(), r.data()};
  inPlace.chain.Process(io, io, 100, false);
  for (size_t i = 0; i < input.size(); ++i) EXPECT_FLOAT_EQ(l[i], expected[i]);
}

TEST(ConstructAFilter, AccumulateAddsToWhatTheOutputHeld) {
  ScaleChain s({0});
  s.chain.SetParameter(0, 0.5f);  // scale 2
  std::vector<float> out = s.Run(std::vector<float>(4, 1.0f), true, 10.0f);
  for (float v : out) EXPECT_FLOAT_EQ(v, 12.0f);
  out = s.Run(std::vector<float>(4, 1.0f), false, 10.0f);
  for (float v : out) EXPECT_FLOAT_EQ(v, 2.0f);
}

TEST(ConstructAFilter, NoActiveBlockPassesTheInput) {
  CConstructAFilter chain;
  // The two channels differ and the outputs start at 9, so swapped channels or an output left
  // unwritten would both show.
  std::vector<float> l{1, 2, 3}, r{4, 5, 6}, ol(3, 9.0f), orr(3, 9.0f);
  float* in[2] = {l.data(), r.data()};
  float* out[2] = {ol.data(), orr.data()};
  chain.Process(in, out, 3, false);
  EXPECT_EQ(ol, l);
  EXPECT_EQ(orr, r);
}

// 1000 frames at a block size of 16 make 62 full pieces and one of 8. The input is a ramp, so a
// piece that was lost, repeated or misplaced changes the samples, and the scales 2 and 1 make the
// expected factor 2.
TEST(ConstructAFilter, HostBlockLongerThanTheBlockSizeRunsInPiecesWithoutAllocating) {
  ScaleChain s({0, 0});
  s.chain.SetBlockSize(16);
  s.chain.SetParameter(0, 0.5f);
  s.chain.SetParameter(1, 0.25f);
  std::vector<float> input(1000);
  for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<float>(i);
  std::vector<float> out = s.Run(input);
  for (size_t i = 0; i < input.size(); ++i) ASSERT_FLOAT_EQ(out[i], 2.0f * input[i]);
  // The chain must keep its size of 16 instead of growing to fit the host, and oversizedCalls
  // stays 0 only if no block was handed more frames than its own block size.
  EXPECT_EQ(s.chain.GetBlockSize(), 16);
  EXPECT_EQ(s.Block(0)->oversizedCalls, 0);
  EXPECT_EQ(s.Block(1)->oversizedCalls, 0);
}

// The scale blocks keep no history between calls, so cutting the input differently must give the
// very same floats, hence the exact comparison. The chunks 511, 512 and 513 lie around the 512
// frames a new CFilter has as its block size.
TEST(ConstructAFilter, ProcessingInChunksEqualsProcessingWhole) {
  std::vector<float> input(777);
  for (size_t i = 0; i < input.size(); ++i) input[i] = std::cos(0.05f * static_cast<float>(i));
  ScaleChain whole({0, 1});
  whole.chain.SetParameter(0, 0.3f);
  whole.chain.SetParameter(1, 0.1f);
  std::vector<float> expected = whole.Run(input);
  for (size_t chunk : {1u, 7u, 64u, 511u, 512u, 513u}) {
    ScaleChain s({0, 1});
    s.chain.SetParameter(0, 0.3f);
    s.chain.SetParameter(1, 0.1f);
    std::vector<float> got;
    for (size_t start = 0; start < input.size(); start += chunk) {
      // The last chunk is usually shorter: 777 frames in chunks of 64 leave 9 at the end, and the
      // minimum stops the copy at the end of the input.
      std::vector<float> part(input.begin() + start, input.begin() + std::min(input.size(), start + chunk));
      std::vector<float> o = s.Run(part);
      got.insert(got.end(), o.begin(), o.end());
    }
    EXPECT_EQ(got, expected) << "chunk " << chunk;
  }
}

// The scale is still 1 here, so finite samples come back as they were. A NaN or infinity that got
// into the block would come out non-finite, so the zeros show that it was replaced beforehand,
// sample by sample, with its neighbours untouched.
TEST(ConstructAFilter, NonFiniteInputReachesNoBlock) {
  ScaleChain s({0});
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<float> out = s.Run({1.0f, std::nanf(""), inf, -inf, 2.0f});
  EXPECT_EQ(out, (std::vector<float>{1.0f, 0.0f, 0.0f, 0.0f, 2.0f}));
}

TEST(ConstructAFilter, BlockSizeChangeReachesEveryBlockAndFailureKeepsTheOldSize) {
  ScaleChain s({0, 1});
  s.chain.SetBlockSize(128);
  EXPECT_EQ(s.Block(0)->GetBlockSize(), 128);
  EXPECT_EQ(s.Block(1)->GetBlockSize(), 128);
  // Sizes below 1 are refused and 128 stays in force. The 300 frames run afterwards exceed it, so
  // the chain has to process them in pieces and still give 2 + 1 = 3.
  s.chain.SetBlockSize(0);
  s.chain.SetBlockSize(-5);
  EXPECT_EQ(s.chain.GetBlockSize(), 128);
  s.chain.SetParameter(0, 0.5f);
  s.chain.SetParameter(1, 0.25f);
  std::vector<float> out = s.Run(std::vector<float>(300, 1.0f));
  for (float v : out) EXPECT_FLOAT_EQ(v, 3.0f);
}

// A block's SetSampleRate only stores the rate, and rateSeenAtUpdate is written in Update alone.
// The chain must therefore set the rate first and call Update after it, or the blocks would go on
// working with values for the old rate.
TEST(ConstructAFilter, NewSampleRateRetunesEveryBlock) {
  ScaleChain s({0, 1});
  s.chain.SetSampleRate(22050);
  EXPECT_EQ(s.Block(0)->rateSeenAtUpdate, 22050);
  EXPECT_EQ(s.Block(1)->rateSeenAtUpdate, 22050);
}

// One user parameter drives two controls with different ranges, the first of which falls as the
// value rises. At 0.25 control 0 gets 0.8 - 0.6 * 0.25 = 0.65 and control 1 gets 0.5 * 0.25 =
// 0.125, while the user parameter itself keeps the plain 0.25.
TEST(ConstructAFilter, UserParameterMapsLinearlyEvenDownwards) {
  CConstructAFilter chain;
  CScaleTestBlock prototype;
  chain.AddFilter(&prototype, false, 0);
  DriveControl(chain, 0, 0, 0.8f, 0.2f);
  DriveControl(chain, 1, 0, 0.0f, 0.5f);
  AddUserParameters(chain, {{"Both", "", 0, 0.0f, {0, 1}}});
  auto* block = static_cast<CScaleTestBlock*>(chain.GetBlock(0));
  for (float v : {0.0f, 0.25f, 1.0f}) {
    chain.SetParameter(0, v);
    EXPECT_FLOAT_EQ(block->GetParameter(0), 0.8f + (0.2f - 0.8f) * v);
    EXPECT_FLOAT_EQ(block->GetParameter(1), 0.5f * v);
    EXPECT_FLOAT_EQ(chain.GetUserParameter(0)->value, v);
  }
}

TEST(ConstructAFilter, ExposedParametersBecomeUserParametersWithTheBlockTexts) {
  CConstructAFilter chain;
  CScaleTestBlock prototype;
  // The offset is changed from its default so that the test can tell a starting value taken from
  // the prototype from one that was merely initialised.
  prototype.SetParameter(1, 0.75f);
  chain.AddFilter(&prototype, true, 0);
  ASSERT_EQ(chain.GetParameterCount(), 2);
  char text[kFilterTextSize];
  chain.GetParameterName(0, text);
  EXPECT_STREQ(text, "Gain");
  chain.GetParameterLabel(0, text);
  EXPECT_STREQ(text, "x");
  chain.GetParameterName(1, text);
  EXPECT_STREQ(text, "Offset");
  EXPECT_EQ(chain.GetControl(1)->userParameter, 1);
  EXPECT_FLOAT_EQ(chain.GetUserParameter(1)->value, 0.75f);
  // The buffer still holds "Offset", so an empty result shows that an index past the end writes an
  // empty string instead of leaving the buffer alone.
  chain.GetParameterName(2, text);
  EXPECT_STREQ(text, "");
}

TEST(ConstructAFilter, DisplayKinds) {
  CConstructAFilter chain;
  CScaleTestBlock prototype;
  chain.AddFilter(&prototype, false, 0);
  // A display kind that is not one of the named constants is a position in the parameter's own
  // control list. Kind 0 of "Blk" picks its first entry, control 1, while kind 1 of "None" points
  // past an empty list and gives no text.
  AddUserParameters(chain, {{"Pct", "", kDisplayPercent, 0, {}},
                            {"Hz", "Hz", kDisplayFrequency, 0, {}},
                            {"dB", "dB", kDisplayDecibels, 0, {}},
                            {"Blk", "", 0, 0, {1}},
                            {"None", "", 1, 0, {}}});
  // Percentages drop their fraction, so 52.2 shows as 52. Decibels follow 40 * log10(value): 0.5
  // gives -12.04, and 0, which has no logarithm, shows as -150.
  struct Case {
    int parameter;
    float value;
    const char* text;
  } cases[] = {
      {0, 0.522f, "52"},     {0, 1.0f, "100"},
      {0, 0.21f, "20"},  // the product in double: 20.9999993..., not the float 21   {1, 0.0f, "10.00"},
      {1, 1.0f, "24000.00"},  // half of 48000
      {2, 0.0f, "-150"},     {2, 1.0f, "0.00"},  {2, 0.5f, "-12.04"},
      {3, 0.4f, "0.400"},    // the block's display of control 1 (its offset)
      {4, 0.4f, ""},         // kind beyond the parameter's controls
  };
  for (const Case& c : cases) {
    chain.SetParameter(c.parameter, c.value);
    char text[kFilterTextSize] = "junk";
    chain.GetParameterDisplay(c.parameter, text);
    EXPECT_STREQ(text, c.text) << c.parameter << " at " << c.value;
  }
  char text[kFilterTextSize] = "junk";
  chain.GetParameterDisplay(5, text);
  EXPECT_STREQ(text, "");
  chain.SetDisplayDecimals(1);
  chain.SetParameter(2, 0.5f);
  chain.GetParameterDisplay(2, text);
  EXPECT_STREQ(text, "-12.0");
}

// Both programs are stored while only A exists, and B arrives later. Selecting program 1 must
// still find 0.5 for A in its old place and 0 for B.
TEST(ConstructAFilter, NewUserParameterAddsAZeroToEveryStoredProgram) {
  CConstructAFilter chain;
  AddUserParameters(chain, {{"A", "", 0, 0, {}}});
  chain.AddProgram("One");
  chain.AddProgram("Two");
  chain.SetProgramParameter(1, 0, 0.5f);
  AddUserParameters(chain, {{"B", "", 0, 0, {}}});
  chain.SelectProgram(1);
  EXPECT_EQ(chain.GetParameterCount(), 2);
  EXPECT_FLOAT_EQ(chain.GetParameter(0), 0.5f);
  EXPECT_FLOAT_EQ(chain.GetParameter(1), 0.0f);
}

TEST(ConstructAFilter, CapacitiesAreRefusedNotOverrun) {
  struct Case {
    ChainCapacity capacity;
  } cases[] = {{kFullChain}, {kCompactChain}};
  for (const Case& c : cases) {
    CConstructAFilter chain(c.capacity);
    CScaleTestBlock prototype;  // two parameters each
    int added = 0;
    while (chain.AddFilter(&prototype, false, 0) != nullptr) ++added;
    // Each block uses up two controls, so whichever runs out first, the blocks or the control
    // pairs, sets the limit.
    EXPECT_EQ(added, std::min(c.capacity.blocks, c.capacity.controls / 2));
    int users = 0;
    while (chain.AddUserParameter() >= 0) ++users;
    EXPECT_EQ(users, c.capacity.userParameters);
    EXPECT_EQ(chain.GetParameterCount(), c.capacity.userParameters);
    // Valid indexes end one below the capacity, so the capacity itself is the first index that
    // must give null.
    EXPECT_EQ(chain.GetControl(c.capacity.controls), nullptr);
    EXPECT_EQ(chain.GetUserParameter(c.capacity.userParameters), nullptr);
    AddUserParameters(chain, {{"Over", "", 0, 0, {0}}});  // ignored
    EXPECT_EQ(chain.GetParameterCount(), c.capacity.userParameters);
  }
}

TEST(ConstructAFilter, CompactChainHoldsThirtyTwoAddressableUserParameters) {
  CCompactConstructAFilter chain;
  EXPECT_EQ(chain.GetParameterCount(), 0);
  for (int i = 0; i < 32; ++i) ASSERT_EQ(chain.AddUserParameter(), i);
  for (int i = 0; i < 32; ++i) {
    // Steps of 1/64 are exact in a float (31/64 is 0.484375), so each index gets a value of its
    // own that reads back without rounding.
    chain.SetParameter(i, i / 64.0f);
    EXPECT_FLOAT_EQ(chain.GetParameter(i), i / 64.0f);
  }
  CFilterInterface* fresh = chain.CreateInstance();
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(static_cast<CConstructAFilter*>(fresh)->GetCapacity().blocks, 8);
  fresh->Release();
}

// Three blocks with two controls each give the 6 controls, and each block has one user parameter.
// The copy gets blocks of its own, as the differing pointers show, yet both chains must compute
// the same: 1 + 1 * 0.4 = 1.4 for an input of 1.
TEST(ConstructAFilter, CopyFromReproducesRecordsAndBlocksButNotTheClassId) {
  ScaleChain s({0, 1, 1}, kCompactChain);
  s.chain.SetName("Source");
  s.chain.SetClassId(ClassId("QLxx"));
  s.chain.SetParameter(2, 0.1f);
  CCompactConstructAFilter copy;
  ASSERT_TRUE(copy.CopyFrom(&s.chain));
  EXPECT_EQ(copy.GetClassId(), 0);
  EXPECT_EQ(copy.GetBlockCount(), 3);
  EXPECT_EQ(copy.GetControlCount(), 6);
  EXPECT_EQ(copy.GetParameterCount(), 3);
  char name[kFilterTextSize];
  copy.GetName(name);
  EXPECT_STREQ(name, "Source");
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(copy.GetControl(i)->block, s.chain.GetControl(i)->block);
    EXPECT_EQ(copy.GetControl(i)->userParameter, s.chain.GetControl(i)->userParameter);
  }
  EXPECT_NE(copy.GetBlock(0), s.chain.GetBlock(0));
  std::vector<float> in(10, 1.0f), a(10), b(10), c(10), d(10);
  float* inp[2] = {in.data(), in.data()};
  float* o1[2] = {a.data(), b.data()};
  float* o2[2] = {c.data(), d.data()};
  s.chain.Process(inp, o1, 10, false);
  copy.Process(inp, o2, 10, false);
  EXPECT_EQ(a, c);
}

// The first Reset also starts the blocks; the second finds the chain started and only resets, so
// starts stays at 1 while resets reaches 2. A block added afterwards would miss that start, so
// AddFilter has to start it.
TEST(ConstructAFilter, ResetStartsTheChainOnceAndResetsEveryBlock) {
  ScaleChain s({0, 1});
  s.chain.Reset();
  s.chain.Reset();
  EXPECT_EQ(s.Block(0)->starts, 1);
  EXPECT_EQ(s.Block(0)->resets, 2);
  EXPECT_EQ(s.Block(1)->resets, 2);
  CScaleTestBlock prototype;
  auto* late = static_cast<CScaleTestBlock*>(s.chain.AddFilter(&prototype, false, 2));
  EXPECT_EQ(late->starts, 1);  // added to a started chain
  s.chain.Stop();
}

// The delay a chain reports is that of its latest stage, each stage the sum of its noise
// reduction blocks' frame lengths (1024), other blocks adding none; rate and block size
// leave it as it is.
TEST(ConstructAFilter, DelayIsTheLatestStageEachTheSumOfItsBlocks) {
  struct Block {
    bool reduction;
    int stage;
  };
  struct Case {
    std::vector<Block> blocks;
    int expected;
  } cases[] = {
      {{}, 0},
      {{{false, 0}, {false, 1}}, 0},
      {{{true, 0}}, 1024},
      {{{true, 0}, {false, 0}}, 1024},
      {{{true, 0}, {true, 0}}, 2048},                                    // in series
      {{{true, 0}, {true, 1}}, 1024},                                    // side by side
      {{{false, 0}, {true, 1}}, 1024},                                   // a later stage
      {{{true, 0}, {false, 0}, {false, 1}, {false, 1}, {false, 1}}, 1024},  // a delayed band and a prompt one
      {{{true, 0}, {true, 2}, {true, 2}, {false, 1}}, 2048},             // stages with a gap between
  };
  // In the last row the stages add up to 1024, 0 and 2048, so the answer is 2048, although the
  // blocks of stage 2 were added before the one in stage 1.
  for (const Case& c : cases) {
    CConstructAFilter chain;
    CNoiseReduction reduction;
    CScaleTestBlock scale;
    for (const Block& b : c.blocks)
      ASSERT_NE(chain.AddFilter(b.reduction ? static_cast<CFilterInterface*>(&reduction) : &scale, false, b.stage),
                nullptr);
    EXPECT_EQ(chain.GetDelay(), c.expected) << c.blocks.size() << " blocks";
    chain.SetBlockSize(64);
    chain.SetSampleRate(96000);
    EXPECT_EQ(chain.GetDelay(), c.expected) << c.blocks.size() << " blocks, after the host's changes";
  }
}

}  // namespace
