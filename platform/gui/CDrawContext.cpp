/*
 * Both calls cut their rectangle to the target picture first and then write row by row, replacing
 * the old pixels, alpha byte included, without blending.
 */
#include "platform/gui/CDrawContext.h"

#include <algorithm>
#include <cstring>

void CDrawContext::drawPixels(const CPixels& source, const CRect& dest, CPoint offset) {
  // Work in destination coordinates; sx = x - dest.left + offset.x.
  const int32_t x0 = std::max({dest.left, 0, dest.left - offset.x});
  // The third bound is the row where source row 0 would land. With dest.top -5 and offset.y 0, y0
  // is 0 and the first row read is source row 5.
  const int32_t y0 = std::max({dest.top, 0, dest.top - offset.y});
  const int32_t x1 = std::min({dest.right, target_->width, dest.left - offset.x + source.width});
  const int32_t y1 = std::min({dest.bottom, target_->height, dest.top - offset.y + source.height});
  if (x0 >= x1 || y0 >= y1) return;
  for (int32_t y = y0; y < y1; ++y) {
    const uint32_t* src =
        source.pixels.data() + static_cast<size_t>(y - dest.top + offset.y) * source.width + (x0 - dest.left + offset.x);
    uint32_t* dst = target_->pixels.data() + static_cast<size_t>(y) * target_->width + x0;
    // memcpy needs rows that do not overlap, so the source must not be the target picture itself.
    std::memcpy(dst, src, static_cast<size_t>(x1 - x0) * sizeof(uint32_t));
  }
}

void CDrawContext::fillRect(const CRect& rect, uint32_t color) {
  const int32_t x0 = std::max(rect.left, 0), y0 = std::max(rect.top, 0);
  const int32_t x1 = std::min(rect.right, target_->width), y1 = std::min(rect.bottom, target_->height);
  // A rectangle wholly beside the target gives x1 < x0, hence a count of 0.
  for (int32_t y = y0; y < y1; ++y)
    std::fill_n(target_->pixels.data() + static_cast<size_t>(y) * target_->width + x0, std::max(x1 - x0, 0), color);
}
