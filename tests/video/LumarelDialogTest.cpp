// The settings dialog of the Lumarel adapter, run headless with the stand-in library's
// scripted dialog: the preview's size and rows (against numpy), the settings stored or
// restored when the dialog closes, the preview's clip length, the two-input effect's
// inputs, and requests that overrun the frame or the library's buffer.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "tests/video/LumarelTestSupport.h"
#include "tests/video/VideoTestSupport.h"

namespace {

using namespace lumareltest;
using videohost::FrameLayout;
using videohost::HostFrame;
using video::lumarel::kRequestFormat;
using video::lumarel::kRequestPixels;
using video::lumarel::kRequestSize;
using video::lumarel::kRequestTime;

class LumarelDialog : public LumarelTest {};

// A frame whose every byte differs from its neighbours: 32- or 24-bit, either row order.
std::unique_ptr<HostFrame> BytePatternFrame(int32_t width, int32_t height, int32_t bits, bool bottomUp,
                                            int32_t padding) {
  auto frame = std::make_unique<HostFrame>(FrameLayout{width, height, padding, bottomUp, bits});
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x)
      frame->SetPixel(x, y, static_cast<uint32_t>(x * 2654435761u ^ (y * 40503u) ^ (x << 20)));
  return frame;
}

// Runs one dialog of the single-input effect over a clip that lends `frame`, with `turns`
// as the stand-in's script; the request outcomes.
std::vector<standin::RequestOutcome> RunDialog(videohost::EffectSession& session, HostFrame& frame,
                                               std::vector<std::vector<standin::DialogAction>> turns) {
  standin::Reset();
  standin::DialogScript script;
  script.turns = std::move(turns);
  standin::SetDialogScript(script);
  videohost::SettingsRequest settings;
  settings.clips.push_back(StillClip(frame));
  EXPECT_TRUE(session.ShowSettings(settings).shown);
  EXPECT_TRUE(session.Unreleased().empty());
  return standin::RequestOutcomes();
}

TEST_F(LumarelDialog, PreviewSizesFollowTheDecimationFactors) {
  struct Case {
    int32_t width, height, previewWidth, previewHeight;
  };
  const Case cases[] = {{720, 576, 240, 192}, {1920, 1080, 274, 216}, {143, 109, 143, 109},
                        {432, 330, 216, 165}, {1, 1, 1, 1}};
  auto session = OpenAdapter(Adapter(), true);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    auto frame = videotest::SolidFrame(c.width, c.height, 0xFF406080);
    const auto outcomes =
        RunDialog(*session, *frame, {{standin::Request(3, kRequestSize | kRequestFormat, 0, 0, 0, 0.0)}});
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].result, 1);
    EXPECT_EQ(outcomes[0].request.width, c.previewWidth);
    EXPECT_EQ(outcomes[0].request.height, c.previewHeight);
    EXPECT_EQ(outcomes[0].request.format, 2);
  }
}

// Every preview row against numpy's decimation of the frame's stored bytes
// (tests/oracles/lumarel_preview.py), in both row orders and both depths.
TEST_F(LumarelDialog, PreviewRowsAreEveryDxthPixelOfEveryDythRow) {
  struct Case {
    int32_t width, height, bits;
    bool bottomUp;
    int32_t firstRow, rows;  // rows -1: the whole preview
    int32_t bufferPadding;
  };
  const Case cases[] = {
      {720, 576, 32, false, 0, -1, 0},   {720, 576, 32, true, 0, -1, 8},  {720, 576, 24, false, 0, -1, 4},
      {720, 576, 24, true, 10, 20, 0},   {1920, 1080, 32, true, 0, -1, 0}, {1920, 1080, 24, false, 3, 50, 12},
      {200, 100, 32, true, 0, -1, 8},    {201, 99, 24, false, 5, 7, 0},   {580, 330, 32, false, 100, 65, 0},
  };
  auto session = OpenAdapter(Adapter(), true);
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("lumarel-preview-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::string command = "/usr/bin/python3 " SUITE_SOURCE_DIR "/tests/oracles/lumarel_preview.py";
  std::vector<std::vector<uint8_t>> buffers;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    auto frame = BytePatternFrame(c.width, c.height, c.bits, c.bottomUp, 6);
    const int32_t dx = std::max(1, (c.width + 144) / 288), dy = std::max(1, (c.height + 110) / 220);
    const int32_t columns = c.width / dx;
    const int32_t rows = c.rows < 0 ? c.height / dy : c.rows;
    const int32_t stride = columns * c.bits / 8 + c.bufferPadding;
    const auto outcomes = RunDialog(
        *session, *frame,
        {{standin::Request(4, kRequestSize | kRequestPixels | kRequestFormat, 0, columns, rows, 0.0, c.firstRow,
                           stride)}});
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].result, 1) << i;
    EXPECT_EQ(outcomes[0].request.format, c.bits == 32 ? 3 : 1) << i;
    buffers.push_back(outcomes[0].buffer);

    const std::filesystem::path file = dir / ("frame" + std::to_string(i));
    const auto& stored = frame->Layout().bottomUp ? frame->PictureRow(c.height - 1) : frame->PictureRow(0);
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(stored), static_cast<std::streamsize>(frame->Stride()) * c.height);
    std::ostringstream oracleCase;
    oracleCase << ' ' << file.string() << ',' << c.width << ',' << c.height << ',' << frame->Stride() << ','
               << c.bits << ',' << (c.bottomUp ? 1 : 0) << ',' << c.firstRow << ',' << rows << ',' << columns << ','
               << stride << ",0";
    command += oracleCase.str();
  }
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  for (size_t i = 0; i < std::size(cases); ++i) {
    std::ifstream in(dir / ("frame" + std::to_string(i) + ".expected"), std::ios::binary);
    const std::vector<uint8_t> expected{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_TRUE(buffers[i] == expected) << "case " << i << ": " << buffers[i].size() << " bytes against "
                                        << expected.size();
  }
  std::filesystem::remove_all(dir);
}

