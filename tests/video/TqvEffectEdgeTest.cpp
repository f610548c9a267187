// One render per case through the video test host, for the other TQV effects: the
// values each case must give follow from the effect's definition, worked out here by
// hand or by an independent numpy working (tests/oracles/tqv_pixel_oracle.py).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/video/VideoTestSupport.h"

namespace {

using videohost::HostFrame;
using videotest::RequestAt;

using Settings = std::vector<std::pair<int32_t, double>>;

// Opens a new effect for each call, so parameters missing from the settings keep their defaults
// and no state passes between cases. The returned pointer can be null when no output was produced,
// which is why callers assert on it before reading pixels.
std::unique_ptr<HostFrame> RenderWith(const std::string& file, HostFrame& input, const Settings& settings,
                                      videohost::RenderRequest request = RequestAt(0)) {
  auto session = videotest::OpenEffect(file);
  // A refused id is reported with its file and number, so a typing error in a settings list cannot
  // pass as a render with defaults.
  for (const auto& [id, value] : settings) EXPECT_TRUE(session->SetParameter(id, value)) << file << " " << id;
  videohost::RenderResult result = videotest::RenderOnFreshThread(*session, &input, request);
  EXPECT_EQ(result.begin, video::kOk);
  EXPECT_EQ(result.render, video::kOk);
  return std::move(result.output);
}

// Pixels are 0xAARRGGBB: shift 0 is blue, 8 green, 16 red and 24 alpha.
uint32_t Channel(uint32_t p, int shift) { return (p >> shift) & 0xFF; }
uint32_t Rgb(uint32_t p) { return p & 0xFFFFFF; }
// The level must not exceed 255, or it would carry into the next channel. Grey(15) is 0x0F0F0F;
// the alpha byte stays 0 and is added by the caller where it matters.
uint32_t Grey(uint32_t level) { return level * 0x010101u; }

// The standard fixes the sequence mt19937 gives for a seed, so a failing picture can be reproduced
// anywhere. All 32 bits are random, alpha included.
std::unique_ptr<HostFrame> NoiseFrame(int32_t w, int32_t h, uint32_t seed) {
  auto frame = std::make_unique<HostFrame>(videohost::FrameLayout{w, h, 0, false, 32});
  std::mt19937 random(seed);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) frame->SetPixel(x, y, static_cast<uint32_t>(random()));
  return frame;
}

// Runs the numpy working `command` on `input`; `output` is read by checks and replaced by
// the expected picture for makers. Returns what the script printed.
std::string Oracle(const std::string& command, const HostFrame& input, HostFrame* output,
                   const std::vector<std::string>& args = {}) {
  // The process id keeps test processes running side by side from overwriting each other's files.
  // Within one process a command's files are removed before the next call uses the same names.
  const std::string stem = ::testing::TempDir() + "tqv_oracle_" + std::to_string(::getpid()) + "_" + command;
  // Rows are written one by one, top to bottom, so the script sees a packed picture without the
  // frame's padding or row direction. Four bytes per pixel are assumed, so this is for 32-bit
  // frames only.
  auto save = [](const HostFrame& frame, const std::string& path) {
    std::ofstream file(path, std::ios::binary);
    for (int32_t y = 0; y < frame.Height(); ++y)
      file.write(reinterpret_cast<const char*>(frame.PictureRow(y)), std::streamsize(frame.Width()) * 4);
  };
  save(input, stem + ".in");
  if (output != nullptr) save(*output, stem + ".out");
  std::ostringstream line;
  line << "/usr/bin/python3 " << SUITE_SOURCE_DIR << "/tests/oracles/tqv_pixel_oracle.py " << command << " "
       << input.Width() << " " << input.Height() << " " << stem << ".in " << stem << ".out";
  for (const std::string& a : args) line << " " << a;
  std::string printed;
  // If the script cannot be started or fails without printing, the text stays empty. It then
  // equals neither "ok" nor "0", and the caller's assertion fails instead of the check being
  // skipped.
  if (FILE* pipe = ::popen(line.str().c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) printed += buffer;
    ::pclose(pipe);
  }
  // Only an answer starting with "ok" means that the script wrote a picture. A check that prints a
  // number leaves the caller's output as it was.
  if (output != nullptr && printed.rfind("ok", 0) == 0) {
    std::ifstream file(stem + ".out", std::ios::binary);
    for (int32_t y = 0; y < output->Height(); ++y)
      file.read(reinterpret_cast<char*>(output->PictureRow(y)), std::streamsize(output->Width()) * 4);
  }
  std::remove((stem + ".in").c_str());
  std::remove((stem + ".out").c_str());
  while (!printed.empty() && printed.back() == '\n') printed.pop_back();
  // Removes the line end, so that callers can compare with "ok" or "0" directly.
  return printed;
}

