// The strobe effects on a clip whose frames carry their own index, driven through the
// video test host: which source frame each output shows, with what gain or weight.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>

#include "hosts/video/HostSources.h"
#include "tests/video/VideoTestSupport.h"

namespace {

using videohost::FrameLayout;
using videohost::HostClip;
using videohost::HostFrame;

// The tests open an effect by name with a generated clip attached, render single timeline frames
// and compare the result with an external script's table or with worked numbers. What an effect
// chose is read either from the index coded in the output's pixels or from the GetFrame lines in
// the session's log. The log is the one to use where a gain or a weighted sum changes the colours,
// since the index can't then be read back. RenderFrame empties that log first, so Fetches
// describes the latest render and has to be read before the next one.
constexpr int32_t kClipFrames = 300;
const FrameLayout kLayout{16, 8, 0, false, 32};

// Frames are made on demand by the lambda, which holds its own copies of layout and red, so the
// clip may outlive the arguments it was built from.
HostClip IndexedClip(int32_t frames = kClipFrames, const FrameLayout& layout = kLayout, uint8_t red = 100) {
  return {frames, [layout, red](int32_t index) { return videohost::IndexedClipFrame(layout, index, red); }};
}

// The low byte of the index is in blue and the next in green: index 299 is 0x12B, so blue 0x2B and
// green 0x01. This holds only for an output that is an unscaled copy of one source frame.
int32_t ShownIndex(const HostFrame& frame) {
  const uint32_t pixel = frame.PixelAt(0, 0);
  return static_cast<int32_t>((pixel & 0xFF) | (pixel >> 8 & 0xFF) << 8);
}

// The clip indexes GetFrame was asked for, in order.
std::vector<int32_t> Fetches(const videohost::CallLog& log) {
  std::vector<int32_t> indexes;
  // The search is limited to position 0, which makes it a prefix test, and 9 is the length of
  // "GetFrame " with its space, so the number starts right there.
  for (const std::string& line : log)
    if (line.rfind("GetFrame ", 0) == 0) indexes.push_back(std::stoi(line.substr(9)));
  return indexes;
}

// The gain is fixed point with 65536 as 1.0. It stays at -1 when the script's line ends after the
// index, because reading at the end of the line leaves the value as it was.
struct OracleRow {
  int32_t index;
  int64_t gain;
};

// Indexes (and gains) from the independent model in tests/oracles/strobe_indexes.py.
std::map<int64_t, OracleRow> Oracle(const std::string& arguments) {
  const std::string command =
      "/usr/bin/python3 " + std::string(SUITE_SOURCE_DIR) + "/tests/oracles/strobe_indexes.py " + arguments;
  std::map<int64_t, OracleRow> rows;
  FILE* pipe = popen(command.c_str(), "r");
  // A pipe that can't be opened gives an empty map, as does a script that prints nothing. The
  // tests then fail at their size check or when at() throws for the missing frame.
  if (pipe == nullptr) return rows;
  char line[256];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::istringstream in(line);
    int64_t frame = 0;
    OracleRow row{0, -1};
    in >> frame >> row.index;
    in >> row.gain;
    rows[frame] = row;
  }
  pclose(pipe);
  return rows;
}

// The clip should have been built with kLayout, because that is the format declared for the source
// here. The check is an EXPECT because ASSERT macros return void and can't be used in a function
// that returns a value.
std::unique_ptr<videohost::EffectSession> OpenWithClip(const char* name, const HostClip& clip, bool withRange = true) {
  auto session = videotest::OpenEffect(name);
  EXPECT_EQ(session->AttachSource(clip, kLayout, withRange), video::kOk);
  return session;
}

// No input frame is passed, as these effects draw from the attached source. The request is made
// with kClipFrames even when a test attaches a shorter clip, which is how a frame past the clip's
// end can be asked for.
videohost::RenderResult RenderFrame(videohost::EffectSession& session, int64_t frame) {
  session.ClearLog();
  return session.Render(nullptr, videotest::RequestAt(frame, kClipFrames));
}

