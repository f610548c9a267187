// The voice processor as the plug-in drives it: transposition measured by numpy, the lag
// and its independence of the host's block size, the rings, robustness to broken input
// and broken model data.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <sstream>

#include "tests/voice/engine/EngineRig.h"
#include "tests/voice/engine/EngineTestSupport.h"
#include "voice/engine/VoiceEngine.h"

namespace {

using engine_test::kTotalLatency;
using engine_test::ProcessorRig;

// The ratio of output to input pitch for each factor, with the given data directory.
void ExpectTransposition(const std::vector<float>& x, const std::string& data, const char* what) {
  // Each factor gets a rig of its own, so no pitch history or ring content carries over from the
  // factor before.
  for (float factor : {0.5f, 1.5f, 2.0f}) {
    // Declared ahead of the rig so that the directory is set before the processor is built and is
    // released only after the rig is destroyed.
    engine_test::DataDirectory dir(data);
    ProcessorRig rig;
    rig.SetParameter(SetParam::LeadVoice_PitchTransposition, factor);
    rig.SetParameter(SetParam::VibratoFreq, 0.0f);
    const std::vector<float> y = rig.Run(x, 512);
    // A fatal assertion returns from this helper only; the calling test still goes on to its next
    // data directory.
    for (float v : y) ASSERT_TRUE(std::isfinite(v));
    const double ratio = engine_test::PitchRatio(x, y, kTotalLatency);
    // The tolerance is relative, 2 % of the factor: 0.01 at 0.5 and 0.04 at 2.0.
    EXPECT_NEAR(ratio, factor, 0.02 * factor) << what << ", factor " << factor;
  }
}

TEST(VoiceProcessorTransposition, TheVowelComesOutAtTheTransposedPitch) {
  const std::vector<float>& x = engine_test::Vowel();
  ExpectTransposition(x, MELKORA_TEST_DATA, "vowel, installed data");
  ExpectTransposition(x, MELKORA_NEUTRAL_DATA, "vowel, neutral data");
}

TEST(VoiceProcessorTransposition, ASpokenVoiceComesOutAtTheTransposedPitch) {
  const std::vector<float>& x = engine_test::Speech();
  if (x.empty()) GTEST_SKIP() << "espeak-ng is not installed";
  ExpectTransposition(x, MELKORA_TEST_DATA, "speech, installed data");
  ExpectTransposition(x, MELKORA_NEUTRAL_DATA, "speech, neutral data");
}

// The pitch must still follow the factor when the model files can't be used, so model data may
// shape the sound but must not be a condition for transposing.
TEST(VoiceProcessorTransposition, BrokenOrMissingModelDataStillTransposes) {
  namespace fs = std::filesystem;
  // The first three seconds, 132300 samples. Both iterators must belong to one vector, so Vowel()
  // has to hand out a reference to the same kept signal on each call.
  const std::vector<float> x(engine_test::Vowel().begin(), engine_test::Vowel().begin() + 3 * 44100);
  testsupport::TempFolder empty;
  testsupport::TempFolder wrong;
  // Wrong files: a level curve where the document belongs, a truncated level curve, and
  // a whisper frame that is a document.
  fs::copy_file(fs::path(MELKORA_TEST_DATA) / "qelvd1.dat", wrong.path() / "qelvd2.dat");
  fs::copy_file(fs::path(MELKORA_TEST_DATA) / "qelvd1.dat", wrong.path() / "qelvd1.dat");
  // Cuts the copy in the temporary folder to 20 bytes; the installed file keeps its length.
  fs::resize_file(wrong.path() / "qelvd1.dat", 20);
  fs::copy_file(fs::path(MELKORA_TEST_DATA) / "qelvd2.dat", wrong.path() / "whisper_new_44_frame.sms");
  for (const std::string& dir : {std::string(), empty.path().string(), wrong.path().string()}) {
    engine_test::DataDirectory data(dir);
    ProcessorRig rig;
    rig.SetParameter(SetParam::LeadVoice_PitchTransposition, 1.5f);
    rig.SetParameter(SetParam::VibratoFreq, 0.0f);
    const std::vector<float> y = rig.Run(x, 512);
    for (float v : y) ASSERT_TRUE(std::isfinite(v)) << dir;
    // 0.03 is 2 % of 1.5, the same relative tolerance as in ExpectTransposition.
    EXPECT_NEAR(engine_test::PitchRatio(x, y, kTotalLatency), 1.5, 0.03) << "data: '" << dir << "'";
  }
}

// Median absolute frame-to-frame change (cents) of the output's pitch over the transposed
// input's, measured by numpy's YIN every 512 samples.
double Steadiness(const std::vector<float>& in, const std::vector<float>& out, double ratio) {
  testsupport::TempFolder tmp;
  engine_test::WriteFloats(tmp / "a.f32", in);
  engine_test::WriteFloats(tmp / "b.f32", out);
  std::istringstream result(engine_test::Capture("/usr/bin/python3 " + engine_test::Script() + " steadiness " +
                                                 std::to_string(kTotalLatency) + " " + std::to_string(ratio) + " " +
                                                 (tmp / "a.f32") + " " + (tmp / "b.f32")));
  // Starts at a value that fails any sensible limit, so a script that prints nothing can't look
  // like a perfectly steady voice.
  double cents = 1e9;
  int steps = 0;
  result >> cents >> steps;
  // Text that isn't a number makes the extraction store 0 in cents, which would pass as perfect
  // steadiness; steps then stays 0 and the result is 1e9 after all. Too few measured frames are
  // refused the same way. Three seconds at one step per 512 samples give about 258 steps, well
  // above the 100 needed.
  return steps >= 100 ? cents : 1e9;
}

TEST(VoiceProcessorTransposition, ASteadyVowelComesOutAtASteadyPitch) {
  // No vibrato, no jitter: the analysed pitch of the steady vowel is the same to a thousandth
  // of a cent from frame to frame, so what wanders comes from the resynthesis alone.
  const std::vector<float> x(engine_test::Vowel().begin(), engine_test::Vowel().begin() + 3 * 44100);
  // At 1.0 the pitch is left where it was but the voice still goes through analysis and
  // resynthesis, which gives a baseline for the wander at 2.0.
  for (float ratio : {1.0f, 2.0f}) {
    ProcessorRig rig;
    rig.SetParameter(SetParam::LeadVoice_PitchTransposition, ratio);
    rig.SetParameter(SetParam::VibratoFreq, 0.0f);
    rig.SetParameter(SetParam::VibratoDepth, 0.0f);
    const double cents = Steadiness(x, rig.Run(x, 512), ratio);
    // Measured: 0.8 cents at 1.0 and 2.3 at 2.0; a wander of 5 cents would be heard.
    EXPECT_LT(cents, 4.0) << "ratio " << ratio;
  }
}

TEST(VoiceProcessorLatency, TheLagIsRingLatencyPlusOneHopForEveryBlockSize) {
  const std::vector<float>& x = engine_test::Vowel(3.0, 2.0);
  std::vector<float> reference;
  // 512 has to stay first: its output becomes the reference, and its lag is the only one measured.
  // The other sizes must match it bit for bit, so they share that lag. They cover single samples,
  // a fraction of a hop, several hops, and a block longer than the whole latency.
  for (int32_t block : {512, 1, 64, 4096, 30000}) {
    ProcessorRig rig(block);
    const std::vector<float> y = rig.Run(x, block);
    // The ring latency alone is 6144 samples of exact silence; the further hop of 512 brings the
    // total to 6656.
    for (int i = 0; i < 6144; ++i) ASSERT_EQ(y[i], 0.0f) << "block " << block << " sample " << i;
    if (reference.empty()) {
      reference = y;
      const int32_t lag = engine_test::EnvelopeLag(x, y);
      // The envelope comparison is an estimate, so it gets a quarter of a hop either way, about 3
      // ms at 44100 Hz.
      EXPECT_NEAR(lag, kTotalLatency, 128);
    } else {
      ASSERT_EQ(y.size(), reference.size());
      // Compares bits, so even a change of sign on a zero counts as a difference between block
      // sizes.
      EXPECT_EQ(std::memcmp(y.data(), reference.data(), y.size() * sizeof(float)), 0) << "block " << block;
    }
  }
}

TEST(VoiceProcessorLatency, ANewBlockSizeMidStreamRestartsWithTheSameLag) {
  const std::vector<float>& x = engine_test::Vowel(3.0, 2.0);
  // Without vibrato the synthesis draws no random numbers, so runs can be compared.
  ProcessorRig rig(512);
  rig.SetParameter(SetParam::VibratoFreq, 0.0f);
  std::vector<float> head(x.begin(), x.begin() + 44100);
  // Leaves the processor in mid-stream, with its rings and pitch history filled by a second of
  // voice, so that the block size change has something to clear.
  rig.Run(head, 512, 0);
  rig.plugin->setBlockSize(64);
  const std::vector<float> y = rig.Run(x, 64);
  // Samples of the head still held in the rings would show up here, ahead of the new input.
  for (int i = 0; i < 6144; ++i) ASSERT_EQ(y[i], 0.0f) << i;
  EXPECT_NEAR(engine_test::EnvelopeLag(x, y), kTotalLatency, 128);
  // The restart makes it the output of a fresh start on the same input.
  ProcessorRig fresh(64);
  // Both rigs need the same settings and block size; otherwise the bitwise comparison below would
  // measure the settings and not the restart.
  fresh.SetParameter(SetParam::VibratoFreq, 0.0f);
  const std::vector<float> z = fresh.Run(x, 64);
  EXPECT_EQ(std::memcmp(y.data(), z.data(), y.size() * sizeof(float)), 0);
}

TEST(VoiceProcessorRings, SizesFollowTheAnnouncedBlock) {
  struct Case {
    int32_t block, ringSize;
  };
  // The ring holds three blocks plus the latency, with the block rounded up and never taken below
  // one hop of 512. Blocks of 0, 1 and 512 all give 1536 + 6144 = 7680, while 1000 counts as 1024
  // and gives 3072 + 6144 = 9216.
  for (const Case& c : {Case{0, 3 * 512 + 6144}, Case{1, 3 * 512 + 6144}, Case{512, 3 * 512 + 6144},
                        Case{1000, 3 * 1024 + 6144}, Case{4096, 3 * 4096 + 6144}}) {
    ProcessorRig rig(c.block);
    EXPECT_EQ(rig.Processor().GetRingSize(), c.ringSize) << c.block;
    // The latency stays the same while the ring grows; a delay that depended on the block would
    // break the host's compensation.
    EXPECT_EQ(rig.Processor().GetLatency(), 6144);
    EXPECT_EQ(rig.Processor().GetTotalLatency(), kTotalLatency);
    EXPECT_EQ(rig.plugin->GetEffectRecord()->initialDelay, kTotalLatency);
  }
}

TEST(VoiceProcessorRings, OutputIsScaledAndLimitedToTheHostRange) {
  struct Case {
    float sample, gain, out;
  };
  // At gain 1 a sample of 1000 becomes 0.04823108, so full scale lies between 20733 and 20734.
  // 30000 would come out near 1.45 and is limited to 1. Infinity gives 0, not 1: non-finite
  // samples are silenced, not limited.
  for (const Case& c : {Case{30000.0f, 1.0f, 1.0f}, Case{-30000.0f, 1.0f, -1.0f}, Case{1000.0f, 1.0f, 0.04823108f},
                        Case{1000.0f, 0.5f, 0.02411554f}, Case{NAN, 1.0f, 0.0f}, Case{INFINITY, 1.0f, 0.0f}}) {
    EXPECT_FLOAT_EQ(VoiceProcessor::ScaleOutput(c.sample, c.gain), c.out) << c.sample;
  }
}

TEST(VoiceProcessorRings, ARunOfSamplesScalesBitForBitAsEachSampleAlone) {
  // 20733 scales to about 0.99997 and 20734 to about 1.00002, so the two sit on either side of the
  // limit. The table has 20 entries, the largest count used below; a larger count would read past
  // its end. The NaN and infinity entries come late and are reached only by the count of 20.
  const float edges[] = {0.0f,     -0.0f,         1.0f,     -1.0f,          20733.0f,      -20733.0f, 20734.0f,
                         32767.0f, -32768.0f,     1e30f,    -1e30f,         FLT_MAX,       -FLT_MAX,  1e-40f,
                         NAN,      -NAN,          INFINITY, -INFINITY,      12345.678f,    -0.001f};
  for (const float gain : {1.0f, 0.5f, 3.0f, 0.0f}) {
    // Odd and even counts, so that both the paired lanes and the single tail are checked.
    for (const int32_t count : {0, 1, 2, 7, 20}) {
      // The extra last element is a guard: 99 can't result from scaling, since the output is
      // limited to 1.
      std::vector<float> out(static_cast<size_t>(count) + 1, 99.0f);
      VoiceProcessor::ScaleOutputs(edges, out.data(), count, gain);
      for (int32_t i = 0; i < count; ++i) {
        const float alone = VoiceProcessor::ScaleOutput(edges[i], gain);
        // Comparing the bits tells -0 from 0, which compare equal as floats, and would also let
        // two identical NaNs match.
        uint32_t a = 0, b = 0;
        std::memcpy(&a, &alone, sizeof a);
        std::memcpy(&b, &out[static_cast<size_t>(i)], sizeof b);
        EXPECT_EQ(a, b) << "sample " << edges[i] << " gain " << gain << " count " << count;
      }
      // With an odd count, a paired write for the last sample would land on the guard.
      EXPECT_EQ(out.back(), 99.0f) << count;
    }
  }
}

TEST(VoiceProcessorRobustness, BurstsOfNanAndInfinityGiveFiniteOutputThatRecovers) {
  std::vector<float> x = engine_test::Vowel(3.0);
  // 2000 samples are almost four hops, so whole stretches of analysis input hold nothing finite.
  // The burst cycles through NaN, infinity and -infinity, starting with NaN because 44100 is
  // divisible by 3.
  for (size_t i = 44100; i < 44100 + 2000; ++i) x[i] = (i % 3 == 0) ? NAN : (i % 3 == 1 ? INFINITY : -INFINITY);
  // A second, short burst: seven samples, far less than a hop, surrounded by good voice.
  for (size_t i = 66150; i < 66150 + 7; ++i) x[i] = NAN;
  for (const std::string& data : {std::string(MELKORA_TEST_DATA), std::string()}) {
    engine_test::DataDirectory dir(data);
    ProcessorRig rig;
    // 333 doesn't divide 512, so the position of hops within the host's blocks keeps shifting.
    const std::vector<float> y = rig.Run(x, 333);
    for (float v : y) ASSERT_TRUE(std::isfinite(v));
    // A few hops after the last burst has passed through the lag, the voice is back.
    double energy = 0.0;
    // 66157 + 6656 + 4096 = 76909. The eight hops give frames that overlap the burst time to pass;
    // the 4096 samples summed from there end well inside the three seconds of vowel.
    const size_t from = 66150 + 7 + kTotalLatency + 8 * 512;
    for (size_t i = from; i < from + 4096; ++i) energy += y[i] * y[i];
    // A mean square of 1e-4 is an RMS of 0.01, so faint residue isn't taken for a recovered voice.
    EXPECT_GT(energy / 4096, 1e-4) << data;
  }
}

TEST(VoiceProcessorConfiguration, ConfigureWritesTheLiveSettings) {
  ProcessorRig rig;
  VoiceProcessor& p = rig.Processor();
  struct Value {
    SetParam id;
    double value;
  };
  struct BlockValue {
    BlockParam id;
    double value;
  };
  // No audio has run yet, so these are the values left by setting up the rig; a change to the
  // configured defaults has to be matched here.
  for (const Value& v : {Value{SetParam::ContentSwitches, 2.0},
                         Value{SetParam::FrameSize, 512.0},
                         Value{SetParam::SampleRate, 44100.0},
                         Value{SetParam::OutputFlags, 0.0},
                         Value{SetParam::ZeroPadFactor, 2.0},
                         Value{SetParam::WindowType, 10.0},
                         Value{SetParam::LeadVoice_PitchTransposition, 1.0},
                         Value{SetParam::Hoarseness, 0.0},
                         Value{SetParam::VibratoAdd, 0.0},
                         Value{SetParam::VibratoRemove, 0.0},
                         Value{SetParam::Whisper, 0.0},
                         Value{SetParam::LiveSwitch, 1.0},
                         Value{SetParam::Nasality, 0.0},
                         Value{SetParam::PitchQuantize, 0.0},
                         Value{SetParam::Morph, 0.0},
                         Value{SetParam::SecondOutput, 0.0},
                         Value{SetParam::LoadModelData, 1.0},
                         Value{SetParam::PulseSynthesis, 1.0},
                         Value{SetParam::SecondTrackAllowed, 0.0},
                         Value{SetParam::DbSineShapeFilter, 1.0},
                         Value{SetParam::Overlap, 50.0}}) {
    EXPECT_EQ(p.parameters.GetValue(v.id, 0.0), v.value) << IdOf(v.id);
  }
  Envelope* map = nullptr;
  p.parameters.GetEnvelope(SetParam::TimbreMapping, &map);
  EXPECT_EQ(map->GetValue(1.0), 1.0);  // the identity map
  const ParameterBlock& block = p.analysisParameters;
  for (const BlockValue& v :
       {BlockValue{BlockParam::HarmonicModel, 1}, BlockValue{BlockParam::TrackingMode, 1},
        BlockValue{BlockParam::PeakLimit, 250}, BlockValue{BlockParam::SinusoidalMode, 4},
        BlockValue{BlockParam::WindowHops, 4}, BlockValue{BlockParam::StageWindow, 1},
        BlockValue{BlockParam::ActivityThreshold, -200}, BlockValue{BlockParam::MeasureHarmonics, 1},
        BlockValue{BlockParam::BandPhase, 0}, BlockValue{BlockParam::CopyPeaks, 0},
        BlockValue{BlockParam::LookBackDepth, 2}, BlockValue{BlockParam::MinPitch, 40},
        BlockValue{BlockParam::MaxPitch, 1300}, BlockValue{BlockParam::MaxLoudestFrequency, 22050},
        BlockValue{BlockParam::MelBands, 0}, BlockValue{BlockParam::EnvelopeSelector, 4},
        BlockValue{BlockParam::SinusoidalWindowType, 10}}) {
    EXPECT_EQ(block.GetValue(v.id, 0.0f), v.value) << IdOf(v.id);
  }
  // One frame per hop: 44100 / 512 = 86.1328125.
  EXPECT_FLOAT_EQ(static_cast<float>(block.GetValue(BlockParam::FrameRate, 0.0f)), 86.1328125f);
  // Written ids are marked touched, even where the last write restored the default.
  for (BlockParam id :
       {BlockParam::TrackingMode, BlockParam::ActivityThreshold, BlockParam::MinPitch, BlockParam::BandPhase,
        BlockParam::CopyPeaks, BlockParam::EvenPattern, BlockParam::IsolatedHarmonic})
    EXPECT_FALSE(block.IsUntouched(id)) << IdOf(id);
  // The window type 10 is written to the block under SinusoidalWindowType; the block's own
  // WindowType must remain unwritten.
  EXPECT_TRUE(block.IsUntouched(BlockParam::WindowType));
  EXPECT_TRUE(block.IsUntouched(30u));
  // The engine keeps its own copy of the limit, which must agree with PeakLimit in the block
  // above.
  EXPECT_EQ(p.GetEngine()->peakLimit, 250);
  // The starting point of the running mean that the pitch lock moves.
  EXPECT_EQ(p.GetMeanPitch(), 125.0f);
}

TEST(VoiceProcessorConfiguration, CloseReleasesOnceAndPitchFollowingHoldsItsMean) {
  ProcessorRig rig;
  VoiceProcessor& p = rig.Processor();
  rig.SetParameter(SetParam::PitchLock, 1.0f);
  const std::vector<float> x(engine_test::Vowel().begin(), engine_test::Vowel().begin() + 44100);
  rig.Run(x, 512, 0);
  // The running mean moves from 125 Hz toward the vowel's 150 Hz.
  EXPECT_GT(p.GetMeanPitch(), 130.0f);
  // The mean approaches 150 Hz from below; the 0.6 Hz above it leaves room for error in the
  // analysed pitch.
  EXPECT_LT(p.GetMeanPitch(), 150.6f);
  // The lock aims at 60 Hz by setting the transposition to 60 over the mean: 0.48 at the starting
  // 125 Hz, 0.4 once the mean reaches 150 Hz.
  EXPECT_NEAR(p.parameters.GetValue(SetParam::LeadVoice_PitchTransposition, 0.0), 60.0 / p.GetMeanPitch(), 1e-3);
  rig.Run(std::vector<float>(8192, 0.0f), 512, 0);  // the frames still in the pipeline
  // Taken only after 8192 samples of silence, more than the total latency of 6656. Read earlier,
  // the mean could still move as the last voiced frames came through, and the comparison below
  // would fail.
  const float mean = p.GetMeanPitch();
  rig.Run(std::vector<float>(8192, 0.0f), 512, 0);  // silence: unvoiced frames
  // Exact equality is intended: an unvoiced frame must leave the mean untouched, not pull it back
  // towards 125 Hz.
  EXPECT_EQ(p.GetMeanPitch(), mean);
  // Without a voice to follow, the transposition returns to neutral while the mean is kept for the
  // next voiced frame.
  EXPECT_EQ(p.parameters.GetValue(SetParam::LeadVoice_PitchTransposition, 0.0), 1.0);
  p.Close();
  EXPECT_EQ(p.GetEngine(), nullptr);
  EXPECT_EQ(p.GetAnalyzer(), nullptr);
  // The second call finds engine and analyzer already null and must not release them again.
  p.Close();
  std::vector<float> in(512, 0.1f), o1(512), o2(512);
  float* outs[2] = {o1.data(), o2.data()};
  // ProcessBlock must therefore check for the missing engine and still report success.
  EXPECT_TRUE(p.ProcessBlock(in.data(), outs, 512));  // after Close: rings only, no crash
}

}  // namespace
