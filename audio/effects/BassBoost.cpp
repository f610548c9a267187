#include "audio/effects/BassBoost.h"

#include "audio/framework/BiQuadFilter.h"
#include "audio/framework/ChainWiring.h"
#include "audio/framework/Compander.h"

namespace {
constexpr int kFrequency = 0;
constexpr int kStrength = 1;
constexpr int kCompanderControls = 4;  // the compander's controls follow the shelf's four
}  // namespace

CBassBoost::CBassBoost() {
  SetName("Quarlith Bass Boost");
  SetClassId(ClassId("QLbb"));

  CBiQuadFilter lowShelf;
  lowShelf.SetRunawayGuard(false);
  SetPrototypeParameters(lowShelf, {0.84f, 0.205f, 0.475f, 0.505f});
  AddFilter(&lowShelf, false, 0);
  FixControl(*this, 0, 0.84f);
  DriveControl(*this, 1, kFrequency, 0.205f, 0.92f);
  FixControl(*this, 2, 0.475f);
  DriveControl(*this, 3, kStrength, 0.505f, 1.0f);

  const float hold[] = {0.505f, 1.0f, 0.95f, 0.49f, 0.465f, 0.0f, 0.125f, 0.68f, 0.51f};
  CCompander compander;
  SetPrototypeParameters(compander, {hold[0], hold[1], hold[2], hold[3], hold[4], hold[5], hold[6], hold[7], hold[8]});
  AddFilter(&compander, false, 0);
  for (int i = 0; i < CCompander::kParameterCount; ++i) FixControl(*this, kCompanderControls + i, hold[i]);
  // More shelf gain, less compander input.
  DriveControl(*this, kCompanderControls + CCompander::kPreGain, kStrength, 0.505f, 0.095f);

  AddUserParameters(*this, {
                               {"Frequency", "Hz", 0, 0.3f, {1}},
                               {"Strength", "dB", 0, 0.225f, {3, kCompanderControls + CCompander::kPreGain}},
                           });
  AddPrograms(*this, {
                         {"More Bass", {0.3f, 0.225f}},
                         {"Reduce Highs", {0.82f, 0.405f}},
                         {"Muffle", {0.41f, 0.77f}},
                         {"Low Low Low", {0.201f, 0.903f}},
                     });
}