TEST(StrobeFamily, SetSourceSetsTheSourceOptionsAndBeginPreparesFromTheSourcesFormat) {
  auto session = OpenWithClip("QuarlithTrailStrobe", IndexedClip());
  EXPECT_EQ(session->Source()->optionA, 1);
  EXPECT_EQ(session->Source()->pairFirst, 1);
  EXPECT_EQ(session->Source()->pairSecond, 0);
  auto result = RenderFrame(*session, 10);
  ASSERT_EQ(result.begin, video::kOk);
  // The count has to be fatal: the next line indexes the first call.
  ASSERT_EQ(session->RenderHost().Calls().size(), 1u);
  EXPECT_TRUE(session->RenderHost().Calls()[0].formatIsHosts);
  ASSERT_TRUE(result.output);
  EXPECT_EQ(result.output->Width(), kLayout.width);
  EXPECT_TRUE(session->Unreleased().empty()) << ::testing::PrintToString(session->Unreleased());
}

TEST(StrobeFamily, RequestSourceFormatAsksForAFormatOnlyInTheEffectsThatReadPixels) {
  // std::pair deduces const char* from each literal whatever its length, so the entries share one
  // type and can form a single list.
  for (const auto& [name, asks] : {std::pair{"QuarlithTrailStrobe", true}, std::pair{"QuarlithFlashStrobe", true},
                                   std::pair{"QuarlithWarpStrobe", false}, std::pair{"QuarlithStrobe", false}}) {
    SCOPED_TRACE(name);
    auto session = OpenWithClip(name, IndexedClip());
    void* out = nullptr;
    ASSERT_EQ(session->Effect()->QueryInterface(video::ISourceAccess::kIid, &out), video::kOk);
    auto* access = static_cast<video::ISourceAccess*>(out);
    video::IFrameFormat* format = access->RequestSourceFormat(session->Source(), 0, 0);
    EXPECT_EQ(format != nullptr, asks);
    if (format != nullptr) {
      auto& prototype = session->Source()->Prototype().FrameFormat();
      // The cast brings both sides to the same interface type, so the comparison tells whether the
      // effect returned the source prototype's own format object and not another with equal
      // options.
      EXPECT_EQ(static_cast<video::IFrameFormat*>(&prototype), format);
      EXPECT_EQ(prototype.Option(0), 4);
      EXPECT_EQ(prototype.Option(1), 0);
      // The returned format and the interface from QueryInterface each carry a reference for the
      // caller. Both must be released before the Unreleased check, or the test would report its
      // own references as leaks.
      format->Release();
    }
    access->Release();
    EXPECT_TRUE(session->Unreleased().empty()) << ::testing::PrintToString(session->Unreleased());
  }
}

// The source was attached successfully before the Reset, so kNoSource from Begin can only mean
// that the effect dropped it.
TEST(StrobeFamily, ResetForgetsTheSource) {
  auto session = OpenWithClip("QuarlithStrobe", IndexedClip());
  session->Effect()->Reset();
  EXPECT_EQ(RenderFrame(*session, 3).begin, video::kNoSource);
}

TEST(FreezeFrame, ShowsTheFirstFrameOfEachHalfSecondForFifteenFrames) {
  auto session = OpenWithClip("QuarlithStrobe", IndexedClip());
  const auto oracle = Oracle("freeze 30 300 0 100");
  // One row for each frame of the loop below, so at() can't throw part of the way through.
  ASSERT_EQ(oracle.size(), 100u);
  for (int64_t frame = 0; frame < 100; ++frame) {
    auto result = RenderFrame(*session, frame);
    ASSERT_EQ(result.render, video::kOk);
    EXPECT_EQ(ShownIndex(*result.output), oracle.at(frame).index) << "frame " << frame;
  }
  // The Part's worked example: 0, 15, 30, ... each for 15 frames (the host's frame 15 is
  // 15 x (1/30) x 30, which truncates to 15 here).
  EXPECT_EQ(ShownIndex(*RenderFrame(*session, 14).output), 0);
  EXPECT_EQ(ShownIndex(*RenderFrame(*session, 15).output), 15);
  EXPECT_EQ(ShownIndex(*RenderFrame(*session, 44).output), 30);
}

// The pattern repeats every 15 frames. Frame 13 still shows 0, frame 14 jumps to 7, and frame 29,
// being 14 frames into the second cycle, shows 15 + 7 = 22.
TEST(TimeWarp, FreezesThirteenFramesThenCatchesUp) {
  auto session = OpenWithClip("QuarlithWarpStrobe", IndexedClip());
  const auto oracle = Oracle("warp 30 300 0 90");
  for (int64_t frame = 0; frame < 90; ++frame) {
    auto result = RenderFrame(*session, frame);
    ASSERT_EQ(result.render, video::kOk);
    EXPECT_EQ(ShownIndex(*result.output), oracle.at(frame).index) << "frame " << frame;
  }
  EXPECT_EQ(ShownIndex(*RenderFrame(*session, 13).output), 0);
  EXPECT_EQ(ShownIndex(*RenderFrame(*session, 14).output), 7);
  EXPECT_EQ(ShownIndex(*RenderFrame(*session, 29).output), 22);
}