// --- Zoom ----------------------------------------------------------------------------

uint32_t TwiceScaled(uint32_t p) {
  uint32_t out = 0;
  // Each of the two passes rounds down, so they cannot be merged into one factor: 255 becomes 254
  // and then 253, 100 becomes 99 and then 98, and 1 becomes 0. The loop runs to 32, so alpha loses
  // the same.
  for (int shift = 0; shift < 32; shift += 8) out |= (((255 * Channel(p, shift)) >> 8) * 255 >> 8) << shift;
  return out;
}

TEST(TqvZoom, SizeZeroScalesEveryFastPathPixelTwiceBy255Over256AlphaIncluded) {
  for (const auto& [w, h] : {std::pair{200, 61}, std::pair{1920, 4}, std::pair{4096, 3}}) {
    SCOPED_TRACE(::testing::Message() << w << "x" << h);
    // A horizontal ramp that names its column, so a column read from elsewhere shows.
    auto input = std::make_unique<HostFrame>(videohost::FrameLayout{w, h, 0, false, 32});
    // For x = 300 and y = 2 the pixel has red 44, green 18, blue 7 and alpha 54. Red repeats every
    // 256 columns, and blue tells the repeats apart. Blue stays below 256 for the three sizes
    // used, so it never spills into green.
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        input->SetPixel(x, y, (uint32_t((x * 7 + y) & 0xFF) << 24) | (uint32_t(x & 0xFF) << 16) |
                                  (uint32_t((x >> 4) & 0xFF) << 8) | uint32_t((x >> 8) + 3 * y));
    auto output = RenderWith("TQVZoom", *input, {{0, 0}});
    ASSERT_TRUE(output);
    int wrong = 0;
    // The last row and the last two columns are left out, as the formula is not claimed for them.
    // Mismatches are counted instead of asserted, so a fault gives one number and not thousands of
    // messages.
    for (int32_t y = 0; y + 1 < h; ++y)
      for (int32_t x = 0; x + 2 < w; ++x) wrong += output->PixelAt(x, y) != TwiceScaled(input->PixelAt(x, y));
    EXPECT_EQ(wrong, 0);
  }
}

TEST(TqvZoom, FieldModeKeepsStripesApartOnlyAbove172Columns) {
  for (int32_t w : {173, 172}) {
    SCOPED_TRACE(w);
    const int32_t h = 100;
    auto input = std::make_unique<HostFrame>(videohost::FrameLayout{w, h, 0, false, 32});
    // Black even rows and white odd rows are the hardest test of field separation: a sampler that
    // mixes neighbouring rows turns both towards grey at once.
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) input->SetPixel(x, y, y % 2 == 0 ? 0xFF000000u : 0xFFFFFFFFu);
    input->SetFieldMode(1);
    auto output = RenderWith("TQVZoom", *input, {{0, 50}});
    ASSERT_TRUE(output);
    // Each starts at the end opposite to what is searched for, so after the loop they hold the
    // brightest value in the even rows and the darkest in the odd rows.
    uint32_t evenMax = 0, oddMin = 255;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        for (int shift : {0, 8, 16}) {
          const uint32_t c = Channel(output->PixelAt(x, y), shift);
          if (y % 2 == 0) evenMax = std::max(evenMax, c);
          else oddMin = std::min(oddMin, c);
        }
    if (w == 173) {
      EXPECT_EQ(evenMax, 0u);
      // White may lose a little in the sampler's weights, as 255 becomes 253 in TwiceScaled, so
      // 250 is accepted. Black has nothing to lose and must be exactly 0.
      EXPECT_GE(oddMin, 250u);
    } else {
      // One column fewer and the rows do mix: somewhere an even row rises above 50 and an odd row
      // falls below 200. Together with the branch above this pins the switch between 172 and 173
      // columns.
      EXPECT_GT(evenMax, 50u);
      EXPECT_LT(oddMin, 200u);
    }
  }
}

// --- Identities ------------------------------------------------------------------------

struct IdentityCase {
  std::string file;
  Settings settings;
};

