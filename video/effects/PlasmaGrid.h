// A square grid of fractal noise made by diamond-square subdivision, wrapping at its
// edges, for Smoke's haze. The values live in memory the caller gives; nothing allocates.
#pragma once

#include <cstdint>

namespace video::effects {

class PlasmaGrid {
 public:
  // A grid of 2^power x 2^power floats at `values`.
  PlasmaGrid(float* values, int32_t power);

  // Subdivides with the given roughness (clamped to 0..1) from the generator seeded with
  // `seed`; the span value becomes at least the grid's size.
  void Generate(float roughness, int32_t span, int32_t seed);
  // Stretches the values to 0..1 (nothing when they are all equal).
  void Normalize();

  int32_t Size() const { return size_; }
  int32_t Span() const { return span_; }
  float Minimum() const { return minimum_; }
  float Maximum() const { return maximum_; }
  // Value at (x, y), both taken modulo the size.
  float At(int32_t x, int32_t y) const { return values_[(x & mask_) + (y & mask_) * size_]; }
  // Row y, taken modulo the size; its columns too are read modulo the size.
  const float* Row(int32_t y) const { return values_ + (y & mask_) * size_; }
  int32_t Mask() const { return mask_; }

 private:
  float* values_;
  int32_t size_;
  int32_t mask_;
  int32_t span_ = 0;
  float minimum_ = 0.0f;
  float maximum_ = 0.0f;
};

}  // namespace video::effects