TEST(TimeWarp, WarpDurationZeroShowsTheCurrentFrame) {
  auto session = OpenWithClip("QuarlithWarpStrobe", IndexedClip());
  session->SetParameter(2, 0.0);
  const auto oracle = Oracle("warp 30 300 0 60 warp=0");
  for (int64_t frame = 0; frame < 60; ++frame)
    EXPECT_EQ(ShownIndex(*RenderFrame(*session, frame).output), oracle.at(frame).index) << frame;
  // Frame 37 is 7 frames into the interval that starts at 30, well inside the default hold, so
  // showing 37 proves that the hold is gone.
  EXPECT_EQ(ShownIndex(*RenderFrame(*session, 37).output), 37);
}

TEST(StrobeLight, FlashesAtTwiceTheBrightnessAndDarkensTheHeldSceneToAThird) {
  // Red 100 and 200: the flash doubles 100 and limits 200 to 255; the scene is 21845/65536.
  for (const uint8_t red : {uint8_t{100}, uint8_t{200}}) {
    auto session = OpenWithClip("QuarlithFlashStrobe", IndexedClip(kClipFrames, kLayout, red));
    const auto oracle = Oracle("flash 30 300 0 46");
    for (int64_t frame = 0; frame < 46; ++frame) {
      auto result = RenderFrame(*session, frame);
      ASSERT_EQ(result.render, video::kOk);
      const OracleRow& want = oracle.at(frame);
      // The fetch is checked before the pixel, so a wrong source frame isn't mistaken for a wrong
      // gain. Comparing the whole list also rules out extra requests.
      ASSERT_EQ(Fetches(session->Log()), std::vector<int32_t>{want.index}) << "frame " << frame;
      // The product is truncated by the shift and then limited. Red 200 in the scene gives 200 x
      // 21845 >> 16 = 66, and in the flash 200 x 131072 >> 16 = 400, which becomes 255.
      const int64_t expectedRed = std::min<int64_t>(255, (int64_t{red} * want.gain) >> 16);
      EXPECT_EQ(result.output->PixelAt(3, 2) >> 16 & 0xFF, expectedRed) << "frame " << frame;
      // Alpha must stay opaque in the darkened scene too: the gain applies to the colours only.
      EXPECT_EQ(result.output->PixelAt(3, 2) >> 24, 0xFFu);
    }
    EXPECT_EQ(oracle.at(0).gain, 131072);
    EXPECT_EQ(oracle.at(15).gain, 131072);
    EXPECT_EQ(oracle.at(1).gain, 21845);
    EXPECT_EQ(oracle.at(1).index, 1);  // flashStart + 1 during the scene
  }
  auto session = OpenWithClip("QuarlithFlashStrobe", IndexedClip(kClipFrames, kLayout, 200));
  EXPECT_EQ(RenderFrame(*session, 2).output->PixelAt(0, 0) >> 16 & 0xFF, 66u);
}

TEST(StrobeLight, FullBrightnessSaturatesChannelsAbove51) {
  for (const uint8_t red : {uint8_t{51}, uint8_t{52}}) {
    auto session = OpenWithClip("QuarlithFlashStrobe", IndexedClip(kClipFrames, kLayout, red));
    session->SetParameter(3, 100.0);
    EXPECT_EQ(RenderFrame(*session, 0).output->PixelAt(0, 0) >> 16 & 0xFF, red == 51 ? 255u : 255u);
    EXPECT_EQ(RenderFrame(*session, 30).output->PixelAt(0, 0) >> 16 & 0xFF, 255u);
  }
  auto session = OpenWithClip("QuarlithFlashStrobe", IndexedClip(kClipFrames, kLayout, 50));
  session->SetParameter(3, 100.0);
  // 50 x 5 = 250 stays under the limit and so pins the gain at exactly five. The values above end
  // at 255, which a larger gain would give as well.
  EXPECT_EQ(RenderFrame(*session, 0).output->PixelAt(0, 0) >> 16 & 0xFF, 250u);
}

