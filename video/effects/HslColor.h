// One pixel's colour kept as bytes and as hue, saturation and lightness, each form brought
// up to date from the other only when it is read (DeFlicker's colour model). Lightness and
// saturation lie in 0..1, hue in degrees.
#pragma once

#include <cstdint>

namespace video {

class HslColor {
 public:
  // Lightness = (largest + smallest byte) x this, in single precision.
  static constexpr float kLightnessFactor = 1.0f / 510.0f;

  // Pixels of `count`, B, G, R first in each: out's colour bytes become the in pixel's
  // colour with its lightness times `factor` (at most 1), exactly as SetRgb, GetLightness,
  // SetLightness and the byte getters give them one pixel at a time; out's alpha byte, when
  // it has one, takes in's (opaque when in has none). Eight pixels at a time in vector lanes.
  static void ScaleLightness(const uint8_t* in, int inBytesPerPixel, uint8_t* out, int outBytesPerPixel, int count,
                             double factor);
  // The sum of LightnessOf over `width` pixels of each of `rows` rows (row y at first +
  // y x step), with the same bits as adding each pixel's value to a double in turn: whole
  // numbers of 2^-32 while that sum is exact, one pixel at a time beyond.
  static double SumLightness(const uint8_t* first, int64_t step, int rows, int width, int bytesPerPixel);

  // The lightness of a colour as GetLightness gives it after SetRgb, without the rest of
  // the conversion.
  static float LightnessOf(uint8_t red, uint8_t green, uint8_t blue) {
    const int mx = red > green ? (red > blue ? red : blue) : (green > blue ? green : blue);
    const int mn = red < green ? (red < blue ? red : blue) : (green < blue ? green : blue);
    return static_cast<float>(mx + mn) * kLightnessFactor;
  }

  void SetRgb(uint8_t red, uint8_t green, uint8_t blue) {
    UpdateBytes();
    red_ = red;
    green_ = green;
    blue_ = blue;
    hslCurrent_ = false;
  }
  float GetLightness() {
    UpdateHsl();
    return lightness_;
  }
  float GetSaturation() {
    UpdateHsl();
    return saturation_;
  }
  float GetHue() {
    UpdateHsl();
    return hue_;
  }
  void SetLightness(float lightness) {
    UpdateHsl();
    lightness_ = lightness;
    bytesCurrent_ = false;
  }
  uint8_t Red() {
    UpdateBytes();
    return red_;
  }
  uint8_t Green() {
    UpdateBytes();
    return green_;
  }
  uint8_t Blue() {
    UpdateBytes();
    return blue_;
  }

 private:
  void UpdateHsl();
  void UpdateBytes();

  static constexpr uint8_t kOpaqueAlpha = 255;

  uint8_t red_ = 0, green_ = 0, blue_ = 0;
  float hue_ = 0.0f, saturation_ = 0.0f, lightness_ = 0.0f;
  bool bytesCurrent_ = true;
  bool hslCurrent_ = false;
};

}  // namespace video
