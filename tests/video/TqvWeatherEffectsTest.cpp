// Snow, Rain, Bubbles, Flame, Smoke, Topograph and BlurEdges driven through the video test
// host: their records and parameters, determinism, alpha, every size, row order and
// padding, odd host values, and the edge behaviour of each effect.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "tests/video/VideoTestSupport.h"
#include "video/host/EffectInterfaces.h"

namespace {

using videohost::FrameLayout;
using videohost::HostFrame;
using videohost::RenderRequest;
using videotest::OpenEffect;
using videotest::Plugin;
using videotest::RequestAt;

// One expected parameter. The range 0 to 100 and the step of 1 are shared by the seven effects, so
// the test holds them and not the rows.
struct ParameterRow {
  int32_t id;
  std::string name;
  double defaultValue;
};

struct EffectRow {
  std::string file;
  std::string name;
  std::string category;
  std::string classId;
  std::vector<ParameterRow> parameters;
  // What MemoryTotal(720, 480) must return. The frame has 345,600 pixels, so the term 2,764,800 in
  // the sums below is eight bytes for each of them.
  int32_t memoryTotal720x480;
};

// The rows are a function-local static, built on the first call, so they are ready whenever the
// suite's instantiation asks for them and the returned reference stays valid.
const std::vector<EffectRow>& Effects() {
  // Rain declares one name for all three of its parameters, so the tests address parameters by id
  // and never by name.
  static const std::vector<EffectRow> rows = {
      {"TQVSnow", "Snow", "Tellimar Studio Pack 2", "{A88F5661-B4D9-4B28-B5C5-C2221EFE0D02}",
       {{0, "TQVSnow Size", 50}, {1, "TQVSnow X", 50}, {2, "TQVSnow Y", 50}},
       9056256},  // 5,242,880 + 2,764,800 + 1,048,576
      {"TQVRain", "Rain", "Tellimar Studio Pack 2", "{B4FFA3F3-6016-45CB-9F3F-9A62CDEED038}",
       {{0, "TQVRain Size", 50}, {1, "TQVRain Size", 50}, {2, "TQVRain Size", 50}},
       7626752},
      {"TQVBubbles", "Bubbles", "Tellimar Studio Pack 2", "{ACE7FB4F-3AAD-4771-8B85-4FE915EF496B}",
       {{0, "TQVBubbles Size", 50}, {1, "TQVBubbles X", 50}, {2, "TQVBubbles Y", 50}},
       15921152},  // 32 x 345,600 + 1,048,576 + 2,764,800 + 1,048,576
      {"TQVFlame", "Flame", "Tellimar Studio Pack 2", "{34073E3E-0AA4-47A8-906D-1CE3DBA80B4B}",
       {{0, "TQVFlame Speed", 50}, {1, "TQVFlame Height", 50}},
       7626752},
      {"TQVSmoke", "Smoke", "Tellimar Studio Pack 2", "{198DA0D1-811D-4198-B6FF-587D09A1338B}",
       {{0, "TQVSmoke Amount", 50}, {1, "TQVSmoke Opacity", 50}, {2, "TQVSmoke Direction", 50}},
       7626752},
      {"TQVTopograph", "Topograph", "Tellimar Studio Pack 1", "{3B0FB3FC-5C55-4629-B3C9-9F034A4A4FA8}",
       {{0, "TQVTopograph Line Spacing", 50}, {1, "TQVTopograph Amplitude", 50}, {2, "TQVTopograph Opacity", 50}},
       7626752},
      {"TQVBlurEdges", "BlurEdges", "Tellimar Studio Pack 2", "{27F033D9-EC53-4A03-8447-57E786B86C0F}",
       {{0, "TQVBlurEdges Size", 50}, {1, "TQVBlurEdges X", 50}, {2, "TQVBlurEdges Y", 50}},
       7626752},
  };
  return rows;
}

// GoogleTest finds this overload by the argument's namespace and prints the file name for a
// parameter instead of a dump of its bytes.
void PrintTo(const EffectRow& row, std::ostream* os) { *os << row.file; }

// A frame of random channels within lo..hi and random alpha.
std::unique_ptr<HostFrame> RandomFrame(int32_t width, int32_t height, int lo = 0, int hi = 255, uint32_t seed = 3,
                                       bool bottomUp = false, int32_t padding = 0) {
  auto frame = std::make_unique<HostFrame>(FrameLayout{width, height, padding, bottomUp, 32});
  // A fixed seed gives the same frame on each run, so a failing pixel can be looked up again.
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> channel(lo, hi);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      // Alpha is drawn over its full range whatever lo and hi are, so tests that narrow the
      // colours still see alpha carried through.
      const uint32_t alpha = random() & 0xFF;
      frame->SetPixel(x, y, (alpha << 24) | (uint32_t(channel(random)) << 16) | (uint32_t(channel(random)) << 8) |
                                uint32_t(channel(random)));
    }
  return frame;
}

