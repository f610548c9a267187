/*
 * Averages 2x2 blocks of source pixels into single destination pixels, working on several colour
 * channels inside one 32-bit word. The sizes are checked once up front, so the loops read rows and
 * columns without any bounds test.
 */
#include "video/families/tqv/Downsample2x.h"

#include "video/families/tqv/PixelOps.h"

namespace video::tqv {

void Downsample2x(const ImageBuffer& source, ImageBuffer& destination) {
  if (source.IsEmpty() || destination.IsEmpty()) return;
  // Bounds are inclusive, hence the + 1: a destination ending at column 959 needs a source ending
  // at 2 x 959 + 1 = 1919.
  const bool columnsFit = source.Right() + 2 * destination.Left() == source.Left() + 2 * destination.Right() + 1;
  const bool rowsFit = source.Bottom() + 2 * destination.Top() == source.Top() + 2 * destination.Bottom() + 1;
  if (!columnsFit || !rowsFit) return;
  const int32_t width = destination.Width();
  for (int32_t y = 0; y < destination.Height(); ++y) {
    const uint8_t* upper = reinterpret_cast<const uint8_t*>(source.Row(2 * y));
    const uint8_t* lower = reinterpret_cast<const uint8_t*>(source.Row(2 * y + 1));
    uint8_t* out = reinterpret_cast<uint8_t*>(destination.Row(y));
    for (int32_t x = 0; x < width; ++x) {
      const Pixel a = LoadPixel(upper + 8 * x);
      const Pixel b = LoadPixel(upper + 8 * x + 4);
      const Pixel c = LoadPixel(lower + 8 * x);
      const Pixel d = LoadPixel(lower + 8 * x + 4);
      // Per channel the four bytes sum to at most 1020; two channels fit one word apart.
      const uint32_t redBlue = (a & 0xFF00FFu) + (b & 0xFF00FFu) + (c & 0xFF00FFu) + (d & 0xFF00FFu);
      const uint32_t green = (a & 0xFF00u) + (b & 0xFF00u) + (c & 0xFF00u) + (d & 0xFF00u);
      // Shifting by 2 divides by four but pushes red's low two bits into bits 14-15; the masks
      // drop such remainders before the channels are joined.
      StorePixel(out + 4 * x, kOpaque | ((redBlue >> 2) & 0xFF00FFu) | ((green >> 2) & 0xFF00u));
    }
  }
}

}  // namespace video::tqv
