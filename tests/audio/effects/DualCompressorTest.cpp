// Dual Compressor through the host: each band's compander settles a steady signal at the
// compander's static curve, worked out independently (numpy, float32) from the block
// values the band's controls give at every program.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "hosts/vst2/VstHost.h"
#include "tests/audio/effects/CompanderCurve.h"
#include "tests/support/Deliverables.h"

namespace {

constexpr int kRate = 48000;

float Map(float low, float high, float v) { return low + (high - low) * v; }

// The band compander's nine block values at user values `amount` (Compress Low or High) and
// `level` (Low or High Level); `deepest` is the band's threshold at full compression.
std::vector<float> BandCompander(float amount, float level, float deepest) {
  return {0.5f, Map(0.0f, 0.956f, amount), Map(1.0f, deepest, amount), 0.0f, 0.4f, 0.02f, 0.04f, 0.5f,
          Map(0.0f, 0.628f, level)};
}

// The level (dB) the plug-in settles at for a steady signal of `amplitude`: a constant
// (which only the low band passes) or a signal alternating at half the rate (only the
// high band).
double Settled(vsthost::Plugin& p, float amplitude, bool alternating) {
  std::vector<float> x(kRate / 4, amplitude);
  if (alternating)
    for (size_t i = 1; i < x.size(); i += 2) x[i] = -amplitude;
  p.Resume();
  const vsthost::Channels out = p.ProcessSignal({x, x}, 512, vsthost::ProcessMode::Replacing);
  return 20.0 * std::log10(std::fabs(static_cast<double>(out[0].back())) / amplitude) +
         20.0 * std::log10(static_cast<double>(amplitude));
}

TEST(DualCompressor, EachBandSettlesAtTheCompanderStaticCurveAtEveryProgram) {
  std::string error;
  auto p = vsthost::Plugin::Load(testsupport::DeliverablePath("QuarlithDualCompressor"), &error);
  ASSERT_TRUE(p) << error;
  p->SetSampleRate(kRate);
  p->SetBlockSize(512);
  std::vector<double> levels;
  for (int db = -60; db <= 0; db += 6) levels.push_back(db);
  for (int program = 0; program < p->NumPrograms(); ++program) {
    p->SetProgram(program);
    // The split is set where both band filters pass their test signal at unity (within
    // 1e-4 dB): near 500 Hz, far from both the constant and half the rate.
    p->SetParam(0, 0.5f);
    const std::vector<double> low = oracle::StaticCurve(BandCompander(p->GetParam(1), p->GetParam(3), 0.672f), levels);
    const std::vector<double> high = oracle::StaticCurve(BandCompander(p->GetParam(2), p->GetParam(4), 0.679f), levels);
    ASSERT_EQ(low.size(), levels.size());
    ASSERT_EQ(high.size(), levels.size());
    for (size_t i = 0; i < levels.size(); ++i) {
      const float amplitude = static_cast<float>(std::pow(10.0, levels[i] / 20.0));
      EXPECT_NEAR(Settled(*p, amplitude, false), low[i], 0.01) << p->ProgramName() << " low band at " << levels[i];
      EXPECT_NEAR(Settled(*p, amplitude, true), high[i], 0.01) << p->ProgramName() << " high band at " << levels[i];
    }
  }
}

}  // namespace
