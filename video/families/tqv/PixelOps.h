// Single-pixel operations of the TQV images. Points outside an image are ignored when
// writing and clamped to the nearest edge when reading; an empty image is never touched.
// Pixels are read and written as 4 bytes (one load or store on this machine), so a row
// or an allocation at any byte address is safe.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "video/families/tqv/ImageBuffer.h"

namespace video::tqv {

// Channels that an effect synthesises or blends stay within these limits.
constexpr int kChannelFloor = 15;
constexpr int kChannelCeiling = 248;
constexpr Pixel kOpaque = 0xFF000000u;
constexpr double kByteToUnit = 0.00392156862745098;  // 1/255

inline Pixel LoadPixel(const void* address) {
  Pixel p;
  std::memcpy(&p, address, sizeof p);
  return p;
}

inline void StorePixel(void* address, Pixel p) { std::memcpy(address, &p, sizeof p); }

inline int Blue(Pixel p) { return static_cast<int>(p & 0xFF); }
inline int Green(Pixel p) { return static_cast<int>((p >> 8) & 0xFF); }
inline int Red(Pixel p) { return static_cast<int>((p >> 16) & 0xFF); }
inline int Alpha(Pixel p) { return static_cast<int>(p >> 24); }

// The colour with another alpha, limited to 0..255.
inline Pixel WithAlpha(Pixel colour, int alpha) {
  return (colour & 0x00FFFFFFu) | (static_cast<Pixel>(std::clamp(alpha, 0, 255)) << 24);
}

// Each channel keeps its own low 8 bits.
inline Pixel MakePixel(int red, int green, int blue, int alpha) {
  return (static_cast<Pixel>(alpha & 0xFF) << 24) | (static_cast<Pixel>(red & 0xFF) << 16) |
         (static_cast<Pixel>(green & 0xFF) << 8) | static_cast<Pixel>(blue & 0xFF);
}

// The per-channel mean of two pixels, rounded down; alpha 255.
inline Pixel MeanOfTwo(Pixel a, Pixel b) {
  return MakePixel((Red(a) + Red(b)) / 2, (Green(a) + Green(b)) / 2, (Blue(a) + Blue(b)) / 2, 255);
}

inline void SetPixelChecked(ImageBuffer& image, int32_t x, int32_t y, Pixel colour) {
  if (image.IsEmpty() || x < image.Left() || x > image.Right() || y < image.Top() || y > image.Bottom()) return;
  StorePixel(image.RowPointer(x, y), colour);
}

// The pixel at (x, y) with each coordinate clamped into the image; 0 for an empty image.
inline Pixel FetchPixelClamped(const ImageBuffer& image, int32_t x, int32_t y) {
  if (image.IsEmpty()) return 0;
  const int32_t cx = std::min(image.Right(), std::max(0, x));
  const int32_t cy = std::min(image.Bottom(), std::max(0, y));
  return LoadPixel(image.RowPointer(cx, cy));
}

// Source-over blend of `colour` by its alpha, each channel truncated and clamped to the
// family's limits; an opaque colour is written unchanged.
inline void BlendPixel(int32_t x, int32_t y, Pixel colour, ImageBuffer& image) {
  if (image.IsEmpty() || x < 0 || y < 0 || x >= image.Width() || y >= image.Height()) return;
  const int alpha = Alpha(colour);
  if (alpha == 255) {
    SetPixelChecked(image, x, y, colour);
    return;
  }
  const double a = alpha * kByteToUnit;
  const Pixel old = LoadPixel(image.RowPointer(std::min(x, image.Right()), std::min(y, image.Bottom())));
  auto mix = [a](int from, int to) {
    const int value = static_cast<int>((1.0 - a) * from + a * to);
    return std::clamp(value, kChannelFloor, kChannelCeiling);
  };
  StorePixel(image.RowPointer(x, y),
             MakePixel(mix(Red(old), Red(colour)), mix(Green(old), Green(colour)), mix(Blue(old), Blue(colour)), 255));
}

}  // namespace video::tqv
