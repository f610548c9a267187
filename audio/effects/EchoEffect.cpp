#include "audio/effects/EchoEffect.h"

#include "audio/framework/ChainWiring.h"
#include "audio/framework/Echo.h"

namespace {
constexpr int kDelayA = 0;
constexpr int kDelayB = 1;
constexpr int kIntensity = 2;
}  // namespace

CEchoEffect::CEchoEffect() {
  SetName("Quarlith Echo");
  SetClassId(ClassId("QLec"));

  CEcho echo;
  SetPrototypeParameters(echo, {0.0f, 0.0f, 0.505f, 0.0f, 0.505f});
  AddFilter(&echo, false, 0);
  DriveControl(*this, CEcho::kDelayA, kDelayA, 0.0f, 1.0f);
  DriveControl(*this, CEcho::kDelayB, kDelayB, 0.0f, 1.0f);
  DriveControl(*this, CEcho::kFeedback, kIntensity, 0.505f, 0.09f);
  DriveControl(*this, CEcho::kDamping, kIntensity, 0.0f, 0.655f);
  DriveControl(*this, CEcho::kMix, kIntensity, 0.505f, 0.395f);

  AddUserParameters(*this, {
                               {"Delay A", "ms", 0, 0.396f, {CEcho::kDelayA}},
                               {"Delay B", "ms", 0, 0.799f, {CEcho::kDelayB}},
                               {"Intensity", "%", kDisplayPercent, 0.896f,
                                {CEcho::kFeedback, CEcho::kDamping, CEcho::kMix}},
                           });
  AddPrograms(*this, {
                         {"Slap Back", {0.065f, 0.065f, 0.245f}},
                         {"Arena", {0.125f, 0.0f, 0.65f}},
                         {"Rhythm", {0.45f, 0.15f, 0.335f}},
                         {"Hello Hello Hello", {0.45f, 0.48f, 0.635f}},
                         {"Long Longer Longest", {0.396f, 0.799f, 0.896f}},
                     });
}