TEST(TqvIdentity, TheseSettingsReturnTheInputAlphaIncluded) {
  // TQVCrosseyed is listed three times because either end of parameter 1, or parameter 0 at zero
  // with parameter 1 in the middle, has to give the input back. TQVMedian at 11 lies just below
  // 12, a setting that does filter in the median test further down.
  const IdentityCase cases[] = {
      {"TQVHeat", {{0, 0}}},
      {"TQVCrosseyed", {{1, 0}}},
      {"TQVCrosseyed", {{1, 100}}},
      {"TQVCrosseyed", {{0, 0}, {1, 50}}},
      {"TQVMedian", {{0, 11}}},
      {"TQVOneColor", {{3, 100}}},
      {"TQVSparkleByColor", {{0, 0}, {1, 0}, {2, 0}}},
      {"TQVSoftFocus", {{1, 100}}},
  };
  auto input = videotest::PatternFrame(97, 61);
  for (const IdentityCase& c : cases) {
    SCOPED_TRACE(c.file + " " + ::testing::PrintToString(c.settings));
    auto output = RenderWith(c.file, *input, c.settings, RequestAt(5));
    ASSERT_TRUE(output);
    EXPECT_TRUE(videotest::SamePicture(*output, *input));
  }
}

// --- 16x9 ------------------------------------------------------------------------------

TEST(Tqv16x9, BarsAndSqueezedPictureAsTheLetterboxTableGives) {
  for (int32_t h : {480, 486, 7, 1}) {
    SCOPED_TRACE(h);
    const int32_t w = 37;
    auto input = std::make_unique<HostFrame>(videohost::FrameLayout{w, h, 0, false, 32});
    // Red, green and blue all depend on the row, so a line taken from the wrong place in the
    // squeezed picture shows up. Alpha and blue also carry the column.
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        input->SetPixel(x, y, (uint32_t((y * 11 + x) & 0xFF) << 24) | (uint32_t(y & 0xFF) << 16) |
                                  (uint32_t((y * 3) & 0xFF) << 8) | uint32_t((y * 7 + x) & 0xFF));
    auto output = RenderWith("TQV16x9", *input, {});
    ASSERT_TRUE(output);
    HostFrame expected(videohost::FrameLayout{w, h, 0, false, 32});
    // The script writes its own letterboxed picture into expected. An answer other than "ok"
    // leaves that frame blank, so the result is asserted before the pictures are compared.
    ASSERT_EQ(Oracle("letterbox", *input, &expected), "ok");
    EXPECT_TRUE(videotest::SamePicture(*output, expected));
    if (h == 480) {
      // The picture takes three quarters of 480, 360 rows, which leaves bars of 60: rows 0 to 59
      // and 420 to 479. The four rows tested are the outer and inner edges of both bars. Their
      // colour is opaque level 15, not 0.
      for (int32_t y : {0, 59, 420, 479}) EXPECT_EQ(output->PixelAt(3, y), 0xFF0F0F0Fu) << y;
    }
    if (h == 486) {
      // Three quarters of 486 is 364.5 rows, and centring them would start the lower bar near row
      // 425. These five rows must be bar already, so the layout does not simply scale with the
      // height.
      for (int32_t y = 420; y <= 424; ++y) EXPECT_EQ(output->PixelAt(5, y), 0xFF0F0F0Fu) << y;
    }
  }
}

// --- Masks and spots -------------------------------------------------------------------

TEST(TqvSpotlight, CentreKeepsTheInputAndBeyondTheRampChannelsHalve) {
  auto input = NoiseFrame(161, 480, 3);
  auto output = RenderWith("TQVSpotlight", *input, {{0, 1}, {1, 50}, {2, 50}});
  ASSERT_TRUE(output);
  const double e = 480 * 1.0 * 0.0166 * 0.5;  // Size 1: 3.98 pixels
  const double cx = 80.5, cy = 240;
  // The spot's centre is at (80.5, 240), half a pixel away from this one and well inside the
  // radius of 3.98, so the input has to come through unchanged.
  EXPECT_EQ(output->PixelAt(80, 240), input->PixelAt(80, 240));
  int halved = 0;
  for (int32_t y = 0; y < 480; ++y)
    for (int32_t x = 0; x < 161; ++x) {
      // The brightness ramp ends at 1.2 times the radius; one more pixel of margin skips
      // everything within about 5.8 pixels of the centre. The ramp's own values are not checked.
      if (std::hypot(x - cx, y - cy) <= 1.2 * e + 1) continue;
      const uint32_t p = input->PixelAt(x, y);
      uint32_t want = p & 0xFF000000u;
      // Halving is 128/256 rounded down, so 201 becomes 100. Alpha is carried over untouched
      // through the mask above.
      for (int shift : {0, 8, 16}) want |= ((128 * Channel(p, shift)) >> 8) << shift;
      ASSERT_EQ(output->PixelAt(x, y), want) << x << "," << y;
      ++halved;
    }
  // The skipped circle holds only about a hundred of the 77,280 pixels. This count fails if the
  // distance test ever excludes more than intended.
  EXPECT_GT(halved, 161 * 470);
}

