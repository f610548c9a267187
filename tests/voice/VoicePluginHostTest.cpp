// MELKORAPRESET driven through our VST 2 test host, as a real host drives it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <thread>

#include "hosts/vst2/VstHost.h"
#include "tests/voice/MelkoraInHost.h"

namespace {

using vsthost::Channels;
using vsthost::ProcessMode;

using voice_test::MelkoraInHost;

Channels Noise(size_t frames, unsigned seed, float amplitude = 0.5f) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> u(-amplitude, amplitude);
  Channels c(1, std::vector<float>(frames));
  for (float& v : c[0]) v = u(gen);
  return c;
}

TEST_F(MelkoraInHost, IdentifiesItself) {
  EXPECT_EQ(plugin->VendorString(), "Dravenel, Quenmoor");
  EXPECT_EQ(plugin->ProductString(), "Melkora");
  EXPECT_EQ(plugin->VendorVersion(), 1);
  const int32_t rnz2 = ('R' << 24) | ('N' << 16) | ('Z' << 8) | '2';
  EXPECT_EQ(plugin->UniqueId(), rnz2);
  char bytes[4];
  std::memcpy(bytes, &plugin->effect()->uniqueID, 4);
  EXPECT_EQ(std::string(bytes, 4), "2ZNR");
  EXPECT_EQ(plugin->Dispatch(effGetPlugCategory), kPlugCategEffect);
  EXPECT_EQ(plugin->NumInputs(), 2);
  EXPECT_EQ(plugin->NumOutputs(), 2);
  EXPECT_TRUE(plugin->HasEditor());
  EXPECT_TRUE(plugin->Flags() & effFlagsCanReplacing);
  EXPECT_FALSE(plugin->Flags() & effFlagsProgramChunks);
}

TEST_F(MelkoraInHost, ListsItsSeventeenProgramsInOrder) {
  const char* names[] = {"Bypass",       "Female2Male1", "Female2Male2", "Female2Male3", "Male2Female1", "Male2Female2",
                         "Male2Female3", "Human2Old1",   "Human2Old2",   "Human2Old3",   "Human2Child1", "Human2Child2",
                         "Human2Child3", "Ogre",         "Robot",        "Alien",        "Comic"};
  ASSERT_EQ(plugin->NumPrograms(), 17);
  for (int i = 0; i < 17; ++i) EXPECT_EQ(plugin->ProgramNameIndexed(i), names[i]) << i;
  EXPECT_EQ(plugin->ProgramName(), "Bypass");
  plugin->SetProgram(14);
  EXPECT_EQ(plugin->ProgramName(), "Robot");
  EXPECT_EQ(plugin->GetProgram(), 14);
}

TEST_F(MelkoraInHost, NamesItsThreeParameters) {
  ASSERT_EQ(plugin->NumParams(), 3);
  const char* names[] = {"Transformation", "Preset", "Gain"};
  const char* labels[] = {"Category", "Variation", "dB"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(plugin->ParamName(i), names[i]);
    EXPECT_EQ(plugin->ParamLabel(i), labels[i]);
  }
}

TEST_F(MelkoraInHost, DisplaysParameterTextsAtTheThresholds) {
  struct Case {
    int index;
    float value;
    const char* display;
  };
  const Case cases[] = {
      {0, 0.0f, "Bypass"},         {0, 0.01f, "Bypass"},       {0, 0.1249f, "Bypass"},
      {0, 0.125f, "Female2Male"},  {0, 0.2499f, "Female2Male"}, {0, 0.25f, "Male2Female"},
      {0, 0.375f, "Human2Older"},  {0, 0.5f, "Human2Child"},    {0, 0.625f, "Ogre"},
      {0, 0.7f, "Ogre"},           {0, 0.75f, "Robot"},         {0, 0.875f, "Alien"},
      {0, 0.999f, "Alien"},        {0, 1.0f, "Comic"},
      // The variant that is loaded: 1 below 0.5, 2 below 1.0, 3 only at 1.0.
      {1, 0.0f, "Variant 1"},      {1, 0.4999f, "Variant 1"},   {1, 0.5f, "Variant 2"},
      {1, 0.8f, "Variant 2"},      {1, 0.9999f, "Variant 2"},   {1, 1.0f, "Variant 3"},
      // The linear gain in an eight-character field, fraction digits truncated: 0.7f is
      // 0.699999988.
      {2, 0.8f, "0.800000"},       {2, 0.7f, "0.699999"},       {2, 1.0f, "1.000000"},
      {2, 0.0f, "0.000000"},       {2, 0.632653f, "0.632652"},  // 0.632652998
  };
  for (const Case& c : cases) {
    plugin->SetParam(c.index, c.value);
    EXPECT_EQ(plugin->ParamDisplay(c.index), c.display) << c.index << " at " << c.value;
    EXPECT_EQ(plugin->GetParam(c.index), c.value);
  }
}

