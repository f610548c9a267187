// The voice plug-in as a host runs it: programs chosen before resume survive it whatever the
// transport says, every program (Bypass included) keeps the one delay the plug-in reports,
// switching into and out of Bypass keeps the timeline, nothing denormal or non-finite comes
// out, and process adds where processReplacing replaces. Pitch and lag are measured by numpy
// (tests/voice/engine/voice_signals.py); expected transpositions are the preset texts'.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <sstream>

#include "hosts/vst2/VstHost.h"
#include "tests/support/Deliverables.h"
#include "tests/voice/engine/EngineTestSupport.h"

namespace {

using vsthost::Channels;
using vsthost::ProcessMode;
using vsthost::Transport;

constexpr int kBypass = 0;
constexpr int kMale2Female1 = 4;
constexpr int kOgre = 13;
constexpr int kRobot = 14;
// Robot gives every bin phase 0 once per hop of 512: a pitch of 44100 / 512 Hz.
constexpr double kRobotPitch = 44100.0 / 512.0;
constexpr double kOgrePitch = 60.0;

// ZVXLeadVoice_PitchTransposition of each program's preset text (0 for Bypass, Ogre and Robot,
// whose pitch is not a transposition of the input's).
constexpr double kTransposition[17] = {0,        0.575976, 0.615282, 0.708776, 2.0,      1.550413,
                                       1.752633, 1.25,     1.5,      1.146534, 1.625271, 1.521445,
                                       1.625271, 0,        0,        0.905724, 1.296075};

std::unique_ptr<vsthost::Plugin> LoadPlugin(int rate = 44100, int block = 512) {
  std::string error;
  auto plugin = vsthost::Plugin::Load(testsupport::DeliverablePath("MELKORAPRESET"), &error);
  EXPECT_TRUE(plugin) << error;
  if (!plugin) return nullptr;
  plugin->SetSampleRate(static_cast<float>(rate));
  plugin->SetBlockSize(block);
  return plugin;
}

// A program chosen before resume, as hosts do when they open a session; the signal and the
// latency's worth of silence after it. With the transport stopped, resume starts the
// processor afresh, so one instance serves program after program.
std::vector<float> RunProgram(vsthost::Plugin& plugin, int program, Transport transport, const std::vector<float>& x) {
  plugin.Suspend();
  plugin.SetTransport(transport);
  plugin.SetProgram(program);
  plugin.Resume();
  std::vector<float> input(x);
  input.resize(x.size() + engine_test::kTotalLatency, 0.0f);
  return plugin.ProcessSignal(Channels{input}, plugin.blockSize(), ProcessMode::Replacing)[0];
}

std::vector<float> RunProgram(int program, Transport transport, const std::vector<float>& x, int block = 512) {
  auto plugin = LoadPlugin(44100, block);
  return plugin ? RunProgram(*plugin, program, transport, x) : std::vector<float>{};
}

struct Measure {
  int lag;
  double ratio;
  double hz;
};

// Envelope lag, median pitch ratio and median pitch of every output against the input.
std::vector<Measure> MeasureAll(const std::vector<float>& in, const std::vector<std::vector<float>>& outs) {
  testsupport::TempFolder tmp;
  engine_test::WriteFloats(tmp / "in.f32", in);
  std::string command = "/usr/bin/python3 " + engine_test::Script() + " measure " + (tmp / "in.f32") + " " +
                        std::to_string(engine_test::kTotalLatency);
  for (size_t i = 0; i < outs.size(); ++i) {
    const std::string path = tmp / ("out" + std::to_string(i) + ".f32");
    engine_test::WriteFloats(path, outs[i]);
    command += " " + path;
  }
  std::istringstream lines(engine_test::Capture(command));
  std::vector<Measure> result;
  Measure m{};
  while (lines >> m.lag >> m.ratio >> m.hz) result.push_back(m);
  EXPECT_EQ(result.size(), outs.size());
  result.resize(outs.size(), Measure{-1, 0.0, 0.0});
  return result;
}

void ExpectProgramPitch(int program, const Measure& m, const std::string& where) {
  if (kTransposition[program] > 0) {
    EXPECT_NEAR(m.ratio / kTransposition[program], 1.0, 0.02) << "program " << program << ", " << where;
  } else if (program == kOgre) {
    // The pitch lock's running mean starts at 125 Hz and follows the voice over about a
    // second, so the output moves from 60 x 150 / 125 Hz towards 60 Hz.
    EXPECT_GT(m.hz, kOgrePitch * 0.95) << "Ogre, " << where;
    EXPECT_LT(m.hz, kOgrePitch * 150.0 / 125.0 * 1.05) << "Ogre, " << where;
  } else if (program == kRobot) {
    EXPECT_NEAR(m.hz / kRobotPitch, 1.0, 0.02) << "Robot, " << where;
  }
}

TEST(VoiceHostLiveRoad, AProgramChosenBeforeResumeTransposesWhateverTheTransport) {
  // Every program's parameters after resume are checked on the plug-in class directly; here
  // the sound of a few, the way a host plays them.
  const std::vector<float>& vowel = engine_test::Vowel(1.0);
  const int stoppedPrograms[] = {kMale2Female1, 10, kOgre, kRobot};
  std::vector<std::vector<float>> outs;
  auto plugin = LoadPlugin();
  for (int program : stoppedPrograms) outs.push_back(RunProgram(*plugin, program, Transport::Stopped, vowel));
  for (Transport transport : {Transport::Playing, Transport::Absent})
    outs.push_back(RunProgram(kMale2Female1, transport, vowel));
  const std::vector<Measure> m = MeasureAll(vowel, outs);
  for (size_t i = 0; i < std::size(stoppedPrograms); ++i) ExpectProgramPitch(stoppedPrograms[i], m[i], "transport stopped");
  ExpectProgramPitch(kMale2Female1, m[4], "transport playing");
  ExpectProgramPitch(kMale2Female1, m[5], "no time information");
}

TEST(VoiceHostLiveRoad, TheReportedDelayIsTheMeasuredDelayInEveryBlockSize) {
  // A vowel with a slow swell gives the envelopes something to line up.
  const std::vector<float>& vowel = engine_test::Vowel(1.0, 3.0);
  const struct {
    int block;
    std::vector<int> programs;
  } cases[] = {{512, {kBypass, kMale2Female1, kRobot}}, {64, {kBypass, kMale2Female1}}, {4096, {kBypass, kMale2Female1}}};
  for (const auto& c : cases) {
    auto plugin = LoadPlugin(44100, c.block);
    std::vector<std::vector<float>> outs;
    for (int program : c.programs) outs.push_back(RunProgram(*plugin, program, Transport::Stopped, vowel));
    EXPECT_EQ(plugin->effect()->initialDelay, engine_test::kTotalLatency);
    const std::vector<Measure> m = MeasureAll(vowel, outs);
    for (size_t i = 0; i < c.programs.size(); ++i)
      EXPECT_NEAR(m[i].lag, engine_test::kTotalLatency, 128) << "program " << c.programs[i] << ", block " << c.block;
  }
}

TEST(VoiceHostLiveRoad, BypassReturnsTheInputDelayedByTheReportedLatencyBitForBit) {
  std::mt19937 gen(5);
  std::uniform_real_distribution<float> u(-0.7f, 0.7f);
  std::vector<float> input(20000);
  for (float& v : input) v = u(gen);
  for (int block : {1, 64, 1031, 4096}) {
    auto plugin = LoadPlugin(44100, block);
    plugin->Resume();
    const Channels out = plugin->ProcessSignal(Channels{input}, block, ProcessMode::ReplacingInPlace);
    const int delay = plugin->effect()->initialDelay;
    ASSERT_EQ(delay, engine_test::kTotalLatency);
    for (size_t i = 0; i < input.size(); ++i) {
      const float expected = i < static_cast<size_t>(delay) ? 0.0f : input[i - delay];
      ASSERT_EQ(out[0][i], expected) << "block " << block << ", sample " << i;
      ASSERT_EQ(out[1][i], expected) << "block " << block << ", sample " << i;
    }
  }
}

TEST(VoiceHostLiveRoad, SwitchingBetweenBypassAndAProgramKeepsTheTimeline) {
  const std::vector<float>& vowel = engine_test::Vowel(1.2, 3.0);
  const int delay = engine_test::kTotalLatency;
  const size_t switchAt = 441 * 60;  // a block boundary
  for (bool intoBypass : {false, true}) {
    auto plugin = LoadPlugin(44100, 441);
    plugin->SetProgram(intoBypass ? kMale2Female1 : kBypass);
    plugin->Resume();
    std::vector<float> input(vowel);
    input.resize((vowel.size() + delay) / 441 * 441, 0.0f);
    std::vector<float> out(input.size()), spare(input.size());
    for (size_t at = 0; at < input.size(); at += 441) {
      if (at == switchAt) plugin->SetProgram(intoBypass ? kBypass : kMale2Female1);
      std::vector<float> in1(input.begin() + at, input.begin() + at + 441), in2 = in1;
      float* inputs[2] = {in1.data(), in2.data()};
      float* outputs[2] = {out.data() + at, spare.data() + at};
      plugin->ProcessBlock(inputs, outputs, 441, ProcessMode::Replacing);
    }
    // The dry side is the input exactly `delay` samples late, at the programs' gain of 0.8
    // (a fresh plug-in has applied no program and plays at 1.0): nothing skipped or replayed
    // across the switch.
    const float gain = intoBypass ? 0.8f : 1.0f;
    const size_t dryFrom = intoBypass ? switchAt : delay;
    const size_t dryTo = intoBypass ? input.size() : switchAt;
    for (size_t i = dryFrom; i < dryTo; ++i) ASSERT_EQ(out[i], gain * input[i - delay]) << intoBypass << " " << i;
    // The processed side lines up with the same delay.
    const size_t from = intoBypass ? 0 : switchAt;
    const size_t to = intoBypass ? switchAt + delay : input.size();
    std::vector<float> inPart(input.begin() + from, input.begin() + to - delay);
    std::vector<float> outPart(out.begin() + from, out.begin() + to);
    EXPECT_NEAR(engine_test::EnvelopeLag(inPart, outPart), delay, 128) << (intoBypass ? "into" : "out of") << " Bypass";
  }
}

bool IsDenormal(float v) { return v != 0.0f && std::fabs(v) < std::numeric_limits<float>::min(); }

TEST(VoiceHostLiveRoad, NoDenormalOrNonFiniteSampleLeavesThePlugIn) {
  // Silence, noise at denormal level, full-scale noise and a burst of NaN and infinity.
  std::mt19937 gen(9);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  const size_t part = 2000;
  std::vector<float> input(4 * part + engine_test::kTotalLatency, 0.0f);
  for (size_t i = part; i < 2 * part; ++i) input[i] = u(gen) * 1e-39f;
  for (size_t i = 2 * part; i < 3 * part; ++i) input[i] = u(gen);
  for (size_t i = 3 * part; i < 3 * part + 300; ++i)
    input[i] = i % 3 == 0 ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
  const struct {
    int rate, block;
    std::vector<int> programs;
  } settings[] = {{44100, 512, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
                  {22050, 1, {kBypass, kMale2Female1, kRobot}},
                  {48000, 4096, {kBypass, kMale2Female1, kRobot}},
                  {96000, 64, {kBypass, kMale2Female1, kRobot}}};
  for (const auto& s : settings) {
    auto plugin = LoadPlugin(s.rate, s.block);
    for (int program : s.programs) {
      plugin->Suspend();
      plugin->SetProgram(program);
      plugin->Resume();
      const ProcessMode mode = program % 2 ? ProcessMode::Accumulating : ProcessMode::Replacing;
      const Channels out = plugin->ProcessSignal(Channels{input}, s.block, mode);
      for (const auto& channel : out)
        for (size_t i = 0; i < channel.size(); ++i)
          ASSERT_TRUE(std::isfinite(channel[i]) && !IsDenormal(channel[i]))
              << "program " << program << ", rate " << s.rate << ", block " << s.block << ", sample " << i;
    }
  }
}

TEST(VoiceHostLiveRoad, ProcessAddsToTheOutputsWhereProcessReplacingReplaces) {
  const std::vector<float>& vowel = engine_test::Vowel(0.3);
  for (int program : {kBypass, kMale2Female1}) {
    std::vector<std::vector<float>> results;
    for (ProcessMode mode : {ProcessMode::Replacing, ProcessMode::Accumulating}) {
      auto plugin = LoadPlugin();
      plugin->SetProgram(program);
      plugin->Resume();
      std::vector<float> out1(vowel.size()), out2(vowel.size());
      for (size_t i = 0; i < vowel.size(); ++i) out1[i] = out2[i] = 0.25f * std::sin(0.001f * i);
      const std::vector<float> held = out1;
      for (size_t at = 0; at + 512 <= vowel.size(); at += 512) {
        std::vector<float> in1(vowel.begin() + at, vowel.begin() + at + 512), in2 = in1;
        float* inputs[2] = {in1.data(), in2.data()};
        float* outputs[2] = {out1.data() + at, out2.data() + at};
        plugin->ProcessBlock(inputs, outputs, 512, mode);
      }
      if (mode == ProcessMode::Accumulating) {
        for (size_t i = 0; i < out1.size(); ++i) out1[i] -= held[i];
      }
      results.push_back(out1);
    }
    ASSERT_EQ(results[0].size(), results[1].size());
    double energy = 0.0;
    for (size_t i = 0; i + 512 <= results[0].size(); ++i) {
      ASSERT_NEAR(results[1][i], results[0][i], 1e-6f) << "program " << program << ", sample " << i;
      energy += results[0][i] * results[0][i];
    }
    EXPECT_GT(energy, 0.0) << "program " << program;
  }
}

std::string BreathScript() { return std::string(SUITE_SOURCE_DIR) + "/tests/voice/engine/breath_measures.py"; }

// Two numbers printed by the breath measures.
std::pair<double, double> Breath(const std::string& args) {
  std::istringstream result(engine_test::Capture("/usr/bin/python3 " + BreathScript() + " " + args));
  std::pair<double, double> v{std::nan(""), std::nan("")};
  result >> v.first >> v.second;
  return v;
}

TEST(VoiceHostLiveRoad, TheBreathKeepsTheShareAbove7kHzAndLoopsWithoutAStep) {
  testsupport::TempFolder tmp;
  const std::string sung = tmp / "sung.f32";
  // Three passes of the loop.
  ASSERT_EQ(testsupport::Run("/usr/bin/python3 " + BreathScript() + " vowel " + sung + " 3"), 0);
  std::vector<std::pair<std::string, std::vector<float>>> inputs = {{"sung vowel", engine_test::ReadFloats(sung)}};
  if (!engine_test::Speech().empty()) inputs.push_back({"speech", engine_test::Speech()});
  // The two programs that raise the breath the most: the largest transpositions.
  auto plugin = LoadPlugin();
  for (int program : {kMale2Female1, 10}) {
    for (const auto& [name, x] : inputs) {
      if (program == 10 && name == "speech") continue;  // one program on speech keeps the test short
      const std::vector<float> out = RunProgram(*plugin, program, Transport::Stopped, x);
      engine_test::WriteFloats(tmp / "in.f32", x);
      engine_test::WriteFloats(tmp / "out.f32", out);
      const auto [in, processed] =
          Breath("share " + (tmp / "in.f32") + " " + (tmp / "out.f32") + " " + std::to_string(engine_test::kTotalLatency));
      EXPECT_NEAR(processed, in, 6.0) << "program " << program << ", " << name;
      if (name != "sung vowel") continue;
      // Frame j of the loop (87 hops) starts at output sample 6656 + 512 j.
      const auto [atLoop, inside] = Breath("loopstep " + (tmp / "out.f32") + " " +
                                           std::to_string(engine_test::kTotalLatency) + " " + std::to_string(87 * 512));
      EXPECT_LT(atLoop, 3.0) << "program " << program;
      EXPECT_LT(inside, 3.0) << "program " << program;
    }
  }
}

TEST(VoiceHostLiveRoad, AVoiceAtMinus6dBStaysBelowFullScaleWhereTheGainLawsKeepIt) {
  std::vector<float> voice = engine_test::Speech();
  if (voice.empty()) GTEST_SKIP() << "espeak-ng is not installed";
  voice.resize(std::min<size_t>(voice.size(), 2 * 44100));
  float peak = 0.0f;
  for (float v : voice) peak = std::max(peak, std::fabs(v));
  for (float& v : voice) v *= 0.5f / peak;
  // Human2Child1 and 3, Robot (every bin in phase) and Comic brighten and raise the voice
  // beyond full scale by their own laws; the others keep it below (a few of them here).
  auto plugin = LoadPlugin();
  for (int program : {1, kMale2Female1, 7, 15}) {
    const std::vector<float> out = RunProgram(*plugin, program, Transport::Stopped, voice);
    float top = 0.0f;
    for (float v : out) top = std::max(top, std::fabs(v));
    EXPECT_LT(top, 1.0f) << "program " << program;
  }
}

TEST(VoiceHostLiveRoad, TheEffectNameIsTheProductName) {
  auto plugin = LoadPlugin();
  char name[kVstMaxEffectNameLen + 8];
  std::fill(std::begin(name), std::end(name), 'x');
  EXPECT_EQ(plugin->Dispatch(effGetEffectName, 0, 0, name), 1);
  EXPECT_STREQ(name, "Melkora");
}

}  // namespace
