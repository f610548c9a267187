// QuarlithRadio: its chain as the constructor wires it, and its sound through the host.
#include "audio/effects/Radio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "hosts/vst2/VstHost.h"
#include "tests/audio/effects/EffectHost.h"
#include "tests/support/Deliverables.h"

namespace {

using vsthost::Channels;

std::unique_ptr<vsthost::Plugin> LoadRadio(int rate = 44100, int block = 512) {
  std::string error;
  auto p = vsthost::Plugin::Load(testsupport::DeliverablePath("QuarlithRadio"), &error);
  EXPECT_TRUE(p) << error;
  if (p) {
    p->SetSampleRate(static_cast<float>(rate));
    p->SetBlockSize(block);
    p->Resume();
  }
  return p;
}

// A voice-like test signal: a glottal pulse train around 120 Hz with a little vibrato,
// shaped by two formant resonators, in syllables of about 200 ms with pauses between.
std::vector<float> SpeechLike(size_t frames, double rate) {
  std::vector<float> out(frames);
  double phase = 0, y1[2] = {0, 0}, y2[2] = {0, 0};
  const double formants[2] = {700.0, 1200.0}, bandwidth = 90.0;
  for (size_t i = 0; i < frames; ++i) {
    const double t = i / rate;
    phase += (120.0 + 6.0 * std::sin(2 * M_PI * 5.0 * t)) / rate;
    double x = 0.0;
    if (phase >= 1.0) {
      phase -= 1.0;
      x = 1.0;
    }
    double y = 0.0;
    for (int k = 0; k < 2; ++k) {
      const double r = std::exp(-M_PI * bandwidth / rate), w = 2 * M_PI * formants[k] / rate;
      const double v = x + 2 * r * std::cos(w) * y1[k] - r * r * y2[k];
      y2[k] = y1[k], y1[k] = v;
      y += v;
    }
    const double syllable = std::fmod(t, 0.35) < 0.2 ? std::sin(M_PI * std::fmod(t, 0.35) / 0.2) : 0.0;
    out[i] = static_cast<float>(0.05 * y * syllable);
  }
  return out;
}

double Rms(const std::vector<float>& v) {
  double s = 0;
  for (float x : v) s += static_cast<double>(x) * x;
  return std::sqrt(s / v.size());
}

// Runs `work` in a thread of its own: a fresh thread starts the run-time generator from
// its first seed, as a host's audio thread would.
template <class Work>
void InFreshThread(Work work) {
  std::thread(work).join();
}

// Frames from the first sample of the voice low pass's impulse response to its peak: the
// cookbook low pass at 10^(1 + p log10 2394.015) Hz and Q 4 / 2^((0.7 - p) 10) from its
// Frequency and Q parameters, which Speaker Size drives from 0.737 to 0.701 and from 0.839
// to 0.489.
int VoiceLowPassRise(float speakerSize, int rate) {
  const double frequency = std::pow(10.0, 1.0 + (0.737 + (0.701 - 0.737) * speakerSize) * std::log10(2394.015));
  const double q = 4.0 / std::pow(2.0, (0.7 - (0.839 + (0.489 - 0.839) * speakerSize)) * 10.0);
  const double w = 2.0 * M_PI * frequency / rate, c = std::cos(w), alpha = std::sin(w) / (2.0 * q);
  const double b[3] = {(1 - c) / 2, 1 - c, (1 - c) / 2}, a1 = -2 * c / (1 + alpha), a2 = (1 - alpha) / (1 + alpha);
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0, peak = 0;
  int at = 0;
  for (int n = 0; n < 256; ++n) {
    const double x = n == 0 ? 1.0 : 0.0;
    const double y = (b[0] * x + b[1] * x1 + b[2] * x2) / (1 + alpha) - a1 * y1 - a2 * y2;
    x2 = x1, x1 = x, y2 = y1, y1 = y;
    if (std::fabs(y) > peak) peak = std::fabs(y), at = n;
  }
  return at;
}

}  // namespace

TEST(RadioChain, IsWiredAsTabled) {
  CRadio radio;
  EXPECT_EQ(radio.GetBlockCount(), 8);
  EXPECT_EQ(radio.GetControlCount(), 31);
  EXPECT_EQ(radio.GetParameterCount(), 3);
  EXPECT_EQ(radio.GetProgramCount(), 3);
  EXPECT_EQ(radio.GetClassId(), ClassId("QLrd"));
  const char* ids[] = {"QLnr", "QLcp", "QLbq", "QLnz", "QLbq", "QLmf", "QLmn", "QLmn"};
  for (int i = 0; i < 8; ++i) {
    char id[5] = {};
    const int value = radio.GetBlock(i)->GetClassId();
    for (int k = 0; k < 4; ++k) id[k] = static_cast<char>(value >> (24 - 8 * k));
    EXPECT_STREQ(id, ids[i]) << i;
  }
}

TEST(RadioChain, BestReceptionLeavesSomeHiss) {
  CRadio radio;
  radio.SelectProgram(2);
  EXPECT_FLOAT_EQ(radio.GetBlock(3)->GetParameter(0), 0.124f);
  radio.SelectProgram(1);  // Hiss 0.858 on 0.124 .. 0.401
  EXPECT_FLOAT_EQ(radio.GetBlock(3)->GetParameter(0), 0.124f + (0.401f - 0.124f) * 0.858f);
}

