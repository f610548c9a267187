// Geometry and pixels of the bitmap editor kit: rectangles as left, top, right, bottom in
// frame pixels (right and bottom exclusive) and 32-bit pixels 0xAARRGGBB, rows top-down.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct CPoint {
  int32_t x = 0;
  int32_t y = 0;
};

struct CRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;

  int32_t width() const { return right - left; }
  int32_t height() const { return bottom - top; }
  bool pointInside(CPoint p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
};

// A picture in memory: what the bitmaps decode to and what the frame draws into.
struct CPixels {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> pixels;  // width x height, row after row from the top

  void resize(int32_t w, int32_t h) {
    width = w;
    height = h;
    pixels.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0xFF000000u);
  }
  uint32_t at(int32_t x, int32_t y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};
