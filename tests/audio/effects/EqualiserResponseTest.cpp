// Magnitude responses of the equalisers through the host, at every program, against the
// same cookbook designs run by sox (highpass, lowpass, bass, treble, equalizer). The
// design values (frequency, Q, gain, bandwidth) are worked out here from the parameter
// laws, so the test checks the wiring, the mapping and the filter together.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "hosts/vst2/VstHost.h"
#include "tests/audio/effects/EffectHost.h"
#include "tests/audio/effects/SoxOracle.h"
#include "tests/support/Deliverables.h"

namespace {

using oracle::Num;

// Loud enough that sox's own rounding (about 3e-8 absolute) stays far below the response,
// low enough that a +30 dB shelf's first sample does not clip inside sox.
constexpr float kImpulseHeight = 0.02f;

double BiquadFrequency(float p) { return std::pow(10.0f, std::log10(2394.01513671875f) * p + 1.0f); }
double BiquadQ(float p) { return 4.0f / std::pow(2.0f, (0.7f - p) * 10.0f); }
double BiquadGain(float p) { return p * 80.0f - 40.0f; }
float Map(float low, float high, float v) { return low + (high - low) * v; }
// Every biquad of the suite is designed below half the rate: at or above it, at fs / 2.01.
double Capped(double f, double rate) { return f >= rate / 2.0 ? rate / 2.01 : f; }

// The sox effects equal to a deliverable at user values `v` and sample rate `rate`.
using Design = std::function<std::string(const std::vector<float>& v, double rate)>;

// How closely the response must follow sox's.
enum class Band {
  // Within 0.05 dB wherever sox's response lies above -20 dB (the pass band, every boost
  // and most cuts), and within 0.15 dB down to -40 dB, where sox's own result departs from
  // the exact double-precision design by up to about 0.06 dB.
  Wide,
  // Narrow peaking sections far below the sample rate (hum notches): within 0.05 dB where
  // sox's response is within 1 dB of unity; inside the notch, down to -30 dB, within 1.5 dB,
  // since the single-precision recursion departs from sox's double one there.
  Narrow,
  // A cascade of such notches (Hum Remover): within 0.05 dB wherever sox's response lies
  // above -3 dB; deeper, down to -30 dB, within 5 % of the depth: the sections'
  // single-precision coefficients shift each notch by a fraction of a hertz (numpy puts
  // that alone at up to 0.54 dB on the flanks at 60 Hz and 48 kHz).
  Cascade,
  // Very narrow peaking sections (a tone and its harmonics): within 0.1 dB where sox's
  // response is within 0.2 dB of unity, within 0.15 dB on the flanks down to 1 dB, and within
  // 1.5 dB in the notches and peaks. The single-precision recursion itself departs from the
  // same coefficients run in double by up to about 0.09 dB on such flanks, and a +40 dB
  // boost a few thousandths of an octave wide rings for seconds, longer than the measured
  // impulse response, whose truncation ripple then magnifies that departure beside the peak.
  Tonal,
};

struct Equaliser {
  const char* deliverable;
  Design design;
  Band band = Band::Wide;
};

double Tolerance(Band band, double expectedDb) {
  if (band == Band::Cascade) return expectedDb >= -3.0 ? 0.05 : expectedDb >= -30.0 ? -0.05 * expectedDb : -1.0;
  if (band == Band::Tonal)
    return std::fabs(expectedDb) <= 0.2 ? 0.1 : std::fabs(expectedDb) <= 1.0 ? 0.15 : expectedDb >= -30.0 ? 1.5 : -1.0;
  if (band == Band::Narrow) return std::fabs(expectedDb) <= 1.0 ? 0.05 : expectedDb >= -30.0 ? 1.5 : -1.0;
  return expectedDb >= -20.0 ? 0.05 : expectedDb >= -40.0 ? 0.15 : -1.0;
}

std::string Shelf(const char* kind, double gain, double frequency, double q) {
  return std::string(" ") + kind + " " + Num(gain) + " " + Num(frequency) + " " + Num(q) + "q";
}

const std::vector<Equaliser>& Equalisers() {
  static const std::vector<Equaliser> all = {
      {"QuarlithHighOnly",
       [](const std::vector<float>& v, double rate) {
         return " highpass -2 " + Num(Capped(BiquadFrequency(v[0]), rate)) + " " + Num(BiquadQ(v[1])) + "q";
       }},
      {"QuarlithLowOnly",
       [](const std::vector<float>& v, double rate) {
         return " lowpass -2 " + Num(Capped(BiquadFrequency(v[0]), rate)) + " " + Num(BiquadQ(v[1])) + "q";
       }},
      {"QuarlithAdjustHighs",
       [](const std::vector<float>& v, double rate) {
         // Its own limit: above fs / 2.01 the corner is held there.
         const double f = std::min(BiquadFrequency(v[0]), rate / 2.01);
         return Shelf("treble", BiquadGain(Map(0.125f, 0.875f, v[1])), f, BiquadQ(0.5f));
       }},
      {"QuarlithAdjustLows",
       [](const std::vector<float>& v, double rate) {
         return Shelf("bass", BiquadGain(Map(0.125f, 0.875f, v[1])), Capped(BiquadFrequency(v[0]), rate),
                      BiquadQ(0.5f));
       }},
      {"QuarlithGraphicEQ",
       [](const std::vector<float>& v, double rate) {
         const float frequency[] = {0.2344f, 0.3245f, 0.4136f, 0.5026f, 0.5917f, 0.6807f, 0.7698f, 0.8588f, 0.9479f};
         const float q[] = {0.5f, 0.5f, 0.496f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
         std::string effects;
         for (int b = 0; b < 9; ++b) {
           const double f = Capped(BiquadFrequency(frequency[b]), rate);
           const double gain = BiquadGain(Map(0.2f, 0.8f, v[b]));
           if (b == 0)
             effects += Shelf("bass", gain, f, BiquadQ(q[b]));
           else if (b == 8)
             effects += Shelf("treble", gain, f, BiquadQ(q[b]));
           else
             effects += " equalizer " + Num(f) + " " + Num(BiquadQ(q[b])) + "q " + Num(gain);
         }
         return effects;
       }},
      {"QuarlithParametricEQ",
       [](const std::vector<float>& v, double rate) -> std::string {
         // One peaking section, bandwidth in octaves, 0.94 of the Cut gain.
         const double f = std::pow(10.0f, 1.0f + v[0] * std::log10(2394.015f));
         if (f >= rate / 2.0) return " gain 0";
         const double octaves = std::pow(v[1] * 1.4142135, 2.0);
         return " equalizer " + Num(f) + " " + Num(octaves) + "o " + Num((v[2] * 80.0 - 40.0) * 0.94);
       },
       Band::Narrow},
      {"QuarlithHumRemover",
       [](const std::vector<float>& v, double rate) -> std::string {
         // Sections at k f0 below half the rate, bandwidth in octaves, harmonic k at 0.94^k of
         // the Cut gain; Frequency spans 0.1781..0.2589 of the block's range.
         const float frequency = Map(0.1781f, 0.2589f, v[0]);
         const double f0 = std::pow(10.0f, 1.0f + frequency * std::log10(2394.015f));
         const double octaves = std::pow(Map(0.022f, 0.263f, v[1]) * 1.4142135, 2.0);
         const double cut = Map(0.5f, 0.0f, v[1]) * 80.0f - 40.0f;
         const int sections = static_cast<int>(Map(0.0f, 0.796f, v[2]) * 19.0f + 1.0f);
         std::string effects = " gain 0";
         double gain = cut;
         for (int k = 1; k <= sections && k * f0 < rate / 2.0; ++k) {
           gain *= 0.94;
           effects += " equalizer " + Num(k * f0) + " " + Num(octaves) + "o " + Num(gain);
         }
         return effects;
       },
       Band::Cascade},
      {"QuarlithToneEliminator",
       [](const std::vector<float>& v, double rate) -> std::string {
         // A peaking section per harmonic below half the rate, bandwidth in octaves, harmonic
         // k with 0.94^k of the Cut gain.
         const float f0 = std::pow(10.0f, 1.0f + v[0] * std::log10(2394.015f));
         const double octaves = std::pow(Map(0.022f, 0.263f, v[1]) * 1.4142135, 2.0);
         const int harmonics = static_cast<int>(v[3] * 19.0f + 1.0f);
         float gain = v[2] * 80.0f - 40.0f;
         std::string effects;
         for (int k = 1; k <= harmonics && static_cast<float>(k) * f0 < rate / 2.0; ++k) {
           gain *= 0.94f;
           effects += " equalizer " + Num(static_cast<float>(k) * f0) + " " + Num(octaves) + "o " + Num(gain);
         }
         return effects.empty() ? " gain 0" : effects;
       },
       Band::Tonal},
  };
  return all;
}

using effecthost::Load;

std::vector<float> Values(const vsthost::Plugin& p) {
  std::vector<float> v;
  for (int i = 0; i < p.NumParams(); ++i) v.push_back(p.GetParam(i));
  return v;
}

// Compares the plug-in's impulse response with sox's over the audio band.
void ExpectSameResponse(vsthost::Plugin& p, const std::string& effects, int rate, const std::string& what,
                        Band band = Band::Wide, double extra = 0.0) {
  const std::vector<float> impulse = oracle::Impulse(static_cast<size_t>(rate) * 2, kImpulseHeight);
  const vsthost::Channels out = p.ProcessSignal({impulse}, 512, vsthost::ProcessMode::Replacing);
  const std::vector<float> reference = oracle::Sox(impulse, rate, effects);
  ASSERT_EQ(reference.size(), impulse.size()) << effects;
  ASSERT_EQ(out[1], out[0]) << what;
  double worst = 0.0;
  for (double f : oracle::LogFrequencies(20.0, 0.45 * rate, 160)) {
    const double expected = oracle::ResponseDb(reference, f, rate, kImpulseHeight);
    const double tolerance = Tolerance(band, expected);
    if (tolerance < 0.0) continue;
    const double measured = oracle::ResponseDb(out[0], f, rate, kImpulseHeight);
    if (tolerance <= 0.05) worst = std::max(worst, std::fabs(measured - expected));
    EXPECT_NEAR(measured, expected, tolerance + extra) << what << " at " << f << " Hz; sox" << effects;
  }
  ::testing::Test::RecordProperty(what, std::to_string(worst));  // worst pass-band departure
}

class EqualiserResponse : public ::testing::TestWithParam<Equaliser> {};

TEST_P(EqualiserResponse, MatchesTheCookbookDesignAtEveryProgram) {
  const Equaliser& eq = GetParam();
  for (int rate : {44100, 48000}) {
    auto p = Load(eq.deliverable, rate);
    ASSERT_TRUE(p);
    for (int program = 0; program < p->NumPrograms(); ++program) {
      p->SetProgram(program);
      p->Resume();
      ExpectSameResponse(*p, eq.design(Values(*p), rate), rate,
                         std::string(eq.deliverable) + " " + p->ProgramName() + " @" + std::to_string(rate), eq.band);
    }
  }
}

// At 22050 Hz the top of every frequency range lies above half the rate: each design is
// held at fs / 2.01 and stays stable.
TEST_P(EqualiserResponse, AtTheLowestRateTheTopFrequencyIsDesignedBelowHalfTheRate) {
  const Equaliser& eq = GetParam();
  const int rate = 22050;
  auto p = Load(eq.deliverable, rate);
  ASSERT_TRUE(p);
  for (int program = 0; program < p->NumPrograms(); ++program) {
    p->SetProgram(program);
    if (std::string(eq.deliverable) != "QuarlithGraphicEQ") p->SetParam(0, 1.0f);
    p->Resume();
    ExpectSameResponse(*p, eq.design(Values(*p), rate), rate,
                       std::string(eq.deliverable) + " " + p->ProgramName() + " at the top @22050", eq.band);
  }
}

INSTANTIATE_TEST_SUITE_P(Equalisers, EqualiserResponse, ::testing::ValuesIn(Equalisers()),
                         [](const auto& info) { return std::string(info.param.deliverable); });

TEST(EqualiserLimits, AdjustHighsHoldsItsCornerBelowFsOver201WhereAdjustLowsDoesNot) {
  // At 48000 Hz, Frequency 1 designs 23940 Hz: below half the rate, so only Adjust
  // Highs' own limit moves it (to 23880.6 Hz). The two shelves at full boost differ there.
  const int rate = 48000;
  auto highs = Load("QuarlithAdjustHighs", rate);
  ASSERT_TRUE(highs);
  highs->SetParam(0, 1.0f);
  highs->SetParam(1, 0.0f);
  highs->Resume();
  ExpectSameResponse(*highs, Shelf("treble", -30.0, rate / 2.01, 1.0), rate, "Adjust Highs at the top");
  auto lows = Load("QuarlithAdjustLows", rate);
  ASSERT_TRUE(lows);
  lows->SetParam(0, 1.0f);
  lows->SetParam(1, 0.0f);
  lows->Resume();
  // A corner 60 Hz below half the rate puts both poles next to z = -1, where single
  // precision coefficients move the response by up to about 0.15 dB.
  ExpectSameResponse(*lows, Shelf("bass", -30.0, BiquadFrequency(1.0f), 1.0), rate, "Adjust Lows at the top", Band::Wide,
                     0.15);
}

TEST(EqualiserLimits, ParametricEqWithItsBandAboveHalfTheRatePassesTheSignalUnchanged) {
  auto p = Load("QuarlithParametricEQ", 22050);
  ASSERT_TRUE(p);
  p->SetParam(0, 1.0f);
  p->SetParam(2, 1.0f);
  const std::vector<float> x = oracle::Impulse(1000, 0.5f);
  EXPECT_EQ(p->ProcessSignal({x}, 64, vsthost::ProcessMode::Replacing)[0], x);
}

TEST(EqualiserLimits, GraphicEqFlatPassesTheSignalAtItsLevel) {
  auto p = Load("QuarlithGraphicEQ", 48000);
  ASSERT_TRUE(p);
  ExpectSameResponse(*p, " gain 0", 48000, "Graphic EQ Flat");
}

}  // namespace
