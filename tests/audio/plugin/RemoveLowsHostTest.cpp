// QuarlithHighOnly driven through our VST 2 host, as a host would drive it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <fstream>
#include <limits>
#include <random>

#include "hosts/vst2/VstHost.h"
#include "tests/support/Deliverables.h"

namespace {

using testsupport::DeliverablePath;
using vsthost::Channels;
using vsthost::Plugin;
using vsthost::ProcessMode;

// EXPECT_NE is used because gtest's ASSERT macros need a void function. A failed load is therefore
// reported with the loader's text but still returns null, and a test needs its own ASSERT_TRUE
// before using the pointer.
std::unique_ptr<Plugin> LoadHighOnly() {
  std::string error;
  auto plugin = Plugin::Load(DeliverablePath("QuarlithHighOnly"), &error);
  EXPECT_NE(plugin, nullptr) << error;
  return plugin;
}

// One generator fills the channels in turn, so left and right differ, while the same seed and
// length give the same signal again. Tests rely on this when they compare separate instances.
Channels WhiteNoise(size_t frames, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> u(-0.5f, 0.5f);
  Channels c(2, std::vector<float>(frames));
  for (auto& ch : c)
    for (float& v : ch) v = u(gen);
  return c;
}

// Gets the expected signal from a separate Python process: x goes out as raw floats, the script
// filters it, and the result is read back at the same length. The four leading values are
// normalised parameters, not hertz or decibels.
std::vector<float> Reference(float pType, float pFreq, float pQ, float pGain, int rate, const std::vector<float>& x) {
  testsupport::TempFolder tmp;
  // The temporary stream closes at the end of this statement, so the samples are on disk before
  // the script starts.
  std::ofstream(tmp / "in.f32", std::ios::binary)
      .write(reinterpret_cast<const char*>(x.data()), static_cast<std::streamsize>(x.size() * sizeof(float)));
  std::ostringstream cmd;
  // Nine significant digits are enough to restore a float exactly, so the script gets the same
  // parameters as the plug-in.
  cmd.precision(9);
  cmd << "/usr/bin/python3 " << SUITE_SOURCE_DIR << "/tests/oracles/biquad_reference.py " << pType << " " << pFreq
      << " " << pQ << " " << pGain << " " << rate << " " << (tmp / "in.f32") << " " << (tmp / "out.f32");
  EXPECT_EQ(testsupport::Run(cmd.str()), 0) << cmd.str();
  // Starts as zeros, so a script that writes nothing leaves silence to compare against.
  std::vector<float> y(x.size());
  std::ifstream(tmp / "out.f32", std::ios::binary)
      .read(reinterpret_cast<char*>(y.data()), static_cast<std::streamsize>(y.size() * sizeof(float)));
  return y;
}

TEST(QuarlithHighOnly, ListsItsNameParametersAndPrograms) {
  auto p = LoadHighOnly();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->EffectName(), "Quarlith Remove Lows");
  EXPECT_EQ(p->ProductString(), "Quarlith Remove Lows");
  EXPECT_EQ(p->VendorString(), "Quarlith, Inc.");
  EXPECT_EQ(p->VendorVersion(), 1000);
  EXPECT_EQ(p->VstVersion(), 2300);
  EXPECT_EQ(p->UniqueId(), ('Q' << 24) | ('L' << 16) | ('h' << 8) | 'p');
  EXPECT_EQ(p->Dispatch(effGetPlugCategory), kPlugCategEffect);
  EXPECT_EQ(p->NumInputs(), 2);
  EXPECT_EQ(p->NumOutputs(), 2);
  EXPECT_EQ(p->Flags() & (effFlagsCanReplacing | effFlagsHasVu), effFlagsCanReplacing | effFlagsHasVu);
  EXPECT_FALSE(p->HasEditor());  // no component installed
  ASSERT_EQ(p->NumParams(), 2);
  EXPECT_EQ(p->ParamName(0), "Frequency");
  EXPECT_EQ(p->ParamLabel(0), "Hz");
  EXPECT_EQ(p->ParamName(1), "Resonance");
  EXPECT_EQ(p->ParamLabel(1), "");
  ASSERT_EQ(p->NumPrograms(), 3);
  EXPECT_EQ(p->ProgramNameIndexed(0), "Bright");
  EXPECT_EQ(p->ProgramNameIndexed(1), "Cheesy Radio");
  EXPECT_EQ(p->ProgramNameIndexed(2), "Lose Lows");
}

