/*
 * Thins a stored frame to preview size by skipping whole pixels and rows, with no blending. The
 * same decimation factors drive both the bounds check and the copy, so the two agree on the
 * preview's extent. CopyPreviewRows runs the check first, and its pointer arithmetic relies on the
 * limits established there.
 */
#include "video/families/lumarel/PreviewRows.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace video::lumarel {
namespace {

constexpr uint32_t kPreviewWidth = 288;
constexpr uint32_t kPreviewHeight = 220;

// Rounds extent / target to the nearest whole number: 720 against 288 gives 864 / 288 = 3, so 240
// columns. Extents under half the target would give 0, which callers divide by, hence the floor of
// 1.
uint32_t Factor(int32_t extent, uint32_t target) {
  const uint32_t factor = (static_cast<uint32_t>(std::max(extent, 0)) + target / 2) / target;
  return std::max<uint32_t>(factor, 1);
}

template <size_t kPixelBytes>
void CopyEveryNthPixel(const uint8_t* from, uint8_t* to, int32_t count, int32_t dx) {
  // With count at most width / dx, the last pixel read, (count - 1) * dx, stays inside the row.
  const size_t sourceStep = static_cast<size_t>(dx) * kPixelBytes;
  for (size_t x = 0; x < static_cast<size_t>(count); ++x)
    std::memcpy(to + x * kPixelBytes, from + x * sourceStep, kPixelBytes);
}

}  // namespace

Decimation PreviewDecimation(int32_t width, int32_t height) {
  return {static_cast<int32_t>(Factor(width, kPreviewWidth)), static_cast<int32_t>(Factor(height, kPreviewHeight))};
}

bool RequestFitsPreview(const PreviewSource& source, const PreviewRequest& request) {
  if (source.pixels == nullptr || source.width <= 0 || source.height <= 0 || source.bitsPerPixel <= 0) return false;
  const int64_t pixelBytes = source.bitsPerPixel / 8;
  // A negative stride is accepted by its magnitude; widening first keeps abs defined for the
  // lowest int32.
  if (pixelBytes * source.width > std::abs(int64_t{source.stride})) return false;
  const Decimation d = PreviewDecimation(source.width, source.height);
  const int64_t previewWidth = source.width / d.dx;
  const int64_t previewHeight = source.height / d.dy;
  if (request.firstRow < 0 || request.height < 0 || int64_t{request.firstRow} + request.height > previewHeight)
    return false;
  if (request.width < 0 || request.width > previewWidth) return false;
  // Also rejects a negative bufferStride, which the copy later casts to size_t.
  if (int64_t{request.width} * pixelBytes > int64_t{request.bufferStride}) return false;
  return request.height == 0 || request.buffer != nullptr;
}

bool CopyPreviewRows(const PreviewSource& source, const PreviewRequest& request) {
  if (!RequestFitsPreview(source, request)) return false;
  const Decimation d = PreviewDecimation(source.width, source.height);
  const int32_t previewHeight = source.height / d.dy;
  const intptr_t rowStep = static_cast<intptr_t>(source.stride) * d.dy;
  // Bottom-up storage: the top preview row is the last sampled stored row.
  const intptr_t firstStoredRow = source.bottomUp ? previewHeight - 1 - request.firstRow : request.firstRow;
  // Bottom-up example: 480 rows with dy = 2 give 240 preview rows; firstRow 10 starts at stored
  // row 229 * 2 = 458, then 456.
  const intptr_t direction = source.bottomUp ? -1 : 1;
  const size_t rowBytes = static_cast<size_t>(source.bitsPerPixel / 8) * static_cast<size_t>(source.width);

  for (int32_t row = 0; row < request.height; ++row) {
    const uint8_t* from = source.pixels + (firstStoredRow + direction * row) * rowStep;
    uint8_t* to = request.buffer + static_cast<intptr_t>(row) * request.bufferStride;
    if (d.dx == 1) {
      // The length comes from the source row, not request.width, so the minimum keeps it within
      // one buffer row.
      std::memcpy(to, from, std::min(rowBytes, static_cast<size_t>(request.bufferStride)));
    } else if (source.bitsPerPixel == 32) {
      CopyEveryNthPixel<4>(from, to, request.width, d.dx);
    } else if (source.bitsPerPixel == 24) {
      CopyEveryNthPixel<3>(from, to, request.width, d.dx);
    }
  }
  return true;
}

}  // namespace video::lumarel
