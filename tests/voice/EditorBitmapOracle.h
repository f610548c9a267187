// The editor's bitmap files as the build drew them (MelkoraArt/<id>.bmp), read by the tests'
// own reader of 24-bit bottom-up bitmaps: the pixels the editor must show.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace voice_test {

struct BitmapFile {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;  // 0xFFRRGGBB, rows top-down
  uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

inline BitmapFile ReadEditorBitmap(int id) {
  std::ifstream in(std::string(SUITE_BINARY_DIR) + "/MelkoraArt/" + std::to_string(id) + ".bmp", std::ios::binary);
  const std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  BitmapFile out;
  if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') return out;
  auto u32 = [&b](size_t at) { return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24; };
  const size_t offset = u32(10);
  out.width = static_cast<int>(u32(18));
  out.height = static_cast<int>(u32(22));
  const size_t stride = (static_cast<size_t>(out.width) * 3 + 3) / 4 * 4;
  out.pixels.resize(static_cast<size_t>(out.width) * out.height);
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) {
      const unsigned char* p = &b[offset + (out.height - 1 - y) * stride + x * 3];
      out.pixels[static_cast<size_t>(y) * out.width + x] = 0xFF000000u | p[2] << 16 | p[1] << 8 | p[0];
    }
  return out;
}

}  // namespace voice_test
