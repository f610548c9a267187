/*
 * Paints one wide landscape from hashed noise and cuts every frame of the clip out of it. The
 * constructor computes the world once in floating point, then copies a window that moves right
 * with each frame, scales it by that frame's brightness and rounds it to bytes. Everything follows
 * from pixel coordinates and fixed seeds, so the same sizes give the same clip, and the costly
 * noise is paid for once and not per frame.
 */
#include "bench/NaturalClip.h"

#include <algorithm>
#include <cmath>

namespace videobench {
namespace {

constexpr int32_t kPanPerFrame = 3;
constexpr double kFlicker = 0.02;

// Unsigned arithmetic wraps by definition, so negative or large coordinates are fine too.
uint32_t Hash(int32_t x, int32_t y, uint32_t seed) {
  uint32_t h = static_cast<uint32_t>(x) * 0x8DA6B343u ^ static_cast<uint32_t>(y) * 0xD8163841u ^ seed * 0xCB1AB31Fu;
  h ^= h >> 13;
  h *= 0x5BD1E995u;
  return h ^ (h >> 15);
}

// Smooth noise in 0..1 with features about `cell` pixels across.
double ValueNoise(double x, double y, double cell, uint32_t seed) {
  const double fx = x / cell, fy = y / cell;
  const auto ix = static_cast<int32_t>(std::floor(fx)), iy = static_cast<int32_t>(std::floor(fy));
  const double tx = fx - ix, ty = fy - iy;
  // Smoothstep weights: 0.25 becomes 0.156. Their slope is zero at both ends, so neighbouring
  // cells join without visible creases.
  const double sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
  auto at = [&](int32_t dx, int32_t dy) { return (Hash(ix + dx, iy + dy, seed) & 0xFFFF) / 65535.0; };
  const double top = at(0, 0) + (at(1, 0) - at(0, 0)) * sx;
  const double bottom = at(0, 1) + (at(1, 1) - at(0, 1)) * sx;
  return top + (bottom - top) * sy;
}

// Four octaves, each half the size and strength of the one before. Dividing by the summed weights
// (1.875) keeps the result in 0..1. Octaves use seed to seed + 3, so callers' seeds should lie at
// least 4 apart, as 37 and 41 do.
double Fractal(double x, double y, double cell, uint32_t seed) {
  double sum = 0, weight = 0, amplitude = 1;
  for (int octave = 0; octave < 4; ++octave, cell /= 2, amplitude /= 2) {
    sum += amplitude * ValueNoise(x, y, cell, seed + octave);
    weight += amplitude;
  }
  return sum / weight;
}

struct Rgb {
  double r, g, b;
};

// The landscape at world position (x, y) of a picture width x height.
Rgb Landscape(int32_t x, int32_t y, int32_t width, int32_t height) {
  // Feature sizes are given for a picture 480 lines high; at 240 lines they halve, so the scene
  // looks alike at any size.
  const double scale = height / 480.0;
  // Depends on x alone. The noise puts it between 0.39 and 0.51 of the height, and the sine moves
  // it by up to another sixteenth.
  const double horizon =
      height * (0.45 + 0.12 * (Fractal(x, 0, 220 * scale, 11) - 0.5)) + 30 * scale * std::sin(x / (90.0 * scale));
  Rgb c;
  if (y < horizon) {
    const double t = y / std::max(horizon, 1.0);
    c = {90 + 110 * t, 140 + 80 * t, 230 - 20 * t};
    // Only noise above 0.55 makes cloud, and the factor 2.2 tops out at 0.99, so the blend cannot
    // overshoot white. Stretching y by 2.5 flattens the clouds.
    const double cloud = std::max(0.0, Fractal(x, y * 2.5, 140 * scale, 23) - 0.55) * 2.2;
    c = {c.r + (245 - c.r) * cloud, c.g + (245 - c.g) * cloud, c.b + (250 - c.b) * cloud};
    const double dx = x - width * 0.7, dy = y - horizon * 0.35;
    const double sun = std::exp(-(dx * dx + dy * dy) / (2 * std::pow(28 * scale, 2)));
    c = {c.r + (255 - c.r) * sun, c.g + (240 - c.g) * sun, c.b + (200 - c.b) * sun};
  } else {
    const double depth = (y - horizon) / std::max(height - horizon, 1.0);
    const double ground = Fractal(x, y, 60 * scale, 37);
    const double fine = Fractal(x, y, 6 * scale, 41);
    c = {70 + 90 * ground + 40 * fine, 90 + 70 * ground + 30 * fine - 20 * depth, 40 + 30 * ground + 15 * fine};
    const double shade = 0.55 + 0.45 * (1 - depth);
    c = {c.r * shade, c.g * shade, c.b * shade};
    // Trees: dark blobs standing on the horizon.
    const double tree = Fractal(x, y * 0.5, 25 * scale, 53);
    if (tree > 0.62 && y < horizon + 90 * scale) c = {c.r * 0.35, c.g * 0.45, c.b * 0.3};
  }
  // Grain from -6 to just under +6, equal in all three channels. It belongs to the world position,
  // so it pans with the scene. Results may leave 0..255; Byte clamps them later.
  const double grain = (static_cast<int32_t>(Hash(x, y, 97) & 0xFF) - 128) / 128.0 * 6;
  return {c.r + grain, c.g + grain, c.b + grain};
}

uint8_t Byte(double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0l, 255l)); }

}  // namespace

NaturalClip::NaturalClip(int32_t width, int32_t height, int32_t count) {
  // The last frame starts at 3 * (count - 1), so its right edge still lies inside the world.
  const int32_t worldWidth = width + kPanPerFrame * count;
  std::vector<Rgb> world(static_cast<size_t>(worldWidth) * height);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < worldWidth; ++x) world[size_t(y) * worldWidth + x] = Landscape(x, y, width, height);
  const videohost::FrameLayout layout{width, height, 0, false, 32};
  for (int32_t f = 0; f < count; ++f) {
    auto frame = std::make_unique<videohost::HostFrame>(layout);
    // Frame 0 has gain 1; the others stay within 0.98 to 1.02.
    const double gain = 1 + kFlicker * std::sin(f * 2.3);
    for (int32_t y = 0; y < height; ++y) {
      uint8_t* row = frame->PictureRow(y);
      const Rgb* from = world.data() + size_t(y) * worldWidth + size_t(f) * kPanPerFrame;
      for (int32_t x = 0; x < width; ++x, row += 4) {
        row[0] = Byte(from[x].b * gain);
        row[1] = Byte(from[x].g * gain);
        row[2] = Byte(from[x].r * gain);
        row[3] = 255;
      }
    }
    frames_.push_back(std::move(frame));
  }
}

}  // namespace videobench
