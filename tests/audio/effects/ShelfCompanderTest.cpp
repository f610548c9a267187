// Bass Boost and Crisper: a shelf followed by a compander. Between the compander's two
// thresholds its gain is constant (pre gain, 80 % of the compression threshold back as
// make-up, post gain), so steady tones placed there come out as the shelf alone would pass
// them, times that gain: sox's bass or treble with a gain.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "hosts/vst2/VstHost.h"
#include "tests/audio/effects/SoxOracle.h"
#include "tests/support/Deliverables.h"

namespace {

using oracle::Num;

double BiquadFrequency(float p) { return std::pow(10.0f, std::log10(2394.01513671875f) * p + 1.0f); }
double BiquadQ(float p) { return 4.0f / std::pow(2.0f, (0.7f - p) * 10.0f); }
double Decibels48(float p) { return p * 48.0f - 24.0f; }

struct ShelfCompander {
  const char* deliverable;
  const char* shelf;  // sox's name for it
  float frequencyLow, frequencyHigh;
  float preLow, preHigh;  // Pre Gain control over Strength (equal when fixed)
};

double SteadyAmplitude(const std::vector<float>& v, size_t from, double f, double rate) {
  double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
  for (size_t i = from; i < v.size(); ++i) {
    const double w = 2 * M_PI * f * static_cast<double>(i) / rate, s = std::sin(w), c = std::cos(w);
    ss += s * s, cc += c * c, sc += s * c, ys += v[i] * s, yc += v[i] * c;
  }
  const double det = ss * cc - sc * sc;
  return std::hypot((ys * cc - yc * sc) / det, (yc * ss - ys * sc) / det);
}

class ShelfAndCompander : public ::testing::TestWithParam<ShelfCompander> {};

TEST_P(ShelfAndCompander, SteadyTonesFollowTheShelfTimesTheCompandersLinearGain) {
  const ShelfCompander& e = GetParam();
  const int rate = 48000;
  std::string error;
  auto p = vsthost::Plugin::Load(testsupport::DeliverablePath(e.deliverable), &error);
  ASSERT_TRUE(p) << error;
  p->SetSampleRate(rate);
  p->SetBlockSize(512);
  for (int program = 0; program < p->NumPrograms(); ++program) {
    p->SetProgram(program);
    const float frequency = p->GetParam(0), strength = p->GetParam(1);
    const double f0 = BiquadFrequency(e.frequencyLow + (e.frequencyHigh - e.frequencyLow) * frequency);
    const double shelfGain = (0.505f + 0.495f * strength) * 80.0f - 40.0f;
    const double pre = Decibels48(e.preLow + (e.preHigh - e.preLow) * strength);
    const double compressAt = 0.95f * 100.0f - 100.0f, expandAt = 0.465f * 100.0f - 100.0f;
    const double linearGain = pre - 0.8 * compressAt + Decibels48(0.51f);
    // Tones whose detector level, after the pre gain, sits 4 dB above the expansion
    // threshold at the shelf's flat end; the shelf lifts the others towards the top.
    const double lowestDb = expandAt - pre + 4.0;
    ASSERT_LT(lowestDb + std::max(0.0, shelfGain) + 4.0, compressAt - pre) << "no room between the thresholds";
    std::string effects = " ";
    effects.append(e.shelf).append(" ").append(Num(shelfGain)).append(" ").append(Num(f0)).append(" ");
    effects.append(Num(BiquadQ(0.475f))).append("q gain ").append(Num(linearGain));
    const std::vector<float> impulse = oracle::Impulse(rate, 0.001f);
    const std::vector<float> reference = oracle::Sox(impulse, rate, effects);
    ASSERT_EQ(reference.size(), impulse.size());
    for (double f : oracle::LogFrequencies(40.0, 16000.0, 14)) {
      const double level = std::pow(10.0, lowestDb / 20.0);
      std::vector<float> tone(rate / 2);
      for (size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<float>(level * std::sin(2 * M_PI * f * i / rate));
      p->Resume();
      const vsthost::Channels out = p->ProcessSignal({tone}, 512, vsthost::ProcessMode::Replacing);
      const double measured = 20 * std::log10(SteadyAmplitude(out[0], tone.size() / 2, f, rate) / level);
      EXPECT_NEAR(measured, oracle::ResponseDb(reference, f, rate, 0.001), 0.05)
          << e.deliverable << " " << p->ProgramName() << " at " << f << " Hz; sox" << effects;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Effects, ShelfAndCompander,
                         ::testing::Values(ShelfCompander{"QuarlithBassBoost", "bass", 0.205f, 0.92f, 0.505f, 0.095f},
                                           ShelfCompander{"QuarlithCrisper", "treble", 0.3f, 0.92f, 0.505f, 0.505f}),
                         [](const auto& info) { return std::string(info.param.deliverable); });

}  // namespace
