// Fancy Frame and DeFlicker through the video test host: the frame's bands and levels,
// the picture's transform, DeFlicker's brightness rule and its neighbour cache.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <thread>

#include "hosts/video/HostSources.h"
#include "tests/video/VideoTestSupport.h"

namespace {

using videohost::FrameLayout;
using videohost::HostClip;
using videohost::HostFrame;

// The fields are or-ed together without a mask, so level must stay within 0..255 or it would spill
// into the next channel. Grey(100) gives 0x80646464. The default alpha is neither 0 nor 255, so a
// frame written with either of those shows up in an alpha check.
uint32_t Grey(uint32_t level, uint32_t alpha = 0x80) { return alpha << 24 | level << 16 | level << 8 | level; }
// Drops the top byte, so that colour checks do not depend on alpha, which is checked separately.
uint32_t Rgb(uint32_t pixel) { return pixel & 0xFFFFFF; }

// --- Fancy Frame ---------------------------------------------------------------------

class FancyFrame : public ::testing::Test {
 protected:
  // The checks are EXPECT because gtest's ASSERT macros need a function returning void. The frame
  // is a move-only member of the result, so it has to be moved out explicitly.
  std::unique_ptr<HostFrame> Render(HostFrame& input) {
    auto result = session->Render(&input, videotest::RequestAt(0));
    EXPECT_EQ(result.begin, video::kOk);
    EXPECT_EQ(result.render, video::kOk);
    return std::move(result.output);
  }
  // gtest builds a new fixture for each test, so parameters set in one test do not reach another.
  // Within a test they persist from one Render to the next.
  std::unique_ptr<videohost::EffectSession> session = videotest::OpenEffect("BrellinFancyFrame");
};

TEST_F(FancyFrame, DefaultsDrawARaisedBevelFortyEightPixelsWide) {
  auto input = videotest::SolidFrame(720, 480, Grey(100));
  auto out = Render(*input);
  // T = trunc(min(720, 480)) x 10 x 0.01 = 48. Each band blends toward white (top, left)
  // or black (right, bottom): trunc((c x 100 + (255 - c) x level + 0.5) / 255).
  auto lighten = [](int c, int level) { return static_cast<uint32_t>((c * 100 + (255 - c) * level + 0.5) / 255); };
  // Top traced through: c is 84, so (8400 + 171 x 255 + 0.5) / 255 is 203.9, cut to 203. With
  // level 0 the same lambda darkens: right is 19000.5 / 255 = 74.5, cut to 74.
  const uint32_t top = lighten(255 - 171, 255), left = lighten(255 - 190, 255);
  const uint32_t right = lighten(190, 0), bottom = lighten(143, 0);
  EXPECT_EQ(top, 203u);
  EXPECT_EQ(right, 74u);
  EXPECT_EQ(Rgb(out->PixelAt(360, 0)), Rgb(Grey(top)));
  // Row 47 is the last row of the band and row 48 the first of the picture, which pins the width
  // to exactly 48. The far edges are tested the same way: 720 - 48 = 672 and 480 - 48 = 432.
  EXPECT_EQ(Rgb(out->PixelAt(360, 47)), Rgb(Grey(top)));
  EXPECT_EQ(Rgb(out->PixelAt(360, 48)), Rgb(Grey(100)));
  EXPECT_EQ(Rgb(out->PixelAt(0, 240)), Rgb(Grey(left)));
  EXPECT_EQ(Rgb(out->PixelAt(47, 240)), Rgb(Grey(left)));
  EXPECT_EQ(Rgb(out->PixelAt(719, 240)), Rgb(Grey(right)));
  EXPECT_EQ(Rgb(out->PixelAt(672, 240)), Rgb(Grey(right)));
  EXPECT_EQ(Rgb(out->PixelAt(671, 240)), Rgb(Grey(100)));
  EXPECT_EQ(Rgb(out->PixelAt(360, 479)), Rgb(Grey(bottom)));
  EXPECT_EQ(Rgb(out->PixelAt(360, 432)), Rgb(Grey(bottom)));
  // Corners belong to the top and bottom edges; the diagonal splits each corner.
  EXPECT_EQ(Rgb(out->PixelAt(0, 0)), Rgb(Grey(top)));
  EXPECT_EQ(Rgb(out->PixelAt(719, 479)), Rgb(Grey(bottom)));
  // This pixel is 10 from the left edge and 20 from the top, so it falls on the left side of the
  // diagonal. The mirrored point below falls on the top side.
  EXPECT_EQ(Rgb(out->PixelAt(10, 20)), Rgb(Grey(left)));
  EXPECT_EQ(Rgb(out->PixelAt(20, 10)), Rgb(Grey(top)));
  // The fourth byte is never touched.
  for (int32_t x = 0; x < 720; x += 7) EXPECT_EQ(out->PixelAt(x, 3) >> 24, 0x80u);
}

TEST_F(FancyFrame, ABlackBorderColourPaintsFlatBandsAtTheirEdgeValues) {
  session->SetParameter(1, 2);   // Frame Type: flat
  session->SetParameter(11, 1);  // Use Border Color
  for (int id : {12, 13, 14}) session->SetParameter(id, 0);
  auto input = videotest::SolidFrame(720, 480, Grey(100));
  auto out = Render(*input);
  // The picture's level of 100 plays no part in these flat values. Right is 255 - 190 = 65 and
  // bottom 255 - 143 = 112, while left and top use 190 and 171 directly.
  EXPECT_EQ(Rgb(out->PixelAt(700, 240)), Rgb(Grey(65)));   // 255 - Right
  EXPECT_EQ(Rgb(out->PixelAt(20, 240)), Rgb(Grey(190)));   // Left
  EXPECT_EQ(Rgb(out->PixelAt(360, 10)), Rgb(Grey(171)));   // Top
  EXPECT_EQ(Rgb(out->PixelAt(360, 470)), Rgb(Grey(112)));  // 255 - Bottom
}

TEST_F(FancyFrame, SeeThroughAtFullTransparencyOrNoWidthLeavesThePicture) {
  auto input = videotest::PatternFrame(333, 201);
  session->SetParameter(16, 1);
  session->SetParameter(15, 100);
  EXPECT_TRUE(videotest::SamePicture(*Render(*input), *input));
  // Switched off again so that the zero width alone has to leave the picture unchanged in the
  // second half.
  session->SetParameter(16, 0);
  session->SetParameter(0, 0);
  EXPECT_TRUE(videotest::SamePicture(*Render(*input), *input));
  EXPECT_EQ(input->CopyModes().back(), 2);
}

TEST_F(FancyFrame, AScaledPictureIsCentredOnBlack) {
  session->SetParameter(0, 0);  // no frame: the picture alone
  session->SetParameter(17, 0.5);
  session->SetParameter(18, 0.5);
  // An alpha other than Grey's default lets the last check show that the black surround still
  // carries the input's alpha.
  auto input = videotest::SolidFrame(200, 100, Grey(90, 0x40));
  auto out = Render(*input);
  // The host serves a 100 x 50 view, centred: columns 50..149 and rows 25..74.
  EXPECT_EQ(Rgb(out->PixelAt(49, 50)), 0u);
  EXPECT_EQ(Rgb(out->PixelAt(50, 50)), Rgb(Grey(90)));
  EXPECT_EQ(Rgb(out->PixelAt(149, 25)), Rgb(Grey(90)));
  EXPECT_EQ(Rgb(out->PixelAt(150, 25)), 0u);
  EXPECT_EQ(Rgb(out->PixelAt(100, 24)), 0u);
  EXPECT_EQ(Rgb(out->PixelAt(100, 75)), 0u);
  EXPECT_EQ(out->PixelAt(0, 0) >> 24, 0x40u);
}

TEST_F(FancyFrame, AnEllipseShadesItsRingAndLeavesTheCentreAndCorners) {
  session->SetParameter(1, 3);
  for (const bool smooth : {false, true}) {
    session->SetParameter(2, smooth ? 1 : 0);
    auto input = videotest::SolidFrame(320, 240, Grey(100));
    auto out = Render(*input);
    EXPECT_EQ(Rgb(out->PixelAt(160, 120)), Rgb(Grey(100)));
    // The corners lie outside an ellipse inscribed in the frame, so they keep the picture's level,
    // as does the centre inside the ring.
    EXPECT_EQ(Rgb(out->PixelAt(0, 0)), Rgb(Grey(100)));
    EXPECT_EQ(Rgb(out->PixelAt(319, 239)), Rgb(Grey(100)));
    // The ring touches the frame's edges at the middle of each side.
    EXPECT_NE(Rgb(out->PixelAt(160, 1)), Rgb(Grey(100)));
    EXPECT_NE(Rgb(out->PixelAt(1, 120)), Rgb(Grey(100)));
    EXPECT_TRUE(out->PaddingIntact());
  }
}

TEST_F(FancyFrame, AFramePushedOffThePictureIsCutAtItsEdge) {
  session->SetParameter(5, 50);  // Horz Position
  session->SetParameter(1, 3);   // and as an ellipse too
  auto input = videotest::SolidFrame(97, 61, Grey(100), true, 3);
  auto out = Render(*input);
  // With the shape pushed half a frame sideways, part of it lies beyond the row's end. Intact
  // padding shows that nothing was written there.
  EXPECT_TRUE(out->PaddingIntact());
  session->SetParameter(1, 0);
  EXPECT_EQ(Rgb(Render(*input)->PixelAt(0, 30)), Rgb(Grey(100)));  // the box starts at the centre
}

TEST_F(FancyFrame, RenderWithoutFramesReports16386AndTouchesNothing) {
  ASSERT_EQ(session->Begin(nullptr, videotest::RequestAt(0)), video::kNoInputFrame);
  // A failed Begin must leave the session in a state where a render step can still be called and
  // reports the same code.
  EXPECT_EQ(session->RenderStep(), video::kNoInputFrame);
  session->End();
}

// --- DeFlicker ------------------------------------------------------------------------

// Flat grey frames whose level is levels[index] (default 100).
HostClip GreyClip(std::map<int32_t, uint32_t> levels, int32_t frames = 300, int32_t width = 24, int32_t height = 16) {
  // Everything is captured by value because the returned clip outlives this function's arguments.
  return {frames, [levels, width, height](int32_t index) {
            auto it = levels.find(index);
            return videotest::SolidFrame(width, height, Grey(it != levels.end() ? it->second : 100, 0xFF));
          }};
}

int Fetches(const videohost::CallLog& log) {
  int count = 0;
  // rfind with position 0 can match at the start of the line alone, making this a prefix test. The
  // bool adds 0 or 1.
  for (const std::string& line : log) count += line.rfind("FetchFrameAtTime", 0) == 0;
  return count;
}

class DeFlicker : public ::testing::Test {
 protected:
  void Attach(const HostClip& c) {
    clip = c;
    int32_t before = 0, after = 0;
    // The member is passed rather than c, which is often a temporary, while the member lives as
    // long as the fixture. Render builds its input from this same clip, so Attach has to come
    // first.
    ASSERT_EQ(session->AttachNeighbours(clip, &before, &after), video::kOk);
    EXPECT_EQ(before, 10);
    EXPECT_EQ(after, 10);
  }
  std::unique_ptr<HostFrame> Render(int32_t index, int32_t kind = 0) {
    // Cleared before each render, so a later Fetches count covers the latest render alone.
    session->ClearLog();
    auto input = clip.make(index);
    auto request = videotest::RequestAt(index);
    request.outputFormatKind = kind;
    auto result = session->Render(input.get(), request);
    EXPECT_EQ(result.render, video::kOk);
    return std::move(result.output);
  }
  std::unique_ptr<videohost::EffectSession> session = videotest::OpenEffect("BrellinDeFlicker");
  HostClip clip;
};

TEST_F(DeFlicker, BrightensToANearbyBrighterNeighbourButNeverDarkens) {
  struct Case {
    uint32_t current, neighbour, expected;
  };
  // Lightness of grey v is v/255: 10 levels apart is 0.039, 13 is 0.051.
  for (const Case c : {Case{100, 110, 110}, Case{100, 113, 100}, Case{110, 100, 110}, Case{100, 100, 100}}) {
    SCOPED_TRACE(c.neighbour);
    // Each case gives different content to the same frame numbers, so a fresh session is needed to
    // keep measures cached for the previous case out of this one.
    session = videotest::OpenEffect("BrellinDeFlicker");
    Attach(GreyClip({{50, c.current}, {52, c.neighbour}}));
    auto out = Render(50);
    const uint32_t pixel = out->PixelAt(3, 3);
    // A tolerance of one level allows for rounding on the way through lightness.
    EXPECT_NEAR(static_cast<int>(pixel & 0xFF), static_cast<int>(c.expected), 1);
    EXPECT_EQ(pixel & 0xFF, pixel >> 8 & 0xFF);  // grey stays grey
    EXPECT_EQ(pixel & 0xFF, pixel >> 16 & 0xFF);
  }
}

TEST_F(DeFlicker, LightnessIsCappedAtOne) {
  clip = {300, [](int32_t index) {
            auto frame = videotest::SolidFrame(24, 16, Grey(index == 50 ? 200 : 205, 0xFF));
            // The bright pixel is in all the frames, so they differ in their flat level alone.
            // Lifting 200 to about 205 would carry 254 past 255, where it must stop instead of
            // wrapping round to a dark value.
            frame->SetPixel(0, 0, Grey(254, 0xFF));
            return frame;
          }};
  Attach(clip);
  auto out = Render(50);
  EXPECT_EQ(out->PixelAt(0, 0) & 0xFF, 255u);
  EXPECT_NEAR(static_cast<int>(out->PixelAt(5, 5) & 0xFF), 205, 1);
}

TEST_F(DeFlicker, EveryOutputPixelKeepsTheInputsAlphaWhetherCorrectedOrPassedThrough) {
  struct Case {
    uint32_t neighbour;
    bool corrected;
  };
  // Lightness 100/255 beside 110/255 is corrected; beside 113/255 it is too far and copied.
  for (const Case c : {Case{110, true}, Case{113, false}}) {
    for (const bool bottomUp : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.neighbour << (bottomUp ? " bottom-up" : " top-down"));
      session = videotest::OpenEffect("BrellinDeFlicker");
      // At 24 x 16 the largest alpha, x * 10 + y, is 23 x 10 + 15 = 245, which still fits in a
      // byte. A larger frame would overflow it.
      const FrameLayout layout{24, 16, 0, bottomUp, 32};
      // Alpha differs from pixel to pixel, as in a frame with a soft-edged matte.
      Attach({300, [c, layout](int32_t index) {
                auto frame = std::make_unique<HostFrame>(layout);
                for (int32_t y = 0; y < layout.height; ++y)
                  for (int32_t x = 0; x < layout.width; ++x)
                    frame->SetPixel(x, y, Grey(index == 52 ? c.neighbour : 100, uint32_t(x * 10 + y)));
                return frame;
              }});
      auto out = Render(50);
      // Shows which path ran, so that the alpha check below really covers both the corrected and
      // the copied frame.
      EXPECT_EQ(Rgb(out->PixelAt(3, 3)) != Rgb(Grey(100)), c.corrected);
      for (int32_t y = 0; y < layout.height; ++y)
        for (int32_t x = 0; x < layout.width; ++x) ASSERT_EQ(out->PixelAt(x, y) >> 24, uint32_t(x * 10 + y));
    }
  }
}

