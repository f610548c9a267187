// Resonator and Noise Reduction through the host. The Resonator's small-signal response is
// a cascade of sox's cookbook peaking equalisers at the tone and its harmonics; Noise
// Reduction delays by one analysis frame and tells the host so.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "hosts/vst2/VstHost.h"
#include "tests/audio/effects/SoxOracle.h"
#include "tests/support/Deliverables.h"

namespace {

constexpr int kRate = 48000;

float Control(float low, float high, float v) { return low + (high - low) * v; }

// The tone remover's laws from its block values: base 10^(1 + p log10 2394.015) Hz,
// bandwidth (p sqrt 2)^2 octaves, gain p 80 - 40 dB falling by 0.94 per harmonic, and
// 1 + 19 p harmonics, those at or above half the rate left out.
struct Comb {
  double base, octaves, gainDb;
  int sections;
  double SectionGain(int k) const { return gainDb * std::pow(0.94, k); }
};

Comb ResonatorComb(float tone, float spread, float strength) {
  Comb c;
  c.base = std::pow(10.0f, 1.0f + tone * std::log10(2394.015f));
  const float width = Control(0.029f, 0.212f, spread) * 1.4142135f;
  c.octaves = width * width;
  c.gainDb = Control(0.489f, 1.0f, strength) * 80.0f - 40.0f;
  c.sections = static_cast<int>(spread * 19.0f + 1.0f);
  while (c.sections > 0 && c.sections * c.base >= kRate / 2.0) --c.sections;
  return c;
}

// |H(f)| in dB of the comb's cookbook sections, with coefficients kept in double or rounded
// to float: what storing the coefficients in single precision alone does to the response.
double CombDb(const Comb& comb, double f, bool floatCoefficients) {
  std::complex<double> h = 1.0;
  const std::complex<double> z1 = std::polar(1.0, -2.0 * M_PI * f / kRate), z2 = z1 * z1;
  for (int k = 1; k <= comb.sections; ++k) {
    const double A = std::pow(10.0, comb.SectionGain(k) / 40.0), w0 = 2.0 * M_PI * k * comb.base / kRate;
    const double alpha = std::sin(w0) * std::sinh(std::log(2.0) / 2.0 * comb.octaves * w0 / std::sin(w0));
    const double a0 = 1.0 + alpha / A;
    double c[5] = {(1.0 + alpha * A) / a0, -2.0 * std::cos(w0) / a0, (1.0 - alpha * A) / a0, -2.0 * std::cos(w0) / a0,
                   (1.0 - alpha / A) / a0};
    if (floatCoefficients)
      for (double& v : c) v = static_cast<float>(v);
    h *= (c[0] + c[1] * z1 + c[2] * z2) / (1.0 + c[3] * z1 + c[4] * z2);
  }
  return 20.0 * std::log10(std::abs(h));
}

// Fades the last quarter of a response out, so what still rings at its end leaks into no
// other frequency.
void Taper(std::vector<float>& h) {
  const size_t n = h.size(), from = n - n / 4;
  for (size_t i = from; i < n; ++i)
    h[i] *=
        static_cast<float>(0.5 + 0.5 * std::cos(M_PI * static_cast<double>(i - from) / static_cast<double>(n - from)));
}

TEST(Resonator, SmallSignalResponseIsACascadeOfSoxEqualizersAtEveryProgram) {
  std::string error;
  auto p = vsthost::Plugin::Load(testsupport::DeliverablePath("QuarlithResonator"), &error);
  ASSERT_TRUE(p) << error;
  p->SetSampleRate(kRate);
  p->SetBlockSize(512);
  // Small for the block (its sections keep within +-1000) yet far above sox's own
  // resolution: sox carries samples as 32-bit integers between its effects.
  const float height = 0.25f;
  const std::vector<float> impulse = oracle::Impulse(8 * kRate, height);
  for (int program = 0; program < p->NumPrograms(); ++program) {
    p->SetProgram(program);
    const Comb comb = ResonatorComb(p->GetParam(0), p->GetParam(1), p->GetParam(2));
    ASSERT_GT(comb.sections, 0);
    std::string effects;
    for (int k = 1; k <= comb.sections; ++k)
      effects += " equalizer " + oracle::Num(k * comb.base) + " " + oracle::Num(comb.octaves) + "o " +
                 oracle::Num(comb.SectionGain(k));
    std::vector<float> reference = oracle::Sox(impulse, kRate, effects);
    ASSERT_EQ(reference.size(), impulse.size());
    p->Resume();
    vsthost::Channels out = p->ProcessSignal({impulse}, 512, vsthost::ProcessMode::Replacing);
    Taper(out[0]);
    Taper(reference);
    std::vector<double> probes = oracle::LogFrequencies(20.0, 20000.0, 60);
    for (int k = 1; k <= comb.sections; ++k) probes.push_back(k * comb.base);
    for (double f : probes) {
      // 0.05 dB, widened where single-precision coefficients move a narrow low peak, and
      // below 100 Hz for a comb on a base below 40 Hz ("Rumble", 18.9 Hz): there the
      // sections' single-precision sums themselves bend the response by up to 0.3 dB.
      const double rounding = std::fabs(CombDb(comb, f, true) - CombDb(comb, f, false));
      const double lowComb = comb.base < 40.0 && f < 100.0 ? 0.3 : 0.0;
      EXPECT_NEAR(oracle::ResponseDb(out[0], f, kRate, height), oracle::ResponseDb(reference, f, kRate, height),
                  0.05 + rounding + lowComb)
          << p->ProgramName() << " at " << f << " Hz; sox" << effects;
    }
  }
}

// The block's output is one analysis frame (1024 samples) late, and the plug-in says so:
// hosts get that latency to compensate.
TEST(NoiseReduction, ReportsItsOneFrameLatencyAndPassesTheSignalThatLateAtStrengthZero) {
  std::string error;
  auto p = vsthost::Plugin::Load(testsupport::DeliverablePath("QuarlithNoiseReduction"), &error);
  ASSERT_TRUE(p) << error;
  EXPECT_EQ(p->InitialDelay(), 1024);
  p->SetSampleRate(kRate);
  p->SetBlockSize(512);
  p->SetParam(0, 0.0f);
  p->Resume();
  std::vector<float> in(kRate / 2, 0.0f);
  for (size_t i = 1000; i < in.size(); i += 2048) in[i] = 0.5f;  // clicks far apart
  const vsthost::Channels out = p->ProcessSignal({in}, 512, vsthost::ProcessMode::Replacing);
  for (size_t i = 1000; i + 1024 < in.size(); i += 2048) {
    // The click comes out 1024 frames later with a gain between about 0.85 and 1.0; the
    // windows leave echoes of at most about -33 dB 512 frames either side.
    EXPECT_GT(out[0][i + 1024], 0.5f * 0.84f) << i;
    EXPECT_LE(out[0][i + 1024], 0.5f * 1.001f) << i;
    EXPECT_LT(std::fabs(out[0][i]), 0.5f * 0.03f) << i;
  }
}

}  // namespace
