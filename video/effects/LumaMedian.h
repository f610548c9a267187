// Ranking a pixel's neighbourhood by brightness, for Median and PixelFixer. A keyed pixel
// carries its brightness key (R + G + B) / 3 in its top byte, the colour bytes kept, so
// comparing whole words ranks by key. Neighbourhoods take rows two apart, keeping each
// interlaced field to itself. Allocates nothing.
#pragma once

#include <cstdint>

#include "video/families/tqv/ImageBuffer.h"

namespace video::effects {

// The largest neighbourhood side, and the most values a gathering can give.
constexpr int32_t kLargestNeighbourhood = 10;
constexpr int32_t kMostNeighbours = kLargestNeighbourhood * kLargestNeighbourhood - 1;

inline tqv::Pixel KeyedPixel(tqv::Pixel p) {
  const uint32_t key = ((p & 0xFF) + ((p >> 8) & 0xFF) + ((p >> 16) & 0xFF)) / 3;
  return (p & 0x00FFFFFFu) | (key << 24);
}

// The keyed pixels of the l x l neighbourhood of (x, y) without the centre: columns
// x - l/2 .. x + l - l/2 - 1 and rows y + 2 dy for dy in the same range, each limited to
// the image. `list` holds at least l x l - 1 values. Returns l x l - 1.
int32_t GatherNeighbors(const tqv::ImageBuffer& image, int32_t x, int32_t y, int32_t l, tqv::Pixel* list);

// The gathered value of rank n / 2 (from 0, ascending key): the median when n is odd,
// the upper of the two middle values when n is even. Reorders the list.
tqv::Pixel SelectByLuma(tqv::Pixel* list, int32_t n);

}  // namespace video::effects