TEST_F(DeFlicker, MeasuresEachNeighbourOnceAndClearsItsCacheOnAJump) {
  Attach(GreyClip({}));
  // The window is three frames either side plus the frame itself. The renders must keep this
  // order, since each count depends on what the previous ones left in the cache.
  Render(100);
  EXPECT_EQ(Fetches(session->Log()), 7);  // frames 97..103
  Render(101);
  EXPECT_EQ(Fetches(session->Log()), 1);  // 104
  Render(106);
  EXPECT_EQ(Fetches(session->Log()), 5);  // 105 away from 101 by five: kept; 105..109 new
  // The window is 109..115. Frame 109 was measured by the render before, so a kept cache would
  // give 6 fetches here.
  Render(112);
  EXPECT_EQ(Fetches(session->Log()), 7);  // six away: cleared
  Render(0);
  EXPECT_EQ(Fetches(session->Log()), 4);  // 0..3: negative indexes skipped
  Render(0);
  EXPECT_EQ(Fetches(session->Log()), 4);  // frame 0 always clears
  Render(10);
  Render(40);
  EXPECT_EQ(Fetches(session->Log()), 7);
}

TEST_F(DeFlicker, AnotherFormatKindIsMeasuredApartAndIgnoreCopiesKind360) {
  Attach(GreyClip({{20, 100}, {21, 110}}));
  Render(20, 1);
  Render(20, 2);
  EXPECT_EQ(Fetches(session->Log()), 7);  // a second kind at the same frames
  session->SetParameter(1, 1);            // Ignore
  auto input = clip.make(20);
  // Frame 21 is bright enough to lift frame 20 to 110, so an unchanged 100 shows that the
  // correction was skipped. Kind 359 below is still corrected with Ignore on.
  auto out = Render(20, 360);
  EXPECT_TRUE(session->Log().empty());  // not even the frame index was asked
  EXPECT_EQ(out->PixelAt(0, 0), input->PixelAt(0, 0));
  EXPECT_NEAR(static_cast<int>(Render(20, 359)->PixelAt(0, 0) & 0xFF), 110, 1);
}

