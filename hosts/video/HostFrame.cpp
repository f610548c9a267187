/*
 * Keeps one picture in an owned buffer and answers a plug-in's questions about it. Storage order
 * is hidden in one place: picture rows are turned into buffer rows by PictureRow, which pixel
 * access, copying and scaling go through. Transform leaves that buffer alone and builds a separate
 * view, after which the reported size, stride, pixel pointer and CopyTo follow the view, while
 * PixelAt, SetPixel and CopyAs still work on the original picture. Values set through Misreport
 * change the answers but not the memory, so CopyTo refuses such frames.
 */
#include "hosts/video/HostFrame.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace videohost {
namespace {

// The depths whose pixels PixelAt and SetPixel read and write as B, G, R (and A).
bool IsColourDepth(int32_t bits) { return bits == 24 || bits == 32; }

}  // namespace

HostFrame::HostFrame(const FrameLayout& layout) : layout_(layout) {
  if (layout.width < 0 || layout.height < 0 || layout.rowPadding < 0 || layout.bitsPerPixel <= 0)
    throw std::invalid_argument("frame layout out of range");
  // Bits are rounded up to whole bytes. A 24-bit row of width 3 with 2 bytes of padding gives (72
  // + 7) / 8 = 9 picture bytes and a stride of 11.
  const int64_t rowBytes = (int64_t{layout.width} * layout.bitsPerPixel + 7) / 8;
  stride_ = static_cast<int32_t>(rowBytes + layout.rowPadding);
  // The whole buffer gets the padding value first and the picture bytes are zeroed afterwards, so
  // the value survives just between rows, where PaddingIntact looks for it.
  pixels_.assign(static_cast<size_t>(stride_) * static_cast<size_t>(layout.height), kPaddingByte);
  for (int32_t y = 0; y < layout.height; ++y) std::memset(PictureRow(y), 0, static_cast<size_t>(rowBytes));
}

uint8_t* HostFrame::PictureRow(int32_t y) {
  // With height 4 and bottom-up storage, picture row 0 is buffer row 3 and picture row 3 is buffer
  // row 0.
  const int32_t row = layout_.bottomUp ? layout_.height - 1 - y : y;
  return pixels_.data() + static_cast<size_t>(row) * stride_;
}

const uint8_t* HostFrame::PictureRow(int32_t y) const { return const_cast<HostFrame*>(this)->PictureRow(y); }

uint32_t HostFrame::PixelAt(int32_t x, int32_t y) const {
  const size_t bytes = static_cast<size_t>(layout_.bitsPerPixel / 8);
  // Depths below 32 bits overwrite just the low bytes on a little-endian machine, so the preset
  // alpha of 255 stays in the top byte.
  uint32_t pixel = bytes < 4 ? 0xFF000000u : 0u;
  std::memcpy(&pixel, PictureRow(y) + static_cast<size_t>(x) * bytes, std::min<size_t>(bytes, 4));
  return pixel;
}

void HostFrame::SetPixel(int32_t x, int32_t y, uint32_t pixel) {
  const size_t bytes = static_cast<size_t>(layout_.bitsPerPixel / 8);
  std::memcpy(PictureRow(y) + static_cast<size_t>(x) * bytes, &pixel, std::min<size_t>(bytes, 4));
}

void HostFrame::Fill(uint32_t pixel) {
  for (int32_t y = 0; y < layout_.height; ++y)
    for (int32_t x = 0; x < layout_.width; ++x) SetPixel(x, y, pixel);
}

std::unique_ptr<HostFrame> HostFrame::CopyAs(const FrameLayout& layout) const {
  // The caller's size is replaced by this frame's, so the layout argument decides padding, row
  // order and depth.
  FrameLayout target = layout;
  target.width = layout_.width;
  target.height = layout_.height;
  auto copy = std::make_unique<HostFrame>(target);
  // Rows can be copied as raw bytes here, whatever the depth, because pixels are whole bytes.
  // Going row by row lets stride and storage order differ between the two frames.
  if (layout_.bitsPerPixel == target.bitsPerPixel && layout_.bitsPerPixel % 8 == 0) {
    for (int32_t y = 0; y < layout_.height; ++y)
      std::memcpy(copy->PictureRow(y), PictureRow(y), static_cast<size_t>(layout_.width) * (layout_.bitsPerPixel / 8));
  } else if (IsColourDepth(layout_.bitsPerPixel) && IsColourDepth(target.bitsPerPixel)) {
    for (int32_t y = 0; y < layout_.height; ++y)
      for (int32_t x = 0; x < layout_.width; ++x) copy->SetPixel(x, y, PixelAt(x, y));
  }
  return copy;
}

bool HostFrame::PaddingIntact() const {
  const size_t rowBytes = static_cast<size_t>((int64_t{layout_.width} * layout_.bitsPerPixel + 7) / 8);
  // Walks buffer rows, not picture rows, since the order makes no difference to padding. A frame
  // without row padding has nothing to compare and returns true.
  for (int32_t row = 0; row < layout_.height; ++row) {
    const uint8_t* p = pixels_.data() + static_cast<size_t>(row) * stride_;
    for (size_t i = rowBytes; i < static_cast<size_t>(stride_); ++i)
      if (p[i] != kPaddingByte) return false;
  }
  return true;
}