TEST(RadioChain, SpeakerSizeMovesTheVoiceFilterAndTheHissColour) {
  CRadio radio;
  radio.SetParameter(0, 1.0f);
  EXPECT_FLOAT_EQ(radio.GetBlock(2)->GetParameter(1), 0.701f);
  EXPECT_FLOAT_EQ(radio.GetBlock(2)->GetParameter(2), 0.489f);
  EXPECT_FLOAT_EQ(radio.GetBlock(4)->GetParameter(2), 0.496f);
  EXPECT_FLOAT_EQ(radio.GetBlock(5)->GetParameter(1), 0.606f);
}

TEST(Radio, EveryProgramTurnsSpeechIntoFiniteAudibleOutput) {
  const int rate = 44100;
  const std::vector<float> voice = SpeechLike(rate * 2, rate);
  for (int program = 0; program < 3; ++program) {
    auto p = LoadRadio(rate);
    ASSERT_TRUE(p);
    p->SetProgram(program);
    p->Resume();
    const Channels out = p->ProcessSignal({voice}, 512, vsthost::ProcessMode::Replacing);
    for (const auto& ch : out) {
      for (float v : ch) ASSERT_TRUE(std::isfinite(v)) << program;
      EXPECT_GT(Rms(ch), 1e-3) << program;
      for (float v : ch) ASSERT_LT(std::fabs(v), 4.0f) << program;
    }
  }
}

TEST(Radio, ThePanPlacesBothLayersTogether) {
  const int rate = 44100;
  const std::vector<float> voice = SpeechLike(rate, rate);
  auto p = LoadRadio(rate);
  ASSERT_TRUE(p);
  p->SetProgram(1);  // "Far Far Away": Pan 0.821
  p->Resume();
  const Channels out = p->ProcessSignal({voice}, 512, vsthost::ProcessMode::Replacing);
  const double pan = 0.821;
  for (size_t i = 0; i < out[0].size(); ++i)
    ASSERT_NEAR(out[0][i] * std::sqrt(pan), out[1][i] * std::sqrt(1 - pan), 1e-6) << i;
}

TEST(Radio, TheHissIsDeterministicAndFollowsTheHissControl) {
  const int rate = 48000;
  auto hiss = [&](float level) {
    Channels out;
    InFreshThread([&] {
      auto p = LoadRadio(rate);
      ASSERT_TRUE(p);
      p->SetParam(0, 0.5f);
      p->SetParam(1, level);
      p->SetParam(2, 0.5f);
      p->Resume();
      out = p->ProcessSignal({std::vector<float>(rate / 2, 0.0f)}, 256, vsthost::ProcessMode::Replacing);
    });
    return out;
  };
  const Channels quiet = hiss(0.0f), again = hiss(0.0f), loud = hiss(1.0f);
  ASSERT_EQ(quiet.size(), 2u);
  EXPECT_EQ(quiet, again);
  EXPECT_GT(Rms(quiet[0]), 1e-5);  // silence in: only the hiss layer comes out
  // The generator's level is Signal squared: 0.401^2 against 0.124^2, sample for sample.
  const double ratio = std::pow(0.401 / 0.124, 2.0);
  const double scale = Rms(loud[0]);
  for (size_t i = 0; i < quiet[0].size(); ++i) ASSERT_NEAR(loud[0][i], quiet[0][i] * ratio, 1e-4 * scale) << i;
}

// The voice layer's noise reduction holds it back one frame length (1024 frames), and that
// is the delay the host is told, whatever the rate and block size. Its response then peaks
// a few frames later, as the voice low pass's own response does from its first sample: a
// rise that lasts a time, not a number of frames, so it owes nothing to a delay.
TEST(Radio, ReportsTheDelayItsVoiceResponseStartsAtAndPeaksOnlyByTheLowPassRise) {
  const effecthost::HostChange hosts[] = {
      {22050, 64, 64}, {44100, 100, 100}, {48000, 256, 1000}, {96000, 4096, 4096},
  };
  const float speakerSizes[] = {0.522f, 0.0f, 1.0f};  // the three programs
  constexpr size_t kAt = 100, kFrames = 6000;
  for (const auto& host : hosts) {
    for (int program = 0; program < 3; ++program) {
      int reported = -1;
      const Channels response = effecthost::ImpulseResponse("QuarlithRadio", program, host, kAt, kFrames, &reported);
      ASSERT_EQ(response.size(), 2u);
      EXPECT_EQ(reported, 1024) << host.rate << " Hz";
      for (const auto& channel : response) {
        EXPECT_EQ(effecthost::OnsetLag(channel, kAt), reported)
            << host.rate << " Hz, blocks of " << host.processBlock << " announced " << host.announcedBlock
            << ", program " << program;
        size_t peak = 0;
        for (size_t i = 0; i < channel.size(); ++i)
          if (std::fabs(channel[i]) > std::fabs(channel[peak])) peak = i;
        EXPECT_EQ(static_cast<long>(peak - kAt), reported + VoiceLowPassRise(speakerSizes[program], host.rate))
            << host.rate << " Hz, program " << program;
      }
    }
  }
}
