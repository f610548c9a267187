#include "audio/effects/DelayEffect.h"

#include "audio/framework/ChainWiring.h"
#include "audio/framework/Echo.h"

namespace {
constexpr int kDelayA = 0;
constexpr int kDelayB = 1;
constexpr int kMix = 2;
}  // namespace

CDelayEffect::CDelayEffect() {
  SetName("Quarlith Delay");
  SetClassId(ClassId("QLdl"));

  CEcho echo;
  SetPrototypeParameters(echo, {0.0f, 0.0f, 0.569f, 0.5f, 0.246f});
  AddFilter(&echo, false, 0);
  DriveControl(*this, CEcho::kDelayA, kDelayA, 0.0f, 1.0f);
  DriveControl(*this, CEcho::kDelayB, kDelayB, 0.0f, 1.0f);
  FixControl(*this, CEcho::kFeedback, 0.569f);
  FixControl(*this, CEcho::kDamping, 0.5f);
  DriveControl(*this, CEcho::kMix, kMix, 0.246f, 1.0f);

  AddUserParameters(*this, {
                               {"Delay A", "ms", 0, 0.082f, {CEcho::kDelayA}},
                               {"Delay B", "ms", 0, 0.03f, {CEcho::kDelayB}},
                               {"Mix", "", kDisplayPercent, 0.642f, {CEcho::kMix}},
                           });
  AddPrograms(*this, {
                         {"Staggered Echo", {0.119f, 0.358f, 0.679f}},
                         {"Long Delay", {1.0f, 1.0f, 0.507f}},
                         {"Short Delay", {0.082f, 0.03f, 0.642f}},
                     });
}