TEST_F(MelkoraInHost, ChoosingAProgramSetsItsParameterValues) {
  const struct {
    int program;
    float category, variation;
  } cases[] = {{6, 0.25f, 1.0f}, {2, 0.125f, 0.5f}, {13, 0.625f, 0.0f}, {16, 1.0f, 0.0f}, {0, 0.0f, 0.0f}};
  for (const auto& c : cases) {
    plugin->SetProgram(c.program);
    EXPECT_EQ(plugin->GetParam(0), c.category) << c.program;
    EXPECT_EQ(plugin->GetParam(1), c.variation) << c.program;
    EXPECT_EQ(plugin->GetParam(2), 0.8f) << c.program;
  }
}

TEST_F(MelkoraInHost, BypassOutputEqualsTheInputBitForBitAfterTheReportedDelay) {
  const Channels input = Noise(9000, 3);
  const size_t delay = static_cast<size_t>(plugin->effect()->initialDelay);
  for (ProcessMode mode : {ProcessMode::Replacing, ProcessMode::ReplacingInPlace, ProcessMode::Accumulating}) {
    for (int block : {1, 7, 512, 1031}) {
      SetUp();
      Channels out = plugin->ProcessSignal(input, block, mode);
      ASSERT_EQ(out.size(), 2u);
      for (size_t i = 0; i < input[0].size(); ++i) {
        const float expected = i < delay ? 0.0f : input[0][i - delay];
        ASSERT_EQ(out[0][i], expected) << "block " << block << ", sample " << i;
        ASSERT_EQ(out[1][i], expected) << "block " << block << ", sample " << i;
      }
    }
  }
}

// A host that reports the second input pin unconnected may pass a null channel for it: the
// mix is then the first input alone, which is what both inputs carrying that input give
// (half of each), so the two runs agree to the bit. In "Bypass" the output is that mix,
// delayed.
TEST_F(MelkoraInHost, AnUnconnectedSecondInputPassedAsNullIsReadAsSilence) {
  const Channels input = Noise(9000, 5);
  for (ProcessMode mode : {ProcessMode::Replacing, ProcessMode::Accumulating}) {
    SetUp();
    const Channels both = plugin->ProcessSignal(input, 512, mode);
    SetUp();
    plugin->SetInputConnected(1, false);
    plugin->Suspend();
    plugin->Resume();  // where the plug-in asks about its pins
    const Channels firstAlone = plugin->ProcessSignal(input, 512, mode);
    ASSERT_EQ(firstAlone.size(), 2u);
    for (size_t ch = 0; ch < 2; ++ch) EXPECT_EQ(firstAlone[ch], both[ch]) << "channel " << ch;
    float peak = 0.0f;
    for (float v : firstAlone[0]) peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.01f);
  }
}

// One run of `input` (both inputs) in host blocks of 512, with one output (or none, -1)
// passed as null.
Channels RunWithANullOutput(int program, ProcessMode mode, int absentOutput, const Channels& input) {
  constexpr int kHostBlock = 512;
  Channels in(2, input[0]), out(2, std::vector<float>(input[0].size(), 0.0f));
  std::thread([&] {
    auto plugin = voice_test::StartMelkora();
    if (!plugin) return;
    plugin->SetProgram(program);
    for (size_t start = 0; start < in[0].size(); start += kHostBlock) {
      const int n = static_cast<int>(std::min<size_t>(kHostBlock, in[0].size() - start));
      float* ins[2] = {in[0].data() + start, in[1].data() + start};
      float* outs[2] = {out[0].data() + start, out[1].data() + start};
      if (absentOutput >= 0) outs[absentOutput] = nullptr;
      plugin->ProcessBlock(ins, outs, n, mode);
    }
  }).join();
  return out;
}

// A host may pass a null pointer for an output channel it has no use for: that channel is
// left out, and the other carries, to the bit, what it carries when both are given. "Bypass"
// replaces the processor's output with the delayed dry mix; "Robot", added to the host's
// buffers, goes through the plug-in's own buffers first. Each run loads the plug-in afresh on
// a thread of its own, so the run-time generator starts every run from the same seed.
TEST(MelkoraInHostOutputs, ANullOutputChannelIsLeftOutAndTheOtherIsUnchanged) {
  const Channels input = Noise(9000, 11);  // beyond the reported delay
  const struct {
    int program;
    ProcessMode mode;
  } cases[] = {{0, ProcessMode::Replacing}, {14, ProcessMode::Accumulating}};
  for (const auto& c : cases) {
    const Channels both = RunWithANullOutput(c.program, c.mode, -1, input);
    for (int absent : {0, 1}) {
      SCOPED_TRACE(::testing::Message() << "program " << c.program << ", output " << absent << " null");
      const int kept = 1 - absent;
      const Channels one = RunWithANullOutput(c.program, c.mode, absent, input);
      EXPECT_EQ(one[kept], both[kept]);
      EXPECT_TRUE(std::all_of(one[absent].begin(), one[absent].end(), [](float v) { return v == 0.0f; }));
      float peak = 0.0f;
      for (float v : both[kept]) peak = std::max(peak, std::fabs(v));
      EXPECT_GT(peak, 0.01f);
    }
  }
}

}  // namespace
