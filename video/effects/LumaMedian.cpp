#include "video/effects/LumaMedian.h"

#include <algorithm>

namespace video::effects {

int32_t GatherNeighbors(const tqv::ImageBuffer& image, int32_t x, int32_t y, int32_t l, tqv::Pixel* list) {
  const int32_t first = -(l / 2);
  const int32_t end = l - l / 2;
  int32_t count = 0;
  for (int32_t dx = first; dx < end; ++dx) {
    const int32_t column = std::clamp(x + dx, 0, image.Right());
    for (int32_t dy = first; dy < end; ++dy) {
      if (dx == 0 && dy == 0) continue;
      const int32_t row = std::clamp(y + 2 * dy, 0, image.Bottom());
      list[count++] = KeyedPixel(*image.RowPointer(column, row));
    }
  }
  return count;
}

tqv::Pixel SelectByLuma(tqv::Pixel* list, int32_t n) {
  if (n <= 0) return 0;
  // Keys sit in the top byte, so ordering whole words orders keys; equal keys may come
  // out in either order.
  std::nth_element(list, list + n / 2, list + n);
  return list[n / 2];
}

}  // namespace video::effects
