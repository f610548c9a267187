// Voice features of the real-time analyser: the period-to-pitch rule, the window of the
// period search, jitter and shimmer of numpy-checked pulse trains, instances that keep
// their own state, and the three pitch fluctuation patterns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tests/voice/analysis/RealtimeTestSupport.h"
#include "tests/voice/analysis/SpectralOracle.h"
#include "voice/analysis/RealtimeAnalyzer.h"
#include "voice/analysis/VoiceFeatureTables.h"
#include "voice/model/AnalysisFrame.h"

namespace {

using realtime_test::Rig;

TEST(VoiceFeatures, PeriodsGiveThePitchInsideTheVoiceRange) {
  // The rate is divided by the period and cut to a whole number: 44100 / 1700 is 25.94 and gives
  // 25. Periods 60 and 1700 are the ends of the accepted range and still count; 59, 1701 and 0
  // fall outside it and give 0.
  const std::pair<int32_t, int32_t> rows[] = {{100, 441}, {59, 0}, {1701, 0}, {60, 735}, {1700, 25}, {0, 0}};
  for (auto [period, pitch] : rows) EXPECT_EQ(RealtimeAnalyzer::VoicePitchOfPeriod(period, 44100), pitch) << period;
}

// Writes a pulse train of the period and amplitude into the analyser's ring around the
// centre position, and measures the oldest frame there with the given first-peak level.
struct Measure {
  // Holds a reference, so the rig must outlive it. Successive calls of At act as successive
  // frames: they rewrite the ring, the read position and the frame, while the analyser's voice
  // feature state carries over.
  explicit Measure(Rig& r) : rig(r) {}
  std::array<float, 13> At(int32_t centre, int32_t period, float amplitude, float level, float framePitch = 100.0f) {
    RealtimeAnalyzer& a = *rig.analyzer;
    // Without this, pulses of an earlier call with another period or centre would remain between
    // the new ones.
    std::fill(a.inputRing.begin(), a.inputRing.end(), 0.0f);
    // Positions may run past either end of the ring. With centre 6000 the pulses start at -2000,
    // where C++ leaves a negative remainder; adding the ring length brings it into range.
    auto at = [&a](int32_t i) -> float& {
      return a.inputRing[static_cast<size_t>((i % a.ringLength + a.ringLength) % a.ringLength)];
    };
    for (int32_t i = centre - 8000; i < centre + 2000; i += period) {
      at(i) = amplitude;
    }
    a.readPosition = centre;
    AnalysisFrame& f = *a.slots[0]->frame;
    f.time = 0.5;
    f.pitch = framePitch;
    f.EnsureFeatureBlock(1);
    f.featureBlock->Value(3) = 1.0f;
    f.AllocPeaks(1, 0x7, 0, 1);
    f.peakCount = 1;
    f.peakMagnitudes[0] = level;
    a.MeasureVoiceFeatures();
    return *f.voiceFeatures;
  }
  Rig& rig;
};

TEST(VoiceFeatures, APulseTrainOfAHundredSamplesGives441Hz) {
  Rig rig;
  Measure m(rig);
  // 44100 / 100 gives the 441 Hz, and the peak level comes back as entry 1. The analyser is fresh,
  // so the window still has its starting 1323 samples, about thirteen periods.
  const auto v = m.At(9000, 100, 20000.0f, -12.0f);
  EXPECT_EQ(v[0], 441.0f);
  EXPECT_EQ(v[1], -12.0f);
  EXPECT_EQ(v[6], 0.0f);
  EXPECT_EQ(v[9], 1.0f);
  EXPECT_EQ(rig.analyzer->voiceFeatureState.windowLength, 1323);
}

TEST(VoiceFeatures, JitterAndShimmerFollowTheFormulasOverAPulseTrain) {
  Rig rig;
  Measure m(rig);
  // Periods and first-peak levels of successive frames: the period jitters, the amplitude
  // with it.
  const std::vector<std::pair<int32_t, float>> frames = {{100, -12.0f}, {104, -14.0f}, {97, -11.0f},
                                                         {100, -13.0f}, {110, -12.5f}, {110, -12.5f}};
  std::vector<float> input;
  std::vector<std::array<float, 13>> measured;
  int32_t centre = 6000;
  for (auto [period, level] : frames) {
    input.push_back(static_cast<float>(period));
    input.push_back(level);
    // One Measure serves all frames, because jitter compares a frame's pitch with the previous
    // one. The pulse height also changes, 16000 at period 100 and 16160 at 104, but the oracle is
    // given just the period and the first-peak level.
    measured.push_back(m.At(centre, period, 12000.0f + 40.0f * period, level));
    centre += 2048;
  }
  const std::vector<double> expected = spectral_oracle::RunStage("voicefeatures", input, "44100");
  // The oracle returns pitch, jitter and shimmer for each frame; a shorter result must end the
  // test before 3 * i + 2 reads past its end.
  ASSERT_EQ(expected.size(), 3 * frames.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(measured[i][0], expected[3 * i]) << i;
    EXPECT_NEAR(measured[i][2], expected[3 * i + 1], 1e-4) << i;
    EXPECT_NEAR(measured[i][3], expected[3 * i + 2], 1e-5) << i;
  }
}

TEST(VoiceFeatures, TheWindowStaysAt1323SamplesUntilAFrameIsVoiced) {
  Rig rig;
  RealtimeAnalyzer& a = *rig.analyzer;
  Measure m(rig);
  // Silence: no period, frame after frame, beyond the first ten.
  for (int32_t i = 0; i < 14; ++i) {
    m.At(6000, 100, 0.0f, -12.0f);
    EXPECT_EQ(a.voiceFeatureState.windowLength, 1323) << i;
  }
  // Once voiced, three mean periods.
  m.At(6000, 100, 20000.0f, -12.0f);
  // The first voiced frame is still searched with 1323 samples; its period takes effect from the
  // next call.
  EXPECT_EQ(a.voiceFeatureState.windowLength, 1323);
  m.At(6000, 100, 20000.0f, -12.0f);
  // The silent frames stay out of the mean. Counted as zeros, they would pull the average of
  // fifteen frames below 7 samples and the window to about 20.
  EXPECT_EQ(a.voiceFeatureState.windowLength, 3 * 100);
}

TEST(VoiceFeatures, TheWindowIs1323SamplesForTenFramesThenThreeMeanPeriods) {
  Rig rig;
  Measure m(rig);
  for (int32_t i = 0; i < 10; ++i) {
    m.At(6000, 100, 20000.0f, -12.0f);
    EXPECT_EQ(rig.analyzer->voiceFeatureState.windowLength, 1323) << i;
  }
  // The eleventh frame is the first to use the mean: periods of 100 average 100, and three of them
  // make 300.
  m.At(6000, 100, 20000.0f, -12.0f);
  EXPECT_EQ(rig.analyzer->voiceFeatureState.windowLength, 300);
}

TEST(VoiceFeatures, TwoAnalysersKeepTheirOwnState) {
  Rig first;
  Rig second;
  Measure a(first);
  Measure b(second);
  a.At(6000, 100, 20000.0f, -12.0f);
  const auto v = b.At(6000, 98, 20000.0f, -12.0f);
  // The second analyser's previous pitch is its own starting 1.0, not the first's 441.
  EXPECT_EQ(v[0], 450.0f);
  // Entry 2 is half the step from the previous pitch: (450 - 1) / 2 = 224.5. With shared state the
  // previous pitch would be 441 and the result 4.5.
  EXPECT_NEAR(v[2], (450.0f - 1.0f) * 0.5f, 1e-4f);
  const auto again = a.At(8000, 100, 20000.0f, -12.0f);
  // The first analyser still remembers 441, so an equal pitch gives no jitter, which would fail
  // had the second one replaced it with 450.
  EXPECT_EQ(again[2], 0.0f);
}

TEST(VoiceFeatures, TheAnalyserMeasuresEveryFrameWhenSwitchedOn) {
  Rig rig;
  rig.parameters.Set(BlockParam::VoiceFeatures, 1.0f, 123456.0f);
  const std::vector<float> x = realtime_test::Sox("0.5 sawtooth 147");
  const auto frames = realtime_test::Analyse(*rig.analyzer, x, 512);
  ASSERT_GT(frames.size(), 20u);
  int32_t voiced = 0;
  for (const auto& f : frames) {
    ASSERT_TRUE(f->voiceFeatures);
    if ((*f->voiceFeatures)[0] == 147.0f) ++voiced;  // a period of 300 samples
  }
  EXPECT_GT(voiced, static_cast<int32_t>(frames.size()) / 2);
}

// A spoken sentence by espeak-ng at 44.1 kHz and 16-bit scale; empty without espeak-ng.
std::vector<float> Speech() {
  testsupport::TempFolder tmp;
  const std::string wav = tmp / "s.wav";
  const std::string raw = tmp / "s.f32";
  const std::string cmd = "espeak-ng -v en -s 140 -w " + wav + " 'Seven lazy lions sleep in the warm summer sun.' && sox " +
                          wav + " -r 44100 -c 1 -e floating-point -b 32 -t raw " + raw;
  // The && in the command passes on a failure of either program, so a missing sox also gives an
  // empty signal and a skipped test.
  if (testsupport::Run(cmd) != 0) return {};
  std::ifstream in(raw, std::ios::binary | std::ios::ate);
  // The file was opened at its end, so tellg gives its size in bytes; the seek to 0 must come
  // before the read.
  std::vector<float> x(static_cast<size_t>(in.tellg()) / sizeof(float));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(x.data()), static_cast<std::streamsize>(x.size() * sizeof(float)));
  for (float& v : x) v *= 32768.0f;
  return x;
}

