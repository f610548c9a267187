// DeFlicker's colour model against Python's colorsys (an independent HLS implementation).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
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
