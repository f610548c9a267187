// A 32-bit image with inclusive bounds: blue in bits 0-7, green 8-15, red 16-23, alpha
// 24-31, rows top-down. Every image of the family has left = top = 0. An image either
// owns its pixels (taken from its allocator by AllocImage) or is a view of pixels kept
// elsewhere. An image whose pixels are null is empty: no operation touches it.
//
// A view may be a host frame's own rows: its stride can then be larger than its width
// and negative (a frame stored bottom-up), so rows are reached only through Row. A
// const image gives read-only rows: the input image a TQV effect reads may be the host's
// input frame.
#pragma once

#include <cstdint>

#include "video/families/tqv/Allocator.h"

namespace video::tqv {

using Pixel = uint32_t;

class ImageBuffer {
 public:
  // Empty, with all bounds 0, drawing from the process-wide empty allocator.
  ImageBuffer() = default;
  explicit ImageBuffer(Allocator& allocator) : allocator_(&allocator) {}
  ImageBuffer(const ImageBuffer&) = delete;
  ImageBuffer& operator=(const ImageBuffer&) = delete;
  virtual ~ImageBuffer() { ReleasePixels(); }

  // Releases owned pixels, then takes width x height pixels from the allocator (not
  // cleared). Returns the pixels, or null when the allocator cannot serve them.
  Pixel* AllocImage(int32_t width, int32_t height);
  // Makes the image a view of `pixels`, which it does not own.
  void SetView(Pixel* pixels, int32_t width, int32_t height, int32_t stride);
  // Frees owned pixels through the allocator; afterwards the image is empty.
  void ReleasePixels();
  // Forgets a view and resets the bounds to 0.
  void Clear();

  int32_t Left() const { return left_; }
  int32_t Top() const { return top_; }
  int32_t Right() const { return right_; }
  int32_t Bottom() const { return bottom_; }
  int32_t Width() const { return right_ - left_ + 1; }
  int32_t Height() const { return bottom_ - top_ + 1; }
  int32_t Stride() const { return stride_; }
  bool OwnsPixels() const { return ownsPixels_; }
  bool IsEmpty() const { return pixels_ == nullptr; }
  Pixel* Pixels() const { return pixels_; }

  // Row y (0 = top), unchecked.
  Pixel* Row(int32_t y) {
    return reinterpret_cast<Pixel*>(reinterpret_cast<uint8_t*>(pixels_) + int64_t{y} * stride_);
  }
  const Pixel* Row(int32_t y) const {
    return reinterpret_cast<const Pixel*>(reinterpret_cast<const uint8_t*>(pixels_) + int64_t{y} * stride_);
  }
  // RowPointer: the address of pixel (x, y), unchecked.
  Pixel* RowPointer(int32_t x, int32_t y) { return Row(y) + x; }
  const Pixel* RowPointer(int32_t x, int32_t y) const { return Row(y) + x; }

  bool SameBounds(const ImageBuffer& other) const {
    return left_ == other.left_ && right_ == other.right_ && top_ == other.top_ && bottom_ == other.bottom_;
  }

 private:
  int32_t left_ = 0;
  int32_t right_ = 0;
  int32_t top_ = 0;
  int32_t bottom_ = 0;
  bool ownsPixels_ = false;
  Pixel* pixels_ = nullptr;
  int32_t stride_ = 0;
  Allocator* allocator_ = &BumpAllocator::Empty();
};

}  // namespace video::tqv