// A request for time `seconds` on the animation clock (the timing's frame-rate record)
// and in the clip, at 30 frames per second.
RenderRequest RequestAtSeconds(double seconds) {
  RenderRequest request = RequestAt(0);
  // The cast drops a part of a frame: 2.5 seconds is frame 75 and -1 second is frame -30. Even
  // 1e12 seconds, 3e13 frames, fits the 64-bit field.
  const auto frames = static_cast<int64_t>(seconds * 30.0);
  request.frameRate = video::TimeRecord{frames, 30, 1};
  request.current = video::TimeRecord{frames, 30, 1};
  return request;
}

// Opens a new session for each call, so parameters set here cannot leak into another render; ids
// that are not listed keep their defaults. The status checks are non-fatal and the result is
// returned regardless, so callers must test result.output before they read it.
videohost::RenderResult RenderWith(const std::string& file, HostFrame* input, const RenderRequest& request,
                                   const std::vector<std::pair<int32_t, double>>& values = {}) {
  auto session = OpenEffect(file);
  for (const auto& [id, value] : values) EXPECT_TRUE(session->SetParameter(id, value));
  videohost::RenderResult result = session->Render(input, request);
  EXPECT_EQ(result.begin, video::kOk);
  EXPECT_EQ(result.render, video::kOk);
  EXPECT_EQ(result.end, video::kOk);
  return result;
}

// Compares whole 32-bit pixels, so a change in alpha alone counts. The loops follow the first
// frame's size, and the second must be at least as large.
int ChangedPixels(const HostFrame& a, const HostFrame& b) {
  int changed = 0;
  for (int32_t y = 0; y < a.Height(); ++y)
    for (int32_t x = 0; x < a.Width(); ++x) changed += a.PixelAt(x, y) != b.PixelAt(x, y);
  return changed;
}

// Shift 0 selects blue, 8 green, 16 red and 24 alpha.
int Channel(uint32_t p, int shift) { return static_cast<int>((p >> shift) & 0xFF); }

class TqvWeatherEffect : public ::testing::TestWithParam<EffectRow> {};

TEST_P(TqvWeatherEffect, RegistersItsRecordAndDeclaresItsParameters) {
  const EffectRow& row = GetParam();
  const videohost::RegistrationResult r = Plugin(row.file).Register();
  // Fatal, because the lines below index the first effect.
  ASSERT_EQ(r.effects.size(), 1u);
  EXPECT_EQ(r.effects[0].name, row.name);
  EXPECT_EQ(r.effects[0].category, row.category);
  EXPECT_EQ(video::ToString(r.effects[0].classId), row.classId);
  auto session = OpenEffect(row.file);
  const auto& declared = session->Parameters().Declared();
  // The sizes must agree before the loop, which pairs rows and declarations by index; the order of
  // declaration is therefore checked as well.
  ASSERT_EQ(declared.size(), row.parameters.size());
  for (size_t i = 0; i < declared.size(); ++i) {
    const videohost::ParameterInfo& p = declared[i]->Info();
    SCOPED_TRACE(row.parameters[i].name);
    EXPECT_EQ(p.type, video::kNumberParameter);
    EXPECT_EQ(p.id, row.parameters[i].id);
    EXPECT_EQ(p.name, row.parameters[i].name);
    EXPECT_EQ(p.defaultValue, row.parameters[i].defaultValue);
    // A new session starts with each value at its default, which RenderWith relies on for the
    // parameters it does not set.
    EXPECT_EQ(p.value, row.parameters[i].defaultValue);
    EXPECT_EQ(p.min, 0.0);
    EXPECT_EQ(p.max, 100.0);
    EXPECT_EQ(p.step, 1.0);
  }
  EXPECT_EQ(session->EffectWithMemory()->KeepsAlpha(), 1);
  EXPECT_EQ(session->EffectWithMemory()->MemoryTotal(720, 480), row.memoryTotal720x480);
  // After the queries above the session must list nothing as still held; the failure message
  // prints what is left.
  EXPECT_TRUE(session->Unreleased().empty()) << ::testing::PrintToString(session->Unreleased());
}

