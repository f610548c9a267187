// The two box-blur passes that BlurEdges and the softening effects share. Each replaces
// every pixel of an image by the mean of the 2r + 1 pixels around it along one direction
// (edges extended), in 16-bit fixed point: (sum x (65536 / (2r + 1))) / 65536, truncated,
// so a channel is the floor of the true mean or one less. Alpha becomes 255.
//
// Any radius is accepted (a negative one counts as 0). The edge-extended copies live in a
// per-thread buffer that grows to the largest row or column seen and is then reused, so
// a render allocates only the first time a thread meets a larger frame.
#pragma once

#include <cstdint>

#include "video/families/tqv/ImageBuffer.h"

namespace video::tqv {

// Along each row: columns x - r .. x + r.
void BoxBlurRows(ImageBuffer& image, int32_t r);
// Along each column: rows y - r .. y + r.
void BoxBlurColumns(ImageBuffer& image, int32_t r);

// BoxBlurRows and then BoxBlurColumns of `source`, written to `destination` (the same
// bounds; it may be `source` itself) one row at a time from the top, with the same
// results; done(context, y), when given, is called as soon as row y is final. Serves
// radii 1..7 on processors with AVX2; returns false, having done nothing, for the rest,
// which take the two passes.
using BlurRowDone = void (*)(void* context, int32_t y);
bool BoxBlurInto(const ImageBuffer& source, ImageBuffer& destination, int32_t r, BlurRowDone done, void* context);

}  // namespace video::tqv
