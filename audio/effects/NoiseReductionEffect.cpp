#include "audio/effects/NoiseReductionEffect.h"

#include "audio/framework/ChainWiring.h"
#include "audio/framework/NoiseReduction.h"

namespace {
constexpr int kStage = 0;
constexpr int kStrength = 0;  // the one user parameter
}  // namespace

CNoiseReductionEffect::CNoiseReductionEffect() {
  SetName("Quarlith Noise Reduction");
  SetClassId(ClassId("QLnr"));

  CNoiseReduction reduction;
  AddFilter(&reduction, false, kStage);
  DriveControl(*this, CNoiseReduction::kNoiseReduction, kStrength, 0.0f, 1.0f);

  AddUserParameters(*this, {
                               {"Strength", "", kDisplayPercent, 0.418f, {CNoiseReduction::kNoiseReduction}},
                           });
  AddPrograms(*this, {
                         {"Moderate", {0.418f}},
                         {"Just a Touch", {0.082f}},
                         {"Overboard", {0.94f}},
                     });
}