TEST_P(TqvWeatherEffect, SeedsItsOwnGeneratorSoOneFrameTimeAlwaysGivesOnePicture) {
  auto session = OpenEffect(GetParam().file);
  auto input = videotest::PatternFrame(331, 241);
  const RenderRequest request = RequestAtSeconds(2.5);
  // A new thread starts with its own untouched generator, while the renders below use this
  // thread's. Equal pictures therefore mean that the effect seeds from the frame time and not from
  // what ran before.
  videohost::RenderResult fresh = videotest::RenderOnFreshThread(*session, input.get(), request);
  // This thread's generator is wherever the renders before left it.
  videohost::RenderResult first = session->Render(input.get(), RequestAtSeconds(7.0));
  // The render at 7 seconds has just moved the generator on. Matching the fresh thread rules out
  // its influence, and the third render rules out anything the second left behind in the session.
  videohost::RenderResult again = session->Render(input.get(), request);
  videohost::RenderResult third = session->Render(input.get(), request);
  ASSERT_TRUE(fresh.output && again.output && third.output);
  EXPECT_TRUE(videotest::SamePicture(*fresh.output, *again.output));
  EXPECT_TRUE(videotest::SamePicture(*again.output, *third.output));
}

TEST_P(TqvWeatherEffect, KeepsTheInputsAlphaAndChangesThePicture) {
  auto input = videotest::PatternFrame(360, 240);
  videohost::RenderResult result = RenderWith(GetParam().file, input.get(), RequestAtSeconds(1.0));
  ASSERT_TRUE(result.output);
  // Colour is counted apart from alpha, which the loop requires to be equal. The final threshold
  // is low, 100 of 86,400 pixels, and only shows that the effect drew something.
  int changedColour = 0;
  for (int32_t y = 0; y < 240; ++y)
    for (int32_t x = 0; x < 360; ++x) {
      ASSERT_EQ(result.output->PixelAt(x, y) >> 24, input->PixelAt(x, y) >> 24) << x << "," << y;
      changedColour += (result.output->PixelAt(x, y) & 0xFFFFFF) != (input->PixelAt(x, y) & 0xFFFFFF);
    }
  EXPECT_GT(changedColour, 100);
}

