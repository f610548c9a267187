/*
 * Checks the mono, gain and fade blocks through their public calls: a parameter is set, its text
 * is read, and short buffers go through RunBlock or Process. One table holds the level laws of all
 * three, and the later tests cover identity, in-place mixing and a missing channel. Each test, or
 * table row, builds its own blocks, so no setting carries over.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

#include "audio/framework/Fade.h"
#include "audio/framework/Gain.h"
#include "audio/framework/MonoFilter.h"
#include "tests/audio/blocks/BlockHarness.h"

using namespace blocktest;

namespace {

struct LevelCase {
  const char* what;
  std::function<std::unique_ptr<CFilter>()> make;
  float p;
  double leftFromLeft, leftFromRight, rightFromLeft, rightFromRight;  // output per unit input
  const char* display;
};

}  // namespace

TEST(LevelBlocks, GainsAndDisplaysFollowTheirLaws) {
  auto mono = [] { return std::make_unique<CMonoFilter>(); };
  auto gain = [] { return std::make_unique<CGain>(); };
  auto fade = [] { return std::make_unique<CFade>(); };
  const double h = std::sqrt(0.5);
  // The values follow three laws of p: mono sends both inputs to the left by sqrt(1 - p) and to
  // the right by sqrt(p), gain is 10^(2p - 1), and fade multiplies by p squared. Fade's text is 20
  // log10(p), so 0.5 gives 0.25 at the output and shows -6.02.
  const LevelCase cases[] = {
      {"mono centre", mono, 0.5f, h, h, h, h, "0"},
      {"mono left", mono, 0.0f, 1, 1, 0, 0, "-90"},
      {"mono right", mono, 1.0f, 0, 0, 1, 1, "90"},
      {"gain low", gain, 0.0f, 0.1, 0, 0, 0.1, "-20.00"},
      {"gain unity", gain, 0.5f, 1, 0, 0, 1, "0.00"},
      {"gain high", gain, 1.0f, 10, 0, 0, 10, "20.00"},
      {"fade none", fade, 1.0f, 1, 0, 0, 1, "0.00"},
      {"fade half", fade, 0.5f, 0.25, 0, 0, 0.25, "-6.02"},
      {"fade out", fade, 0.0f, 0, 0, 0, 0, "-150"},
  };
  for (const LevelCase& k : cases) {
    std::unique_ptr<CFilter> block = k.make();
    block->SetParameter(0, k.p);
    EXPECT_EQ(Display(*block, 0), k.display) << k.what;
    // One side is driven at a time, so the four input-to-output paths are measured apart.
    Stereo leftOnly(4), rightOnly(4);
    leftOnly.left.assign(4, 1.0f);
    rightOnly.right.assign(4, 1.0f);
    const Stereo a = RunBlock(*block, leftOnly, 4), b = RunBlock(*block, rightOnly, 4);
    EXPECT_NEAR(a.left[0], k.leftFromLeft, 1e-6) << k.what;
    EXPECT_NEAR(b.left[0], k.leftFromRight, 1e-6) << k.what;
    EXPECT_NEAR(a.right[0], k.rightFromLeft, 1e-6) << k.what;
    EXPECT_NEAR(b.right[0], k.rightFromRight, 1e-6) << k.what;
  }
}

TEST(LevelBlocks, NamesLabelsAndIdsAreTheirOwn) {
  CMonoFilter mono;
  CGain gain;
  CFade fade;
  EXPECT_EQ(BlockName(mono), "Mono");
  EXPECT_EQ(BlockName(gain), "Gain");
  EXPECT_EQ(BlockName(fade), "Fade");
  EXPECT_EQ(mono.GetClassId(), ClassId("QLmn"));
  EXPECT_EQ(gain.GetClassId(), ClassId("QLgn"));
  EXPECT_EQ(fade.GetClassId(), ClassId("QLfd"));
  EXPECT_EQ(Name(mono, 0), "Pan");
  EXPECT_EQ(Label(mono, 0), "");
  EXPECT_EQ(Name(gain, 0), "Gain");
  EXPECT_EQ(Label(gain, 0), "dB");
  EXPECT_EQ(Name(fade, 0), "Fade");
  EXPECT_EQ(Label(fade, 0), "dB");
  for (CFilter* b : std::initializer_list<CFilter*>{&mono, &gain, &fade}) {
    EXPECT_EQ(b->GetParameterCount(), 1);
    // Index 1 is the first past the single parameter.
    EXPECT_EQ(Name(*b, 1), "untouched");
    EXPECT_EQ(Label(*b, 1), "untouched");
    EXPECT_EQ(Display(*b, 1), "untouched");
  }
  EXPECT_FALSE(mono.Reset());
  EXPECT_TRUE(gain.Reset());
  EXPECT_TRUE(fade.Reset());
}

TEST(LevelBlocks, MonoMixesInPlaceAsItDoesApart) {
  CMonoFilter mono;
  mono.SetParameter(0, 0.3f);
  const Stereo in(Noise(300, 1.0, 3), Noise(300, 1.0, 4));
  const Stereo apart = RunBlock(mono, in, 7);
  // Both outputs need both inputs: in place, a left sample written before the right one is mixed
  // would leak into it, and the exact comparison would catch that.
  const Stereo inPlace = RunBlock(mono, in, 7, Io::InPlace);
  EXPECT_EQ(apart.left, inPlace.left);
  EXPECT_EQ(apart.right, inPlace.right);
  for (size_t i = 0; i < in.size(); ++i)
    ASSERT_NEAR(apart.right[i], (in.left[i] + in.right[i]) * std::sqrt(0.3f), 1e-5);
}

// With the second input null, even the left output must keep its 5s, although its own input is
// present.
TEST(LevelBlocks, MonoNeedsBothChannels) {
  CMonoFilter mono;
  std::vector<float> x(8, 1.0f), y(8, 5.0f), z(8, 5.0f);
  float* ins[2] = {x.data(), nullptr};
  float* outs[2] = {y.data(), z.data()};
  mono.Process(ins, outs, 8, false);
  EXPECT_EQ(y, std::vector<float>(8, 5.0f));
}