int32_t HostFrame::GetPixelFormat() {
  if (pixelFormat_ >= 0) return pixelFormat_;
  switch (layout_.bitsPerPixel) {
    case 32: return kFormat32Bit;
    case 24: return kFormat24Bit;
    case 16: return kFormat16Bit;
    default: return 0;
  }
}

Status HostFrame::DescribeBitmap(video::BitmapInfoHeader* out) {
  if (out == nullptr) return kNotServed;
  constexpr uint32_t kHeaderSize = 40;
  const int32_t height = GetHeight();
  *out = video::BitmapInfoHeader{};
  out->size = kHeaderSize;
  out->width = GetWidth();
  // Size and sign come from the getters, so after Transform the header describes the top-down view
  // and the height turns negative even for a bottom-up frame.
  out->height = IsBottomUp() ? height : -height;
  out->planes = 1;
  out->bitCount = static_cast<uint16_t>(layout_.bitsPerPixel);
  out->sizeImage = static_cast<uint32_t>(std::abs(GetStride())) * static_cast<uint32_t>(height);
  return video::kOk;
}

Status HostFrame::GetInterface(const Guid& iid, void** out) { return format_.QueryInterface(iid, out); }

uint8_t* HostFrame::GetPixels() {
  if (report_.noPixels) return nullptr;
  if (view_) return view_->pixels.empty() ? nullptr : view_->pixels.data();
  return pixels_.empty() ? nullptr : pixels_.data();
}

Status HostFrame::CopyTo(video::IFrame* destination, int32_t mode) {
  // Recorded before the checks, so refused calls also appear in CopyModes.
  copyModes_.push_back(mode);
  const int32_t width = GetWidth();
  const int32_t height = GetHeight();
  // This host knows its own buffers: it copies from or into no frame that misreports them.
  const auto* hostDestination = dynamic_cast<const HostFrame*>(destination);
  // This comes before the size comparison because the getters used there would return the
  // misreported values. A null destination casts to null and is refused by the next test.
  if (Misreported() || (hostDestination != nullptr && hostDestination->Misreported())) return kNotServed;
  if (destination == nullptr || destination->GetWidth() != width || destination->GetHeight() != height ||
      destination->GetBitsPerPixel() != layout_.bitsPerPixel || destination->GetPixels() == nullptr)
    return kNotServed;
  const size_t rowBytes = static_cast<size_t>((int64_t{width} * layout_.bitsPerPixel + 7) / 8);
  if (destination->GetStride() < 0 || static_cast<size_t>(destination->GetStride()) < rowBytes) return kNotServed;
  for (int32_t y = 0; y < height; ++y) {
    // The destination may store its rows in the other order, so its row is flipped here, while the
    // source is read by picture row. A view is stored top-down and needs no flip.
    const int32_t row = destination->IsBottomUp() ? height - 1 - y : y;
    const uint8_t* from = view_ ? view_->pixels.data() + static_cast<size_t>(y) * view_->stride : PictureRow(y);
    std::memcpy(destination->GetPixels() + static_cast<size_t>(row) * destination->GetStride(), from, rowBytes);
  }
  return video::kOk;
}

Status HostFrame::Transform(double scaleX, double scaleY, double shiftX, double shiftY) {
  auto size = [](int32_t extent, double scale) {
    // Extent 5 at scale 0.5 gives trunc(2.5) = 2. Zero, negative, infinite or NaN results become
    // 0, and larger ones stop at 16384.
    const double scaled = std::trunc(extent * scale);
    return std::isfinite(scaled) && scaled > 0 ? static_cast<int32_t>(std::min(scaled, 16384.0)) : 0;
  };
  auto view = std::make_unique<View>();
  view->width = size(layout_.width, scaleX);
  view->height = size(layout_.height, scaleY);
  const int32_t bytesPerPixel = layout_.bitsPerPixel / 8;
  view->stride = view->width * bytesPerPixel;
  view->pixels.assign(static_cast<size_t>(view->stride) * static_cast<size_t>(view->height), 0);
  for (int32_t y = 0; y < view->height; ++y) {
    const double sy = std::floor((y - shiftY * view->height) / scaleY);
    for (int32_t x = 0; x < view->width; ++x) {
      // Maps each view column back to its source column. With width 4, scale 2 and shift 0.25 the
      // view is 8 wide: x = 5 gives (5 - 2) / 2 = 1.5, column 1, while x = 1 gives -0.5, which
      // floor turns into -1 and so leaves black. Truncation would wrongly give column 0.
      const double sx = std::floor((x - shiftX * view->width) / scaleX);
      // The negated form also skips NaN coordinates, for which every comparison is false.
      if (!(sx >= 0 && sy >= 0 && sx < layout_.width && sy < layout_.height)) continue;
      std::memcpy(view->pixels.data() + static_cast<size_t>(y) * view->stride + static_cast<size_t>(x) * bytesPerPixel,
                  PictureRow(static_cast<int32_t>(sy)) + static_cast<size_t>(sx) * bytesPerPixel,
                  static_cast<size_t>(bytesPerPixel));
    }
  }
  // The view was sampled from the original buffer, so repeated calls do not compound their scales.
  view_ = std::move(view);
  return video::kOk;
}

}  // namespace videohost