// Every size, both row orders and row paddings that leave rows at odd byte addresses:
// the sanitizer build stops on any overrun, misaligned word or undefined arithmetic.
TEST_P(TqvWeatherEffect, RendersEverySizeRowOrderAndPadding) {
  auto session = OpenEffect(GetParam().file);
  const std::pair<int32_t, int32_t> sizes[] = {{1, 1},     {2, 2},     {719, 480},   {720, 480},
                                               {721, 577}, {1920, 1080}, {4096, 2160}};
  const int32_t paddings[] = {0, 1, 3, 5};
  int combination = 0;
  for (const auto& [w, h] : sizes) {
    // Only 1x1 and 2x2 run all eight pairings of two row orders and four paddings. The larger
    // sizes take one each to keep the run short, and since the counter goes on across sizes they
    // do not all get the same one.
    const bool small = w * h < 100;
    const int combinations = small ? 8 : 1;
    for (int c = 0; c < combinations; ++c, ++combination) {
      const bool bottomUp = combination % 2 == 1;
      // Halving the counter lets both row orders meet a padding before it changes: combination 5
      // is bottom-up with paddings[2], 3 bytes.
      const int32_t padding = paddings[(combination / 2) % 4];
      SCOPED_TRACE(::testing::Message() << w << "x" << h << " bottom-up " << bottomUp << " padding " << padding);
      auto input = videotest::PatternFrame(w, h, bottomUp, padding);
      RenderRequest request = RequestAtSeconds(0.4 + combination);
      // The output gets the opposite row order and its own padding, so an effect that walks both
      // frames with one stride or direction fails. The zero size here is not the output's size,
      // which is checked below to be the input's.
      request.outputLayout = FrameLayout{0, 0, paddings[(combination + 1) % 4], !bottomUp, 32};
      videohost::RenderResult result = session->Render(input.get(), request);
      EXPECT_EQ(result.begin, video::kOk);
      EXPECT_EQ(result.render, video::kOk);
      ASSERT_TRUE(result.output);
      EXPECT_EQ(result.output->Width(), w);
      // The padding bytes show writes that run past a row's last pixel, which comparing pixels
      // alone would miss. The input is checked too, since an effect must not write to it.
      EXPECT_TRUE(result.output->PaddingIntact());
      EXPECT_TRUE(input->PaddingIntact());
    }
  }
}

TEST_P(TqvWeatherEffect, AspectsAndTimesOutsideAnyClipRenderSafely) {
  auto session = OpenEffect(GetParam().file);
  auto input = videotest::PatternFrame(173, 131);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const video::FormatRecord formats[] = {{0, 0, 0, 0, 0}, {0, 0, 0, 720, 0}, {0, 9, 9, 0, -480}, {0, 0, 0, 1, 100000}};
  int row = 0;
  for (double aspect : {0.0, nan, 0.05, 20.0}) {
    for (double seconds : {-1.0, 1e12}) {
      RenderRequest request = RequestAtSeconds(seconds);
      request.pixelAspect = aspect;
      // The row counter gives two of the four formats to each aspect, one per time: aspects 0 and
      // 0.05 take the first two, NaN and 20 the last two.
      request.format = formats[row++ % 4];
      SCOPED_TRACE(::testing::Message() << "aspect " << aspect << " seconds " << seconds);
      videohost::RenderResult result = session->Render(input.get(), request);
      EXPECT_EQ(result.render, video::kOk);
      ASSERT_TRUE(result.output);
    }
  }
  // A time record of extreme fields, zero denominators included.
  for (const video::TimeRecord& time : {video::TimeRecord{INT64_MAX, 1, 0}, video::TimeRecord{INT64_MIN, 0, 0},
                                        video::TimeRecord{1, INT64_MIN, 1}}) {
    // Both clocks carry the extreme record, so whichever one an effect reads it meets the zero
    // denominator or the limit value. Only the status is checked, as no particular picture is
    // expected.
    RenderRequest request = RequestAt(0);
    request.frameRate = time;
    request.current = time;
    EXPECT_EQ(session->Render(input.get(), request).render, video::kOk);
  }
}

TEST_P(TqvWeatherEffect, AnOutputLargerThanTheInputShowsTheInputWithBlackAround) {
  auto session = OpenEffect(GetParam().file);
  auto input = videotest::PatternFrame(64, 48);
  // Growing one side by a single pixel is enough: 64x49 and 65x48 must already take this path.
  for (auto [w, h] : {std::pair{100, 70}, std::pair{64, 49}, std::pair{65, 48}, std::pair{4000, 3000}}) {
    SCOPED_TRACE(::testing::Message() << w << "x" << h);
    RenderRequest request = RequestAtSeconds(1.0);
    request.outputWidth = w;
    request.outputHeight = h;
    request.outputLayout = FrameLayout{0, 0, 3, true, 32};
    videohost::RenderResult result = session->Render(input.get(), request);
    ASSERT_TRUE(result.output);
    ASSERT_EQ(result.output->Width(), w);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        // Inside 64x48 the input has to come through exactly, so no trace of the effect may show;
        // the rest is opaque black, not transparent.
        const uint32_t want = x < 64 && y < 48 ? input->PixelAt(x, y) : 0xFF000000u;
        ASSERT_EQ(result.output->PixelAt(x, y), want) << x << "," << y;
      }
    EXPECT_TRUE(result.output->PaddingIntact());
  }
}

