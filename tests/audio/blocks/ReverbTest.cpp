/*
 * Checks the reverb against an external reference script, against its own frame-by-frame rendering
 * and against properties such as a frozen tail that holds its energy. CReverb owns a ReverbModel
 * only between Start and Stop, so tests that want sound call Start first and then Apply the
 * settings. Tails live on in the model across calls, so a test either builds a new reverb, resets
 * it, or depends on the tail on purpose.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <sstream>

#include "audio/framework/Reverb.h"
#include "tests/audio/blocks/BlockHarness.h"
#include "tests/audio/blocks/OracleRun.h"

using namespace blocktest;

namespace {

// The field order matters: brace lists fill it by position.
struct Settings {
  float mode, room, damp, width, wet, dry;
};

void Apply(CReverb& reverb, const Settings& s) {
  reverb.SetParameter(CReverb::kMode, s.mode);
  reverb.SetParameter(CReverb::kRoomSize, s.room);
  reverb.SetParameter(CReverb::kDamping, s.damp);
  reverb.SetParameter(CReverb::kWidth, s.width);
  reverb.SetParameter(CReverb::kWetLevel, s.wet);
  reverb.SetParameter(CReverb::kDryLevel, s.dry);
}

// Energy per second of both channels, in dB.
double SecondDb(const Stereo& s, size_t from, size_t rate) {
  // RMS is squared to give power before the channels are added. Silence in both would give minus
  // infinity.
  return 10.0 * std::log10(Rms(s.left, from, from + rate) * Rms(s.left, from, from + rate) +
                           Rms(s.right, from, from + rate) * Rms(s.right, from, from + rate));
}

}  // namespace

TEST(Reverb, NamesLabelsAndDisplaysAsTabled) {
  CReverb reverb;
  EXPECT_EQ(BlockName(reverb), "Reverb");
  EXPECT_EQ(reverb.GetClassId(), ClassId("QLrv"));
  ASSERT_EQ(reverb.GetParameterCount(), 6);
  const char* names[] = {"Mode", "Room size", "Damping", "Width", "Wet level", "Dry level"};
  const char* labels[] = {"mode", "size", "%", "%", "dB", "dB"};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(Name(reverb, i), names[i]);
    EXPECT_EQ(Label(reverb, i), labels[i]);
  }
  EXPECT_EQ(Name(reverb, 6), "untouched");
  EXPECT_EQ(Display(reverb, -1), "untouched");
  struct Case {
    int index;
    float v;
    const char* text;
  } cases[] = {{0, 0.5f, "Freeze"}, {0, 0.4999f, "Normal"}, {1, 0.0f, "0.700"}, {1, 1.0f, "0.980"},
               {2, 0.999f, "99"},   {3, 0.29f, "28"},       {4, 0.44f, "0.440"}, {5, 0.95f, "0.950"}};
  // Freeze begins at exactly 0.5, and room size reads from 0.700 to 0.980. Percentages are
  // truncated: 0.29f times 100 is just under 29 and shows 28.
  for (const Case& c : cases) {
    reverb.SetParameter(c.index, c.v);
    EXPECT_EQ(Display(reverb, c.index), c.text) << c.index << " " << c.v;
  }
}

TEST(Reverb, ImpulseResponseMatchesAnIndependentModel) {
  const size_t n = 24000;  // half a second at 48 kHz
  // Both channels lie end to end, as the script expects and returns them: right frame 100 is at n
  // + 100.
  std::vector<float> in(2 * n, 0.0f);
  in[0] = 1.0f;         // left impulse
  in[n + 100] = 0.5f;   // and a later, smaller right one
  const Settings cases[] = {{0.0f, 0.5f, 0.5f, 1.0f, 0.44f, 0.95f},
                            {0.0f, 0.474f, 0.5f, 0.0f, 0.759f, 0.95f},
                            {0.0f, 1.0f, 0.0f, 0.3f, 1.0f, 0.0f},
                            {0.0f, 0.0f, 1.0f, 1.0f, 0.5f, 0.5f}};
  for (const Settings& s : cases) {
    CReverb reverb;
    reverb.Start();
    Apply(reverb, s);
    Stereo x(std::vector<float>(in.begin(), in.begin() + n), std::vector<float>(in.begin() + n, in.end()));
    const Stereo y = RunBlock(reverb, x, 512);
    std::ostringstream arguments;
    // Nine significant digits are enough for a float to survive the trip through text, so the
    // script works with the same settings.
    arguments.precision(9);
    arguments << s.mode << " " << s.room << " " << s.damp << " " << s.width << " " << s.wet << " " << s.dry;
    const std::vector<float> expected = RunOracle("reverb_reference.py", arguments.str(), in, 2 * n);
    // A failed script yields an empty result, and this stops the test before the loop indexes into
    // it.
    ASSERT_EQ(expected.size(), 2 * n);
    double worst = 0.0;
    for (size_t i = 0; i < n; ++i) {
      worst = std::max(worst, static_cast<double>(std::fabs(y.left[i] - expected[i])));
      worst = std::max(worst, static_cast<double>(std::fabs(y.right[i] - expected[n + i])));
    }
    EXPECT_LT(worst, 1e-6) << arguments.str();
    // By frame 2000 both impulses have passed, so what remains is the tail.
    EXPECT_GT(Rms(y.right, 2000, n), 1e-4) << "the tail reaches both channels";
  }
}

TEST(Reverb, WidthSetsTheCrossMix) {
  ReverbModel model;
  model.SetWet(0.8f);
  model.SetWidth(1.0f);
  EXPECT_EQ(model.GetWet1(), 0.8f);
  EXPECT_EQ(model.GetWet2(), 0.0f);
  // The figures fit wet * (width / 2 + 0.5) and wet * (1 - width) / 2. At width 0 both are half of
  // 0.8, so each side gets the same mix.
  model.SetWidth(0.0f);
  EXPECT_EQ(model.GetWet1(), 0.4f);
  EXPECT_EQ(model.GetWet2(), 0.4f);
}

TEST(Reverb, WetZeroWithDryOneIsTheIdentity) {
  CReverb reverb;
  reverb.Start();
  Apply(reverb, {0.0f, 0.9f, 0.2f, 0.5f, 0.0f, 1.0f});
  const Stereo x(Noise(20000, 0.9, 3), Noise(20000, 0.9, 4));
  // The second pass reuses the reverb with its tail still ringing, so wet 0 has to silence the
  // tail as well as new sound.
  for (Io io : {Io::Separate, Io::InPlace}) {
    const Stereo y = RunBlock(reverb, x, 333, io);
    EXPECT_EQ(y.left, x.left);
    EXPECT_EQ(y.right, x.right);
  }
}

TEST(Reverb, FrozenTailKeepsItsEnergyAndSurvivesReset) {
  const size_t rate = 48000;
  CReverb reverb;
  reverb.Start();
  Apply(reverb, {0.0f, 0.8f, 0.3f, 1.0f, 1.0f, 0.0f});
  // The room is filled in normal mode first, because freezing closes the input and an empty room
  // would stay empty.
  RunBlock(reverb, Stereo(Noise(rate / 2, 0.5, 7), Noise(rate / 2, 0.5, 8)), 512);
  reverb.SetParameter(CReverb::kMode, 1.0f);
  EXPECT_EQ(reverb.GetModel()->GetInputGain(), 0.0f);
  // Reset must spare the delay lines while frozen; the energy measured below depends on it.
  reverb.Reset();
  // Ten seconds without input; loud input is ignored while frozen.
  Stereo silence(10 * rate);
  // The dry level is 0, so this spike could only show through the reverberation, where it would
  // upset the level from the second second on.
  silence.left[rate] = 100.0f;
  const Stereo tail = RunBlock(reverb, silence, 4096);
  const double first = SecondDb(tail, 0, rate);
  // This makes sure there is a tail to compare; a silent one would make the differences below
  // meaningless.
  EXPECT_GT(first, -60.0);
  for (size_t s = 1; s < 10; ++s) EXPECT_NEAR(SecondDb(tail, s * rate, rate), first, 0.5) << "second " << s;
  // Back to normal: Reset now silences the lines; only the combs' lowpass states remain.
  reverb.SetParameter(CReverb::kMode, 0.0f);
  reverb.Reset();
  const Stereo after = RunBlock(reverb, Stereo(rate), 4096);
  EXPECT_LT(SecondDb(after, 0, rate), first - 20.0);
}

TEST(Reverb, WithoutItsModelTheOutputIsUntouched) {
  // Start is left out here on purpose. Process and Reset still report success without a model.
  CReverb reverb;
  Stereo out(64, 0.25f);
  Stereo in(64, 1.0f);
  float* ins[2] = {in.left.data(), in.right.data()};
  float* outs[2] = {out.left.data(), out.right.data()};
  EXPECT_TRUE(reverb.Process(ins, outs, 64, false));
  EXPECT_TRUE(reverb.Reset());
  EXPECT_EQ(out.left, std::vector<float>(64, 0.25f));
  reverb.Start();
  // Stop drops the model, which brings back the state before Start.
  reverb.Stop();
  EXPECT_EQ(reverb.GetModel(), nullptr);
  EXPECT_TRUE(reverb.Process(ins, outs, 64, false));
  EXPECT_EQ(out.right, std::vector<float>(64, 0.25f));
}

TEST(Reverb, ASingleOutputTakesTheRightResultOrTheSumOfBoth) {
  const Stereo x(Noise(2000, 0.5, 11), Noise(2000, 0.5, 12));
  auto run = [&](float* outs[2], bool accumulate) {
    // A new reverb for each run starts from the same empty lines, so the runs differ only in their
    // wiring.
    CReverb reverb;
    reverb.Start();
    Apply(reverb, {0.0f, 0.6f, 0.4f, 0.7f, 0.6f, 0.8f});
    Stereo in = x;
    float* ins[2] = {in.left.data(), in.right.data()};
    reverb.Process(ins, outs, 2000, accumulate);
  };
  Stereo both(2000);
  float* pair[2] = {both.left.data(), both.right.data()};
  run(pair, false);
  std::vector<float> single(2000, 0.0f);
  float* one[2] = {single.data(), nullptr};
  run(one, false);
  // With one output, replacing keeps only the right result, while accumulating adds left and right
  // into the same buffer.
  EXPECT_EQ(single, both.right);
  // Cleared because the next run adds onto what is there.
  std::fill(single.begin(), single.end(), 0.0f);
  run(one, true);
  for (size_t i = 0; i < single.size(); ++i) ASSERT_FLOAT_EQ(single[i], both.left[i] + both.right[i]) << i;
}

// RenderReplace and RenderAdd run by pieces (the combs four to a vector, the all-passes a
// piece at a time); RenderPlain frame by frame, as the comb and all-pass steps state it. The
// two must agree in every bit: ordinary, long-ringing, frozen and overdriven rooms (stores
// beyond the +-1000 limits), a -0, an infinity and a NaN in the input, a missing right input
// or output, in place, odd pieces across the piece of 128 frames.
TEST(Reverb, RenderByPiecesEqualsFrameByFrameInEveryBit) {
  struct Case {
    const char* what;
    Settings settings;
    double amplitude;
  };
  const Case cases[] = {
      {"defaults", {0.0f, 0.5f, 0.5f, 1.0f, 0.44f, 0.95f}, 0.9},
      {"long ring, narrow", {0.0f, 1.0f, 0.0f, 0.3f, 1.0f, 0.2f}, 0.9},
      {"frozen", {1.0f, 0.7f, 0.2f, 0.6f, 0.8f, 0.5f}, 0.9},
      {"overdriven", {0.0f, 1.0f, 0.1f, 1.0f, 1.0f, 0.0f}, 60000.0},
  };
  enum class Wiring { kStereo, kNoRightInput, kNoRightOutput, kInPlace };
  for (const Case& c : cases) {
    Stereo in(Noise(2200, c.amplitude, 31), Noise(2200, c.amplitude, 32));
    in.left[300] = std::numeric_limits<float>::infinity();
    in.right[900] = std::numeric_limits<float>::quiet_NaN();
    in.left[1000] = -0.0f;
    // The warm-up has a full-scale level in every case, also for the overdriven one, so the models
    // are sounding before the test input arrives.
    const Stereo warmUp(Noise(3000, 0.9, 33), Noise(3000, 0.9, 34));
    const Stereo base(Noise(2200, 0.3, 35), Noise(2200, 0.3, 36));
    for (Wiring wiring : {Wiring::kStereo, Wiring::kNoRightInput, Wiring::kNoRightOutput, Wiring::kInPlace})
      for (bool add : {false, true})
        for (unsigned piece : {1u, 7u, 127u, 128u, 129u, 997u}) {
          // Each path has its own model, so the order in which the two runs are evaluated further
          // down does not matter.
          auto fast = std::make_unique<ReverbModel>(), plain = std::make_unique<ReverbModel>();
          for (ReverbModel* m : {fast.get(), plain.get()}) {
            // The same sound in both before the settings, so a frozen room holds something.
            Stereo scratch = warmUp;
            // Both models warm up through RenderPlain, so any difference found later comes from
            // the test input and not from unequal starting states.
            m->RenderPlain(scratch.left.data(), scratch.right.data(), scratch.left.data(), scratch.right.data(),
                           static_cast<unsigned>(scratch.size()), 1, false);
            m->SetMode(c.settings.mode);
            m->SetRoomSize(c.settings.room);
            m->SetDamp(c.settings.damp);
            m->SetWet(c.settings.wet);
            m->SetDry(c.settings.dry);
            m->SetWidth(c.settings.width);
          }
          auto run = [&](bool byPieces) {
            ReverbModel& m = byPieces ? *fast : *plain;
            return RunPieces(
                [&](float** x, float** y, unsigned n, bool accumulate) {
                  const float* right = wiring == Wiring::kNoRightInput ? nullptr : x[1];
                  float* outL = wiring == Wiring::kInPlace ? x[0] : y[0];
                  float* outR = wiring == Wiring::kNoRightOutput ? nullptr : wiring == Wiring::kInPlace ? x[1] : y[1];
                  if (!byPieces)
                    m.RenderPlain(x[0], right, outL, outR, n, 1, accumulate);
                  else if (accumulate)
                    m.RenderAdd(x[0], right, outL, outR, n, 1);
                  else
                    m.RenderReplace(x[0], right, outL, outR, n, 1);
                },
                in, piece, add ? Io::Accumulate : Io::Separate, &base);
          };
          // A result of -1 stands for no difference at all; otherwise the value is where the first
          // one occurs.
          EXPECT_EQ(FirstDifference(run(true), run(false)), -1)
              << c.what << ", wiring " << static_cast<int>(wiring) << ", add " << add << ", piece " << piece;
        }
  }
}

// The combs and all-passes take a non-finite or runaway read as 0, so after a NaN and two
// infinities in the input the reverberation goes on finite.
TEST(Reverb, ANonFiniteInputLeavesNoTraceBeyondItsOwnFrames) {
  CReverb reverb;
  reverb.Start();
  Apply(reverb, {0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.5f});
  Stereo in(Noise(9600, 0.5, 41), Noise(9600, 0.5, 42));
  in.left[10] = std::numeric_limits<float>::quiet_NaN();
  in.right[11] = std::numeric_limits<float>::infinity();
  in.left[12] = -std::numeric_limits<float>::infinity();
  for (Io io : {Io::Separate, Io::Accumulate}) {
    // Clears the first pass's tail. The second pass then meets the same three non-finite samples
    // again.
    reverb.Reset();
    // The check starts at 13 because the dry level of 0.5 passes the bad samples of frames 10 to
    // 12 straight to the output.
    EXPECT_TRUE(AllFinite(RunBlock(reverb, in, 256, io), 13)) << static_cast<int>(io);
  }
}
