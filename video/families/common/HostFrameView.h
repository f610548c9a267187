// A host frame as the families that draw into host frames directly see it: its size,
// bytes per pixel and picture rows, checked once so that every pixel address the
// effects form lies inside the frame's buffer.
#pragma once

#include <cstdint>

#include "video/families/common/FrameAccess.h"

namespace video {

struct HostFrameView {
  IFrame* frame = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  int32_t bytesPerPixel = 0;  // 3 or 4
  // Taken from the frame once: where picture row 0 starts and the step to the next
  // picture row (negative for frames stored bottom-up).
  uint8_t* top = nullptr;
  int64_t rowStep = 0;

  // False for a missing frame, no pixels, a depth other than 24 or 32 bits, an empty
  // size, rows shorter than their pixels, or rows that together overflow the interface's
  // 32-bit byte counts.
  static bool Open(IFrame* frame, HostFrameView& view) {
    view = {};
    if (frame == nullptr || frame->GetPixels() == nullptr) return false;
    const int32_t bits = frame->GetBitsPerPixel();
    if (bits != 24 && bits != 32) return false;
    const int32_t width = frame->GetWidth();
    const int32_t height = frame->GetHeight();
    if (width <= 0 || height <= 0) return false;
    if (!RowsFit(int64_t{width} * (bits / 8), frame->GetStride(), height)) return false;
    view = {frame, width, height, bits / 8, RowAddress(frame, 0),
            frame->IsBottomUp() ? -int64_t{frame->GetStride()} : int64_t{frame->GetStride()}};
    return true;
  }

  bool HasAlpha() const { return bytesPerPixel == 4; }
  bool Contains(int64_t x, int64_t y) const { return x >= 0 && y >= 0 && x < width && y < height; }
  uint8_t* Row(int32_t y) const { return top + y * rowStep; }
  uint8_t* Pixel(int32_t x, int32_t y) const { return Row(y) + int64_t{x} * bytesPerPixel; }
};

}  // namespace video