TEST_P(TqvWeatherEffect, AnOutputSmallerThanTheInputIsDrawnWhole) {
  auto session = OpenEffect(GetParam().file);
  auto input = videotest::SolidFrame(200, 150, 0x80406080u);
  RenderRequest request = RequestAtSeconds(1.0);
  // Both sides are smaller than the input's 200x150, and the picture is judged only by its size
  // and by repeating itself.
  request.outputWidth = 180;
  request.outputHeight = 130;
  videohost::RenderResult a = session->Render(input.get(), request);
  videohost::RenderResult b = session->Render(input.get(), request);
  ASSERT_TRUE(a.output && b.output);
  EXPECT_EQ(a.output->Width(), 180);
  // Nothing undrawn (work-block leftovers) reaches the frame: two renders agree.
  EXPECT_TRUE(videotest::SamePicture(*a.output, *b.output));
}

// The file name becomes the test's suffix. GoogleTest needs it to be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Seven, TqvWeatherEffect, ::testing::ValuesIn(Effects()),
                         [](const ::testing::TestParamInfo<EffectRow>& info) { return info.param.file; });

// ---- Each effect's edge behaviour -------------------------------------------------------

TEST(SnowEdge, SizeZeroDrawsOneFlakeAtMost) {
  auto input = videotest::SolidFrame(640, 360, 0xFF303030u);
  for (double seconds : {0.0, 1.0, 3.3}) {
    // The pair sets parameter 0, the size, to 0. The limit on changed pixels must hold at each of
    // the three times, since the flake moves with the clock.
    videohost::RenderResult result = RenderWith("TQVSnow", input.get(), RequestAtSeconds(seconds), {{0, 0}});
    ASSERT_TRUE(result.output);
    EXPECT_LE(ChangedPixels(*result.output, *input), 49) << seconds;
  }
}

TEST(SnowEdge, FlakesOnlyWhitenTowardTheSnowsGrey) {
  auto input = RandomFrame(800, 450);
  videohost::RenderResult result = RenderWith("TQVSnow", input.get(), RequestAtSeconds(2.0), {{0, 100}});
  ASSERT_TRUE(result.output);
  int changed = 0;
  for (int32_t y = 0; y < 450; ++y)
    for (int32_t x = 0; x < 800; ++x) {
      const uint32_t in = input->PixelAt(x, y), out = result.output->PixelAt(x, y);
      // Each channel is bounded on its own: an input of 10 may end anywhere from 7 to 240, and one
      // of 250 from 237 to 250.
      for (int shift : {0, 8, 16}) {
        const int a = Channel(in, shift), b = Channel(out, shift);
        // (c v + (255 - v) 240) / 256 lies between c and 240, a step short for rounding
        // under each of the few flakes that may overlap there.
        ASSERT_LE(b, std::max(a, 240)) << x << "," << y;
        ASSERT_GE(b, std::min(a, 240) - 3) << x << "," << y;
      }
      changed += in != out;
    }
  // Bounds alone would pass if nothing were drawn, so at least a twentieth of the frame, 18,000
  // pixels, must differ.
  EXPECT_GT(changed, 800 * 450 / 20);
}