TEST_F(DeFlicker, TwoEffectsOnDifferentClipsKeepTheirOwnMeasures) {
  Attach(GreyClip({{50, 100}, {51, 110}}));
  auto other = videotest::OpenEffect("BrellinDeFlicker");
  const HostClip flat = GreyClip({}, 300);
  int32_t before = 0, after = 0;
  other->AttachNeighbours(flat, &before, &after);
  EXPECT_NEAR(static_cast<int>(Render(50)->PixelAt(0, 0) & 0xFF), 110, 1);
  auto input = flat.make(50);
  // Rendered after the first effect has measured its own frame 51 at 110. Were measures shared by
  // frame number, this flat clip would be brightened too.
  auto out = other->Render(input.get(), videotest::RequestAt(50));
  EXPECT_EQ(out.output->PixelAt(0, 0) & 0xFF, 100u);
}

TEST_F(DeFlicker, WithoutANeighbourSourceOrWithUnusableNeighboursTheFramePassesThrough) {
  Attach(GreyClip({{50, 100}, {51, 110}}));
  // Reset comes after Attach, and the render that follows must make no fetch at all, even though
  // frame 51 would have brightened the result.
  session->Effect()->Reset();
  EXPECT_EQ(Render(50)->PixelAt(0, 0) & 0xFF, 100u);
  EXPECT_EQ(Fetches(session->Log()), 0);

  session = videotest::OpenEffect("BrellinDeFlicker");
  Attach({300, [](int32_t index) {
            return index == 50 ? videotest::SolidFrame(24, 16, Grey(100, 0xFF))
                               : std::make_unique<HostFrame>(FrameLayout{0, 0, 0, false, 32});
          }});
  EXPECT_EQ(Render(50)->PixelAt(0, 0) & 0xFF, 100u);

  session = videotest::OpenEffect("BrellinDeFlicker");
  Attach(GreyClip({{50, 100}, {51, 110}}));
  // These offsets cover the whole window, including the frame itself, so nothing is left to fetch.
  session->Neighbours()->refused = {-3, -2, -1, 0, 1, 2, 3};
  EXPECT_EQ(Render(50)->PixelAt(0, 0) & 0xFF, 100u);
  EXPECT_EQ(Fetches(session->Log()), 0);
}

