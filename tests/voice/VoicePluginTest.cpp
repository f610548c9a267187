/*
 * Drives the plug-in object directly against a fake host and reads back what reaches the
 * processor. A program or a category and variation selects a preset, the preset fills the
 * processor's parameter set, and processReplacing turns that into audio, so the tests check either
 * the parameter values or the samples. The fake host's state is global: tests change it to steer
 * what resume finds, and the fixture resets it before building a new plug-in. Two orders matter
 * throughout: the block size is announced before the latency is read, and host state is changed
 * before the resume that is meant to see it.
 */
#include "voice/plugin/VoicePlugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/voice/FakeHost.h"
#include "voice/engine/VoiceProcessor.h"

namespace {

class VoicePluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    voice_test::HostState() = voice_test::FakeHostState{};
    plugin = std::make_unique<VoicePlugin>(voice_test::FakeHost);
  }
  // A reference to the processor's live parameters, so a test can also write through it to plant a
  // value.
  ParameterSet& Set() { return plugin->GetProcessor()->parameters; }
  double Value(SetParam id) { return Set().GetValue(id, 0.0); }
  int Points(SetParam id) {
    Envelope* e;
    Set().GetEnvelope(id, &e);
    return e->GetCount();
  }
  std::string Display(int index) {
    char text[64] = {};
    plugin->getParameterDisplay(index, text);
    return text;
  }
  // Runs frames through processReplacing with the given inputs; the two outputs.
  std::vector<std::vector<float>> Process(const std::vector<float>& in1, const std::vector<float>& in2) {
    // Outputs start at 99, far outside the signal range, so a sample the plug-in fails to write
    // shows up in the checks.
    std::vector<std::vector<float>> out(2, std::vector<float>(in1.size(), 99.0f));
    // The inputs are copied because the plug-in takes non-const pointers and the callers compare
    // against their originals afterwards. The frame count comes from the first input, so the
    // second must be at least as long.
    std::vector<float> a = in1, b = in2;
    float* inputs[2] = {a.data(), b.data()};
    float* outputs[2] = {out[0].data(), out[1].data()};
    plugin->processReplacing(inputs, outputs, static_cast<int32_t>(in1.size()));
    return out;
  }

  std::unique_ptr<VoicePlugin> plugin;
};

// A sine of amplitude 0.5 plus a small sawtooth that repeats every 7 samples. With the default
// step it adds at most 6 * 0.001, so the signal stays well inside -1 to 1. A different step gives
// a second input that can be told from the first.
std::vector<float> Ramp(size_t n, float step = 1e-3f) {
  std::vector<float> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = std::sin(static_cast<float>(i) * 0.01f) * 0.5f + step * (i % 7);
  return v;
}

TEST_F(VoicePluginTest, ConstructionConfiguresTheProcessorButAppliesNoPreset) {
  EXPECT_EQ(plugin->getProgram(), 0);
  EXPECT_EQ(Value(SetParam::LeadVoice_Gain), 1.0);  // not the program gain 0.8
  EXPECT_EQ(Value(SetParam::FrameSize), 512.0);
  EXPECT_EQ(Value(SetParam::ZeroPadFactor), 2.0);
  EXPECT_EQ(Value(SetParam::WindowType), 10.0);
  EXPECT_EQ(Value(SetParam::SecondOutput), 0.0);
  EXPECT_EQ(Set().timeMode, 1);
  ParameterBlock& block = plugin->GetProcessor()->analysisParameters;
  EXPECT_EQ(block.timeMode, 1);
  // 86.1328125 is 44100 / 512, one frame per hop of 512 samples, and the 22050 below is half of
  // 44100.
  EXPECT_FLOAT_EQ(static_cast<float>(block.GetValue(BlockParam::FrameRate, 0)), 86.1328125f);
  EXPECT_EQ(block.GetValue(BlockParam::MaxLoudestFrequency, 0), 22050.0);  // 400000 held at the envelope's maximum
  EXPECT_EQ(block.GetValue(BlockParam::LookBackDepth, 0), 2.0);
  EXPECT_EQ(block.GetValue(BlockParam::BandPhase, 0), 0.0);
  EXPECT_EQ(block.GetValue(BlockParam::WindowHops, 0), 4.0);
  plugin->setBlockSize(1000);
  // Here 8 * 512 + 1624 = 5720, which is 11.17 hops; rounded up to 12 hops it gives 6144.
  EXPECT_EQ(plugin->GetProcessor()->GetLatency(), 6144);  // ceil((8*512 + 1624)/512) * 512
  EXPECT_EQ(plugin->GetHopCopy(), 512);
  EXPECT_EQ(plugin->GetBlockSizeCopy(), 1000);
  // Program 0 is already the current one, so choosing it applies no preset and the gain stays at
  // 1.0 instead of falling to 0.8.
  plugin->setProgram(0);
  EXPECT_EQ(Value(SetParam::LeadVoice_Gain), 1.0);
  EXPECT_GE(voice_test::HostState().idleRequests, 2);
}