// OK stores the library's settings only when they changed; Cancel after a change puts the
// stored ones back (into the dialog and again into the parameter).
TEST_F(LumarelDialog, SettingsAreStoredWhenChangedAndRestoredOnCancel) {
  const std::vector<uint8_t> before = {1, 2, 3, 4};
  const std::vector<uint8_t> changed = {5, 6, 7};
  struct Case {
    const char* name;
    std::vector<standin::DialogAction> closing;
    std::vector<uint8_t> after;
    int stores;
  };
  const Case cases[] = {
      {"OK without a change", {standin::Notify(1)}, before, 0},
      {"OK with a change", {standin::ChangeSettings(changed), standin::Notify(1)}, changed, 1},
      {"Cancel after a change", {standin::ChangeSettings(changed), standin::Notify(2)}, before, 1},
      {"Cancel without a change", {standin::Notify(2)}, before, 0},
      {"closed by the system after a change", {standin::ChangeSettings(changed)}, before, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto session = OpenAdapter(Adapter(), true);
    videohost::HostParameter* custom = session->Parameters().Find(0);
    custom->SetCurrentData(before);
    const int32_t storesBefore = custom->Info().dataStores;
    auto frame = videotest::SolidFrame(32, 24, 0xFF000000);
    RunDialog(*session, *frame, {{}, c.closing});
    EXPECT_EQ(custom->Info().data, c.after);
    EXPECT_EQ(custom->Info().dataStores - storesBefore, c.stores);
    const std::vector<std::string> given = standin::CallsOf("Lum_SetGuiFx");
    ASSERT_EQ(given.size(), c.stores == 1 && c.after == before ? 2u : 1u);
    for (const std::string& line : given) EXPECT_EQ(standin::Field(line, "bytes"), "01020304");
    EXPECT_EQ(standin::CallsOf("Lum_GetGuiFx").size(), static_cast<size_t>(c.stores));
    EXPECT_EQ(standin::CallsOf("Lum_FreeGui").size(), 1u);
  }
}

// The preview's record: the clip's rate and length (a clip under 0.1 s as 2 s), the aspect
// value for the rate, and whether the effect has one input; times of requests are shares
// of that length.
TEST_F(LumarelDialog, ThePreviewSeesTheClipAndAClipUnderATenthOfASecondAsTwoSeconds) {
  struct Case {
    int64_t frames, fpsNumerator;
    bool singleInput;
    double length, aspect;
    int flags;
    std::string located;  // the frame LocateFrame finds at half the length
  };
  const Case cases[] = {
      {1, 30, true, 2.0, 1.125, 1, "LocateFrame 0 30"},
      {3, 30, true, 0.1, 1.125, 1, "LocateFrame 0 2"},
      {250, 25, false, 10.0, 1.25, 0, "LocateFrame 1 125"},
      {2, 25, false, 2.0, 1.25, 0, "LocateFrame 1 25"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.frames) + " frames at " + std::to_string(c.fpsNumerator));
    auto session = OpenAdapter(Adapter(), c.singleInput);
    auto frame = videotest::SolidFrame(16, 12, 0xFF112233);
    standin::Reset();
    standin::DialogScript script;
    script.turns = {{standin::Request(4, kRequestTime, 0, 0, 0, 0.5)}};
    standin::SetDialogScript(script);
    videohost::SettingsRequest settings;
    settings.timing.clipFrames = c.frames;
    settings.timing.fpsNumerator = c.fpsNumerator;
    settings.clips = {StillClip(*frame, 1000), StillClip(*frame, 1000)};
    session->ClearLog();
    ASSERT_TRUE(session->ShowSettings(settings).shown);
    const std::string preview = standin::CallsOf("Lum_SetGuiPreview").at(0);
    EXPECT_EQ(std::stod(standin::Field(preview, "fps")), static_cast<double>(c.fpsNumerator));
    EXPECT_DOUBLE_EQ(std::stod(standin::Field(preview, "lengthSeconds")), c.length);
    EXPECT_EQ(std::stod(standin::Field(preview, "aspect")), c.aspect);
    EXPECT_EQ(standin::Field(preview, "flags"), std::to_string(c.flags));
    EXPECT_EQ(standin::RequestOutcomes().at(0).result, 1);
    const videohost::CallLog& log = session->Log();
    EXPECT_NE(std::find(log.begin(), log.end(), c.located), log.end()) << testing::PrintToString(log);
  }
}

