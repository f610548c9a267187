/*
 * Copies, scales and fills whole images, and copies every second row between two images. Each
 * operation returns without writing when an image it needs is empty. Rows are reached through
 * their stride, so padded and bottom-up views work as well as tightly packed images.
 */
#include "video/families/tqv/ImageOps.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "video/families/tqv/PixelOps.h"

namespace video::tqv {

const ImageOps& ImageOps::Instance() {
  static const ImageOps ops;
  return ops;
}

void ImageOps::Copy(ImageBuffer& destination, const ImageBuffer& source) const {
  if (!destination.SameBounds(source) || destination.IsEmpty() || source.IsEmpty()) return;
  const int32_t height = source.Height();
  // One block move is right only when both images are packed without gaps. A padded or negative
  // stride fails this test and goes row by row, which leaves padding bytes alone.
  if (destination.Stride() == source.Stride() && source.Stride() == source.Width() * 4) {
    std::memmove(destination.Pixels(), source.Pixels(), static_cast<size_t>(height) * source.Stride());
    return;
  }
  const size_t rowBytes = static_cast<size_t>(source.Width()) * 4;
  for (int32_t y = 0; y < height; ++y) std::memmove(destination.Row(y), source.Row(y), rowBytes);
}

void ImageOps::ResampleBilinear(ImageBuffer& destination, const ImageBuffer& source) const {
  if (destination.SameBounds(source)) {
    Copy(destination, source);
    return;
  }
  if (destination.IsEmpty() || source.IsEmpty()) return;
  const float dw = static_cast<float>(destination.Width());
  const float dh = static_cast<float>(destination.Height());
  const float sw = static_cast<float>(source.Width());
  const float sh = static_cast<float>(source.Height());
  if (dw <= 0.0f) return;
  const int32_t width = destination.Width();
  const int32_t height = destination.Height();
  for (int32_t j = 0; j < height; ++j) {
    // Maps pixel centres, not corners: halving 4 rows to 2 puts row 0 at 0.5 / 2 x 4 - 0.5 = 0.5,
    // midway between source rows 0 and 1.
    const float v = (static_cast<float>(j) + 0.5f) / dh * sh - 0.5f;
    const float fy = v - std::floor(v);
    const int32_t y0 = static_cast<int32_t>(std::floor(v));
    Pixel* row = destination.Row(j);
    for (int32_t i = 0; i < width; ++i) {
      const float u = (static_cast<float>(i) + 0.5f) / dw * sw - 0.5f;
      // Enlarging can give a negative position: 2 columns to 4 starts at -0.25. Floor makes that
      // column -1 with fraction 0.75, where a plain cast would give 0 and a negative weight. The
      // neighbours may thus lie outside the source, so they are fetched with clamping.
      const int32_t x0 = static_cast<int32_t>(std::floor(u));
      const float fx = u - static_cast<float>(x0);
      const float w00 = (1.0f - fx) * (1.0f - fy);
      const float w10 = fx * (1.0f - fy);
      const float w01 = (1.0f - fx) * fy;
      const float w11 = fx * fy;
      const Pixel p00 = FetchPixelClamped(source, x0, y0);
      const Pixel p10 = FetchPixelClamped(source, x0 + 1, y0);
      const Pixel p01 = FetchPixelClamped(source, x0, y0 + 1);
      const Pixel p11 = FetchPixelClamped(source, x0 + 1, y0 + 1);
      auto channel = [&](int (*get)(Pixel)) {
        const float sum = w00 * static_cast<float>(get(p00)) + w10 * static_cast<float>(get(p10)) +
                          w01 * static_cast<float>(get(p01)) + w11 * static_cast<float>(get(p11));
        // The four weights sum to 1 up to float rounding, and the fraction is cut off: 25.75
        // becomes 25.
        return static_cast<int>(sum);
      };
      StorePixel(row + i, MakePixel(channel(Red), channel(Green), channel(Blue), 255));
    }
  }
}

void ImageOps::Fill(ImageBuffer& destination, Pixel value) const {
  if (destination.IsEmpty()) return;
  const int32_t width = destination.Width();
  for (int32_t y = 0; y < destination.Height(); ++y) {
    Pixel* row = destination.Row(y);
    for (int32_t x = 0; x < width; ++x) StorePixel(row + x, value);
  }
}

void CopyFieldRows(const ImageBuffer& source, ImageBuffer& destination, int32_t first) {
  if (source.IsEmpty() || destination.IsEmpty()) return;
  const bool sameSize = source.SameBounds(destination);
  // The parity of `first` picks the field: 0 writes rows 0, 2, 4 and 1 writes rows 1, 3, 5, with
  // the rows between left untouched. A negative value starts at row 0.
  for (int32_t y = std::max(first, 0); y < destination.Height(); y += 2) {
    if (sameSize) {
      std::memcpy(destination.Row(y), source.Row(y), static_cast<size_t>(destination.Width()) * 4);
      continue;
    }
    // Differing sizes are not scaled; each pixel is taken from the same x and y in the source.
    for (int32_t x = 0; x < destination.Width(); ++x) SetPixelChecked(destination, x, y, FetchPixelClamped(source, x, y));
  }
}

}  // namespace video::tqv