TEST(VoiceFeatures, SpeechGetsMelBandsAndVoiceFeaturesOnEveryFrame) {
  const std::vector<float> x = Speech();
  if (x.empty()) GTEST_SKIP() << "espeak-ng is not installed";
  ParameterBlock parameters;
  realtime_test::ConfigureLikeTheProcessor(parameters);
  parameters.Set(BlockParam::MelBands, 1.0f, 123456.0f);
  parameters.Set(BlockParam::VoiceFeatures, 1.0f, 123456.0f);
  // The parameters are set before construction, as the mel stage and the slot count are checked
  // straight after it.
  RealtimeAnalyzer analyzer(44100, &parameters);
  ASSERT_TRUE(analyzer.melBandStage);
  EXPECT_EQ(analyzer.slotCount, 9);  // the mel stage's delay of 8 and the frame itself
  const auto frames = realtime_test::Analyse(analyzer, x, 512);
  ASSERT_GT(frames.size(), 100u);
  int32_t speaking = 0;
  for (const auto& f : frames) {
    ASSERT_TRUE(f->voiceFeatures && f->featureBlock);
    for (int32_t e = 11; e <= 130; ++e) ASSERT_TRUE(std::isfinite(f->featureBlock->Value(e))) << e;
    const float pitch = (*f->voiceFeatures)[0];
    // The limits are those of the period rule, 44100 / 1700 cut to 25 and 44100 / 60 = 735, with 0
    // for a frame without a pitch.
    EXPECT_TRUE(pitch == 0.0f || (pitch >= 25.0f && pitch <= 735.0f)) << pitch;
    speaking += pitch >= 60.0f && pitch <= 400.0f;
  }
  // espeak-ng's voice sits near 100 to 200 Hz; a good share of its frames are voiced.
  EXPECT_GT(speaking, static_cast<int32_t>(frames.size()) / 5);
}