// Size is read unscaled in these radii: at the default 50 the disc or spot has a radius
// of 50 x 0.0166 x 0.5 = 0.415 of the height (66.4 pixels here), not 0.0083 of it.
constexpr int32_t kDiscWidth = 240, kDiscHeight = 160;
constexpr double kDefaultRadius = 50 * 0.0166 * 0.5 * kDiscHeight;

// Red is the column, green the row, blue 100: a sample's position can be read back.
std::unique_ptr<HostFrame> PositionFrame() {
  // Both dimensions are below 256, so column and row each fit into one channel without wrapping. A
  // larger frame would make positions ambiguous.
  auto frame = std::make_unique<HostFrame>(videohost::FrameLayout{kDiscWidth, kDiscHeight, 0, false, 32});
  for (int32_t y = 0; y < kDiscHeight; ++y)
    for (int32_t x = 0; x < kDiscWidth; ++x) frame->SetPixel(x, y, 0xFF000064u | uint32_t(x) << 16 | uint32_t(y) << 8);
  return frame;
}

struct DiscCase {
  std::string file;
  double aspect;       // the host's pixel aspect; distances are measured with it
  double movedBeyond;  // in radii: from here on every pixel shows another place
};

TEST(TqvDisc, DefaultTunnelAndFunhouseKeepADiscOfFortyPercentOfTheHeightAndMoveWhatLiesBeyond) {
  // Inside the disc Tunnel samples ((j - cx) x a x 10/9 + cx, i), the pixel itself when
  // a = 0.9, and Funhouse (j + 0.5, i + 0.5); the sampler's weights (255 x 255 of 65536)
  // and its half-pixel offset and field rows move a colour by at most 3 levels here.
  // Beyond the disc Tunnel takes its source from R + (d - R)/100 and Funhouse from
  // halfway to the rim, at least 9 pixels away from the pixel itself at these distances.
  const DiscCase cases[] = {{"TQVTunnel", 0.9, 1.15}, {"TQVFunhouse", 1.0, 1.3}};
  auto input = PositionFrame();
  const double cx = kDiscWidth / 2, cy = kDiscHeight / 2;
  for (const DiscCase& c : cases) {
    SCOPED_TRACE(c.file);
    videohost::RenderRequest request = RequestAt(0);
    // The aspect stretches horizontal distances only. At 0.9 the Tunnel's disc is 66.4 rows high
    // from the centre but 66.4 / 0.9 = 73.8 columns wide.
    request.pixelAspect = c.aspect;
    auto output = RenderWith(c.file, *input, {}, request);
    ASSERT_TRUE(output);
    int kept = 0, moved = 0;
    for (int32_t y = 0; y < kDiscHeight; ++y)
      for (int32_t x = 0; x < kDiscWidth - 2; ++x) {
        // The distance is counted in radii, so the same limits serve both effects. Pixels between
        // 0.95 and movedBeyond lie in the transition at the rim and are not judged.
        const double d = std::hypot((x - cx) * c.aspect, y - cy) / kDefaultRadius;
        const uint32_t in = input->PixelAt(x, y), out = output->PixelAt(x, y);
        const int red = int(Channel(out, 16)) - int(Channel(in, 16));
        const int green = int(Channel(out, 8)) - int(Channel(in, 8));
        if (d < 0.95 && y < kDiscHeight - 2) {
          ASSERT_LE(std::abs(red), 3) << x << "," << y;
          ASSERT_LE(std::abs(green), 3) << x << "," << y;
          ++kept;
        } else if (d >= c.movedBeyond) {
          // A source at least 9 pixels away changes the column and row values by 9 or more in sum.
          // Allowing for 3 levels of sampling error leaves 6.
          ASSERT_GE(std::abs(red) + std::abs(green), 6) << x << "," << y;
          ++moved;
        }
      }
    EXPECT_GT(kept, 12000);  // about 0.95^2 x pi x 66.4^2 / aspect pixels
    EXPECT_GT(moved, 3000);
  }
}

