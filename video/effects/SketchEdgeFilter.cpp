/*
 * Supplies the kernel weights and the density-driven gain that RunSketch applies to each interior
 * pixel.
 */
#include "video/effects/SketchEdgeFilter.h"

#include "video/families/common/EffectTime.h"

namespace video::art {
namespace {

// Cancels the eight neighbours' weights of 1, so flat colour gives 0.
constexpr int32_t kCentreWeight = -8;
constexpr int32_t kNeighbourWeight = 1;
constexpr int kCentre = 4;
constexpr double kGainCube = 20.0;
constexpr double kGainFloor = 0.3;
constexpr double kGainUnit = 256.0;

}  // namespace

int32_t EdgeGain(double density) {
  const double e = density * kPercentScale;
  // Density 0 still leaves a gain of 76 (76.8 truncated).
  return TruncateToInt((kGainCube * (e * e * e) + kGainFloor) * kGainUnit);
}

void SketchEffect::SetKernel() {
  for (int i = 0; i < kKernelSize; ++i) kernel_[i] = i == kCentre ? kCentreWeight : kNeighbourWeight;
}

}  // namespace video::art
