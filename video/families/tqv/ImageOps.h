// Whole-image operations of the TQV family: copy, bilinear resample and fill. One
// stateless object serves the whole process. None of them allocates.
#pragma once

#include <cstdint>

#include "video/families/tqv/ImageBuffer.h"

namespace video::tqv {

class ImageOps {
 public:
  static const ImageOps& Instance();

  // Copies all pixels when the four bounds agree; otherwise leaves the destination alone.
  void Copy(ImageBuffer& destination, const ImageBuffer& source) const;
  // Scales the source onto the destination with bilinear weights in single precision;
  // samples beyond an edge repeat the edge pixel; alpha becomes 255. Equal bounds copy.
  void ResampleBilinear(ImageBuffer& destination, const ImageBuffer& source) const;
  // Every pixel, alpha included, becomes `value`.
  void Fill(ImageBuffer& destination, Pixel value) const;

 private:
  ImageOps() = default;
};

// Rows first, first + 2, ... of the destination take the source's pixels (read clamped):
// one field of an interlaced frame from another image.
void CopyFieldRows(const ImageBuffer& source, ImageBuffer& destination, int32_t first);

}  // namespace video::tqv