// Library input 0 of the two-input effect is the host's second input, and input 1 the first.
TEST_F(LumarelDialog, TheTwoInputEffectPreviewsTheSecondInputAsInput0) {
  auto session = OpenAdapter(Adapter(), false);
  auto first = videotest::SolidFrame(40, 30, 0xFF010203);
  auto second = videotest::SolidFrame(40, 30, 0xFFA0B0C0);
  standin::DialogScript script;
  const int32_t flags = kRequestSize | kRequestPixels | kRequestTime;
  script.turns = {{standin::Request(4, flags, 0, 40, 30, 0.25), standin::Request(4, flags, 1, 40, 30, 0.25),
                   standin::Request(4, flags, 2, 40, 30, 0.25)}};
  standin::SetDialogScript(script);
  videohost::SettingsRequest settings;
  settings.clips = {StillClip(*first), StillClip(*second)};
  settings.throughFrameService = true;
  ASSERT_TRUE(session->ShowSettings(settings).shown);
  const auto outcomes = standin::RequestOutcomes();
  ASSERT_EQ(outcomes.size(), 3u);
  const uint32_t expected[2] = {0xFFA0B0C0, 0xFF010203};
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(outcomes[i].result, 1);
    for (size_t p = 0; p < outcomes[i].buffer.size(); p += 4) {
      uint32_t pixel;
      std::memcpy(&pixel, outcomes[i].buffer.data() + p, 4);
      ASSERT_EQ(pixel, expected[i]) << "input " << i << " byte " << p;
    }
  }
  EXPECT_EQ(outcomes[2].result, 0);  // there is no input 2
  // The preview frame came from the frame service, with the host's fixed arguments.
  const auto& created = session->RenderHost().createCalls;
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0].iid, video::IFrameFormat::kIid);
  EXPECT_EQ(created[0].width, 160);
  EXPECT_EQ(created[0].height, 120);
  EXPECT_EQ(std::vector<int32_t>(std::begin(created[0].values), std::end(created[0].values)),
            (std::vector<int32_t>{8, 0, 1, 0, 0}));
  EXPECT_EQ(created[0].scale, 1.0f);
  EXPECT_TRUE(session->Unreleased().empty());
}