TEST(RainEdge, OpacityZeroLeavesChannelsWithinTheFamilysLimitsUnchanged) {
  // The channels stay within 15 to 248 because the family's blend clamps even at alpha 0; an input
  // of 10 would come back as 15 and count as changed.
  auto input = RandomFrame(320, 240, 15, 248);
  videohost::RenderResult result = RenderWith("TQVRain", input.get(), RequestAtSeconds(1.5), {{0, 100}, {2, 0}});
  ASSERT_TRUE(result.output);
  EXPECT_EQ(ChangedPixels(*result.output, *input), 0);
}

TEST(RainEdge, DropsBlendTheirBlueTintIntoBothFields) {
  auto input = videotest::SolidFrame(320, 240, 0xFF202020u);
  videohost::RenderResult result = RenderWith("TQVRain", input.get(), RequestAtSeconds(1.5), {{2, 100}});
  ASSERT_TRUE(result.output);
  // Pixels are counted by the parity of their row, so drops drawn into one field only leave the
  // other count at zero.
  int even = 0, odd = 0;
  for (int32_t y = 0; y < 240; ++y)
    for (int32_t x = 0; x < 320; ++x) {
      const uint32_t p = result.output->PixelAt(x, y);
      if (p == 0xFF202020u) continue;
      (y % 2 == 0 ? even : odd)++;
      // The background is grey, with equal channels, so a lead of blue can only come from a drop.
      // Equality is allowed because a faint blend may round to the same value.
      EXPECT_GE(Channel(p, 0), Channel(p, 16)) << "blue leads";  // 205, 205, 255 over grey
    }
  EXPECT_GT(even, 100);
  EXPECT_GT(odd, 100);
}

TEST(BubblesEdge, SizeZeroIsTheIdentityAtEveryPath) {
  // The widths lie just below, at and just above 720, so each side of that limit is rendered. The
  // channels span 0 to 255, and clamping on the way would show as a change.
  for (int32_t width : {719, 720, 721}) {
    SCOPED_TRACE(width);
    auto input = RandomFrame(width, 120);
    videohost::RenderResult result = RenderWith("TQVBubbles", input.get(), RequestAtSeconds(1.0), {{0, 0}});
    ASSERT_TRUE(result.output);
    EXPECT_EQ(ChangedPixels(*result.output, *input), 0);
  }
}

TEST(BubblesEdge, FullResolutionCornersAreBlackWithTheInputsAlpha) {
  auto input = RandomFrame(1280, 720);
  videohost::RenderResult result = RenderWith("TQVBubbles", input.get(), RequestAtSeconds(1.0), {{0, 50}});
  ASSERT_TRUE(result.output);
  // Black here means colour 0 with the pixel's own random alpha, so clearing the whole word would
  // fail.
  for (auto [x, y] : {std::pair{0, 0}, std::pair{1279, 0}, std::pair{0, 719}, std::pair{1279, 719}})
    EXPECT_EQ(result.output->PixelAt(x, y), input->PixelAt(x, y) & 0xFF000000u) << x << "," << y;
  EXPECT_GT(ChangedPixels(*result.output, *input), 1280 * 720 / 20);  // the lenses move pixels about
}

TEST(FlameEdge, HeightZeroIsTheIdentityAndOtherwiseChannelsOnlyRiseTowardWhite) {
  auto input = RandomFrame(720, 480);
  // Parameter 1 is the height. The input covers the full channel range, so equality also rules out
  // clamping to 15 and 248.
  videohost::RenderResult none = RenderWith("TQVFlame", input.get(), RequestAtSeconds(2.0), {{1, 0}});
  ASSERT_TRUE(none.output);
  EXPECT_EQ(ChangedPixels(*none.output, *input), 0);

  for (auto size : {std::pair{720, 480}, std::pair{720, 400}, std::pair{333, 250}}) {
    auto picture = RandomFrame(size.first, size.second);
    videohost::RenderResult fire = RenderWith("TQVFlame", picture.get(), RequestAtSeconds(2.0), {{1, 100}});
    ASSERT_TRUE(fire.output);
    int risen = 0;
    for (int32_t y = 0; y < size.second; ++y)
      for (int32_t x = 0; x < size.first; ++x)
        for (int shift : {0, 8, 16}) {
          const int a = Channel(picture->PixelAt(x, y), shift), b = Channel(fire.output->PixelAt(x, y), shift);
          // A blend toward white may lose one step to rounding, hence a - 1 and not a.
          ASSERT_GE(b, a - 1) << x << "," << y;
          risen += b > a;
        }
    // The count is of channels, three to a pixel: at 720x480 more than 86,400 of 1,036,800 must
    // have risen.
    EXPECT_GT(risen, size.first * size.second / 4);
  }
}

