/*
 * Computes each pixel from its position and the time alone, so equal arguments give equal pictures
 * and frames can be made in any order.
 */
#include "hosts/video/TestClip.h"

#include <algorithm>
#include <cmath>

namespace videohost {
namespace {

constexpr uint32_t kBars[8] = {0xC0C0C0, 0xC0C000, 0x00C0C0, 0x00C000, 0xC000C0, 0xC00000, 0x0000C0, 0x101010};
constexpr double kSquareSpeed = 4.0;  // pixels per frame
constexpr uint32_t kSquareColour = 0xF0F0F0;

uint32_t ClipPixel(int32_t x, int32_t y, int32_t width, int32_t height, double time) {
  // At 720x480 the square is 120 wide and travels 600 pixels, starting over after 150 frames. The
  // lower bounds keep tiny frames from a zero divisor in fmod.
  const int32_t side = std::max(1, std::min(width, height) / 4);
  const int32_t travel = std::max(1, width - side);
  const int32_t left = static_cast<int32_t>(std::fmod(time * kSquareSpeed, travel));
  const int32_t top = (height - side) / 2;
  uint32_t rgb = kBars[std::min(7, x * 8 / std::max(1, width))];
  if (x >= left && x < left + side && y >= top && y < top + side) rgb = kSquareColour;
  // At width 720, x 0 gives 0 and x 719 gives 255; a single column is opaque.
  const uint32_t alpha = width > 1 ? static_cast<uint32_t>(x * 255 / (width - 1)) : 255u;
  return (alpha << 24) | rgb;
}

}  // namespace

std::unique_ptr<HostFrame> MakeTestClipFrame(const FrameLayout& layout, int64_t frame, bool interlaced) {
  FrameLayout target = layout;
  target.bitsPerPixel = 32;
  auto clip = std::make_unique<HostFrame>(target);
  for (int32_t y = 0; y < target.height; ++y) {
    // Half a frame moves the square 2 pixels.
    const double time = static_cast<double>(frame) + (interlaced && y % 2 == 0 ? 0.5 : 0.0);
    for (int32_t x = 0; x < target.width; ++x) clip->SetPixel(x, y, ClipPixel(x, y, target.width, target.height, time));
  }
  return clip;
}

}  // namespace videohost