TEST(StrobeFamily, IndexesClampToTheClipAndWithoutARangeAlwaysAskForFrameZero) {
  {
    auto session = OpenWithClip("QuarlithStrobe", IndexedClip(20));
    RenderFrame(*session, 45);  // shows frame 45, past the clip's last frame 19
    EXPECT_EQ(Fetches(session->Log()), std::vector<int32_t>{19});
  }
  {
    auto session = OpenWithClip("QuarlithStrobe", IndexedClip(), false);
    // With a range this frame would freeze to 45, so the fetch of 0 below shows that the missing
    // range decided it.
    RenderFrame(*session, 45);
    EXPECT_EQ(Fetches(session->Log()), std::vector<int32_t>{0});
  }
  {
    // A range whose third word is 0 counts as absent.
    auto session = OpenWithClip("QuarlithStrobe", IndexedClip());
    session->Source()->startRecord = video::TimeRecord{0, 30, 0};
    RenderFrame(*session, 45);
    EXPECT_EQ(Fetches(session->Log()), std::vector<int32_t>{0});
  }
  {
    // The clip starts at timeline frame 40: frame 45 is clip index 5 after the freeze to 45.
    auto session = OpenWithClip("QuarlithStrobe", IndexedClip());
    session->Source()->rangeStart = 40;
    RenderFrame(*session, 45);
    EXPECT_EQ(Fetches(session->Log()), std::vector<int32_t>{5});
  }
}

TEST(StrobeFamily, AFrameThatCannotBeFetchedIsReportedAndLeavesTheOutputAlone) {
  for (const char* name : {"QuarlithFlashStrobe", "QuarlithWarpStrobe", "QuarlithStrobe"}) {
    SCOPED_TRACE(name);
    auto session = OpenWithClip(name, IndexedClip());
    // Every index is refused, not just the held one, so that an effect which tries a second frame
    // fails as well.
    for (int32_t i = 0; i < kClipFrames; ++i) session->Source()->refused.insert(i);
    auto result = RenderFrame(*session, 20);
    EXPECT_EQ(result.render, video::kNoInputFrame);
    ASSERT_TRUE(result.output);
    EXPECT_EQ(result.output->PixelAt(0, 0), 0u);  // as the host made it
  }
  // Time Warp falls back to the current frame; Freeze Frame does not.
  auto warp = OpenWithClip("QuarlithWarpStrobe", IndexedClip());
  warp->Source()->refused.insert(15);
  auto result = RenderFrame(*warp, 20);
  EXPECT_EQ(result.render, video::kOk);
  // The order matters: the held frame 15 is asked for first, and the current frame 20 only after
  // that was refused.
  EXPECT_EQ(Fetches(warp->Log()), (std::vector<int32_t>{15, 20}));
  EXPECT_EQ(ShownIndex(*result.output), 20);
  auto freeze = OpenWithClip("QuarlithStrobe", IndexedClip());
  freeze->Source()->refused.insert(15);
  EXPECT_EQ(RenderFrame(*freeze, 20).render, video::kNoInputFrame);
  EXPECT_EQ(Fetches(freeze->Log()), std::vector<int32_t>{15});
}

TEST(StrobeFamily, UnreadableIntervalsAndZeroTimeWordsDivideByNothing) {
  for (const char* name : {"QuarlithTrailStrobe", "QuarlithFlashStrobe", "QuarlithWarpStrobe", "QuarlithStrobe"}) {
    SCOPED_TRACE(name);
    auto session = OpenWithClip(name, IndexedClip());
    // Interval parameter not readable: it reads as 0.
    session->Parameters().Find(1)->SetCurrentValue(std::numeric_limits<double>::quiet_NaN());
    auto request = videotest::RequestAt(12, kClipFrames);
    request.frameRate = video::TimeRecord{0, 0, 0};
    request.current = video::TimeRecord{12, 0, 0};
    auto result = session->Render(nullptr, request);
    EXPECT_EQ(result.render, video::kOk);
    // The frame rate is still all zeros here, so the largest time value meets zero divisors as
    // well. Only the status is checked, not which frame is shown.
    request.current = video::TimeRecord{INT64_MAX, 1, 0};
    EXPECT_EQ(session->Render(nullptr, request).render, video::kOk);
  }
}