TEST(QuarlithHighOnly, ProgramsSetTheirValuesAndTheBlockDisplaysThem) {
  auto p = LoadHighOnly();
  ASSERT_TRUE(p);
  // Frequency display: integer part of 10^(1 + p log10 2400); resonance: 4 / 2^((0.7 - p) 10).
  struct Case {
    int program;
    float frequency, resonance;
  } cases[] = {{0, 0.65f, 0.36f}, {1, 0.595f, 0.86f}, {2, 0.343f, 0.0f}};
  for (const Case& c : cases) {
    p->SetProgram(c.program);
    EXPECT_EQ(p->GetProgram(), c.program);
    EXPECT_FLOAT_EQ(p->GetParam(0), c.frequency);
    EXPECT_FLOAT_EQ(p->GetParam(1), c.resonance);
    char hz[32], q[32];
    // The cast truncates rather than rounds: 0.65 gives about 1574.5 Hz and shows "1574".
    std::snprintf(hz, sizeof hz, "%d", static_cast<int>(std::pow(10.0, 1.0 + c.frequency * std::log10(2400.0))));
    // Two decimals, rounded: 0.36 gives 4 / 2^3.4 = 0.379, shown as "0.38", and 0 gives 4 / 128 =
    // 0.03125, shown as "0.03".
    std::snprintf(q, sizeof q, "%.2f", 4.0 / std::pow(2.0, (0.7 - c.resonance) * 10.0));
    EXPECT_EQ(p->ParamDisplay(0), hz);
    EXPECT_EQ(p->ParamDisplay(1), q);
  }
  // Program 2 is still selected from the last pass of the loop. These literals check the display
  // without going through the formula above.
  EXPECT_EQ(p->ParamDisplay(0), "144");  // "Lose Lows": 10^(1 + 0.343 log10 2400) = 144.3
  EXPECT_EQ(p->ParamDisplay(1), "0.03");
}

TEST(QuarlithHighOnly, StartsOnProgramZeroAndRenamesOnlyTheLiveValues) {
  auto p = LoadHighOnly();
  ASSERT_TRUE(p);
  EXPECT_FLOAT_EQ(p->GetParam(0), 0.65f);
  EXPECT_FLOAT_EQ(p->GetParam(1), 0.36f);
  EXPECT_EQ(p->ProgramName(), "Bright");
  p->SetProgramName("My Own Sound");
  EXPECT_EQ(p->ProgramName(), "My Own Sound");
  EXPECT_EQ(p->ProgramNameIndexed(0), "Bright");
}

// Runs each program at both rates on a fresh instance, so no filter state carries over from one
// combination to the next.
TEST(QuarlithHighOnly, OutputMatchesAnIndependentCookbookHighPass) {
  const Channels noise = WhiteNoise(6000, 7);
  for (int rate : {44100, 48000}) {
    for (int program = 0; program < 3; ++program) {
      auto p = LoadHighOnly();
      ASSERT_TRUE(p);
      p->SetSampleRate(static_cast<float>(rate));
      p->SetBlockSize(256);
      p->SetProgram(program);
      p->Resume();
      Channels out = p->ProcessSignal(noise, 256, ProcessMode::Replacing);
      for (int ch = 0; ch < 2; ++ch) {
        // Frequency and resonance are read back from the plug-in, so the reference follows
        // whatever the program really set. Both channels are checked, each against its own noise.
        std::vector<float> expected = Reference(0.19f, p->GetParam(0), p->GetParam(1), 0.5f, rate, noise[ch]);
        double worst = 0;
        for (size_t i = 0; i < expected.size(); ++i)
          worst = std::max(worst, std::fabs(static_cast<double>(out[ch][i]) - expected[i]));
        // A small absolute tolerance, because two separate implementations round differently.
        // Tests that compare the plug-in with itself demand exact equality instead.
        EXPECT_LT(worst, 1e-5) << "program " << program << " at " << rate << " channel " << ch;
      }
    }
  }
}