TEST_F(VoicePluginTest, ChoosingAProgramAppliesItsPresetAndGain) {
  // Program 6 is the third variant of category 2, hence 2 / 8 = 0.25 and variation 1.0.
  plugin->setProgram(6);
  EXPECT_EQ(plugin->getParameter(0), 0.25f);
  EXPECT_EQ(plugin->getParameter(1), 1.0f);
  EXPECT_EQ(plugin->getParameter(2), 0.8f);
  EXPECT_FLOAT_EQ(static_cast<float>(Value(SetParam::LeadVoice_PitchTransposition)), 1.752633f);  // "Male2Female3"
  EXPECT_FLOAT_EQ(static_cast<float>(Value(SetParam::LeadVoice_Gain)), 0.8f);
  // The preset brings a whole curve for this parameter, so its number of points is checked and not
  // a single value.
  EXPECT_EQ(Points(SetParam::TimbreMapping), 13);
  char name[32];
  plugin->getProgramName(name);
  EXPECT_STREQ(name, "Male2Female3");
}

TEST_F(VoicePluginTest, CategoryAndVariationChooseThePresetName) {
  struct Case {
    float category, variation;
    double pitchTransposition, pitchLock;
    const char* display;
  };
  // The category index is the value times 8, rounded down: 0.7 gives 5.6 and so 5, "Ogre", while
  // 0.01 gives 0.08 and so 0, "Bypass". Ogre comes first so that the later rows also prove that
  // the pitch lock is released again.
  const Case cases[] = {
      {0.7f, 0.0f, 0.5, 1, "Ogre"},                  // no variant number, pitch lock on
      {0.25f, 0.8f, 1.550413, 0, "Male2Female"},     // 0.8 loads variant 2
      {0.25f, 1.0f, 1.752633, 0, "Male2Female"},     // only 1.0 loads variant 3
      {0.375f, 0.5f, 1.5, 0, "Human2Older"},         // the display differs from the preset name
      {0.01f, 0.0f, 1.0, 0, "Bypass"},
  };
  for (const Case& c : cases) {
    // The variation is set first so that the category set after it loads its preset with that
    // variation.
    plugin->setParameter(VoicePlugin::kPreset, c.variation);
    plugin->setParameter(VoicePlugin::kTransformation, c.category);
    EXPECT_FLOAT_EQ(static_cast<float>(Value(SetParam::LeadVoice_PitchTransposition)),
                    static_cast<float>(c.pitchTransposition))
        << c.category;
    EXPECT_EQ(Value(SetParam::PitchLock), c.pitchLock) << c.category;
    EXPECT_EQ(Display(0), c.display);
  }
  // 0.8 loads variant 2, and the display names the variant that is loaded.
  plugin->setParameter(VoicePlugin::kPreset, 0.8f);
  EXPECT_EQ(Display(1), "Variant 2");
}

TEST_F(VoicePluginTest, CategoriesOutsideZeroToOneAreClamped) {
  plugin->setParameter(VoicePlugin::kTransformation, 1.7f);
  EXPECT_EQ(plugin->getParameter(0), 1.0f);
  EXPECT_EQ(Display(0), "Comic");
  plugin->setParameter(VoicePlugin::kTransformation, -3.0f);
  EXPECT_EQ(Display(0), "Bypass");
  plugin->setParameter(VoicePlugin::kPreset, 9.0f);
  EXPECT_EQ(Display(1), "Variant 3");
  // Converting NaN to an integer is undefined in C++, so NaN needs an answer of its own, which is
  // category 0.
  EXPECT_EQ(VoicePlugin::CategoryIndex(std::nanf("")), 0);
}