// The weights are in fetch order, from the oldest sample to the current frame.
struct TrailCase {
  int32_t shape;
  std::vector<int32_t> weights;
};

TEST(TrailStrobe, SumsFiveSampledFramesWithTheShapesWeights) {
  // Count 4, interval 0.5 s, frame 100 at 30 fps: frames 85, 88, 92, 96 and the current 100.
  const std::vector<int32_t> frames = {85, 88, 92, 96, 100};
  for (const TrailCase& c : {TrailCase{0, {1, 2, 3, 4, 11}}, TrailCase{1, {5, 5, 5, 5, 5}},
                             TrailCase{2, {11, 4, 3, 2, 1}}}) {
    SCOPED_TRACE(c.shape);
    auto session = OpenWithClip("QuarlithTrailStrobe", IndexedClip());
    session->SetParameter(3, c.shape);
    auto result = RenderFrame(*session, 100);
    ASSERT_EQ(result.render, video::kOk);
    EXPECT_EQ(Fetches(session->Log()), frames);
    int32_t total = 0;
    for (int32_t w : c.weights) total += w;
    int64_t blue = 0, red = 0, alpha = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
      // The share and each product are truncated separately, so the test must do the same and
      // can't divide once at the end. With equal weights a share is 5 x 65536 / 25 = 13107, red
      // adds 19 five times for 95, and alpha reaches 250, not 255.
      const int64_t share = (int64_t{c.weights[i]} * 65536) / total;
      blue += (int64_t{frames[i]} * share) >> 16;
      red += (100 * share) >> 16;
      alpha += (255 * share) >> 16;
    }
    const uint32_t pixel = result.output->PixelAt(5, 5);
    EXPECT_EQ(pixel & 0xFF, static_cast<uint32_t>(blue));
    EXPECT_EQ(pixel >> 16 & 0xFF, static_cast<uint32_t>(red));
    EXPECT_EQ(pixel >> 24, static_cast<uint32_t>(alpha));
  }
}

// With no trail samples only the current frame is fetched. The second render gets an output
// already holding index 77, so adding to it without clearing or overwriting would give a blue of
// 117 instead of 40.
TEST(TrailStrobe, CountZeroGivesTheCurrentFrameWhateverTheHostHandsOver) {
  auto session = OpenWithClip("QuarlithTrailStrobe", IndexedClip());
  session->SetParameter(2, 0.0);
  session->RenderHostForSetUp().outputLayout = kLayout;
  auto first = RenderFrame(*session, 77);
  // The output the host hands over next time still holds the last picture.
  session->Recycle(std::move(first.output));
  auto result = RenderFrame(*session, 40);
  EXPECT_EQ(Fetches(session->Log()), std::vector<int32_t>{40});
  EXPECT_EQ(result.output->PixelAt(0, 0), 0xFF640028u);  // red 100, index 40, opaque
}

TEST(TrailStrobe, PositionsBeforeTheClipContributeTheCurrentFrame) {
  auto session = OpenWithClip("QuarlithTrailStrobe", IndexedClip());
  RenderFrame(*session, 5);
  // The samples fall at -10, -6.25, -2.5, 1.25 and 5. The three negative ones are replaced by the
  // current frame 5 rather than clamped to 0, and 1.25 truncates to 1.
  EXPECT_EQ(Fetches(session->Log()), (std::vector<int32_t>{5, 5, 5, 1, 5}));
}

TEST(TrailStrobe, RenderWithoutBeginTakesItsWeightsFromTheParameters) {
  auto session = OpenWithClip("QuarlithTrailStrobe", IndexedClip());
  ASSERT_EQ(RenderFrame(*session, 100).render, video::kOk);
  ASSERT_EQ(session->Begin(nullptr, videotest::RequestAt(100, kClipFrames)), video::kOk);
  ASSERT_EQ(session->RenderStep(), video::kOk);
  EXPECT_EQ(session->RenderStep(), video::kOk);  // a second Render without its Begin
  session->End();
  // Weights 1, 2, 3, 4 and 11 of 21 give 4 + 9 + 14 + 19 + 52 = 98. Red is the same in every
  // frame, so the order of the weights has no effect. A second Render that added to the first
  // one's picture would give more.
  EXPECT_EQ(session->TakeOutput()->PixelAt(0, 0) >> 16 & 0xFF, 98u);  // 100 less the shares' rounding
}

}  // namespace
