#include "voice/model/PitchAccessors.h"

#include <cfloat>
#include <cmath>

namespace {

constexpr double kReferencePitch = 440.0;
// 1/1200 as the single-precision constant the cents scale has always used.
constexpr float kOctavesPerCent = 1.0f / 1200.0f;

}  // namespace

double CentsToHz(float cents) {
  if (cents == -FLT_MAX) return 0.0;
  return kReferencePitch * std::pow(2.0, static_cast<double>(cents) * static_cast<double>(kOctavesPerCent));
}

double PitchFieldToHz(uint64_t contentMask, float pitch) {
  if ((contentMask & kPitchInCentsMask) == 0) return pitch;
  return CentsToHz(pitch);
}
