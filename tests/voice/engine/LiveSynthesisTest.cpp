// The live synthesis of one frame against the closed forms of its steps.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <complex>
#include <memory>
#include <numbers>
#include <random>

#include "tests/voice/engine/EngineRig.h"
#include "voice/base/Numbers.h"

namespace {

using engine_test::EngineRig;
// Bins 0 to 512 run from 0 to 22050 Hz in the phase formula below, so neighbouring bins lie 22050
// / 512 = 43.07 Hz apart.
constexpr int32_t kBins = 513;

// A frame of the given pitch in Hz (0: unvoiced) with a random residual spectrum.
std::unique_ptr<AnalysisFrame> Frame(double pitchHz, unsigned seed = 1) {
  auto f = std::make_unique<AnalysisFrame>();
  f->AllocResidual(kBins, static_cast<uint32_t>(FrameContent::Residual), 0, 1);
  f->contentMask |= FrameContent::Pitch;
  f->pitch = static_cast<float>(pitchHz);
  // The same seed gives the same spectrum. Synthesis rewrites its frame in place, so the tests
  // build a second frame from the same seed as the reference.
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(-1000.0f, 1000.0f);
  for (int k = 0; k < kBins; ++k) {
    f->residualMagnitudes[k] = u(rng);
    f->residualPhases[k] = u(rng);
  }
  return f;
}

// In these tests the residual's magnitude and phase arrays hold the real and imaginary parts of
// each bin.
std::complex<double> Bin(const AnalysisFrame& f, int k) { return {f.residualMagnitudes[k], f.residualPhases[k]}; }

TEST(LiveSynthesis, OnePulseIsTheGrainDelayedToItsInstant) {
  EngineRig rig;
  VoiceEngine& e = *rig.engine;
  // A pitch so low that the extension adds no pulse: P = 1 / (0.1 * 40) = 0.25 s.
  rig.set.SetValue(SetParam::LeadVoice_PitchTransposition, 0.1f, Envelope::kWholeEnvelope);
  const double t = 0.0;
  const double tau = 0.3 * e.framePeriod;
  // The train is filled by hand with one pulse, so the result has a closed form: the grain scaled
  // by G and delayed by tau.
  e.pulseCount = 1;
  e.pulseTimes[0] = t + tau;
  e.pulseGains[0] = 1.0f;
  e.pulseBandFactors[0] = 1.0f;
  auto frame = Frame(40.0);
  auto grain = Frame(40.0);
  e.SynthesizeFrame(frame.get(), 22050.0f, false);
  // A second pulse would add another delayed copy of the grain, and the formula below would no
  // longer apply.
  ASSERT_EQ(e.pulseCount, 1);
  const double G = 45.0891702 * 2048.0 / (40.0 * e.fftSize);
  for (int k = 0; k < kBins; k += 7) {
    // A delay of tau turns a component of f Hz by -2 pi f tau, and theta is that turn for one
    // bin's spacing. With a frame period of 512 / 44100 s it is -0.3 pi, so bin 10 turns by -3 pi.
    const double theta = -2.0 * kPi * 22050.0 * tau / (kBins - 1);
    const std::complex<double> expected = G * Bin(*grain, k) * std::polar(1.0, k * theta);
    const std::complex<double> got = Bin(*frame, k);
    // The absolute part of the tolerance keeps bins close to zero from failing on rounding.
    ASSERT_NEAR(got.real(), expected.real(), 2e-3 * std::abs(expected) + 1e-3) << k;
    ASSERT_NEAR(got.imag(), expected.imag(), 2e-3 * std::abs(expected) + 1e-3) << k;
  }
}

TEST(LiveSynthesis, PulsesAreSpacedByTheTransposedPeriodAndCappedAtSixty) {
  struct Case {
    float pt;
    double f0;
  };
  for (const Case& c : {Case{1.0f, 150.0}, Case{1.5f, 200.0}, Case{0.5f, 120.0}, Case{8.0f, 1000.0}}) {
    EngineRig rig;
    VoiceEngine& e = *rig.engine;
    rig.set.SetValue(SetParam::LeadVoice_PitchTransposition, c.pt, Envelope::kWholeEnvelope);
    auto frame = Frame(c.f0);
    e.SynthesizeFrame(frame.get(), 22050.0f, false);
    const double P = 1.0 / (c.pt * c.f0);
    // Seeded one period before the frame, then extended to two hops past the half window.
    const double end = (1.0 + 2.0) * e.framePeriod;
    // Counts the instants -P, 0, P, ... that lie before the end. If the frame period were 10 ms,
    // the end would be 30 ms, and 150 Hz (P = 6.67 ms) would give ceil(5.5) = 6 pulses. At 8 x
    // 1000 Hz P is 0.125 ms and the count 241, far above the cap.
    const int expected = static_cast<int>(std::ceil((end + P) / P));
    // The serial counts the pulses generated, the count those still held, so the two differ once
    // the cap acts.
    EXPECT_EQ(e.pulseSerial, expected) << c.f0;
    EXPECT_EQ(e.pulseCount, std::min(expected, 60)) << c.f0;
    for (int j = 1; j < e.pulseCount; ++j) ASSERT_NEAR(e.pulseTimes[j] - e.pulseTimes[j - 1], P, 1e-12);
    // The last pulse must lie within one period of the end, also when the cap acts. The cap
    // therefore has to drop the oldest pulses, not stop the extension early.
    EXPECT_LT(e.pulseTimes[e.pulseCount - 1], end);
    EXPECT_GE(e.pulseTimes[e.pulseCount - 1] + P, end);
  }
}

// The limit itself counts as not voiced. Such a frame still has a pitch above 0, so it also skips
// the scaling and silencing that frames of pitch 0 get.
TEST(LiveSynthesis, AFrameAt35HzIsNotVoicedAndEmptiesTheTrain) {
  EngineRig rig;
  VoiceEngine& e = *rig.engine;
  auto voiced = Frame(150.0);
  // Fills the train first, so that finding it empty later proves a reset.
  e.SynthesizeFrame(voiced.get(), 22050.0f, false);
  ASSERT_GT(e.pulseCount, 0);
  // A planted value that the reset has to clear.
  e.peakPhaseSteps[3] = 1.0;
  auto frame = Frame(35.0, 5);
  auto grain = Frame(35.0, 5);
  e.SynthesizeFrame(frame.get(), 22050.0f, false);
  EXPECT_EQ(e.pulseCount, 0);
  EXPECT_EQ(e.pulseSerial, 0);
  EXPECT_EQ(e.peakPhaseSteps[3], 0.0);
  EXPECT_EQ(e.pulsePeriod, 4);
  EXPECT_EQ(e.pulseShortPeriod, 3);
  // Neither resynthesised nor reshaped: the spectrum passes (no breath data here).
  for (int k = 0; k < kBins; ++k) ASSERT_EQ(Bin(*frame, k), Bin(*grain, k)) << k;
}

TEST(LiveSynthesis, UnvoicedFramesAreSilencedWithoutSynthUnvoiced) {
  EngineRig rig;
  rig.set.SetValue(SetParam::SynthUnvoiced, 0.0f, Envelope::kWholeEnvelope);
  auto frame = Frame(0.0);
  rig.engine->SynthesizeFrame(frame.get(), 22050.0f, false);
  for (int k = 0; k < kBins; ++k) ASSERT_EQ(Bin(*frame, k), std::complex<double>(0.0, 0.0)) << k;
}

TEST(LiveSynthesis, UnvoicedFramesKeepTheirNoiseLevelAtUnityGain) {
  // With pt = 1, the identity map and gain 1 the factor is Q / P = 1 everywhere.
  EngineRig rig;
  auto frame = Frame(0.0, 9);
  auto grain = Frame(0.0, 9);
  rig.engine->SynthesizeFrame(frame.get(), 22050.0f, false);
  for (int k = 0; k < kBins; ++k) {
    ASSERT_NEAR(frame->residualMagnitudes[k], grain->residualMagnitudes[k], 1e-3) << k;
  }
  // Gain 2 doubles, up to the limit of 5.
  EngineRig louder;
  // A fresh rig keeps the first render's state out of this one; seed 9 again makes the first
  // reference valid here too.
  louder.set.SetValue(SetParam::Gain, 2.0f, Envelope::kWholeEnvelope);
  auto f2 = Frame(0.0, 9);
  louder.engine->SynthesizeFrame(f2.get(), 22050.0f, false);
  for (int k = 0; k < kBins; k += 11) ASSERT_NEAR(f2->residualPhases[k], 2.0f * grain->residualPhases[k], 1e-2) << k;
}

TEST(LiveSynthesis, RobotAlienAndTheShapeFilterRewriteEachBin) {
  // The effects can be checked bin by bin only on an unaltered grain, which a pulse train or the
  // noise scaling would not leave.
  auto grain = Frame(20.0, 3);  // voiced below 35 Hz: the grain passes to the effects
  {
    EngineRig rig;
    rig.set.SetValue(SetParam::Robotizer, 1.0f, Envelope::kWholeEnvelope);
    auto f = Frame(20.0, 3);
    rig.engine->SynthesizeFrame(f.get(), 22050.0f, false);
    for (int k = 0; k < kBins; ++k) {
      // The robot effect keeps each bin's magnitude and sets its phase to zero, so the real part
      // becomes the modulus.
      ASSERT_NEAR(f->residualMagnitudes[k], std::abs(Bin(*grain, k)), 1e-2) << k;
      ASSERT_EQ(f->residualPhases[k], 0.0f) << k;
    }
  }
  {
    EngineRig rig;
    rig.set.SetValue(SetParam::Alien, 1.0f, Envelope::kWholeEnvelope);
    auto f = Frame(20.0, 3);
    rig.engine->SynthesizeFrame(f.get(), 22050.0f, false);
    for (int k = 0; k < kBins; ++k) {
      ASSERT_EQ(f->residualMagnitudes[k], grain->residualMagnitudes[k]) << k;
      // The alien effect copies the real part over the imaginary one and leaves the real part as
      // it was.
      ASSERT_EQ(f->residualPhases[k], grain->residualMagnitudes[k]) << k;
    }
  }
  {
    // Three points: 1 at 0, 0 at 0.5, 1 at 1, read at k / n.
    EngineRig rig;
    // Only the points at 0.5 and 1 are set here; the expected curve relies on the envelope already
    // being 1 at 0.
    rig.set.SetValue(SetParam::DbSineShapeFilter, 0.0f, 0.5);
    rig.set.SetValue(SetParam::DbSineShapeFilter, 1.0f, 1.0);
    auto f = Frame(20.0, 3);
    rig.engine->SynthesizeFrame(f.get(), 22050.0f, false);
    for (int k = 0; k < kBins; k += 5) {
      // Divides by the number of bins, not by the last index, so x stays below 1. Bin 400 reads x
      // = 0.780 and a gain of 0.559.
      const double x = static_cast<double>(k) / kBins;
      const double g = x < 0.5 ? 1.0 - 2.0 * x : 2.0 * x - 1.0;
      ASSERT_NEAR(f->residualMagnitudes[k], g * grain->residualMagnitudes[k], 1e-3 * std::fabs(grain->residualMagnitudes[k]) + 1e-3) << k;
    }
  }
}

TEST(LiveSynthesis, ABreathStepWithoutUsableLevelsIsSkipped) {
  // The breath loop without a level curve: a voiced frame of 20 Hz passes unchanged.
  EngineRig rig(MELKORA_TEST_DATA);
  // Without loaded breath data the step would not run at all, and the unchanged spectrum would
  // prove nothing.
  ASSERT_TRUE(rig.engine->BreathReady());
  // Configured but given no points, so the breath step finds no level to work with.
  Envelope none;
  none.Configure(EnvelopeMode::PointArray, EnvelopeValueType::Float, EnvelopeInterpolation::Linear, -FLT_MAX, 0.0f,
                 -FLT_MAX, 1, false, false);
  rig.engine->SetBreathLevel(none);
  auto f = Frame(20.0, 4);
  auto grain = Frame(20.0, 4);
  rig.engine->SynthesizeFrame(f.get(), 22050.0f, false);
  for (int k = 0; k < kBins; ++k) ASSERT_EQ(Bin(*f, k), Bin(*grain, k));
}

}  // namespace
