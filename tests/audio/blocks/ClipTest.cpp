/*
 * Runs the clip block on short constant buffers and compares the output with values worked out by
 * hand, then checks its texts. Input is amplified, limited to -1 to 1 and scaled by the square of
 * the level, either replacing the output or adding to it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "audio/framework/Clip.h"

namespace {

struct ClipCase {
  float clip, level;
  float in, out;  // out = clip(in * 10^(3 clip), -1, 1) * level^2
};

TEST(Clip, AmplifiesLimitsAndScales) {
  // For clip 1 and level 0.5, an input of 0.002 becomes 0.002 * 1000 = 2, is limited to 1 and
  // leaves as 0.25. Clip 0.5 is a gain of 10^1.5 = 31.6228, so 0.01 stays below the limit.
  const ClipCase cases[] = {
      {0.0f, 1.0f, 0.5f, 0.5f},        {0.0f, 1.0f, 1.5f, 1.0f},       {0.0f, 1.0f, -3.0f, -1.0f},
      {1.0f, 1.0f, 0.002f, 1.0f},      {1.0f, 0.5f, 0.002f, 0.25f},    {1.0f, 1.0f, -0.0005f, -0.5f},
      {1.0f, 0.5f, -0.0005f, -0.125f}, {0.5f, 1.0f, 0.01f, 0.316228f}, {0.0f, 0.0f, 0.5f, 0.0f},
  };
  for (const ClipCase& k : cases) {
    CClip clip;
    clip.SetParameter(CClip::kClip, k.clip);
    clip.SetParameter(CClip::kLevel, k.level);
    // Eleven frames: two unrolled groups of four and three single frames, all the same.
    std::vector<float> left(11, k.in), right(11, -k.in), outLeft(11, 9.0f), outRight(11, 9.0f);
    float* in[2] = {left.data(), right.data()};
    float* out[2] = {outLeft.data(), outRight.data()};
    EXPECT_TRUE(clip.Process(in, out, 11, false));
    for (int i = 0; i < 11; ++i) {
      EXPECT_NEAR(outLeft[i], k.out, 1e-5f) << k.clip << " " << k.level << " " << k.in << " frame " << i;
      // The right channel gets the negated input, so it shows that the limits are symmetric.
      EXPECT_NEAR(outRight[i], -k.out, 1e-5f);
    }
    // Accumulating adds to what the output held.
    EXPECT_TRUE(clip.Process(in, out, 11, true));
    // The buffer still holds the first call's result, hence twice the value. Frame 10 is among the
    // single frames after the groups of four.
    EXPECT_NEAR(outLeft[10], 2.0f * k.out, 2e-5f);
  }
}

TEST(Clip, AbsentChannelIsLeftAloneAndTextsFollowTheTable) {
  CClip clip;
  clip.SetParameter(CClip::kLevel, 1.0f);
  std::vector<float> left(5, 0.25f), out(5, 7.0f);
  float* in[2] = {left.data(), nullptr};
  // Left has only an input and right only an output, so neither channel is complete and the 7s
  // must survive.
  float* outs[2] = {nullptr, out.data()};
  clip.Process(in, outs, 5, false);
  EXPECT_EQ(out, std::vector<float>(5, 7.0f));

  char text[kFilterTextSize];
  auto display = [&](int index, float v) {
    clip.SetParameter(index, v);
    // Emptied first, so a display call that wrote nothing could not pass on the previous text.
    text[0] = 0;
    clip.GetParameterDisplay(index, text);
    return std::string(text);
  };
  EXPECT_EQ(display(CClip::kClip, 1.0f), "60.00");
  EXPECT_EQ(display(CClip::kClip, 0.5f), "30.00");
  EXPECT_EQ(display(CClip::kLevel, 0.5f), "-6.02");
  EXPECT_EQ(display(CClip::kLevel, 3.16e-8f), "-150");
  clip.GetName(text);
  EXPECT_STREQ(text, "Clip");
  EXPECT_EQ(clip.GetClassId(), ClassId("QLcl"));
  EXPECT_EQ(clip.GetParameterCount(), 2);
  clip.GetParameterName(1, text);
  EXPECT_STREQ(text, "Level");
  clip.GetParameterLabel(0, text);
  EXPECT_STREQ(text, "dB");
  // A default clip outputs silence: its level is 0.
  CClip silent;
  // The 1s in the output must become 0: silence is written, not skipped.
  std::vector<float> x(4, 0.5f), y(4, 1.0f);
  float* xs[2] = {x.data(), nullptr};
  float* ys[2] = {y.data(), nullptr};
  silent.Process(xs, ys, 4, false);
  EXPECT_EQ(y, std::vector<float>(4, 0.0f));
}

}  // namespace
