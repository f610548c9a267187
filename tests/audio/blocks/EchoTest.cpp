/*
 * Checks the echo block from outside: impulses and noise go in through RunBlock, and the outputs
 * are compared with levels and arrival frames worked out by hand. Most tests set the sample rate,
 * set the parameters through Set, call Start and then run; where echoes are expected, Start comes
 * after the settings, because a tap that has not been started stays silent. Taps reduces an
 * impulse response to its non-zero samples, so one comparison covers both the echoes and the
 * silence between them. ProcessPlain serves as the reference that Process must match.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "audio/framework/Echo.h"
#include "tests/audio/blocks/BlockHarness.h"

using namespace blocktest;

namespace {

// Delays are in seconds, so 0.01 is 480 frames at 48000. Feedback is centred: 0.5 gives a gain of
// 0, and values below it invert each further echo.
void Set(CEcho& echo, float delayA, float delayB, float feedback, float damping, float mix) {
  echo.SetParameter(CEcho::kDelayA, delayA);
  echo.SetParameter(CEcho::kDelayB, delayB);
  echo.SetParameter(CEcho::kFeedback, feedback);
  echo.SetParameter(CEcho::kDamping, damping);
  echo.SetParameter(CEcho::kMix, mix);
}

// Indexes and values of the non-zero samples.
std::vector<std::pair<size_t, float>> Taps(const std::vector<float>& v) {
  std::vector<std::pair<size_t, float>> taps;
  for (size_t i = 0; i < v.size(); ++i)
    if (v[i] != 0.0f) taps.emplace_back(i, v[i]);
  return taps;
}

}  // namespace

TEST(Echo, NamesLabelsAndDisplaysAsTabled) {
  CEcho echo;
  EXPECT_EQ(BlockName(echo), "Echo");
  EXPECT_EQ(echo.GetClassId(), ClassId("QLec"));
  ASSERT_EQ(echo.GetParameterCount(), 5);
  const char* names[] = {"Delay A", "Delay B", "Feedback", "Damping", "Mix"};
  const char* labels[] = {"ms", "ms", "", "", ""};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(Name(echo, i), names[i]);
    EXPECT_EQ(Label(echo, i), labels[i]);
  }
  // The Mix texts fit v * 200 - 100 cut toward zero, not rounded: 0.505f lies just below 0.505, so
  // it gives 0.99999 and reads "0", and 0.395f gives -20.99999 and reads "-20".
  struct Case {
    int index;
    float v;
    const char* text;
  } cases[] = {{0, 0.0f, "Off"},   {0, 0.1f, "100"},   {1, 1.0f, "1000"},  {1, 0.0f, "Off"},
               {2, 0.09f, "-82.0"}, {2, 0.5f, "0.0"},  {3, 0.655f, "65.5"}, {4, 0.395f, "-20"},
               {4, 0.505f, "0"},    {4, 1.0f, "100"}};
  for (const Case& c : cases) {
    echo.SetParameter(c.index, c.v);
    EXPECT_EQ(Display(echo, c.index), c.text) << c.index << " " << c.v;
  }
}

TEST(Echo, ADelayOfOneIsExactlyOneSecond) {
  CEcho echo;
  echo.SetSampleRate(48000);
  Set(echo, 1.0f, 0.0f, 0.5f, 0.0f, 0.5f);
  EXPECT_EQ(echo.GetTap(0).GetLine(0).GetLength(), 48001);
  echo.Start();
  // Ten frames more than the delay, so the echo at frame 48000 falls inside the output and an echo
  // one frame late would show too.
  Stereo x(48010);
  x.right[0] = 1.0f;
  const Stereo y = RunBlock(echo, x, 4096);
  // Exact comparison works here because Mix and the dry share are both 0.5, and feedback 0.5
  // leaves no second echo.
  EXPECT_EQ(Taps(y.left), (std::vector<std::pair<size_t, float>>{{48000, 0.5f}}));
  EXPECT_EQ(Taps(y.right), (std::vector<std::pair<size_t, float>>{{0, 0.5f}}));
}

TEST(Echo, ALeftImpulseReturnsOnTheRightThenOnTheLeftAtTheFormulasLevels) {
  const int rate = 48000;
  const int d = 480;  // 10 ms
  // The gains are 0, 0.597 and -0.796. With 0.8 the right gets 0.6 at frame 480, the left 0.358 at
  // 960 and the right 0.214 at 1440.
  for (float feedbackParameter : {0.5f, 0.8f, 0.1f}) {
    CEcho echo;
    echo.SetSampleRate(rate);
    const float mix = 0.6f;
    Set(echo, 0.01f, 0.0f, feedbackParameter, 0.0f, mix);
    echo.Start();
    Stereo x(6 * d);
    x.left[0] = 1.0f;
    const Stereo y = RunBlock(echo, x, 100);
    const float g = (feedbackParameter - 0.5f) * 1.99f;
    // Echo k (k = 1, 2, ...) arrives k delays later on the right for odd k, on the left for
    // even k, at Mix * g^(k - 1).
    std::vector<std::pair<size_t, float>> left = {{0, 1.0f - mix}}, right;
    float level = mix;
    for (int k = 1; k * d < 6 * d; ++k, level *= g) {
      // Taps drops zeros, so with a gain of 0 the expected list must end after the first echo or
      // the sizes would differ.
      if (level == 0.0f) break;
      (k % 2 ? right : left).emplace_back(static_cast<size_t>(k * d), level);
    }
    const auto gotLeft = Taps(y.left), gotRight = Taps(y.right);
    // The sizes are asserted first because the loops below index both lists by the expected
    // length.
    ASSERT_EQ(gotLeft.size(), left.size()) << feedbackParameter;
    ASSERT_EQ(gotRight.size(), right.size()) << feedbackParameter;
    for (size_t i = 0; i < left.size(); ++i) {
      EXPECT_EQ(gotLeft[i].first, left[i].first);
      EXPECT_NEAR(gotLeft[i].second, left[i].second, 1e-6);
    }
    for (size_t i = 0; i < right.size(); ++i) {
      EXPECT_EQ(gotRight[i].first, right[i].first);
      EXPECT_NEAR(gotRight[i].second, right[i].second, 1e-6);
    }
  }
}

TEST(Echo, TheDefaultDampingLowPassesTheEcho) {
  CEcho echo;
  echo.SetSampleRate(1000);
  Set(echo, 0.01f, 0.0f, 0.5f, 0.5f, 0.5f);  // c = (1 - 0.495)^2 = 0.255025
  echo.Start();
  Stereo x(40);
  x.left[0] = 1.0f;
  const Stereo y = RunBlock(echo, x, 40);
  // A one-pole low pass answers an impulse with c, c(1 - c), c(1 - c)^2 and so on; at half mix
  // that is 0.1275, 0.0950 and 0.0708 from frame 10 on.
  const double c = 0.255025;
  EXPECT_NEAR(y.right[10], 0.5 * c, 1e-6);
  EXPECT_NEAR(y.right[11], 0.5 * c * (1 - c), 1e-6);
  EXPECT_NEAR(y.right[12], 0.5 * c * (1 - c) * (1 - c), 1e-6);
}

TEST(Echo, TwoTapsAddTheirEchoesAndZeroDelaysLeaveTheDryShare) {
  CEcho echo;
  echo.SetSampleRate(1000);
  Set(echo, 0.005f, 0.012f, 0.5f, 0.0f, 0.3f);
  echo.Start();
  Stereo x(30);
  x.left[0] = 1.0f;
  Stereo y = RunBlock(echo, x, 7);
  EXPECT_EQ(Taps(y.right), (std::vector<std::pair<size_t, float>>{{5, 0.3f}, {12, 0.3f}}));

  // The feedback and damping set here must have no effect: with both delays at 0 nothing but the
  // dry share may remain, even though the lines were in use a moment ago.
  Set(echo, 0.0f, 0.0f, 0.9f, 0.2f, 0.3f);
  EXPECT_FALSE(echo.GetTap(0).IsActive());
  EXPECT_FALSE(echo.GetTap(1).IsActive());
  const Stereo noise(Noise(500, 1.0, 5), Noise(500, 1.0, 6));
  y = RunBlock(echo, noise, 64, Io::InPlace);
  const float dry = 1.0f - 0.3f;
  for (size_t i = 0; i < 500; ++i) ASSERT_EQ(y.left[i], dry * noise.left[i]) << i;
}

TEST(Echo, BeforeStartAnActiveTapIsSilent) {
  CEcho echo;
  Set(echo, 0.001f, 0.0f, 0.9f, 0.0f, 0.5f);
  // A steady input of 1 would lift the output above the dry 0.5 as soon as an echo arrived; 200
  // frames outlast 1 ms at any rate below 200 kHz.
  Stereo x(200, 1.0f);
  const Stereo y = RunBlock(echo, x, 64);
  for (float v : y.left) ASSERT_EQ(v, 0.5f);
}

TEST(Echo, OutOfRangeDelaysStayWithinASecondAndRunawayEchoesAreCut) {
  CEcho echo;
  echo.SetSampleRate(48000);
  for (float v : {2.0f, 1e30f, std::numeric_limits<float>::infinity()}) {
    echo.SetParameter(CEcho::kDelayA, v);
    EXPECT_EQ(echo.GetTap(0).GetLine(0).GetLength(), 48001) << v;
  }
  // The tap is still active from the loop above, so the first value also shows that a running tap
  // is switched off.
  for (float v : {-1.0f, std::nanf("")}) {
    echo.SetParameter(CEcho::kDelayA, v);
    EXPECT_FALSE(echo.GetTap(0).IsActive()) << v;
  }
  // Feedback far outside its range lets the echo grow; beyond 1000 it is replaced by 0.
  CEcho loud;
  loud.SetSampleRate(1000);
  // The gain is 19.5 * 1.99 = 38.8 and the delay 2 frames: the echoes are 1, then 38.8, and the
  // third would be 1506, so it is cut.
  Set(loud, 0.002f, 0.0f, 20.0f, 0.0f, 1.0f);
  loud.Start();
  Stereo x(2000);
  x.left[0] = 1.0f;
  const Stereo y = RunBlock(loud, x, 128);
  for (size_t i = 0; i < y.size(); ++i) {
    // A NaN fails this comparison as well, so the check also rules out non-finite output.
    ASSERT_LT(std::fabs(y.left[i]), 1000.0f) << i;
    ASSERT_LT(std::fabs(y.right[i]), 1000.0f) << i;
  }
}

// Process runs by pieces of a line's length; ProcessPlain frame by frame, as the taps' Read
// and Feed state them. The two must agree in every bit: taps of several lengths down to
// lines of one and two samples, one tap or both off, runaway feedback, every way of
// processing, odd pieces, and a -0, an infinity and a NaN in the input.
TEST(Echo, ProcessByPiecesEqualsFrameByFrameInEveryBit) {
  constexpr float kRate = 48000.0f;
  struct Case {
    const char* what;
    float delayA, delayB, feedback, damping, mix, amplitude;
  };
  // The two taps come to 590.4 and 340.8 samples, so fractional delays are covered. In the runaway
  // case the gain is only 0.995; it is the amplitude of 300 that drives the sums toward the cut at
  // 1000.
  const Case cases[] = {
      {"two taps", 0.0123f, 0.0071f, 0.9f, 0.3f, 0.6f, 0.9f},
      {"second tap off", 0.0052f, 0.0f, 0.2f, 0.8f, 0.5f, 0.9f},
      {"first tap off", 0.0f, 0.0031f, 0.95f, 0.0f, 0.7f, 0.9f},
      {"both taps off", 0.0f, 0.0f, 0.7f, 0.5f, 0.3f, 0.9f},
      {"lines of two and one samples", 1.5f / kRate, 0.5f / kRate, 0.8f, 0.1f, 0.5f, 0.9f},
      {"runaway feedback", 0.002f, 0.0013f, 1.0f, 0.0f, 1.0f, 300.0f},
  };
  for (const Case& c : cases) {
    Stereo in(Noise(3000, c.amplitude, 11), Noise(3000, c.amplitude, 12));
    in.left[500] = std::numeric_limits<float>::infinity();
    in.right[1501] = std::numeric_limits<float>::quiet_NaN();
    in.left[800] = -0.0f;
    // A sum of -0 and +0 is +0, so a stretch of -0 reveals a road that adds a zero echo where the
    // other adds nothing.
    std::fill(in.right.begin() + 2000, in.right.begin() + 2400, -0.0f);
    const Stereo base(Noise(3000, 0.3, 13), Noise(3000, 0.3, 14));
    // Pieces of 997 are longer than any line used here, so one call has to wrap around; 3000 is no
    // multiple of 7, 64, 65 or 997, so those runs end on a short piece.
    for (Io io : {Io::Separate, Io::InPlace, Io::Accumulate})
      for (unsigned piece : {1u, 7u, 64u, 65u, 997u}) {
        // Fresh blocks for each combination, so that no line content carries over from the
        // previous run.
        CEcho fast, plain;
        for (CEcho* e : {&fast, &plain}) {
          e->SetSampleRate(kRate);
          Set(*e, c.delayA, c.delayB, c.feedback, c.damping, c.mix);
          e->Start();
        }
        const Stereo got = RunBlock(fast, in, piece, io, &base);
        const Stereo want = RunPieces([&](float** x, float** y, unsigned n, bool add) { plain.ProcessPlain(x, y, n, add); },
                                      in, piece, io, &base);
        EXPECT_EQ(FirstDifference(got, want), -1) << c.what << ", piece " << piece << ", io " << static_cast<int>(io);
      }
  }
}

// A non-finite sample reaches a line, but its echo is cut when it is read: only the frames
// that carried it are non-finite.
TEST(Echo, ANonFiniteInputLeavesNoTraceBeyondItsOwnFrames) {
  CEcho echo;
  echo.SetSampleRate(48000);
  // The delays are 480 and 1104 frames with a gain of 0.995, so a bad sample that got through
  // would keep coming back within the 4800 frames, first at 490.
  Set(echo, 0.01f, 0.023f, 1.0f, 0.0f, 0.5f);
  echo.Start();
  Stereo in(Noise(4800, 0.5, 21), Noise(4800, 0.5, 22));
  in.left[10] = std::numeric_limits<float>::quiet_NaN();
  in.right[11] = std::numeric_limits<float>::infinity();
  in.left[12] = -std::numeric_limits<float>::infinity();
  // Frames 10 to 12 carry the bad samples in their dry share, so the check starts at 13.
  EXPECT_TRUE(AllFinite(RunBlock(echo, in, 256), 13));
}
