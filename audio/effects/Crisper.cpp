#include "audio/effects/Crisper.h"

#include "audio/framework/BiQuadFilter.h"
#include "audio/framework/ChainWiring.h"
#include "audio/framework/Compander.h"

namespace {
constexpr int kFrequency = 0;
constexpr int kStrength = 1;
constexpr int kCompanderControls = 4;  // the compander's controls follow the shelf's four
}  // namespace

CCrisper::CCrisper() {
  SetName("Quarlith Crisper");
  SetClassId(ClassId("QLcr"));

  CBiQuadFilter highShelf;
  highShelf.SetRunawayGuard(false);
  SetPrototypeParameters(highShelf, {0.94f, 0.3f, 0.475f, 0.505f});
  AddFilter(&highShelf, false, 0);
  FixControl(*this, 0, 0.94f);
  DriveControl(*this, 1, kFrequency, 0.3f, 0.92f);
  FixControl(*this, 2, 0.475f);
  DriveControl(*this, 3, kStrength, 0.505f, 1.0f);

  const float hold[] = {0.505f, 1.0f, 0.95f, 0.49f, 0.465f, 0.005f, 0.035f, 0.115f, 0.51f};
  CCompander compander;
  SetPrototypeParameters(compander, {hold[0], hold[1], hold[2], hold[3], hold[4], hold[5], hold[6], hold[7], hold[8]});
  AddFilter(&compander, false, 0);
  for (int i = 0; i < CCompander::kParameterCount; ++i) FixControl(*this, kCompanderControls + i, hold[i]);

  AddUserParameters(*this, {
                               {"Frequency", "Hz", 0, 0.67f, {1}},
                               {"Strength", "dB", 0, 0.305f, {3}},
                           });
  AddPrograms(*this, {
                         {"Crispety", {0.67f, 0.305f}},
                         {"Chrunchety", {0.575f, 0.515f}},
                         {"Chrunched", {0.36f, 0.635f}},
                     });
}