TEST(QuarlithHighOnly, EveryHostWayOfProcessingGivesTheSameSignal) {
  // 3001 is prime, so no block size below except 1 divides it, and 4096 is longer than the whole
  // signal.
  const Channels noise = WhiteNoise(3001, 3);
  auto reference = LoadHighOnly();
  ASSERT_TRUE(reference);
  reference->SetBlockSize(512);
  Channels expected = reference->ProcessSignal(noise, 512, ProcessMode::Replacing);
  struct Case {
    int block;
    ProcessMode mode;
  } cases[] = {{1, ProcessMode::Replacing},       {7, ProcessMode::ReplacingInPlace},
               {64, ProcessMode::Accumulating},   {512, ProcessMode::ReplacingInPlace},
               {4096, ProcessMode::Replacing}};
  for (const Case& c : cases) {
    auto p = LoadHighOnly();
    ASSERT_TRUE(p);
    p->SetBlockSize(c.block);
    Channels out = p->ProcessSignal(noise, c.block, c.mode);
    // Exact equality: neither the block size nor the mode may change a single sample. The
    // accumulating case can match only if its output starts from silence.
    EXPECT_EQ(out, expected) << "block " << c.block;
  }
}

// Two instances are needed because processing changes the filter's state; both must meet the noise
// from the same start.
TEST(QuarlithHighOnly, ProcessAddsAndProcessReplacingOverwrites) {
  auto a = LoadHighOnly(), b = LoadHighOnly();
  ASSERT_TRUE(a && b);
  Channels noise = WhiteNoise(64, 11);
  // Outputs are preset to 1 so the modes can be told apart: for a filtered sample y, accumulating
  // must leave 1 + y and replacing just y.
  std::vector<float> outL(64, 1.0f), outR(64, 1.0f), repL(64, 1.0f), repR(64, 1.0f);
  float* in[2] = {noise[0].data(), noise[1].data()};
  float* acc[2] = {outL.data(), outR.data()};
  float* rep[2] = {repL.data(), repR.data()};
  a->ProcessBlock(in, acc, 64, ProcessMode::Accumulating);
  b->ProcessBlock(in, rep, 64, ProcessMode::Replacing);
  for (int i = 0; i < 64; ++i) {
    EXPECT_FLOAT_EQ(outL[i], 1.0f + repL[i]);
    EXPECT_FLOAT_EQ(outR[i], 1.0f + repR[i]);
  }
}

TEST(QuarlithHighOnly, HostBlockLargerThanAnnouncedIsProcessedWhole) {
  const Channels noise = WhiteNoise(5000, 5);
  auto a = LoadHighOnly(), b = LoadHighOnly();
  ASSERT_TRUE(a && b);
  a->SetBlockSize(64);  // announces 64, then passes 5000 at once
  b->SetBlockSize(5000);
  EXPECT_EQ(a->ProcessSignal(noise, 5000, ProcessMode::Replacing), b->ProcessSignal(noise, 5000, ProcessMode::Replacing));
}

// Takes a baseline, resets the filter, sends the bad calls, then runs the same noise again. Equal
// output shows that none of them changed the sound.
TEST(QuarlithHighOnly, BadIndicesValuesRatesAndSizesFromTheHostAreIgnored) {
  auto p = LoadHighOnly();
  ASSERT_TRUE(p);
  const Channels noise = WhiteNoise(1000, 9);
  Channels before = p->ProcessSignal(noise, 256, ProcessMode::Replacing);
  p->Suspend();
  p->Resume();  // clears state

  p->SetParam(-1, 0.5f);
  // 2 is the first index past the two parameters.
  p->SetParam(2, 0.5f);
  p->SetParam(1000000, 0.5f);
  p->SetParam(0, std::nanf(""));
  EXPECT_FLOAT_EQ(p->GetParam(0), 0.65f);
  EXPECT_EQ(p->GetParam(5), 0.0f);
  p->SetProgram(3);
  p->SetProgram(-1);
  EXPECT_EQ(p->GetProgram(), 0);
  EXPECT_EQ(p->ParamName(2), "");
  EXPECT_EQ(p->ParamDisplay(-3), "");
  EXPECT_EQ(p->ProgramNameIndexed(3), "");
  EXPECT_EQ(p->ProgramNameIndexed(-1), "");
  // Sent as raw opcodes, with the rate in the float argument and the block size in the integer
  // value.
  p->Dispatch(effSetSampleRate, 0, 0, nullptr, 0.0f);
  p->Dispatch(effSetSampleRate, 0, 0, nullptr, std::nanf(""));
  p->Dispatch(effSetSampleRate, 0, 0, nullptr, -48000.0f);
  p->Dispatch(effSetBlockSize, 0, 0);
  p->Dispatch(effSetBlockSize, 0, -1);
  EXPECT_EQ(p->ProcessSignal(noise, 256, ProcessMode::Replacing), before);

  // A finite value out of range is limited, whereas the NaN above left the old value in place.
  p->SetParam(1, 7.0f);  // clamped to 1
  EXPECT_FLOAT_EQ(p->GetParam(1), 1.0f);
}