TEST(TqvSpotlight, DefaultSpotOfFortyPercentOfTheHeightKeepsFullBrightness) {
  auto input = NoiseFrame(kDiscWidth, kDiscHeight, 5);
  auto output = RenderWith("TQVSpotlight", *input, {});
  ASSERT_TRUE(output);
  const double cx = kDiscWidth * 0.5, cy = kDiscHeight * 0.5;
  int full = 0, halved = 0;
  for (int32_t y = 0; y < kDiscHeight; ++y)
    for (int32_t x = 0; x < kDiscWidth; ++x) {
      const double d = std::hypot(x - cx, y - cy);
      const uint32_t p = input->PixelAt(x, y);
      // Half a pixel of margin on either side keeps rounding at the boundaries out of the test:
      // full brightness is required up to 65.9 pixels and halved channels from about 80.2. The
      // ring between them is the ramp.
      if (d <= kDefaultRadius - 0.5) {
        ASSERT_EQ(output->PixelAt(x, y), p) << x << "," << y;
        ++full;
      } else if (d >= 1.2 * kDefaultRadius + 0.5) {
        uint32_t want = p & 0xFF000000u;
        for (int shift : {0, 8, 16}) want |= ((128 * Channel(p, shift)) >> 8) << shift;
        ASSERT_EQ(output->PixelAt(x, y), want) << x << "," << y;
        ++halved;
      }
    }
  // Both counts guard against a loop that checks nothing. A spot sized by the smaller reading of
  // Size would already fail on the exact comparison inside 65.9 pixels.
  EXPECT_GT(full, 13500);  // pi x 65.9^2
  EXPECT_GT(halved, 8000);
}

TEST(TqvMasks, RadiusZeroMakesScopeBlackAndDreamBorderWhiteBeyondItsOuterRadius) {
  auto input = NoiseFrame(90, 64, 4);
  auto scope = RenderWith("TQVScope", *input, {{0, 0}});
  ASSERT_TRUE(scope);
  for (int32_t y = 0; y < 64; ++y)
    for (int32_t x = 0; x < 90; ++x) {
      // With radius 0 even the centre pixel turns black. Only the colour goes; the alpha below
      // must still be the input's.
      ASSERT_EQ(Rgb(scope->PixelAt(x, y)), 0u) << x << "," << y;
      ASSERT_EQ(scope->PixelAt(x, y) >> 24, input->PixelAt(x, y) >> 24);
    }

  // Both parameters 0: r0 = 0, r1 = W / 4 = 22 (aspect 1).
  auto dream = RenderWith("TQVDreamBorder", *input, {{0, 0}, {1, 0}});
  ASSERT_TRUE(dream);
  int white = 0;
  for (int32_t y = 0; y < 64; ++y)
    for (int32_t x = 0; x < 90; ++x) {
      // The outer radius is 90 / 4 rounded down, 22, plus half a pixel of margin.
      if (std::hypot(x - 45, y - 32) <= 22.5) continue;
      // White here is level 248 in each channel, not 255.
      ASSERT_EQ(Rgb(dream->PixelAt(x, y)), 0xF8F8F8u) << x << "," << y;
      ++white;
    }
  EXPECT_GT(white, 90 * 64 / 2);
  // The centre is at distance 0, equal to the inner radius, and must still count as inside: its
  // colour and alpha stay as they were.
  EXPECT_EQ(dream->PixelAt(45, 32), input->PixelAt(45, 32));
}

TEST(TqvMasks, RadiusZeroLeavesWitnessProtectionSharpEverywhere) {
  auto input = NoiseFrame(90, 64, 10);
  for (const auto& [x, y] : {std::pair{50.0, 50.0}, std::pair{0.0, 0.0}}) {
    // The second centre lies exactly on pixel (0, 0).
    auto output = RenderWith("TQVWitnessProtection", *input, {{0, 0}, {1, x}, {2, y}});
    ASSERT_TRUE(output);
    EXPECT_TRUE(videotest::SamePicture(*output, *input));
  }
  // With a radius the centre is blurred.
  auto blurred = RenderWith("TQVWitnessProtection", *input, {{0, 50}});
  ASSERT_TRUE(blurred);
  // The comparisons above would also pass for an effect that never blurs. This pixel is the
  // default centre of the 90 x 64 frame, and in noise a blur has to change it.
  EXPECT_NE(Rgb(blurred->PixelAt(45, 32)), Rgb(input->PixelAt(45, 32)));
}

// --- Colour key and glint --------------------------------------------------------------