TEST(SmokeEdge, DrawsOnlyOnFramesWiderThan170AndTallerThan127) {
  // Both limits are strict and each is tried alone: 170 wide fails on width, 127 high on height,
  // and 171x128 is the smallest frame that draws.
  for (auto [w, h, draws] : {std::tuple{170, 128, false}, std::tuple{171, 127, false}, std::tuple{171, 128, true}}) {
    // Channels of at most 100 lie far below the smoke's grey of 240, so a drawn puff cannot vanish
    // in bright pixels.
    auto input = RandomFrame(w, h, 0, 100);
    videohost::RenderResult result = RenderWith("TQVSmoke", input.get(), RequestAtSeconds(1.0), {{1, 100}});
    ASSERT_TRUE(result.output);
    EXPECT_EQ(ChangedPixels(*result.output, *input) > 0, draws) << w << "x" << h;
  }
}

TEST(SmokeEdge, OpacityZeroIsTheIdentityAndOtherwiseChannelsMoveTowardGrey240) {
  auto input = RandomFrame(400, 300);
  videohost::RenderResult clear = RenderWith("TQVSmoke", input.get(), RequestAtSeconds(1.0), {{1, 0}});
  ASSERT_TRUE(clear.output);
  EXPECT_EQ(ChangedPixels(*clear.output, *input), 0);
  // Both ends of the amount must keep the same bounds and still move more than a third of the
  // 360,000 channels.
  for (double amount : {0.0, 100.0}) {
    videohost::RenderResult haze = RenderWith("TQVSmoke", input.get(), RequestAtSeconds(1.0), {{0, amount}, {1, 100}});
    ASSERT_TRUE(haze.output);
    int moved = 0;
    for (int32_t y = 0; y < 300; ++y)
      for (int32_t x = 0; x < 400; ++x)
        for (int shift : {0, 8, 16}) {
          const int a = Channel(input->PixelAt(x, y), shift), b = Channel(haze.output->PixelAt(x, y), shift);
          ASSERT_LE(b, std::max(a, 240)) << x << "," << y;
          // The lower bound gives one step for rounding: an input of 250 may fall to 239 but no
          // further.
          ASSERT_GE(b, std::min(a, 240) - 1) << x << "," << y;
          moved += b != a;
        }
    EXPECT_GT(moved, 400 * 300) << amount;
  }
}

TEST(TopographEdge, OpacityHundredIsTheIdentity) {
  auto input = RandomFrame(640, 480);
  // This opacity counts for the input: 100 leaves the picture as it is, while 0, used in the next
  // test, shows the drawing alone.
  videohost::RenderResult result = RenderWith("TQVTopograph", input.get(), RequestAtSeconds(0), {{2, 100}});
  ASSERT_TRUE(result.output);
  EXPECT_EQ(ChangedPixels(*result.output, *input), 0);
}

