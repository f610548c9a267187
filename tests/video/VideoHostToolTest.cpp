// The video-host command-line tool, run as a user would, its PNG files read back by libpng.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "hosts/video/Png.h"
#include "hosts/video/TestClip.h"
#include "tests/video/VideoTestSupport.h"

namespace {

// The path comes from a macro that the build defines, and the tool must have been built there
// before these tests run.
const std::string kTool = std::string(SUITE_BINARY_DIR) + "/hosts/video/video-host";

// Returns what the tool printed and puts the raw pclose status in `status`, where 0 is a normal
// exit with code 0. If the pipe cannot be opened the status keeps its old value, so a first call
// should start from one that fails its check: -1 where success is expected, 0 where failure is.
std::string RunTool(const std::string& arguments, int& status) {
  std::string output;
  // The line goes through a shell, so a space in a path would split it. Standard error is joined
  // to the output, which lets tests search the error messages too.
  FILE* pipe = popen((kTool + " " + arguments + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  status = pclose(pipe);
  return output;
}

TEST(VideoHostTool, ListsTheEffectAndItsParameters) {
  int status = -1;
  const std::string out = RunTool("list " + videotest::DeliverablePath("TQVLaser"), status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("effect \"Laser\" category \"Tellimar Studio Pack 2\" class "
                     "{E58F8211-C5D2-49CE-B193-C76E08D68060} version \"1.0\""),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("2 \"TQVLaser Angle\" number default 0 range 0..360 step 1"), std::string::npos) << out;
}

TEST(VideoHostTool, RendersFramesOfTheTestClipToPngFiles) {
  const std::filesystem::path dir = std::filesystem::path(SUITE_BINARY_DIR) / "video-host-tool-test";
  // Files from an earlier run would satisfy the reads below even if the tool wrote nothing.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  int status = -1;
  const std::string out = RunTool("render " + videotest::DeliverablePath("TQVLightning") + " " + (dir / "f").string() +
                                  " --first 7 --frames 2 --size 64x48 --bottom-up --padding 4 --clip-frames 30",
                              status);
  ASSERT_EQ(status, 0) << out;
  std::string error;
  // Files are named by prefix and four-digit frame number, so --first 7 with two frames gives
  // f_0007 and f_0008.
  auto before = videohost::ReadPng((dir / "f_0007.png").string(), {}, error);
  auto strike = videohost::ReadPng((dir / "f_0008.png").string(), {}, error);
  ASSERT_TRUE(before && strike) << error;
  EXPECT_EQ(before->Width(), 64);
  EXPECT_EQ(before->Height(), 48);
  // Frame 7 is the clip itself; frame 8 flashes.
  auto clip = videohost::MakeTestClipFrame({64, 48, 0, false, 32}, 7, false);
  EXPECT_TRUE(videotest::SamePicture(*before, *clip));
  EXPECT_FALSE(videotest::SamePicture(*strike, *videohost::MakeTestClipFrame({64, 48, 0, false, 32}, 8, false)));
}

// The reported case of rows at odd byte addresses, and an output larger than the input.
TEST(VideoHostTool, RendersTinyPaddedFramesAndLargerOutputs) {
  const std::filesystem::path dir = std::filesystem::path(SUITE_BINARY_DIR) / "video-host-tool-output-size";
  std::filesystem::create_directories(dir);
  int status = -1;
  // A row is 3 x 4 + 5 = 17 bytes, so every second row starts at an odd offset.
  std::string out = RunTool("render " + videotest::DeliverablePath("TQVLaser") + " " + (dir / "tiny").string() +
                                " --size 3x3 --padding 5",
                            status);
  EXPECT_EQ(status, 0) << out;
  out = RunTool("render " + videotest::DeliverablePath("TQVSnow") + " " + (dir / "wide").string() +
                    " --size 64x48 --output-size 80x50 --padding 3",
                status);
  ASSERT_EQ(status, 0) << out;
  std::string error;
  auto wide = videohost::ReadPng((dir / "wide_0000.png").string(), {}, error);
  ASSERT_TRUE(wide) << error;
  EXPECT_EQ(wide->Width(), 80);
  EXPECT_EQ(wide->Height(), 50);
  auto clip = videohost::MakeTestClipFrame({64, 48, 0, false, 32}, 0, false);
  // The three points lie inside the 64x48 input, right of its column 63 and below its row 47. The
  // first must match the clip exactly, as an enlarged output shows the input without the effect.
  EXPECT_EQ(wide->PixelAt(10, 10), clip->PixelAt(10, 10));
  EXPECT_EQ(wide->PixelAt(70, 10), 0xFF000000u);
  EXPECT_EQ(wide->PixelAt(10, 49), 0xFF000000u);
  // An output width of 0 has to be refused with a failing exit.
  RunTool("render " + videotest::DeliverablePath("TQVSnow") + " x --output-size 0x5", status);
  EXPECT_NE(status, 0);
}

// The Lumarel adapter with the stand-in support library, which renders its input 0 (the
// host's second input: the test clip 15 frames ahead) inverted.
TEST(VideoHostTool, RendersTheLumarelAdapterWithTheLibraryItIsGiven) {
  const std::filesystem::path dir = std::filesystem::path(SUITE_BINARY_DIR) / "video-host-tool-lumarel";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string adapter = videotest::DeliverablePath("vextralumarel");
  const std::string library = std::string(" --dsdll ") + LUMAREL_STANDIN;
  int status = -1;
  std::string out = RunTool("render " + adapter + " " + (dir / "two").string() + library +
                                " --effect 1 --first 3 --size 64x48 --bottom-up --padding 4",
                            status);
  ASSERT_EQ(status, 0) << out;
  std::string error;
  auto rendered = videohost::ReadPng((dir / "two_0003.png").string(), {}, error);
  ASSERT_TRUE(rendered) << error;
  // Frame 3 of the second input is frame 3 + 15 = 18 of the test clip.
  auto ahead = videohost::MakeTestClipFrame({64, 48, 0, false, 32}, 18, false);
  // The exclusive-or inverts the three colour channels and leaves alpha alone, so a renderer that
  // also inverted alpha would fail.
  for (int32_t y = 0; y < 48; ++y)
    for (int32_t x = 0; x < 64; ++x) ASSERT_EQ(rendered->PixelAt(x, y), ahead->PixelAt(x, y) ^ 0x00FFFFFFu);

  // Interlaced frames: both fields one after the other, or a field mode that runs no pass.
  const std::string fields = "render " + adapter + " " + (dir / "fields").string() + library + " --size 64x48";
  // Both runs share one command and differ only in the field mode, so the failing status of the
  // second comes from the mode and not from interlacing.
  out = RunTool(fields + " --interlaced --field-mode 2", status);
  EXPECT_EQ(status, 0) << out;
  out = RunTool(fields + " --interlaced --field-mode 3", status);
  EXPECT_NE(status, 0);
  EXPECT_NE(out.find("Render 6144"), std::string::npos) << out;
  // 24-bit frames, which the library cannot take, are refused; none of them is written.
  out = RunTool("render " + adapter + " " + (dir / "deep").string() + library + " --size 173x97 --bits 24", status);
  EXPECT_NE(status, 0);
  // Begin and End still report 0 around the refused Render, so the failure belongs to the render
  // call alone.
  EXPECT_NE(out.find("frame 0: Begin 0, Render 6144, End 0"), std::string::npos) << out;
  EXPECT_FALSE(std::filesystem::exists(dir / "deep_0000.png"));
  // Without the library (the tests' settings store names none) every render fails.
  out = RunTool("render " + adapter + " " + (dir / "none").string() + " --size 8x8", status);
  EXPECT_NE(status, 0);
  EXPECT_NE(out.find("Cannot load Lumarel support-library."), std::string::npos) << out;
  // A missing library gives the same render status as the refusals above, so it is the message
  // that tells the cases apart.
  EXPECT_NE(out.find("Render 6144"), std::string::npos) << out;
  // Effect 1 rendered above, while index 2 is refused.
  RunTool("render " + adapter + " " + (dir / "x").string() + library + " --effect 2", status);
  EXPECT_NE(status, 0);
}

TEST(VideoHostTool, OpensTheSettingsDialogAndKeepsWhatItStores) {
  const std::filesystem::path dir = std::filesystem::path(SUITE_BINARY_DIR) / "video-host-tool-settings";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string command = "settings " + videotest::DeliverablePath("vextralumarel") + " " +
                              (dir / "s").string() + " --dsdll " + LUMAREL_STANDIN + " --size 720x576 --change 0a0b0c";
  int status = -1;
  std::string out = RunTool(command, status);
  ASSERT_EQ(status, 0) << out;
  // The preview is a third of the frame on each side, 720 / 3 = 240 and 576 / 3 = 192. The bytes
  // given to --change come back as the stored settings.
  EXPECT_NE(out.find("dialog shown, preview 240x192 of 720x576, Custom 3 bytes 0a0b0c"), std::string::npos) << out;
  // The three stored bytes are also written to a file named after the prefix.
  EXPECT_EQ(std::filesystem::file_size(dir / "s_custom.bin"), 3u);
  // After a cancel the change must not appear: the settings are four zero bytes and not 0a0b0c.
  out = RunTool(command + " --cancel --effect 1", status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(out.find("Custom 4 bytes 00000000"), std::string::npos) << out;
}

TEST(VideoHostTool, RefusesUnknownFilesAndOptions) {
  // Starts at 0, so a tool that could not be started does not pass for one that refused its
  // arguments.
  int status = 0;
  RunTool("list /nonexistent/Nothing.fex", status);
  EXPECT_NE(status, 0);
  RunTool("render " + videotest::DeliverablePath("TQVLaser") + " /tmp/x --size 0x5", status);
  EXPECT_NE(status, 0);
  RunTool("render " + videotest::DeliverablePath("TQVLaser") + " /tmp/x --bits 16", status);
  EXPECT_NE(status, 0);
}

TEST(TestClip, InterlacedFramesShowTheEvenRowsHalfAFrameLater) {
  const videohost::FrameLayout layout{64, 16, 0, false, 32};
  auto interlaced = videohost::MakeTestClipFrame(layout, 3, true);
  auto now = videohost::MakeTestClipFrame(layout, 3, false);
  auto later = videohost::MakeTestClipFrame(layout, 4, false);
  for (int32_t x = 0; x < 64; ++x) {
    // Row 7 is odd and belongs to the field shown at the frame's own time, so it equals the plain
    // frame 3.
    EXPECT_EQ(interlaced->PixelAt(x, 7), now->PixelAt(x, 7));
  }
  // The square moves 4 pixels a frame: half a frame later it lies 2 pixels further.
  int firstNow = -1, firstLater = -1, firstInterlaced = -1;
  // Scanning from right to left leaves the leftmost matching column in each variable. Row 8 is
  // even, so the interlaced frame shows its later field there.
  for (int32_t x = 63; x >= 0; --x) {
    if ((now->PixelAt(x, 8) & 0xFFFFFF) == 0xF0F0F0) firstNow = x;
    if ((later->PixelAt(x, 8) & 0xFFFFFF) == 0xF0F0F0) firstLater = x;
    if ((interlaced->PixelAt(x, 8) & 0xFFFFFF) == 0xF0F0F0) firstInterlaced = x;
  }
  // Checks the step of a full frame first, as the 2 pixels expected below are half of it. If no
  // square were found, all three would stay -1 and the difference of 0 would fail here.
  EXPECT_EQ(firstLater - firstNow, 4);
  EXPECT_EQ(firstInterlaced - firstNow, 2);
}

}  // namespace
