#include "hosts/video/HostFrame.h"

#include <cstring>
#include <stdexcept>

namespace videohost {

HostFrame::HostFrame(const FrameLayout& layout) : layout_(layout) {
  if (layout.width < 0 || layout.height < 0 || layout.rowPadding < 0 || layout.bitsPerPixel <= 0)
    throw std::invalid_argument("frame layout out of range");
  const int64_t rowBytes = (int64_t{layout.width} * layout.bitsPerPixel + 7) / 8;
  stride_ = static_cast<int32_t>(rowBytes + layout.rowPadding);
  pixels_.assign(static_cast<size_t>(stride_) * static_cast<size_t>(layout.height), kPaddingByte);
  for (int32_t y = 0; y < layout.height; ++y) std::memset(PictureRow(y), 0, static_cast<size_t>(rowBytes));
}

uint8_t* HostFrame::PictureRow(int32_t y) {
  const int32_t row = layout_.bottomUp ? layout_.height - 1 - y : y;
  return pixels_.data() + static_cast<size_t>(row) * stride_;
}

const uint8_t* HostFrame::PictureRow(int32_t y) const { return const_cast<HostFrame*>(this)->PictureRow(y); }

uint32_t HostFrame::PixelAt(int32_t x, int32_t y) const {
  uint32_t pixel;
  std::memcpy(&pixel, PictureRow(y) + static_cast<size_t>(x) * 4, 4);
  return pixel;
}

void HostFrame::SetPixel(int32_t x, int32_t y, uint32_t pixel) {
  std::memcpy(PictureRow(y) + static_cast<size_t>(x) * 4, &pixel, 4);
}

void HostFrame::Fill(uint32_t pixel) {
  for (int32_t y = 0; y < layout_.height; ++y)
    for (int32_t x = 0; x < layout_.width; ++x) SetPixel(x, y, pixel);
}

std::unique_ptr<HostFrame> HostFrame::CopyAs(const FrameLayout& layout) const {
  FrameLayout target = layout;
  target.width = layout_.width;
  target.height = layout_.height;
  auto copy = std::make_unique<HostFrame>(target);
  if (layout_.bitsPerPixel == 32 && target.bitsPerPixel == 32) {
    for (int32_t y = 0; y < layout_.height; ++y)
      std::memcpy(copy->PictureRow(y), PictureRow(y), static_cast<size_t>(layout_.width) * 4);
  }
  return copy;
}

bool HostFrame::PaddingIntact() const {
  const size_t rowBytes = static_cast<size_t>((int64_t{layout_.width} * layout_.bitsPerPixel + 7) / 8);
  for (int32_t row = 0; row < layout_.height; ++row) {
    const uint8_t* p = pixels_.data() + static_cast<size_t>(row) * stride_;
    for (size_t i = rowBytes; i < static_cast<size_t>(stride_); ++i)
      if (p[i] != kPaddingByte) return false;
  }
  return true;
}

Status HostFrame::GetInterface(const Guid& iid, void** out) { return format_.QueryInterface(iid, out); }

Status HostFrame::CopyTo(video::IFrame* destination, int32_t) {
  if (destination == nullptr || destination->GetWidth() != layout_.width ||
      destination->GetHeight() != layout_.height || destination->GetBitsPerPixel() != layout_.bitsPerPixel)
    return kNotServed;
  const size_t rowBytes = static_cast<size_t>((int64_t{layout_.width} * layout_.bitsPerPixel + 7) / 8);
  for (int32_t y = 0; y < layout_.height; ++y) {
    const int32_t row = destination->IsBottomUp() ? layout_.height - 1 - y : y;
    std::memcpy(destination->GetPixels() + static_cast<size_t>(row) * destination->GetStride(), PictureRow(y),
                rowBytes);
  }
  return video::kOk;
}

}  // namespace videohost
