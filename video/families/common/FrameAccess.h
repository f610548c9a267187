// Addressing the pixels of a host frame by picture row: row 0 is always the top of the
// picture, whatever order the frame stores its rows in. No bounds are checked.
#pragma once

#include <cstdint>

#include "video/host/HostInterfaces.h"

namespace video {

inline uint8_t* RowAddress(IFrame* frame, int32_t y) {
  const int64_t row = frame->IsBottomUp() ? int64_t{frame->GetHeight()} - 1 - y : int64_t{y};
  return frame->GetPixels() + row * frame->GetStride();
}

inline uint8_t* PixelAddress(IFrame* frame, int32_t x, int32_t y) {
  return RowAddress(frame, y) + int64_t{x} * (frame->GetBitsPerPixel() / 8);
}

// A frame the 32-bit pixel code can read and write: it has pixels, 32 bits per pixel, a
// positive size, and rows at least as long as its width.
inline bool IsUsable32BitFrame(IFrame* frame) {
  if (frame == nullptr) return false;
  return frame->GetPixels() != nullptr && frame->GetBitsPerPixel() == 32 && frame->GetWidth() > 0 &&
         frame->GetHeight() > 0 && int64_t{frame->GetStride()} >= int64_t{frame->GetWidth()} * 4;
}

}  // namespace video
