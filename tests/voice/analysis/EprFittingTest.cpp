// EpR fitting: resonances recovered from spectral shapes that numpy synthesises from known
// resonances with the response formula (tests/oracles/phoneme_epr_oracle.py), the grid
// searches' candidate ranges, the template starts and the template messages.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "tests/voice/VoiceTestSupport.h"
#include "voice/analysis/EprFitting.h"
#include "voice/model/PhonemeDictionary.h"

namespace {

using FC = FrameContent;
// Envelope positions run from 0 to 1, so a frequency in Hz is divided by this before it is stored:
// 11025 Hz sits at 0.5.
constexpr float kScale = 22050.0f;
constexpr double kStep = 10.0;  // Hz between the shape's points
// Both ends count: 2205 steps of 10 Hz reach exactly 22050 Hz, so the last point lands at position
// 1.0. A change to the step or the scale needs a new count.
constexpr int32_t kPoints = 2206;

struct Truth {
  double frequency, gain, bandwidth;
};

// Level in dB over frequency. The curve equals gain at 0 Hz and falls towards gain - depth: with
// the defaults it starts at -6, is about -19.2 at 1000 Hz and approaches -46.
struct Excitation {
  double gain = -6.0, depth = 40.0, slope = -0.0004;
  double Curve(double f) const { return gain + depth * (std::exp(slope * f) - 1.0); }
};

// A voiced frame whose spectral shape is the numpy model of the resonances (the first one
// the excitation resonance at 250 Hz).
void Synthesise(AnalysisFrame& frame, const std::vector<Truth>& all, const Excitation& e, double highest = 1e9) {
  std::ostringstream json;
  // 17 significant digits carry a double through text unchanged, so the oracle computes with the
  // same numbers the expectations use.
  json.precision(17);
  json << "{\"step\": " << kStep << ", \"n\": " << kPoints << ", \"gain\": " << e.gain << ", \"depth\": " << e.depth
       << ", \"slope\": " << e.slope << ", \"resonances\": [";
  for (size_t i = 0; i < all.size(); ++i)
    json << (i ? ", " : "") << "[" << all[i].frequency << ", " << all[i].gain << ", " << all[i].bandwidth << "]";
  json << "]}";
  // The JSON goes to the shell inside single quotes, which works because it holds only numbers,
  // double-quoted keys and punctuation.
  std::istringstream out(voice_test::Run(std::string("/usr/bin/python3 ") + SUITE_SOURCE_DIR +
                                         "/tests/oracles/phoneme_epr_oracle.py shape '" + json.str() + "'"));
  std::vector<double> levels;
  // Reading stops at the first text that is not a number, so an error from the script shows up as
  // a wrong count in the check below.
  for (double v; out >> v;) levels.push_back(v);
  // A fatal assertion needs a function returning void and leaves only this helper, which is why
  // the frame is passed in to be filled rather than returned.
  ASSERT_EQ(static_cast<int32_t>(levels.size()), kPoints);
  FrameContentSizes s;
  s.maskLow = LowWord(FC::SpectralShape | FC::Pitch);
  ASSERT_EQ(frame.AllocContent(s, 1), ChunkResult::kOk);
  // The pitch has to be nonzero, because the fitting drivers return without doing anything on a
  // frame that has none.
  frame.pitch = 120.0f;
  Envelope& shape = *frame.spectralShape;
  shape.Configure(EnvelopeMode::PointArray, EnvelopeValueType::Float, EnvelopeInterpolation::Linear, -400.0f, 200.0f,
                  0.0f, 2, false, false);
  // Up to the highest frequency measured; the last level holds on to the envelope's end.
  int32_t k = 0;
  // With highest = 5000, k runs from 0 to 500 and stops at 501, so levels[500] is repeated at
  // position 1.0 and the shape is flat above 5 kHz. With the default limit the final call only
  // rewrites the last point. A negative limit would leave k at 0 and index before the array.
  for (; k < kPoints && k * kStep <= highest; ++k) shape.SetValue(k * kStep / kScale, static_cast<float>(levels[k]));
  shape.SetValue(1.0, static_cast<float>(levels[k - 1]));
}

// Goes first in each list given to Synthesise. It belongs to the excitation, so it is left out of
// the formants that the tests look for.
const Truth kGlottal{250.0, -12.0, 350.0};

struct Vowel {
  const char* name;
  std::vector<Truth> formants;
};
// Two to four resonances below 4 kHz; bandwidths from 200 Hz (the fit's floor) to 300 Hz.
const Vowel kVowels[] = {
    {"two", {{700.0, -4.0, 220.0}, {1900.0, -10.0, 260.0}}},
    {"three", {{650.0, -2.0, 200.0}, {1700.0, -8.0, 250.0}, {2900.0, -16.0, 300.0}}},
    {"four", {{800.0, -5.0, 240.0}, {1500.0, -9.0, 210.0}, {2600.0, -14.0, 280.0}, {3600.0, -20.0, 300.0}}},
};

// Each formant has a fitted resonance within 30 Hz whose level (with the excitation curve)
// is within 1 dB and bandwidth within 30 Hz.
void ExpectRecovered(const AnalysisFrame& frame, const std::vector<Truth>& formants, const Excitation& truth) {
  for (const Truth& t : formants) {
    const ResonanceChunk* nearest = nullptr;
    for (int32_t i = 0; i < frame.resonanceCount[0]; ++i) {
      const ResonanceChunk* r = frame.resonances[0][i].get();
      // The strict comparison keeps the earlier resonance when two are equally near.
      if (nearest == nullptr || std::fabs(r->centreFrequency - t.frequency) < std::fabs(nearest->centreFrequency - t.frequency))
        nearest = r;
    }
    ASSERT_NE(nearest, nullptr);
    SCOPED_TRACE(t.frequency);
    EXPECT_NEAR(nearest->centreFrequency, t.frequency, 30.0);
    // Absolute levels are compared, because a resonance's gainDb is relative to the fitted
    // excitation: a different split between curve and gain is no error as long as the sum agrees.
    const double fitted = nearest->gainDb + frame.excitationGain[0] +
                          frame.ExcitationLevelDb(0, static_cast<float>(nearest->centreFrequency));
    EXPECT_NEAR(fitted, t.gain + truth.Curve(t.frequency), 1.0);
    EXPECT_NEAR(nearest->bandwidth, t.bandwidth, 30.0);
  }
}

TEST(EprFitting, FitEprRecoversKnownResonancesFromNearby) {
  const Excitation e;
  for (const Vowel& v : kVowels) {
    SCOPED_TRACE(v.name);
    AnalysisFrame frame;
    std::vector<Truth> all{kGlottal};
    all.insert(all.end(), v.formants.begin(), v.formants.end());
    Synthesise(frame, all, e);
    ASSERT_EQ(frame.AllocExcitation(0, 1, 1), ChunkResult::kOk);
    // The excitation starts at its true values, so only the resonances have a distance to cover.
    frame.excitationGain[0] = static_cast<float>(e.gain);
    frame.excitationSlopeDepth[0] = static_cast<float>(e.depth);
    frame.excitationSlope[0] = static_cast<float>(e.slope);
    frame.excitationResonance[0][0]->Set(kGlottal.frequency, kGlottal.gain, kGlottal.bandwidth);
    const int32_t n = static_cast<int32_t>(v.formants.size());
    ASSERT_EQ(frame.AllocResonances(0, n, 1), ChunkResult::kOk);
    // Starts off by up to 60 Hz, 4 dB and 60 Hz of bandwidth.
    for (int32_t i = 0; i < n; ++i) {
      const Truth& t = v.formants[i];
      // Even entries start high and odd ones low. In "two", 700 Hz starts at 750 and 1900 Hz at
      // 1840, with gains of -8 and -14 dB and bandwidths of 280 and 320 Hz.
      frame.resonances[0][i]->Set(t.frequency + (i % 2 ? -60.0 : 50.0), t.gain - 4.0, t.bandwidth + 60.0);
    }
    ASSERT_EQ(FitEpr(frame, 0, kScale), ChunkResult::kOk);
    ExpectRecovered(frame, v.formants, e);
  }
}

TEST(EprFitting, InitVowelEprRecoversAVowelFromTheDefaultLayout) {
  // The fit keeps the excitation its estimate finds: a steep one, which the estimate of this
  // shape reaches within its limits.
  Excitation e;
  // Gain minus depth is -100, so the curve equals 97 exp(-0.0009 f) - 100, the form EstimateEpr
  // recovers exactly. The gain of -3 and slope of -0.0009 are the very values its clamps store,
  // and the depth stays below the clamp at 100.
  e.gain = -3.0;
  e.depth = 97.0;
  e.slope = -0.0009;
  const std::vector<Truth> formants = {{650.0, -3.0, 230.0}, {1350.0, -9.0, 270.0}};
  AnalysisFrame frame;
  std::vector<Truth> all{kGlottal};
  all.insert(all.end(), formants.begin(), formants.end());
  Synthesise(frame, all, e, 5000.0);
  // A spacing of 10 kHz gives the two resonances of the vowel layout (500 and 1500 Hz).
  ASSERT_EQ(InitVowelEpr(frame, 0, kScale, 10000.0f), ChunkResult::kOk);
  ASSERT_EQ(frame.resonanceCount[0], 2);
  ASSERT_TRUE(frame.Has(FC::Excitation0));
  EXPECT_TRUE(frame.Has(FC::ResidualEnvelope0));
  // Levels are compared with the fitted excitation curve.
  for (const Truth& t : formants) {
    // The resonance is picked by position, not by nearness, so this also requires the fit to keep
    // the lower formant first.
    const ResonanceChunk* r = frame.resonances[0][t.frequency < 1000.0 ? 0 : 1].get();
    SCOPED_TRACE(t.frequency);
    EXPECT_NEAR(r->centreFrequency, t.frequency, 30.0);
    const double fitted = r->gainDb + frame.excitationGain[0] + frame.ExcitationLevelDb(0, static_cast<float>(r->centreFrequency));
    EXPECT_NEAR(fitted, t.gain + e.Curve(t.frequency), 1.0);
    EXPECT_NEAR(r->bandwidth, t.bandwidth, 30.0);
  }
}

TEST(EprFitting, ABandwidthSearchIsCappedButKeepsItsCandidateCount) {
  EprWorkingPoints work;
  // A flat level is enough here, since only the candidates recorded in the trace are checked, not
  // the winner.
  for (int32_t k = 0; k < 100; ++k) {
    work.x.push_back(k / 99.0);
    work.y.push_back(-20.0f);
  }
  GridTrace trace;
  GridSearchBandwidth(work, 10, 20, 2000.0, -20.0, 900.0, 1100.0, 200, kScale, &trace);
  EXPECT_EQ(trace.tried, 200);
  // The requested 900 to 1100 lies above the cap of 500 and is replaced by 490 to 500. Its 200
  // candidates are 10 / 200 = 0.05 apart and leave out the upper end: the last is 490 + 199 * 0.05
  // = 499.95.
  EXPECT_DOUBLE_EQ(trace.lowest, 490.0);
  EXPECT_NEAR(trace.highest, 500.0 - 10.0 / 200.0, 1e-9);
}

TEST(EprFitting, TemplateStartsAndWidening) {
  struct Case {
    double templateFrequency, deviation, pitch, expected;
  };
  // The first two cases differ only in pitch: raising it from 100 to 250 Hz moves the start from
  // 210 to 250. A template at 600 Hz stays where it is.
  for (const Case& c : {Case{150.0, 100.0, 100.0, 210.0}, Case{150.0, 100.0, 250.0, 250.0},
                        Case{180.0, 20.0, 250.0, 230.0}, Case{600.0, 100.0, 250.0, 600.0}})
    EXPECT_DOUBLE_EQ(TemplateStartFrequency(c.templateFrequency, c.deviation, c.pitch), c.expected);
  struct Widening {
    bool wide, vowel, diphthong;
    double expected[4];
  };
  for (const Widening& w : {Widening{true, true, false, {150, 150, 200, 200}},
                            Widening{false, true, false, {75, 125, 150, 150}},
                            Widening{false, false, true, {100, 150, 150, 150}},
                            Widening{false, false, false, {50, 50, 50, 50}}}) {
    // The function changes the array in place, so each case begins again from zero and the result
    // is what the flags alone give. With no flag set, the entries still become 50.
    double d[4] = {0, 0, 0, 0};
    WidenTemplateDeviations(d, w.wide, w.vowel, w.diphthong);
    for (int32_t i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(d[i], w.expected[i]);
  }
}

// Each test gets a new fixture, but the Fit calls within one test share the frame and templates,
// so a later call starts from what the earlier one left.
class TemplateFit : public ::testing::Test {
 protected:
  void SetUp() override {
    Synthesise(frame, {kGlottal, {700.0, -4.0, 220.0}, {1900.0, -10.0, 260.0}}, Excitation{});
    dictionary.AddPhoneme("a", 0);
    // AddMember finds the group by index, so the group has to be added before the phoneme can join
    // it as number 0.
    dictionary.MakeGroups().AddGroup("Vowels");
    dictionary.groups->AddMember(0, "a");
  }
  // Replaces only the entry for "a"; others, such as "ER", stay in force until a test changes
  // them. The messages hold the stderr text of this call alone.
  ChunkResult Fit(const TemplatePoints& points, std::string& messages) {
    templates["a"] = points;
    testing::internal::CaptureStderr();
    const ChunkResult result = FitEprFromTemplate(frame, 0, kScale, templates, dictionary, 0, false, 5000.0f);
    messages = testing::internal::GetCapturedStderr();
    return result;
  }
  static size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    // The search resumes one character after each match, so overlapping matches count too: "aa"
    // occurs twice in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  AnalysisFrame frame;
  PhonemeDictionary dictionary;
  ResonanceTemplates templates;
};

TEST_F(TemplateFit, FourPairsAreQuietFiveWarnOnceThreeRefuse) {
  std::string messages;
  EXPECT_EQ(Fit({{700, 100}, {1900, 100}, {2800, 150}, {3800, 150}}, messages), ChunkResult::kOk);
  EXPECT_EQ(messages, "");
  EXPECT_EQ(Fit({{700, 100}, {1900, 100}, {2800, 150}, {3800, 150}, {4500, 100}}, messages), ChunkResult::kOk);
  EXPECT_EQ(Count(messages, "Warning:\nEpR resonances template contains more than 4 resonances"), 1u);
  EXPECT_EQ(Fit({{700, 100}, {1900, 100}, {2800, 150}}, messages), ChunkResult::kMalformedBody);
  EXPECT_EQ(messages,
            "Error:\nEpR resonances template contains less than 4 resonances, unable to optimize.\n");
}

TEST_F(TemplateFit, AnExcitationTemplateWithoutPairsFallsBackToTheDefault) {
  std::string messages;
  // The key exists but its list is empty. The three pairs given for "a" make the call fail, yet
  // only after the excitation has been written to the frame, which is what gets checked.
  templates["ER"] = {};
  // Stops after the excitation.
  EXPECT_EQ(Fit({{700, 100}, {1900, 100}, {2800, 150}}, messages), ChunkResult::kMalformedBody);
  ASSERT_EQ(frame.excitationResonanceCount[0], 1);
  EXPECT_EQ(frame.excitationResonance[0][0]->centreFrequency, 250.0);
  EXPECT_EQ(frame.excitationResonance[0][0]->bandwidth, 350.0);
  templates["ER"] = {{300.0, 400.0}};
  Fit({{700, 100}, {1900, 100}, {2800, 150}}, messages);
  EXPECT_EQ(frame.excitationResonance[0][0]->centreFrequency, 300.0);
  EXPECT_EQ(frame.excitationResonance[0][0]->bandwidth, 400.0);
}

TEST(EprFitting, AFullListTakesNoFurtherResonance) {
  AnalysisFrame frame;
  const Excitation e;
  Synthesise(frame, {kGlottal, {700.0, -4.0, 220.0}}, e);
  ASSERT_EQ(frame.AllocExcitation(0, 1, 1), ChunkResult::kOk);
  frame.excitationGain[0] = static_cast<float>(e.gain);
  frame.excitationSlopeDepth[0] = static_cast<float>(e.depth);
  frame.excitationSlope[0] = static_cast<float>(e.slope);
  frame.excitationResonance[0][0]->Set(kGlottal.frequency, kGlottal.gain, kGlottal.bandwidth);
  ASSERT_EQ(frame.AllocResonances(0, 24, 1), ChunkResult::kOk);
  // The 24 fillers lie from 5000 to 16500 Hz at -60 dB, away from the 700 Hz resonance in the
  // shape, and leave room for exactly one more.
  for (int32_t i = 0; i < 24; ++i) frame.resonances[0][i]->Set(5000.0 + 500.0 * i, -60.0, 200.0);
  ASSERT_EQ(AddResonance(frame, 0, kScale), ChunkResult::kOk);
  ASSERT_EQ(frame.resonanceCount[0], 25);
  const ResonanceChunk& added = *frame.resonances[0][24];
  EXPECT_GT(added.centreFrequency, 0.0);
  EXPECT_LT(added.centreFrequency, kScale);
  EXPECT_GE(added.bandwidth, 100.0);
  // At 25 resonances the call still reports success and leaves the count as it was; a full list is
  // not an error.
  ASSERT_EQ(AddResonance(frame, 0, kScale), ChunkResult::kOk);
  EXPECT_EQ(frame.resonanceCount[0], 25);
}

TEST(EprFitting, RefitsOutsideTheListAreRefused) {
  AnalysisFrame frame;
  Synthesise(frame, {kGlottal}, Excitation{});
  // Synthesise allocates no resonances of either kind, so both lists are empty and even index 0 is
  // out of range.
  EXPECT_EQ(RefitResonance(frame, 0, kScale, 0, 1, 100.0f), ChunkResult::kBadIndex);
  EXPECT_EQ(RefitExcitationResonance(frame, 0, kScale, 0, 1, 100.0f), ChunkResult::kBadIndex);
  // Without a pitch the drivers leave the frame alone.
  frame.pitch = 0.0f;
  EXPECT_EQ(InitVowelEpr(frame, 0, kScale, 1000.0f), ChunkResult::kOk);
  EXPECT_FALSE(frame.Has(FC::Resonances0));
}

}  // namespace