TEST_F(VoicePluginTest, BypassOutputsTheDryMixAtTheLeadVoiceGainAfterTheLatency) {
  plugin->setBlockSize(512);
  const size_t delay = static_cast<size_t>(plugin->GetProcessor()->GetTotalLatency());
  // The extra 700 frames are what remains to compare once the delay has passed.
  auto in1 = Ramp(delay + 700), in2 = Ramp(delay + 700, 2e-3f);
  auto out = Process(in1, in2);
  for (size_t i = 0; i < in1.size(); ++i) {
    // No preset has been applied yet, so the gain is 1.0 and the mix is half of each input. The
    // comparison is exact: the dry path must not alter a bit.
    const float mix = i < delay ? 0.0f : 0.5f * in1[i - delay] + 0.5f * in2[i - delay];
    ASSERT_EQ(out[0][i], mix) << i;
    ASSERT_EQ(out[1][i], mix) << i;
  }
  // With input 2 reported absent after resume, input 1 alone; the preset is applied again at
  // its gain of 0.8.
  voice_test::HostState().secondInputConnected = false;
  // Going to program 4 and back makes program 0 a real change; choosing it while current would
  // apply nothing and leave the gain at 1.0.
  plugin->setProgram(4);
  plugin->setProgram(0);
  plugin->resume();
  // The second input carries a loud constant, so any leak of it into the output would be plain.
  // The first input now counts in full and not by half.
  out = Process(in1, std::vector<float>(in1.size(), 0.9f));
  for (size_t i = delay; i < in1.size(); ++i) ASSERT_EQ(out[0][i], 0.8f * in1[i - delay]) << i;
}

TEST_F(VoicePluginTest, ANonZeroCategoryOutputsTheResynthesisedSignalAfterTheLatency) {
  plugin->setBlockSize(256);
  plugin->setParameter(VoicePlugin::kTransformation, 0.01f);  // loads "Bypass" (gain 0.8) but processes
  const int latency = plugin->GetProcessor()->GetLatency();
  std::vector<float> signal = Ramp(latency + 8000);
  std::vector<float> out1, out2;
  // The signal goes in at the announced block size, with a shorter last block, and the outputs are
  // joined so that the latency can be checked across block borders.
  for (size_t start = 0; start < signal.size(); start += 256) {
    std::vector<float> block(signal.begin() + start, signal.begin() + std::min(signal.size(), start + 256));
    auto out = Process(block, block);
    out1.insert(out1.end(), out[0].begin(), out[0].end());
    out2.insert(out2.end(), out[1].begin(), out[1].end());
  }
  for (int i = 0; i < latency; ++i) ASSERT_EQ(out1[i], 0.0f) << i;
  // Silence would pass the range and equality checks, so the energy shows that a signal really
  // came through.
  double energy = 0.0;
  for (size_t i = latency; i < signal.size(); ++i) {
    ASSERT_TRUE(std::isfinite(out1[i]) && std::fabs(out1[i]) <= 1.0f) << i;
    ASSERT_EQ(out2[i], out1[i]) << i;
    energy += out1[i] * out1[i];
  }
  EXPECT_GT(energy, 0.0);
}

TEST_F(VoicePluginTest, ABlockLargerThanAnnouncedIsStillProcessed) {
  plugin->setBlockSize(64);
  plugin->setParameter(VoicePlugin::kTransformation, 0.5f);
  // One call brings 20000 frames where 64 were announced. A frame left unprocessed would still
  // hold 99 and fail the bound of 1.0 below.
  auto out = Process(Ramp(20000), Ramp(20000));
  EXPECT_EQ(out[0].size(), 20000u);
  for (float v : out[0]) ASSERT_TRUE(std::isfinite(v) && std::fabs(v) <= 1.0f);
}

TEST_F(VoicePluginTest, TheLevelFollowerDrivesHuman2OldAndOgre) {
  plugin->setParameter(VoicePlugin::kTransformation, 0.375f);
  EXPECT_FLOAT_EQ(static_cast<float>(Value(SetParam::VibratoDepth)), 0.366727f);
  Process(Ramp(64), Ramp(64));
  // No level above 0.03 yet: the accumulator is 0 and the depth falls to 0.18.
  EXPECT_FLOAT_EQ(static_cast<float>(Value(SetParam::VibratoDepth)), 0.18f);
  plugin->setParameter(VoicePlugin::kTransformation, 0.625f);
  // Choosing Ogre has already set the lock, so it is cleared over the whole envelope first. The
  // 1.0 read afterwards can then come only from the processing.
  Set().SetValue(SetParam::PitchLock, 0.0f, Envelope::kWholeEnvelope);
  Process(Ramp(64), Ramp(64));
  EXPECT_EQ(Value(SetParam::PitchLock), 1.0);
}

TEST_F(VoicePluginTest, ResumeReconfiguresOnlyWhileTheTransportIsStopped) {
  // 1024 is a marker, since configuring writes 512. If it survives resume, nothing was
  // reconfigured; if 512 is back, it was.
  Set().SetValue(SetParam::FrameSize, 1024, 0);
  voice_test::HostState().transportPlaying = true;
  plugin->resume();
  EXPECT_EQ(Value(SetParam::FrameSize), 1024.0);
  // The host now gives no time info at all, and resume must again leave the marker alone.
  voice_test::HostState().giveTimeInfo = false;
  plugin->resume();
  EXPECT_EQ(Value(SetParam::FrameSize), 1024.0);
  // Back to the default state, in which the transport is stopped and time info is given.
  voice_test::HostState() = voice_test::FakeHostState{};
  plugin->resume();
  EXPECT_EQ(Value(SetParam::FrameSize), 512.0);
  EXPECT_FALSE(plugin->IsTransportPlaying());
}