TEST(TqvOneColor, PureRedTargetKeepsReddishPixelsAndGreysTheRest) {
  // The two halves have different alpha values, 0x80 and 0x40, so the two expected pixels also
  // show that alpha is kept for matching and for greyed pixels.
  auto input = videotest::SolidFrame(20, 10, 0x80C81414u);  // (200, 20, 20)
  for (int32_t x = 10; x < 20; ++x)
    for (int32_t y = 0; y < 10; ++y) input->SetPixel(x, y, 0x40649632u);  // (100, 150, 50)
  auto output = RenderWith("TQVOneColor", *input, {{0, 100}, {1, 0}, {2, 0}, {3, 0}});
  ASSERT_TRUE(output);
  EXPECT_EQ(output->PixelAt(3, 4), 0x80C81414u);
  // The three weights add up to 256, so a pixel that is grey already would keep its level.
  EXPECT_EQ(output->PixelAt(13, 4), 0x40000000u | Grey(123));  // (77·100 + 150·150 + 29·50) >> 8
}

TEST(TqvGlint, DurationZeroShowsAStarOnClipFramesOneAndTwoOnly) {
  auto input = NoiseFrame(120, 90, 5);
  // The expected picture without a star. It is not the input itself: 65535/65536 rounded down
  // takes one level off each channel above 0, so 200 becomes 199, and comparing with the input
  // would count nearly every pixel as lit.
  uint32_t plain[120 * 90];
  for (int32_t y = 0; y < 90; ++y)
    for (int32_t x = 0; x < 120; ++x) {
      const uint32_t p = input->PixelAt(x, y);
      uint32_t want = p & 0xFF000000u;
      for (int shift : {0, 8, 16}) want |= ((65535 * Channel(p, shift)) >> 16) << shift;
      plain[y * 120 + x] = want;
    }
  for (int64_t frame = 0; frame < 6; ++frame) {
    SCOPED_TRACE(frame);
    auto output = RenderWith("TQVGlint", *input, {{3, 0}}, RequestAt(frame, 30));
    ASSERT_TRUE(output);
    int lit = 0;
    for (int32_t y = 0; y < 90; ++y)
      for (int32_t x = 0; x < 120; ++x) lit += output->PixelAt(x, y) != plain[y * 120 + x];
    if (frame == 1 || frame == 2) {
      EXPECT_GT(lit, 20);
      // (60, 45) is the middle of the frame, where the star sits by default, so it has to be lit
      // whenever the star shows.
      EXPECT_NE(output->PixelAt(60, 45), plain[45 * 120 + 60]);
    } else {
      // On the other frames even a single differing pixel is an error, which fixes both ends of
      // the star's two-frame life.
      EXPECT_EQ(lit, 0);
    }
  }
}

// --- Thresholds and edges --------------------------------------------------------------

TEST(TqvThresholds, ExtremeContrastAtBlackLimit100IsBlackAndEdgesOfAFlatPictureFollowTheSensitivity) {
  auto input = NoiseFrame(64, 40, 6);
  auto contrast = RenderWith("TQVExtremeContrast", *input, {{0, 100}, {1, 0}});
  ASSERT_TRUE(contrast);
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 0; x < 64; ++x) ASSERT_EQ(Rgb(contrast->PixelAt(x, y)), 0u);

  auto flat = videotest::SolidFrame(64, 40, 0x7F5A8CC8u);
  // A flat picture has no edges anywhere, so the whole frame takes one level: 15 at sensitivity
  // 100 and 248 at 0. The loop includes the border pixels, which have fewer neighbours and must
  // not stand out.
  for (const auto& [sensitivity, level] : {std::pair{100.0, 15u}, std::pair{0.0, 248u}}) {
    SCOPED_TRACE(sensitivity);
    auto edges = RenderWith("TQVEdgeDetector", *flat, {{0, sensitivity}});
    ASSERT_TRUE(edges);
    for (int32_t y = 0; y < 40; ++y)
      for (int32_t x = 0; x < 64; ++x) ASSERT_EQ(edges->PixelAt(x, y), 0x7F000000u | Grey(level));
  }
}