TEST(VoiceFeatures, PatternsHaveTheirLengthsRangesAndFirstValues) {
  struct Row {
    const char* name;
    int32_t length;
    double low, high;
    double first[6];
  };
  const Row rows[] = {
      {"Steady state", 1289, 0.989757, 1.008306, {0.998553, 1.001004, 1.005472, 0.996489, 1.001377, 1.003089}},
      {"Hoarseness low pitch",
       492,
       0.9222222,
       1.1125,
       {1.0481928, 1.0121951, 0.9425287, 1.0116279, 1.0238095, 1.0120482}},
      {"Hoarseness high pitch",
       335,
       0.9873942,
       1.0192518,
       {0.9982892, 1.0011, 0.9963364, 1.003794, 0.9987962, 1.0002812}},
  };
  const VoiceFeatureTable& t = VoiceFeatures();
  for (int32_t i = 0; i < 3; ++i) {
    const Row& r = rows[i];
    EXPECT_STREQ(t.patternNames[i], r.name);
    ASSERT_EQ(t.patternLengths[i], r.length);
    const double* p = t.patterns[i];
    for (int32_t k = 0; k < 6; ++k) EXPECT_EQ(p[k], r.first[k]);
    const auto [lo, hi] = std::minmax_element(p, p + r.length);
    EXPECT_NEAR(*lo, r.low, 1e-9);
    EXPECT_NEAR(*hi, r.high, 1e-9);
    // A fluctuation, not a constant or a ramp: it crosses 1.0 many times.
    int32_t crossings = 0;
    // The product is negative only when neighbours lie on opposite sides of 1.0; a value of
    // exactly 1.0 makes it zero and does not count. More than 25 crossings are needed in 1289
    // values, 9 in 492 and 6 in 335.
    for (int32_t k = 1; k < r.length; ++k) crossings += (p[k - 1] - 1.0) * (p[k] - 1.0) < 0.0;
    EXPECT_GT(crossings, r.length / 50) << r.name;
  }
  EXPECT_STREQ(t.frameFeatureNames[0], "frVoiceAFPitch");
  EXPECT_STREQ(t.frameFeatureNames[12], "frVoiceAFEnergyDB");
  EXPECT_STREQ(t.regionFeatureNames[0], "rgnVoiceAFFHi");
  EXPECT_STREQ(t.regionFeatureNames[11], "rgnVoiceAFEnergyDB");
}

}  // namespace
