// Every chain that holds a noise reduction, through the host: a sound comes out once, at
// the delay the plug-in reports, whichever path it takes; and the Sharpener's two bands,
// now both that late, keep the levels of its crossover.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "hosts/vst2/VstHost.h"
#include "tests/audio/effects/EffectHost.h"
#include "tests/audio/effects/SoxOracle.h"

namespace {

using vsthost::Channels;

// Samples of the response before `until` that reach within 20 dB of its peak; the
// noise reduction's own echoes, 512 frames either side of a sample, lie 27 to 40 dB down.
float LargestBefore(const std::vector<float>& response, size_t until, float* peak) {
  *peak = 0.0f;
  for (float v : response) *peak = std::max(*peak, std::fabs(v));
  float largest = 0.0f;
  for (size_t i = 0; i < until && i < response.size(); ++i) largest = std::max(largest, std::fabs(response[i]));
  return largest;
}

TEST(SingleArrival, AnImpulseComesOutOnceAtTheReportedDelayFromEveryChainWithANoiseReduction) {
  const struct {
    const char* name;
    int programs;
  } chains[] = {
      {"QuarlithSharpener", 3}, {"QuarlithRadio", 3},          {"QuarlithCleaner", 4},
      {"QuarlithAudioPolish", 5}, {"QuarlithNoiseReduction", 3},
  };
  const effecthost::HostChange hosts[] = {{44100, 100, 100}, {48000, 256, 1000}, {96000, 4096, 4096}};
  constexpr size_t kAt = 100, kFrames = 4000;
  const float kTwentyDb = 0.1f;
  for (const auto& chain : chains) {
    for (const auto& host : hosts) {
      for (int program = 0; program < chain.programs; ++program) {
        int reported = -1;
        const Channels response = effecthost::ImpulseResponse(chain.name, program, host, kAt, kFrames, &reported);
        ASSERT_EQ(response.size(), 2u) << chain.name;
        EXPECT_EQ(reported, 1024) << chain.name;
        for (const auto& channel : response) {
          float peak = 0.0f;
          const float before = LargestBefore(channel, kAt + static_cast<size_t>(reported), &peak);
          ASSERT_GT(peak, 0.0f) << chain.name << ", program " << program;
          EXPECT_LT(before, kTwentyDb * peak)
              << chain.name << " at " << host.rate << " Hz, program " << program << ": "
              << 20.0 * std::log10(before / peak) << " dB before the reported delay";
          EXPECT_EQ(effecthost::OnsetLag(channel, kAt), reported) << chain.name << " at " << host.rate << " Hz";
        }
      }
    }
  }
}

// The crossover of "Enhance Highs" (Range 0.746): both biquads at
// 10^(1 + p log10 2394.0151) Hz with p = 0.515 + (0.888 - 0.515) 0.746, Q = 4 / 2^((0.7 -
// 0.577) 10).
double CrossoverHz() {
  const float p = 0.515f + (0.888f - 0.515f) * 0.746f;
  return std::pow(10.0f, 1.0f + p * std::log10(2394.0151f));
}
double CrossoverQ() { return 4.0 / std::pow(2.0, (0.7 - 0.577) * 10.0); }

// The complex response of h at f (h starts at frame 0).
std::complex<double> At(const std::vector<float>& h, double f, double rate) {
  std::complex<double> sum = 0.0;
  for (size_t n = 0; n < h.size(); ++n) sum += static_cast<double>(h[n]) * std::polar(1.0, -2.0 * M_PI * f * n / rate);
  return sum;
}

// Amplitude of the component at f over the last `window` frames of y, f a whole number of
// cycles in the window.
double Amplitude(const std::vector<float>& y, size_t window, double f, double rate) {
  const std::vector<float> tail(y.end() - static_cast<long>(window), y.end());
  return 2.0 * std::abs(At(tail, f, rate)) / static_cast<double>(window);
}

// With the noise reduction, the compression and the sharpness at 0 a quiet tone passes
// both bands unchanged in form: the low band is sox's cookbook low pass after the
// reduction's window gain (between 0.85 and 1, read once at 60 Hz, deep in the band), the
// high band its high pass after the compander's post gain of 0.504 (+0.19 dB). Both leave
// the chain at one delay, so at every frequency outside the crossover's notch the output
// is their sum; bands a frame apart would comb it.
TEST(SingleArrival, SharpenerBandsKeepTheCrossoverLevelsOnceAligned) {
  constexpr size_t kWindow = 8192, kFrames = 3 * kWindow;
  constexpr float kTone = 0.05f;
  const double compander = std::pow(10.0, (0.504 * 48.0 - 24.0) / 20.0);
  for (int rate : {44100, 48000, 96000}) {
    const double bin = static_cast<double>(rate) / kWindow;
    const double f0 = CrossoverHz(), q = CrossoverQ();
    const std::string design = oracle::Num(f0) + " " + oracle::Num(q) + "q";
    const std::vector<float> lowPass = oracle::Sox(oracle::Impulse(kWindow, 1.0f), rate, "lowpass -2 " + design);
    const std::vector<float> highPass = oracle::Sox(oracle::Impulse(kWindow, 1.0f), rate, "highpass -2 " + design);
    ASSERT_FALSE(lowPass.empty() || highPass.empty());

    auto level = [&](double f) {
      auto p = effecthost::Load("QuarlithSharpener", rate);
      if (!p) return 0.0;
      p->SetProgram(0);
      p->SetParam(1, 0.0f);  // Sharpness
      p->SetParam(2, 0.0f);  // Compression
      p->SetParam(3, 0.0f);  // Noise Reduction
      std::vector<float> in(kFrames);
      for (size_t n = 0; n < kFrames; ++n) in[n] = kTone * static_cast<float>(std::sin(2.0 * M_PI * f * n / rate));
      return Amplitude(p->ProcessSignal({in}, 512, vsthost::ProcessMode::Replacing)[0], kWindow, f, rate) / kTone;
    };
    const double deep = std::round(60.0 / bin) * bin;
    const double reduction = level(deep) / std::abs(At(lowPass, deep, rate) + compander * At(highPass, deep, rate));
    EXPECT_GT(reduction, 0.85) << rate;
    EXPECT_LT(reduction, 1.0) << rate;

    for (double hz : {250.0, 1000.0, 2000.0, 3000.0, 7500.0, 10000.0, 15000.0, 0.4 * rate}) {
      const double f = std::round(hz / bin) * bin;
      const double expected = std::abs(reduction * At(lowPass, f, rate) + compander * At(highPass, f, rate));
      EXPECT_NEAR(20.0 * std::log10(level(f)), 20.0 * std::log10(expected), 0.1) << rate << " Hz rate, tone " << f;
    }
  }
}

}  // namespace