TEST(TqvThresholds, PosterisesAtTheHalfwayThresholdAndWhiteAllKeepsOnlySumZeroBlack) {
  auto input = std::make_unique<HostFrame>(videohost::FrameLayout{4, 2, 0, false, 32});
  // 127 and 126 lie on either side of the threshold, and the third pixel mixes them, so channels
  // must be judged one by one: it becomes (248, 15, 248). The pixels with a single channel at 1
  // serve the black-and-white case below.
  const uint32_t pixels[] = {0xFF7F7F7Fu, 0xFF7E7E7Eu, 0x307F7E7Fu, 0xFF000000u,
                             0xFF000001u, 0xFF010000u, 0xFFFFFFFFu, 0x00000000u};
  // The eight values fill two rows of four: index 5 lands on column 1 of row 1.
  for (int i = 0; i < 8; ++i) input->SetPixel(i % 4, i / 4, pixels[i]);
  auto posterised = RenderWith("TQVExtremeColor", *input, {{3, 0}, {4, 0}});
  ASSERT_TRUE(posterised);
  const uint32_t want[] = {Grey(248), Grey(15), (248u << 16) | (15u << 8) | 248u, Grey(15),
                           Grey(15), Grey(15), Grey(248), Grey(15)};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(Rgb(posterised->PixelAt(i % 4, i / 4)), want[i]) << i;
    EXPECT_EQ(posterised->PixelAt(i % 4, i / 4) >> 24, pixels[i] >> 24) << i;
  }
  // At this setting any colour above zero turns white. The pixel with only blue 1 is the sharp
  // case: a weighted grey, 29 x 1 >> 8, would be 0 and could not be told from black. The last
  // pixel has alpha 0 and is black by its colour alone.
  auto white = RenderWith("TQVExtremeBlackAndWhite", *input, {{0, 100}, {1, 0}, {2, 0}});
  ASSERT_TRUE(white);
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(Rgb(white->PixelAt(i % 4, i / 4)), (pixels[i] & 0xFFFFFF) == 0 ? Grey(15) : Grey(248)) << i;
}

TEST(TqvExtremeBlackAndWhite, ThresholdIsTheCumulativeHistogramsAsNumpyFindsIt) {
  for (double share : {0.0, 0.01, 0.25, 0.5, 0.9, 1.0}) {
    SCOPED_TRACE(share);
    auto input = NoiseFrame(67, 45, 11);
    // A few flat patches so that whole bins straddle the limit.
    for (int32_t y = 0; y < 10; ++y)
      for (int32_t x = 0; x < 67; ++x) input->SetPixel(x, y, 0xFF404040u);
    // The effect takes a percentage and the script a fraction, so 0.25 is passed as 25 here and as
    // 0.250000 there. The ends 0.0 and 1.0 test a limit at either end of the histogram.
    auto output = RenderWith("TQVExtremeBlackAndWhite", *input, {{0, share * 100}, {1, 0}, {2, 0}});
    ASSERT_TRUE(output);
    HostFrame expected(videohost::FrameLayout{67, 45, 0, false, 32});
    ASSERT_EQ(Oracle("bw", *input, &expected, {std::to_string(share)}), "ok");
    for (int32_t y = 0; y < 45; ++y)
      for (int32_t x = 0; x < 67; ++x) ASSERT_EQ(Rgb(output->PixelAt(x, y)), Rgb(expected.PixelAt(x, y)));
  }
}

TEST(TqvExtremeContrast, EqualisesGreyRampsAsNumpyDoesWithinOne) {
  for (const auto& [black, blend] : {std::pair{0.0, 0.0}, std::pair{0.3, 0.0}, std::pair{0.5, 0.5}}) {
    SCOPED_TRACE(::testing::Message() << black << " " << blend);
    auto input = std::make_unique<HostFrame>(videohost::FrameLayout{256, 24, 0, false, 32});
    for (int32_t y = 0; y < 24; ++y)
      for (int32_t x = 0; x < 256; ++x) {
        // Grey ramps of several slopes, and one tinted ramp.
        const uint32_t v = (y < 8 ? x : y < 16 ? x / 2 + 64 : (x * x) / 256) & 0xFF;
        // Rows 0 to 7 run through all levels, rows 8 to 15 only from 64 to 191, and the rest
        // follow a curve from 0 to 254. In row 23 a value of 200 becomes (200, 100, 66), so colour
        // is tested as well as grey.
        input->SetPixel(x, y, 0xFF000000u | (y == 23 ? (v << 16) | ((v / 2) << 8) | (v / 3) : Grey(v)));
      }
    auto output = RenderWith("TQVExtremeContrast", *input, {{0, black * 100}, {1, blend * 100}});
    ASSERT_TRUE(output);
    HostFrame expected(videohost::FrameLayout{256, 24, 0, false, 32});
    // The script receives the same two values as fractions. Its result is compared within one
    // level per channel below, which leaves room for different rounding in the two workings.
    ASSERT_EQ(Oracle("contrast", *input, &expected, {std::to_string(black), std::to_string(blend)}), "ok");
    for (int32_t y = 0; y < 24; ++y)
      for (int32_t x = 0; x < 256; ++x)
        for (int shift : {0, 8, 16})
          ASSERT_NEAR(int(Channel(output->PixelAt(x, y), shift)), int(Channel(expected.PixelAt(x, y), shift)), 1)
              << x << "," << y;
  }
}

