/*
 * Renders the flake sprites as cover tables, 255 where the picture stays untouched and lower where
 * the flake whitens it. SnowSprites builds them on its first call: BuildSprites draws each flake
 * at four times its final size as three crossing Capsule bars, then halves the image twice, which
 * gives the soft edges. Each set holds the flake at another quarter-pixel offset.
 */
#include "video/effects/SnowSprites.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "video/families/tqv/Downsample2x.h"
#include "video/families/tqv/ImageOps.h"
#include "video/families/tqv/PixelOps.h"

namespace video::effects {
namespace {

constexpr int kLargeSide = 28;
constexpr int kMiddleSide = 14;
// Keeps the divisions by length defined when both ends coincide, as for sprite 0.
constexpr float kMinLength = 0.0001f;
constexpr float kArmPerSize = 0.4f;    // half-length of each bar per sprite size
constexpr float kRadiusPerArm = 0.25f;
// 0, 60 and 120 degrees; each bar runs through the centre, so three give six points.
constexpr double kBarAngles[] = {0.0, 1.0471975633333332, 2.0943951266666665};
constexpr tqv::Pixel kBlack = 0xFF000000u;
constexpr tqv::Pixel kWhite = 0xFFFFFFFFu;

}  // namespace

Capsule::Capsule(float ax, float ay, float bx, float by, float r) : x1(ax), y1(ay), x2(bx), y2(by), radius(r) {
  const float dx = x2 - x1;
  const float dy = y2 - y1;
  length = std::max(std::sqrt(dx * dx + dy * dy), kMinLength);
  ux = dx / length;
  uy = dy / length;
  left = std::min(x1, x2) - radius;
  right = std::max(x1, x2) + radius;
  top = std::min(y1, y2) - radius;
  bottom = std::max(y1, y2) + radius;
}

void Capsule::Fill(tqv::ImageBuffer& image) const {
  const int i0 = static_cast<int>(left - 1.0f);
  const int i1 = static_cast<int>(right + 1.0f);
  const int j0 = static_cast<int>(top - 1.0f);
  const int j1 = static_cast<int>(bottom + 1.0f);
  for (int j = j0; j < j1; ++j) {
    for (int i = i0; i < i1; ++i) {
      const float px = static_cast<float>(i) - x1;
      const float py = static_cast<float>(j) - y1;
      // With (ux, uy) of unit length, e is the signed distance from the bar's axis and a, below,
      // the position along it; beyond either end the distance to that end point counts instead,
      // which rounds the caps.
      const float e = py * ux - px * uy;
      if (std::fabs(e) >= radius) continue;
      const float a = py * uy + px * ux;
      float distance = std::fabs(e);
      if (a < 0.0f) {
        distance = std::sqrt(px * px + py * py);
      } else if (a > length) {
        const float qx = static_cast<float>(i) - x2;
        const float qy = static_cast<float>(j) - y2;
        distance = std::sqrt(qx * qx + qy * qy);
      }
      if (distance < radius) tqv::SetPixelChecked(image, i, j, kWhite);
    }
  }
}

void BuildSprites(SpriteSet& set, int ox, int oy) {
  tqv::Pixel large[kLargeSide * kLargeSide];
  tqv::Pixel middle[kMiddleSide * kMiddleSide];
  tqv::Pixel small[kSpriteSide * kSpriteSide];
  tqv::ImageBuffer largeImage, middleImage, smallImage;
  largeImage.SetView(large, kLargeSide, kLargeSide, kLargeSide * 4);
  middleImage.SetView(middle, kMiddleSide, kMiddleSide, kMiddleSide * 4);
  smallImage.SetView(small, kSpriteSide, kSpriteSide, kSpriteSide * 4);
  const float cx = static_cast<float>(kLargeSide / 2 + ox);
  const float cy = static_cast<float>(kLargeSide / 2 + oy);
  const tqv::ImageOps& ops = tqv::ImageOps::Instance();
  for (int n = 0; n < kSpriteCount; ++n) {
    ops.Fill(largeImage, kBlack);
    // Sprite 10 has arm 4 and radius 1: 10 large pixels from cap to cap, 2.5 in the finished
    // sprite. Sprite 0 has radius 0, so Fill sets nothing.
    const float arm = static_cast<float>(n) * kArmPerSize;
    const float radius = arm * kRadiusPerArm;
    for (double theta : kBarAngles) {
      const float dx = arm * static_cast<float>(std::cos(theta));
      const float dy = arm * static_cast<float>(std::sin(theta));
      Capsule(cx + dx, cy + dy, cx - dx, cy - dy, radius).Fill(largeImage);
    }
    tqv::Downsample2x(largeImage, middleImage);
    tqv::Downsample2x(middleImage, smallImage);
    // Only black and white were drawn, so one channel carries the whole cover.
    for (int k = 0; k < kSpriteSide * kSpriteSide; ++k) set[n][k] = static_cast<uint8_t>(255 - tqv::Blue(small[k]));
  }
}

const std::array<SpriteSet, kSpriteSets>& SnowSprites() {
  static const auto sets = [] {
    auto built = std::make_unique<std::array<SpriteSet, kSpriteSets>>();
    // Must match DrawFlake's index, (yq & 3) * 4 + (xq & 3): set 6 is shifted 2 large pixels right
    // and 1 down, half and a quarter of a picture pixel.
    for (int s = 0; s < kSpriteSets; ++s) BuildSprites((*built)[s], s % 4, s / 4);
    return built;
  }();
  return *sets;
}

}  // namespace video::effects