// The drawing alone on uniform mid-grey: straight lines at t + l/2, each an anti-aliased
// span of `scale` rows, worked out here from the drawing's formulas.
TEST(TopographEdge, UniformGreyGivesStraightLinesAtTheirCentres) {
  auto input = videotest::SolidFrame(720, 400, 0x40808080u);
  videohost::RenderResult result = RenderWith("TQVTopograph", input.get(), RequestAtSeconds(0), {{2, 0}});
  ASSERT_TRUE(result.output);
  // At 400 rows the scale is 400 / 480 = 0.833 and the spacing l becomes 7.25, so the first line
  // starts at row 3.625 and ends at 4.458.
  const float scale = 400.0f * 0.0020833333333333333f;
  const float l = 0.5f * scale * 15.0f + 1.0f;
  // The drawing's ground is 0xF8 and its lines are 0x0F, the same 248 and 15 that bound a blended
  // channel.
  std::vector<int> column(400, 0xF8);
  // Follows the rules of the family's pixel blend: rows outside are ignored, alpha 255 is written
  // directly and the rest is mixed, cut to an integer and clamped. With alpha 95 the ground of 248
  // becomes 155.6 + 5.6 = 161.
  auto blend = [&](int y, int alpha) {
    if (y < 0 || y >= 400) return;
    if (alpha == 255) {
      column[y] = 0x0F;
      return;
    }
    const double a = alpha * 0.00392156862745098;
    column[y] = std::clamp(static_cast<int>((1.0 - a) * column[y] + a * 0x0F), 15, 248);
  };
  // The sum runs in float on purpose of matching the drawing: alphas are cut to integers, so
  // double precision or a product in place of the running sum could shift one by a step.
  for (float t = 0.0f; t <= 400.0f - l; t += l) {
    const float y = t + l * 0.5f;  // luma (77 + 150 + 29) x 128 / 256 = 128: no lift
    const float e = y + scale;
    // The two ends take the share of their row that the line covers: 3.625 to 4.458 gives row 3
    // alpha 95 and row 4 alpha 116. A line from 18.125 to 18.958 blends twice into row 18.
    blend(static_cast<int>(y), static_cast<int>((1.0f - (y - std::trunc(y))) * 255.0f));
    blend(static_cast<int>(e), static_cast<int>((e - std::trunc(e)) * 255.0f));
    // Rows wholly inside a line are solid. With a scale below 1 the end is at most one row further
    // on, so at this height the loop has nothing to fill.
    for (int row = static_cast<int>(y) + 1; row < static_cast<int>(e); ++row) blend(row, 255);
  }
  for (int32_t y = 0; y < 400; ++y)
    for (int32_t x = 0; x < 720; ++x) {
      // The multiplication repeats one value in the three colour channels, 161 becoming 0xA1A1A1,
      // under the input's alpha of 0x40.
      const uint32_t want = 0x40000000u | uint32_t(column[y]) * 0x010101u;
      ASSERT_EQ(result.output->PixelAt(x, y), want) << x << "," << y;
    }
}

TEST(BlurEdgesEdge, SizeHundredCentredKeepsTheCircleOf083HeightSharp) {
  for (double aspect : {1.0, 0.9, 1.2}) {
    SCOPED_TRACE(aspect);
    auto input = RandomFrame(720, 480);
    RenderRequest request = RequestAtSeconds(0);
    request.pixelAspect = aspect;
    videohost::RenderResult result = RenderWith("TQVBlurEdges", input.get(), request, {{0, 100}});
    ASSERT_TRUE(result.output);
    int outside = 0, blurred = 0;
    for (int32_t y = 0; y < 480; ++y)
      for (int32_t x = 0; x < 720; ++x) {
        // Distance is measured in pixel heights, so x is stretched by the aspect before it is
        // combined with y.
        const double d = std::hypot(aspect * (360 - x), 240.0 - y);
        // The sharp radius is 0.83 x 480 = 398.4. One pixel inside it the input must come through
        // exactly.
        if (d < 0.83 * 480 - 1) {
          ASSERT_EQ(result.output->PixelAt(x, y), input->PixelAt(x, y)) << x << "," << y;
        } else if (d > 0.83 * 480 + 720 / 18.0) {
          // The blurred zone is counted from 398.4 + 40 = 438.4 outwards, and the band between is
          // left unjudged. The corner lies 432.7 away at aspect 1 and 494.2 at 1.2, so the zone
          // has pixels only at 1.2.
          ++outside;
          blurred += result.output->PixelAt(x, y) != input->PixelAt(x, y);
        }
      }
    // Neighbours in a random frame differ, so a blur is expected to alter each pixel of the zone;
    // one left as it was fails.
    EXPECT_EQ(blurred, outside);
  }
}

}  // namespace