// --- Softening and repair --------------------------------------------------------------

TEST(TqvMedian, EachPixelIsTheMiddleRankedNeighbourAsNumpyRanksThem) {
  for (const auto& [size, l] : {std::pair{12, 2}, std::pair{45, 5}, std::pair{100, 10}}) {
    SCOPED_TRACE(l);
    // The seed depends on l, so each setting gets its own noise: seeds 9, 12 and 17.
    auto input = NoiseFrame(53, 37, 7 + l);
    auto output = RenderWith("TQVMedian", *input, {{0, double(size)}});
    ASSERT_TRUE(output);
    // Here the script judges the output instead of making a picture, and it must print 0. As that
    // does not start with "ok", the rendered frame is not overwritten.
    EXPECT_EQ(Oracle("median", *input, output.get(), {std::to_string(l)}), "0");
  }
}

TEST(TqvPixelFixer, LeavesEveryPixelOutsideItsBoxAsItWas) {
  auto input = NoiseFrame(720, 480, 8);
  for (double size : {0.0, 50.0, 100.0}) {
    SCOPED_TRACE(size);
    auto output = RenderWith("TQVPixelFixer", *input, {{0, size}, {1, 30}, {2, 60}});
    ASSERT_TRUE(output);
    // Centre (216, 288); the box reaches 40 x S columns and 40 x S rows (aspect 1), plus one.
    const double reach = 40.0 * size / 100.0 + 2.0;
    int changed = 0;
    for (int32_t y = 0; y < 480; ++y)
      for (int32_t x = 0; x < 720; ++x) {
        // Unchanged pixels are skipped wherever they lie, so the test limits where changes may
        // happen and does not say that each pixel in the box must change.
        if (output->PixelAt(x, y) == input->PixelAt(x, y)) continue;
        ++changed;
        ASSERT_LE(std::abs(x - 216), reach) << x << "," << y;
        ASSERT_LE(std::abs(y - 288), reach) << x << "," << y;
      }
    // Holds at size 0 too, so even the smallest box has to repair something; an effect that does
    // nothing fails here.
    EXPECT_GT(changed, 4);
  }
}

// --- Sunset and Moonlight --------------------------------------------------------------

TEST(TqvGradient, FullDarkeningGives15AndHalfDarkeningFollowsFloatPowers) {
  auto input = NoiseFrame(80, 50, 9);
  // The exponents are text because they go straight onto the script's command line, one each for
  // red, green and blue.
  struct Tint {
    const char* file;
    const char* exponents[3];
  };
  for (const Tint& t : {Tint{"TQVSunset", {"0.7", "1", "0.75"}}, Tint{"TQVMoonlight", {"1", "1", "0.75"}}}) {
    SCOPED_TRACE(t.file);
    auto dark = RenderWith(t.file, *input, {{0, 100}, {1, 100}});
    ASSERT_TRUE(dark);
    // Full darkening does not reach 0: each channel ends at 15, whatever the input was.
    for (int32_t y = 0; y < 50; ++y)
      for (int32_t x = 0; x < 80; ++x) ASSERT_EQ(Rgb(dark->PixelAt(x, y)), Grey(15));

    auto half = RenderWith(t.file, *input, {{0, 50}, {1, 50}, {2, 30}});
    ASSERT_TRUE(half);
    HostFrame expected(videohost::FrameLayout{80, 50, 0, false, 32});
    // Only the exponents are passed on. The settings 50, 50 and 30 used just above are not, so
    // they have to agree with what the script works with, and a change to one needs the same
    // change in the other.
    ASSERT_EQ(Oracle("gradient", *input, &expected, {t.exponents[0], t.exponents[1], t.exponents[2]}), "ok");
    for (int32_t y = 0; y < 50; ++y)
      for (int32_t x = 0; x < 80; ++x) {
        // The comparison is exact, without the tolerance of one used for the contrast test, so
        // both workings have to round the powers alike for each pixel.
        ASSERT_EQ(Rgb(half->PixelAt(x, y)), Rgb(expected.PixelAt(x, y))) << x << "," << y;
        ASSERT_EQ(half->PixelAt(x, y) >> 24, input->PixelAt(x, y) >> 24);
      }
  }
}

}  // namespace
