/*
 * Switches an image between owning allocator memory and viewing pixels kept elsewhere. Both ways
 * of setting it up release owned pixels first, and emptiness rests on the pixel pointer alone, not
 * on the bounds.
 */
#include "video/families/tqv/ImageBuffer.h"

#include <limits>

namespace video::tqv {

Pixel* ImageBuffer::AllocImage(int32_t width, int32_t height) {
  ReleasePixels();
  left_ = 0;
  top_ = 0;
  // The bounds are set even when the allocation fails, so callers must test the result or IsEmpty,
  // not the size.
  right_ = width - 1;
  bottom_ = height - 1;
  ownsPixels_ = true;
  const int64_t bytes = int64_t{width} * height * 4;
  const bool servable = width > 0 && height > 0 && bytes <= std::numeric_limits<int32_t>::max();
  stride_ = servable ? width * 4 : 0;
  pixels_ = servable ? static_cast<Pixel*>(allocator_->Alloc(static_cast<int32_t>(bytes))) : nullptr;
  return pixels_;
}

void ImageBuffer::SetView(Pixel* pixels, int32_t width, int32_t height, int32_t stride) {
  ReleasePixels();
  left_ = 0;
  top_ = 0;
  right_ = width - 1;
  bottom_ = height - 1;
  stride_ = stride;
  ownsPixels_ = false;
  pixels_ = pixels;
}

// Leaves a view, the bounds and the stride unchanged, which is why Clear resets them itself.
void ImageBuffer::ReleasePixels() {
  if (ownsPixels_ && pixels_ != nullptr) {
    allocator_->Free(pixels_);
    pixels_ = nullptr;
  }
}

void ImageBuffer::Clear() {
  ReleasePixels();
  left_ = right_ = top_ = bottom_ = 0;
  stride_ = 0;
  ownsPixels_ = false;
  pixels_ = nullptr;
}

}  // namespace video::tqv
