/*
 * Finds a module's bitmaps by id and turns their file bytes into opaque 32-bit pixels. The module
 * registers its table through one atomic pointer, which is not owned, so the table must outlive
 * its use. Decoding checks the headers and the data length before it touches the output.
 */
#include "platform/gui/BitmapResources.h"

#include <atomic>
#include <cstdlib>

const BitmapResource* BitmapResourceTable::Find(int32_t id) const {
  // A linear search, so the first of two entries with the same id wins.
  for (size_t i = 0; i < count_; ++i)
    if (entries_[i].id == id) return &entries_[i];
  return nullptr;
}

namespace platform::gui {
namespace {

std::atomic<const BitmapResources*> moduleBitmaps{nullptr};

constexpr size_t kFileHeaderSize = 14;
constexpr size_t kInfoHeaderSize = 40;
constexpr int32_t kMaxSide = 1 << 14;

uint32_t Read32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
uint16_t Read16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

}  // namespace

void SetModuleBitmaps(const BitmapResources* resources) { moduleBitmaps.store(resources); }
const BitmapResources* ModuleBitmaps() { return moduleBitmaps.load(); }

bool DecodeBitmapFile(const unsigned char* bytes, size_t size, CPixels* out) {
  if (bytes == nullptr || size < kFileHeaderSize + kInfoHeaderSize) return false;
  if (bytes[0] != 'B' || bytes[1] != 'M') return false;
  const uint32_t dataOffset = Read32(bytes + 10);
  const unsigned char* info = bytes + kFileHeaderSize;
  if (Read32(info) < kInfoHeaderSize) return false;
  const int32_t width = static_cast<int32_t>(Read32(info + 4));
  const int32_t rawHeight = static_cast<int32_t>(Read32(info + 8));
  const uint16_t planes = Read16(info + 12), bits = Read16(info + 14);
  const uint32_t compression = Read32(info + 16);
  if (planes != 1 || bits != 24 || compression != 0) return false;
  const bool topDown = rawHeight < 0;
  // INT32_MIN has no positive counterpart, so std::abs would overflow on it.
  if (rawHeight == INT32_MIN) return false;
  const int32_t height = std::abs(rawHeight);
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return false;
  // Rows are padded to a multiple of four bytes: 5 pixels take 15 bytes, stored as 16.
  const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
  // Comparing the offset first keeps the unsigned subtraction from wrapping.
  if (dataOffset > size || size - dataOffset < stride * static_cast<size_t>(height)) return false;
  out->resize(width, height);
  for (int32_t row = 0; row < height; ++row) {
    // Output rows run top-down, so a bottom-up file of height 3 is read in row order 2, 1, 0.
    const unsigned char* src = bytes + dataOffset + stride * static_cast<size_t>(topDown ? row : height - 1 - row);
    uint32_t* dst = out->pixels.data() + static_cast<size_t>(row) * width;
    for (int32_t x = 0; x < width; ++x, src += 3)
      dst[x] = 0xFF000000u | static_cast<uint32_t>(src[2]) << 16 | static_cast<uint32_t>(src[1]) << 8 | src[0];
  }
  return true;
}

}  // namespace platform::gui
