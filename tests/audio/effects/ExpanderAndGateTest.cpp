// Sound Expander, Background Fader and Auto Mute through the host. The expanders settle on
// the compander's static curve, worked out by the float32 numpy reference from the block values
// the controls give; the gate's ramps take the times its block values state.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "hosts/vst2/VstHost.h"
#include "tests/audio/effects/CompanderCurve.h"
#include "tests/support/Deliverables.h"

namespace {

constexpr int kRate = 48000;

// A control from user parameter v: low + (high - low) v, in float as the chain forms it.
float Control(float low, float high, float v) { return low + (high - low) * v; }

// The compander's nine block values for a program's two user values.
using CompanderValues = std::array<float, 9>;

struct Expander {
  const char* deliverable;
  CompanderValues (*values)(float first, float second);
};

// Sound Expander: Expansion drives pre gain, expansion and release; Gain the post gain.
CompanderValues SoundExpanderValues(float expansion, float gain) {
  return {Control(0.465f, 0.555f, expansion), 0.0f,   1.0f,
          Control(0.0f, 0.82f, expansion),    0.985f, 0.03f,
          Control(0.095f, 0.265f, expansion), 0.71f,  Control(0.5f, 1.0f, gain)};
}

// Background Fader: Threshold drives the expansion threshold, Fade the expansion.
CompanderValues BackgroundFaderValues(float threshold, float fade) {
  return {0.52f, 0.0f, 1.0f, Control(0.0f, 1.0f, fade), Control(0.52f, 1.0f, threshold), 0.03f, 0.235f, 0.635f, 0.505f};
}

class ExpanderCurve : public ::testing::TestWithParam<Expander> {};

TEST_P(ExpanderCurve, SteadyLevelsSettleOnTheStaticCurveAtEveryProgram) {
  const Expander& e = GetParam();
  std::string error;
  auto p = vsthost::Plugin::Load(testsupport::DeliverablePath(e.deliverable), &error);
  ASSERT_TRUE(p) << error;
  p->SetSampleRate(kRate);
  p->SetBlockSize(512);
  std::vector<double> levels;
  for (int db = -60; db <= 0; db += 6) levels.push_back(db);
  for (int program = 0; program < p->NumPrograms(); ++program) {
    p->SetProgram(program);
    const CompanderValues v = e.values(p->GetParam(0), p->GetParam(1));
    const std::vector<double> expected = oracle::StaticCurve(std::vector<float>(v.begin(), v.end()), levels);
    ASSERT_EQ(expected.size(), levels.size());
    for (size_t k = 0; k < levels.size(); ++k) {
      const float level = static_cast<float>(std::pow(10.0, levels[k] / 20.0));
      p->Resume();
      // Half a second of a constant level on both channels; the detector settles in far less.
      const vsthost::Channels out =
          p->ProcessSignal({std::vector<float>(kRate / 2, level)}, 512, vsthost::ProcessMode::Replacing);
      const float settled = out[0].back();
      EXPECT_EQ(out[1].back(), settled);
      const std::string where =
          std::string(e.deliverable) + " " + p->ProgramName() + " at " + std::to_string(levels[k]) + " dBFS";
      if (expected[k] < -700.0) {
        // Expanded below what a float holds.
        EXPECT_LT(std::fabs(settled), 1e-30f) << where;
        continue;
      }
      EXPECT_NEAR(20.0 * std::log10(settled), expected[k], 0.01) << where;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Effects, ExpanderCurve,
                         ::testing::Values(Expander{"QuarlithSoundExpander", SoundExpanderValues},
                                           Expander{"QuarlithBackgroundFader", BackgroundFaderValues}),
                         [](const auto& info) { return std::string(info.param.deliverable); });

// Auto Mute at each program: from the first loud frame the output reaches full level after
// (Attack + 0.001) fs frames, and after the last loud frame it stays above zero for
// (Release + 0.001) 10 fs frames, with Attack and Release the gate's values for Decay.
TEST(AutoMute, OpensAndClosesInTheGatesRampTimesAtEveryProgram) {
  std::string error;
  auto p = vsthost::Plugin::Load(testsupport::DeliverablePath("QuarlithAutoMute"), &error);
  ASSERT_TRUE(p) << error;
  p->SetSampleRate(kRate);
  p->SetBlockSize(512);
  for (int program = 0; program < p->NumPrograms(); ++program) {
    p->SetProgram(program);
    const float minLevel = p->GetParam(0), decay = p->GetParam(1);
    const double threshold = std::pow(10.0, (100.0 * minLevel - 100.0) / 20.0);
    const double opening = (Control(0.005f, 0.03f, decay) + 0.001) * kRate;
    const double closing = (Control(0.015f, 0.175f, decay) + 0.001) * 10.0 * kRate;
    const float quiet = static_cast<float>(threshold / 10.0), loud = static_cast<float>(std::min(0.9, threshold * 2.0));
    const size_t loudFrom = 4000, loudTo = loudFrom + static_cast<size_t>(opening) + 3000;
    std::vector<float> in(loudTo + static_cast<size_t>(closing) + 3000, quiet);
    for (size_t i = loudFrom; i < loudTo; ++i) in[i] = i % 2 ? loud : -loud;
    p->Resume();
    const vsthost::Channels out = p->ProcessSignal({in}, 512, vsthost::ProcessMode::Replacing);
    size_t open = loudFrom;
    while (open < in.size() && std::fabs(out[0][open]) < std::fabs(in[open])) ++open;
    size_t closed = loudTo;
    while (closed < in.size() && out[0][closed] != 0.0f) ++closed;
    for (size_t i = 0; i < loudFrom; ++i) ASSERT_EQ(out[0][i], 0.0f) << p->ProgramName() << " muted before, " << i;
    // The ramp ends on the first whole frame at or after the stated time.
    EXPECT_NEAR(static_cast<double>(open - loudFrom), opening + 0.5, 0.51) << p->ProgramName();
    EXPECT_NEAR(static_cast<double>(closed - loudTo), closing + 0.5, 0.51) << p->ProgramName();
  }
}

}  // namespace