TEST(QuarlithHighOnly, NewSampleRateRetunesTheFilter) {
  const Channels noise = WhiteNoise(2000, 13);
  auto a = LoadHighOnly(), b = LoadHighOnly();
  ASSERT_TRUE(a && b);
  a->SetSampleRate(48000);  // set after construction: must retune
  b->SetSampleRate(48000);
  b->SetProgram(0);  // a program change recomputes in any case
  b->Suspend();
  b->Resume();
  EXPECT_EQ(a->ProcessSignal(noise, 512, ProcessMode::Replacing), b->ProcessSignal(noise, 512, ProcessMode::Replacing));
  auto c = LoadHighOnly();
  c->SetSampleRate(22050);
  EXPECT_NE(c->ProcessSignal(noise, 512, ProcessMode::Replacing), a->ProcessSignal(noise, 512, ProcessMode::Replacing));
}

TEST(QuarlithHighOnly, NonFiniteInputDoesNotPoisonTheFilter) {
  auto dirty = LoadHighOnly(), clean = LoadHighOnly();
  ASSERT_TRUE(dirty && clean);
  // zeroed is copied before the bad values go in, so the two signals differ only at those six
  // samples.
  Channels noise = WhiteNoise(512, 17), zeroed = noise;
  const float bad[] = {std::nanf(""), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
  for (int i = 0; i < 3; ++i) {
    // The channels are hit at different places, and with blocks of 128 in different blocks: 100 to
    // 102 in the first, 200 to 202 in the second.
    noise[0][100 + i] = bad[i];
    noise[1][200 + i] = bad[i];
    zeroed[0][100 + i] = 0.0f;
    zeroed[1][200 + i] = 0.0f;
  }
  Channels out = dirty->ProcessSignal(noise, 128, ProcessMode::Replacing);
  for (const auto& ch : out)
    for (float v : ch) ASSERT_TRUE(std::isfinite(v));
  // Each bad sample must act exactly as a zero would, including on the output that follows it.
  EXPECT_EQ(out, clean->ProcessSignal(zeroed, 128, ProcessMode::Replacing));
}

TEST(QuarlithHighOnly, StaysStableAtLowRatesWithTheFrequencyAtTheTop) {
  for (int rate : {8000, 22050, 44100}) {
    auto p = LoadHighOnly();
    ASSERT_TRUE(p);
    p->SetSampleRate(static_cast<float>(rate));
    // The top is 10^(1 + log10 2400) = 24000 Hz, above half of every rate tried here, even 22050
    // for 44100. Full resonance is 4 / 2^-3 = 32.
    p->SetParam(0, 1.0f);
    p->SetParam(1, 1.0f);
    // As many frames as the rate, which is one second of noise, giving an unstable filter time to
    // grow.
    Channels out = p->ProcessSignal(WhiteNoise(rate, 21), 512, ProcessMode::Replacing);
    float peak = 0;
    for (const auto& ch : out)
      for (float v : ch) peak = std::max(peak, std::fabs(v));
    EXPECT_LT(peak, 100.0f) << rate;
    // Rules out passing the upper bound by being silent.
    EXPECT_GT(peak, 0.0f) << rate;
  }
}

TEST(QuarlithHighOnly, TextsFitTheBuffersTheInterfaceGives) {
  auto p = LoadHighOnly();
  ASSERT_TRUE(p);
  // Eight guard bytes follow the space the interface allows; filled with 'x', they reveal a write
  // past it.
  char name[kVstMaxProgNameLen + 1 + 8];
  std::memset(name, 'x', sizeof name);
  p->SetProgramName(std::string(200, 'n'));
  p->Dispatch(effGetProgramName, 0, 0, name);
  EXPECT_EQ(name[kVstMaxProgNameLen + 1], 'x');  // nothing written past the 25 bytes
  EXPECT_LE(std::strlen(name), static_cast<size_t>(kVstMaxProgNameLen));
  char effectName[kVstMaxEffectNameLen + 8];
  std::memset(effectName, 'x', sizeof effectName);
  p->Dispatch(effGetEffectName, 0, 0, effectName);
  // Here the limit includes the terminator, so the byte at the limit itself must be untouched; for
  // program names the terminator comes on top of the limit.
  EXPECT_EQ(effectName[kVstMaxEffectNameLen], 'x');
}

}  // namespace
