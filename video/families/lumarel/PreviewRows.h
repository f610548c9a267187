// The preview rows the Lumarel settings dialog hands the support library: a source frame
// decimated by whole factors to about 288 x 220 pixels, every dx-th pixel of every dy-th
// stored row, copied into the library's buffer one preview row per buffer row.
//
// Every request is checked against the frame's own size, stride and depth before a byte
// is read, so only rows and pixels inside the frame are copied and only whole requested
// rows are written. Allocates nothing; any thread.
#pragma once

#include <cstdint>

#include "video/families/lumarel/LumarelRecords.h"

namespace video::lumarel {

// Decimation factors of a width x height source: dx = (width + 144) / 288 and
// dy = (height + 110) / 220, each at least 1. The preview is (width / dx) x (height / dy).
struct Decimation {
  int32_t dx = 1;
  int32_t dy = 1;
};
Decimation PreviewDecimation(int32_t width, int32_t height);

// What the copy reads: a frame as it is stored.
struct PreviewSource {
  const uint8_t* pixels = nullptr;  // the frame's buffer, as GetPixels gives it
  int32_t width = 0;
  int32_t height = 0;
  int32_t stride = 0;  // bytes from one stored row to the next
  int32_t bitsPerPixel = 0;
  bool bottomUp = false;
};

// True when the request can be served from the source: the source holds its rows
// (width x bytes per pixel within the stride), firstRow >= 0, height >= 0, firstRow +
// height within the preview's rows, 0 <= width <= the preview's width, width x bytes per
// pixel within bufferStride, and a buffer when any row is asked for.
bool RequestFitsPreview(const PreviewSource& source, const PreviewRequest& request);

// Copies request.height preview rows from preview row request.firstRow into
// request.buffer, rows request.bufferStride apart: with dx = 1 each stored row's first
// min(row bytes, bufferStride) bytes; with dx > 1 request.width pixels of every dx-th
// source pixel, for 32- and 24-bit sources (other depths copy nothing). Preview row k is
// stored row k x dy of a top-down frame, and stored row (preview height - 1 - k) x dy of
// a bottom-up one. False, with nothing copied, when the request does not fit.
bool CopyPreviewRows(const PreviewSource& source, const PreviewRequest& request);

}  // namespace video::lumarel
