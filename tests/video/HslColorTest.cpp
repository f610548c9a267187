// DeFlicker's colour model against Python's colorsys (an independent HLS implementation).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "video/effects/HslColor.h"

namespace {

struct Rgb {
  int r, g, b;
};

const std::vector<Rgb> kColours = {{200, 20, 20}, {128, 128, 128}, {0, 0, 0},     {255, 255, 255}, {10, 200, 90},
                                   {30, 60, 240}, {255, 0, 255},   {250, 250, 3}, {1, 2, 3},       {90, 40, 40},
                                   {240, 200, 200}, {17, 180, 181}};
constexpr double kFactor = 1.3;

// "h l s r2 g2 b2" per colour: colorsys's hue, lightness, saturation, and the bytes of the
// colour with its lightness times kFactor (at most 1), truncated as the effect stores them.
std::vector<std::vector<double>> Colorsys() {
  std::ostringstream script;
  script << "import colorsys,math\nfor r,g,b in [";
  for (const Rgb& c : kColours) script << "(" << c.r << "," << c.g << "," << c.b << "),";
  script << "]:\n h,l,s=colorsys.rgb_to_hls(r/255,g/255,b/255)\n"
            " l2=min(1.0,l*" << kFactor << ")\n"
            " r2,g2,b2=colorsys.hls_to_rgb(h,l2,s)\n"
            " print(h,l,s,math.floor(r2*255),math.floor(g2*255),math.floor(b2*255))\n";
  const std::string command = "/usr/bin/python3 -c '" + script.str() + "'";
  std::vector<std::vector<double>> rows;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return rows;
  char line[512];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::istringstream in(line);
    std::vector<double> row(6);
    for (double& v : row) in >> v;
    rows.push_back(row);
  }
  pclose(pipe);
  return rows;
}

TEST(HslColor, AgreesWithColorsysOnHueLightnessSaturationAndBrightening) {
  const auto expected = Colorsys();
  ASSERT_EQ(expected.size(), kColours.size());
  for (size_t i = 0; i < kColours.size(); ++i) {
    const Rgb& c = kColours[i];
    SCOPED_TRACE(std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b));
    video::HslColor colour;
    colour.SetRgb(static_cast<uint8_t>(c.r), static_cast<uint8_t>(c.g), static_cast<uint8_t>(c.b));
    EXPECT_NEAR(colour.GetLightness(), expected[i][1], 1e-6);
    EXPECT_NEAR(colour.GetSaturation(), expected[i][2], 1e-5);
    if (expected[i][2] != 0.0) {
      // colorsys gives 0..1 and 0 for red; the model gives degrees and keeps 360 for a red
      // whose green and blue are equal.
      const double hue = std::fmod(colour.GetHue() / 360.0, 1.0);
      EXPECT_NEAR(hue, expected[i][0], 1e-5);
    }
    const float brighter = std::min(1.0f, static_cast<float>(colour.GetLightness() * kFactor));
    colour.SetLightness(brighter);
    EXPECT_NEAR(colour.Red(), expected[i][3], 1);
    EXPECT_NEAR(colour.Green(), expected[i][4], 1);
    EXPECT_NEAR(colour.Blue(), expected[i][5], 1);
  }
}

TEST(HslColor, KnownValuesAndGreysStayGrey) {
  video::HslColor colour;
  colour.SetRgb(200, 20, 20);
  EXPECT_NEAR(colour.GetLightness(), 0.431, 0.0005);
  EXPECT_NEAR(colour.GetSaturation(), 0.818, 0.0005);
  EXPECT_FLOAT_EQ(colour.GetHue(), 360.0f);  // pure red with equal green and blue
  for (int v = 0; v < 256; v += 5) {
    colour.SetRgb(static_cast<uint8_t>(v), static_cast<uint8_t>(v), static_cast<uint8_t>(v));
    colour.SetLightness(std::min(1.0f, colour.GetLightness() * 1.1f));
    EXPECT_EQ(colour.Red(), colour.Green());
    EXPECT_EQ(colour.Green(), colour.Blue());
  }
}

}  // namespace

namespace {

TEST(HslColor, TheLightnessShortcutEqualsTheFullConversion) {
  video::HslColor colour;
  for (int r = 0; r < 256; r += 15)
    for (int g = 0; g < 256; g += 17)
      for (int b = 0; b < 256; b += 5) {
        colour.SetRgb(static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b));
        ASSERT_EQ(video::HslColor::LightnessOf(static_cast<uint8_t>(r), static_cast<uint8_t>(g),
                                               static_cast<uint8_t>(b)),
                  colour.GetLightness());
      }
}

}  // namespace

