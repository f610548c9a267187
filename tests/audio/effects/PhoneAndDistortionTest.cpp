// Phone and Distortion through the host. Phone's band-pass, gain and compander are, for
// steady tones the compander holds between its thresholds, sox's constant-peak band-pass
// followed by one gain. Distortion is a drive, a hard limit at +-1 and a level.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "hosts/vst2/VstHost.h"
#include "tests/audio/blocks/BlockHarness.h"
#include "tests/audio/effects/SoxOracle.h"
#include "tests/support/Deliverables.h"

namespace {

constexpr int kRate = 48000;

using oracle::Num;

float Control(float low, float high, float v) { return low + (high - low) * v; }
double BiquadFrequency(float p) { return std::pow(10.0f, std::log10(2394.01513671875f) * p + 1.0f); }
double BiquadQ(float p) { return 4.0f / std::pow(2.0f, (0.7f - p) * 10.0f); }

TEST(Phone, SteadyTonesFollowSoxBandPassTimesTheLinearGainAtEveryProgram) {
  std::string error;
  auto p = vsthost::Plugin::Load(testsupport::DeliverablePath("QuarlithPhone"), &error);
  ASSERT_TRUE(p) << error;
  p->SetSampleRate(kRate);
  p->SetBlockSize(512);
  for (int program = 0; program < p->NumPrograms(); ++program) {
    p->SetProgram(program);
    const float size = p->GetParam(0), mute = p->GetParam(1);
    const double f0 = BiquadFrequency(Control(0.78f, 0.635f, size)), q = BiquadQ(Control(0.81f, 0.6f, size));
    const double gainDb = Control(0.665f, 0.52f, size) * 40.0f - 20.0f;
    // The compander between its thresholds: 80 % of the compression threshold back as
    // make-up at slope 1 - 0.91, plus its post gain.
    const double compressAt = 0.81f * 100.0f - 100.0f, expandAt = mute * 100.0f - 100.0f;
    const double linearDb = gainDb - (1.0f - (1.0f - 0.91f)) * compressAt * 0.8f + (0.505f * 48.0f - 24.0f);
    const std::string effects = "bandpass " + Num(f0) + " " + Num(q) + "q gain " + Num(linearDb);
    const std::vector<float> impulse = oracle::Impulse(kRate / 2, 0.01f);
    const std::vector<float> reference = oracle::Sox(impulse, kRate, effects);
    ASSERT_EQ(reference.size(), impulse.size());
    for (double f : oracle::LogFrequencies(300.0, 12000.0, 12)) {
      const double expectedDb = oracle::ResponseDb(reference, f, kRate, 0.01);
      // An input level that puts the detector (after the band-pass and the gain) midway
      // between the thresholds.
      const double detectorDb = (compressAt + expandAt) / 2.0;
      const double level = std::pow(10.0, (detectorDb - (expectedDb - linearDb + gainDb)) / 20.0);
      const std::vector<float> tone = blocktest::Sine(kRate / 2, f, kRate, level);
      p->Resume();
      const vsthost::Channels out = p->ProcessSignal({tone}, 512, vsthost::ProcessMode::Replacing);
      const double measured =
          blocktest::Db(blocktest::ToneAmplitude(out[0], tone.size() / 2, tone.size(), f, kRate) / level);
      EXPECT_NEAR(measured, expectedDb, 0.05) << p->ProgramName() << " at " << f << " Hz; sox " << effects;
    }
  }
}

TEST(Distortion, OutputIsTheDrivenInputClippedAtOneTimesTheLevelSquared) {
  std::string error;
  auto p = vsthost::Plugin::Load(testsupport::DeliverablePath("QuarlithDistortion"), &error);
  ASSERT_TRUE(p) << error;
  p->SetSampleRate(kRate);
  const std::vector<float> left = blocktest::Noise(4096, 1.5, 11), right = blocktest::Noise(4096, 0.01, 12);
  std::vector<float> settings;
  for (int program = 0; program < p->NumPrograms(); ++program) {
    p->SetProgram(program);
    settings.push_back(p->GetParam(0));
  }
  settings.push_back(0.0f);
  for (float c : settings) {
    p->SetParam(0, c);
    const vsthost::Channels out = p->ProcessSignal({left, right}, 512, vsthost::ProcessMode::Replacing);
    const double drive = std::pow(10.0, 3.0 * c), l = Control(1.0f, 0.775f, c);
    for (int ch = 0; ch < 2; ++ch) {
      const std::vector<float>& in = ch == 0 ? left : right;
      for (size_t i = 0; i < in.size(); ++i) {
        const double expected = std::clamp(in[i] * drive, -1.0, 1.0) * l * l;
        ASSERT_NEAR(out[ch][i], expected, 1e-6) << "Distortion " << c << " channel " << ch << " frame " << i;
      }
    }
  }
}

}  // namespace