// Requests outside the frame's preview or the library's rows copy nothing (the stand-in's
// buffer keeps its fill), with or without the size flag; a time outside 0..1 or NaN is
// kept to the clip.
TEST_F(LumarelDialog, OversizedRequestsCopyNothing) {
  auto session = OpenAdapter(Adapter(), true);
  auto frame = BytePatternFrame(720, 576, 32, true, 0);  // a 240 x 192 preview
  const int32_t all = kRequestSize | kRequestPixels;
  struct Case {
    standin::DialogAction request;
    int32_t result;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {standin::Request(4, all, 0, 240, 10, 0.0, -1), 0},
      {standin::Request(4, kRequestPixels, 0, 240, -1, 0.0, 0, 960, 4), 0},
      {standin::Request(4, kRequestPixels, 0, 240, 5, 0.0, 190), 0},
      {standin::Request(4, kRequestPixels, 0, 241, 2, 0.0, 0), 0},
      {standin::Request(4, kRequestPixels, 0, 2000, 192, 0.0, 0), 0},
      {standin::Request(4, kRequestPixels, 0, 240, 4, 0.0, 0, 956, 4), 0},
      {standin::Request(4, kRequestPixels, 0, 10, 1, 0.0, std::numeric_limits<int32_t>::max()), 0},
      {standin::Request(4, kRequestPixels, 0, 10, std::numeric_limits<int32_t>::max(), 0.0, 1, 40, 1), 0},
      {standin::Request(4, all, 0, 240, 192, 0.0, 0), 1},
      {standin::Request(4, kRequestPixels | kRequestTime, 0, 100, 3, nan, 0), 1},
      {standin::Request(4, kRequestPixels | kRequestTime, 0, 100, 3, -7.0, 0), 1},
      {standin::Request(3, kRequestSize | kRequestTime, 0, 0, 0, 1e300), 1},  // keeps the frame it has
      {standin::Request(4, kRequestPixels | kRequestTime, 0, 100, 3, 1e300), 0},
      {standin::Request(4, kRequestPixels, 0, 100, 3, 0.0), 0},  // no frame after that
  };
  std::vector<std::vector<standin::DialogAction>> turns(1);
  for (const Case& c : cases) turns[0].push_back(c.request);
  const auto outcomes = RunDialog(*session, *frame, turns);
  ASSERT_EQ(outcomes.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(outcomes[i].result, cases[i].result) << i;
    if (cases[i].result == 0) {
      for (uint8_t b : outcomes[i].buffer) ASSERT_EQ(b, standin::kUnwrittenByte) << i;
    }
  }
  // Times kept to the clip: NaN and -7 at its start, where the opening fetch's frame
  // serves, and 1e300 at its end, outside its frames.
  const std::vector<std::string>& log = session->Log();
  EXPECT_EQ(std::count(log.begin(), log.end(), "LocateFrame 0 0"), 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), "LocateFrame 0 outside"), 1);
}

// Lum_GetGuiFx reporting more than its 64000-byte buffer stores nothing.
TEST_F(LumarelDialog, ASettingsCountBeyondTheBufferStoresNothing) {
  struct Case {
    int32_t answer;
    size_t stored;  // bytes in Custom afterwards
    int stores;
  };
  const Case cases[] = {{70000, 4, 0}, {64001, 4, 0}, {-1, 4, 0}, {64000, 64000, 1}, {0, 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    auto session = OpenAdapter(Adapter(), true);
    auto frame = videotest::SolidFrame(8, 8, 0xFF000000);
    standin::Reset();
    standin::DialogScript script;
    script.turns = {{}, {standin::ChangeSettings({1}), standin::Notify(1)}};
    script.guiFxAnswer = c.answer;
    standin::SetDialogScript(script);
    videohost::SettingsRequest settings;
    settings.clips.push_back(StillClip(*frame));
    const videohost::ParameterInfo& custom = session->Parameters().Find(0)->Info();
    const int32_t storesBefore = custom.dataStores;
    ASSERT_TRUE(session->ShowSettings(settings).shown);
    EXPECT_EQ(standin::CallsOf("Lum_GetGuiFx").size(), 1u);
    EXPECT_EQ(custom.data.size(), c.stored);
    EXPECT_EQ(custom.dataStores - storesBefore, c.stores);
  }
}

// Without a preview frame from the host, or a dialog from the library, nothing is shown.
TEST_F(LumarelDialog, NoPreviewFrameOrNoDialogShowsNothing) {
  auto frame = videotest::SolidFrame(8, 8, 0xFF000000);
  videohost::SettingsRequest settings;
  settings.clips.push_back(StillClip(*frame));
  {
    auto session = OpenAdapter(Adapter(), true);
    session->RenderHostForSetUp().createRefusal = 7;
    EXPECT_FALSE(session->ShowSettings(settings).shown);
    EXPECT_EQ(standin::CallsOf("Lum_DlgTmplateGui2").size(), 0u);
    EXPECT_EQ(standin::CallsOf("Lum_FreeGui").size(), standin::CallsOf("Lum_NewGui").size());
  }
  standin::Reset();
  standin::SetFailingEntry("Lum_NewGui");
  auto session = OpenAdapter(Adapter(), true);
  EXPECT_FALSE(session->ShowSettings(settings).shown);
  EXPECT_TRUE(standin::CallsOf("Lum_FreeGui").empty());
  EXPECT_TRUE(session->Unreleased().empty());
  standin::SetFailingEntry("");
}

}  // namespace