namespace {

// The one-pixel model's result for a pixel brightened by `factor`, as DeFlicker used it
// pixel by pixel: the reference for the four-lane run.
void BrightenOne(const uint8_t* in, uint8_t* out, double factor) {
  video::HslColor colour;
  colour.SetRgb(in[2], in[1], in[0]);
  float lightness = static_cast<float>(colour.GetLightness() * factor);
  if (lightness > 1.0f) lightness = 1.0f;
  colour.SetLightness(lightness);
  out[0] = colour.Blue();
  out[1] = colour.Green();
  out[2] = colour.Red();
}

TEST(HslColor, ScalingARunGivesEachPixelsBytesOfTheOnePixelModelAndKeepsAlpha) {
  // Every level a multiple of 15, a spread of others and the ends' neighbours, in every
  // combination: greys, pure hues, each channel the largest, ties between two.
  std::vector<int> levels = {1, 2, 3, 7, 64, 127, 128, 129, 200, 252, 253, 254};
  for (int v = 0; v < 256; v += 15) levels.push_back(v);
  std::vector<uint8_t> pixels;
  for (int r : levels)
    for (int g : levels)
      for (int b : levels) pixels.insert(pixels.end(), {uint8_t(b), uint8_t(g), uint8_t(r), uint8_t(r ^ g ^ b)});
  const int count = static_cast<int>(pixels.size() / 4) - 1;  // not a multiple of four
  for (const double factor : {1.0, 1.0001, 1.05, 1.3, 2.7}) {
    SCOPED_TRACE(factor);
    std::vector<uint8_t> run(pixels.size(), 0), three(size_t(count) * 3), fromThree(pixels.size(), 0);
    video::HslColor::ScaleLightness(pixels.data(), 4, run.data(), 4, count, factor);
    for (int i = 0; i < count; ++i) std::copy_n(&pixels[size_t(i) * 4], 3, &three[size_t(i) * 3]);
    video::HslColor::ScaleLightness(three.data(), 3, fromThree.data(), 4, count, factor);
    for (int i = 0; i < count; ++i) {
      uint8_t expected[3];
      BrightenOne(&pixels[size_t(i) * 4], expected, factor);
      const uint8_t* got = &run[size_t(i) * 4];
      ASSERT_EQ(got[0], expected[0]) << i;
      ASSERT_EQ(got[1], expected[1]) << i;
      ASSERT_EQ(got[2], expected[2]) << i;
      ASSERT_EQ(got[3], pixels[size_t(i) * 4 + 3]) << i;  // the input's alpha
      ASSERT_TRUE(std::equal(got, got + 3, &fromThree[size_t(i) * 4])) << i;
      ASSERT_EQ(fromThree[size_t(i) * 4 + 3], 255) << i;  // a 24-bit input gives opaque alpha
    }
    EXPECT_EQ(run[size_t(count) * 4 + 1], 0);  // nothing beyond the run
  }
}

// The plain sum: each pixel's lightness added to a double in turn.
double SumOneByOne(const uint8_t* first, int64_t step, int rows, int width, int bytesPerPixel) {
  double sum = 0.0;
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < width; ++x) {
      const uint8_t* p = first + y * step + int64_t{x} * bytesPerPixel;
      sum += video::HslColor::LightnessOf(p[2], p[1], p[0]);
    }
  return sum;
}

TEST(HslColor, TheLightnessSumHasTheBitsOfAddingOnePixelAtATime) {
  struct Case {
    int width, height, bytesPerPixel;
    bool bottomUp;
    uint8_t floor;  // levels from floor to 255: a high floor takes the largest sum past 2^21
  };
  const Case cases[] = {{1, 1, 4, false, 0},     {7, 3, 3, false, 0},         {173, 97, 4, true, 0},
                        {300, 200, 3, true, 100}, {2200, 970, 4, false, 253}};
  std::mt19937 random(7);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
    std::vector<uint8_t> frame(size_t(c.width) * c.height * c.bytesPerPixel);
    std::uniform_int_distribution<int> level(c.floor, 255);
    for (uint8_t& v : frame) v = static_cast<uint8_t>(level(random));
    const int64_t stride = int64_t{c.width} * c.bytesPerPixel;
    const uint8_t* top = c.bottomUp ? frame.data() + (c.height - 1) * stride : frame.data();
    const int64_t step = c.bottomUp ? -stride : stride;
    const double expected = SumOneByOne(top, step, c.height, c.width, c.bytesPerPixel);
    EXPECT_EQ(video::HslColor::SumLightness(top, step, c.height, c.width, c.bytesPerPixel), expected);
    if (c.floor == 253) {
      EXPECT_GT(expected, 2097152.0);  // past 2^21: the last rows are added one pixel at a time
    }
  }
}

}  // namespace