TEST_F(DeFlicker, AHostThatRendersAnotherDeFlickerToServeAFetchFinishes) {
  Attach(GreyClip({{50, 100}, {51, 110}}));
  auto inner = videotest::OpenEffect("BrellinDeFlicker");
  const HostClip innerClip = GreyClip({});
  int32_t before = 0, after = 0;
  inner->AttachNeighbours(innerClip, &before, &after);
  int renders = 0;
  // Captures by reference, which works because the locals outlive both outer renders. The inner
  // session has no fetch hook of its own, so the nesting stops at one level.
  auto renderInner = [&] {
    auto input = innerClip.make(7);
    inner->Render(input.get(), videotest::RequestAt(7));
    ++renders;
  };
  const auto start = std::chrono::steady_clock::now();
  session->RenderHostForSetUp().duringFetch = renderInner;
  Render(50);
  // The first pass re-enters on the same thread, the second from another thread while the outer
  // render waits in join. A lock held across a fetch would block here even if it were recursive.
  session->RenderHostForSetUp().duringFetch = [&] { std::thread(renderInner).join(); };
  Render(60);
  // Frame 60 is ten away from 50, so the cache is cleared and both outer renders fetch their full
  // window: 7 + 7 = 14.
  EXPECT_EQ(renders, 14);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

}  // namespace