TEST_F(VoicePluginTest, ResumeAppliesTheChosenProgramAgainAfterConfiguring) {
  // Fresh: nothing was chosen, so resume leaves the configured defaults (gain 1.0).
  plugin->resume();
  EXPECT_EQ(Value(SetParam::LeadVoice_Gain), 1.0);
  EXPECT_EQ(Value(SetParam::LeadVoice_PitchTransposition), 1.0);
  plugin->setProgram(4);  // Male2Female1: transposition 2, gain 0.8
  // When stopped, resume configures the processor anew, which would bring back transposition 1 and
  // gain 1 unless the program were applied after it. When playing, the same values must simply
  // still hold.
  for (bool playing : {false, true}) {
    voice_test::HostState().transportPlaying = playing;
    plugin->resume();
    EXPECT_FLOAT_EQ(static_cast<float>(Value(SetParam::LeadVoice_PitchTransposition)), 2.0f) << playing;
    EXPECT_FLOAT_EQ(static_cast<float>(Value(SetParam::LeadVoice_Gain)), 0.8f) << playing;
  }
  // A category set alone keeps the preset's own gain, as it was before resume.
  voice_test::HostState().transportPlaying = false;
  plugin->setParameter(VoicePlugin::kTransformation, 0.5f);  // Human2Child1
  // The gain is read before resume and not written as a number, because here it comes from the
  // preset and not from the program's 0.8.
  const double gain = Value(SetParam::LeadVoice_Gain);
  plugin->resume();
  EXPECT_FLOAT_EQ(static_cast<float>(Value(SetParam::LeadVoice_PitchTransposition)), 1.625271f);
  EXPECT_EQ(Value(SetParam::LeadVoice_Gain), gain);
}

TEST_F(VoicePluginTest, EveryProgramSurvivesResumeWhateverTheTransport) {
  // ZVXLeadVoice_PitchTransposition of the preset texts, programs 1 to 16.
  constexpr float kTransposition[] = {0.575976f, 0.615282f, 0.708776f, 2.0f,      1.550413f, 1.752633f,
                                      1.25f,     1.5f,      1.146534f, 1.625271f, 1.521445f, 1.625271f,
                                      0.5f,      0.958450f, 0.905724f, 1.296075f};
  constexpr int kOgre = 13;
  // The three rounds are a stopped transport, a playing one, and a host that gives no time info.
  for (int transport = 0; transport < 3; ++transport) {
    for (int program = 1; program <= 16; ++program) {
      // Passing through Bypass makes each choice a real change that starts from the same preset,
      // whatever the previous pass left.
      plugin->setProgram(0);
      plugin->setProgram(program);
      voice_test::HostState().transportPlaying = transport == 1;
      voice_test::HostState().giveTimeInfo = transport != 2;
      plugin->resume();
      EXPECT_FLOAT_EQ(static_cast<float>(Value(SetParam::LeadVoice_PitchTransposition)), kTransposition[program - 1])
          << program << " " << transport;
      EXPECT_FLOAT_EQ(static_cast<float>(Value(SetParam::LeadVoice_Gain)), 0.8f) << program << " " << transport;
      // Ogre alone locks the pitch, so this also catches a lock left over from program 13 when
      // program 14 follows.
      EXPECT_EQ(Value(SetParam::PitchLock), program == kOgre ? 1.0 : 0.0) << program << " " << transport;
    }
  }
}

TEST_F(VoicePluginTest, ProgramNamesAreBounded) {
  char long_name[] = "A name far longer than twenty-four characters";
  plugin->setProgramName(long_name);
  char name[64];
  plugin->getProgramName(name);
  // What is kept is 23 characters, the trailing space included, which with the terminator fills 24
  // bytes.
  EXPECT_STREQ(name, "A name far longer than ");
  // The 17 programs have indices 0 to 16, so 17 is the first one refused. Index 16 still gives its
  // own name after the current program was renamed.
  EXPECT_FALSE(plugin->getProgramNameIndexed(0, 17, name));
  EXPECT_TRUE(plugin->getProgramNameIndexed(0, 16, name));
  EXPECT_STREQ(name, "Comic");
  EXPECT_EQ(plugin->getVu(), 0.0f);
}

}  // namespace
