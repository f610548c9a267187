// Halves an image in both directions: each destination pixel is the mean, rounded down,
// of the 2x2 block of source pixels at (2x, 2y). Alpha becomes 255. Does nothing unless
// the source is exactly twice the destination in both directions.
#pragma once

#include "video/families/tqv/ImageBuffer.h"

namespace video::tqv {

void Downsample2x(const ImageBuffer& source, ImageBuffer& destination);

}  // namespace video::tqv
