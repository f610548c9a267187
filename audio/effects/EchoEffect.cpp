/*
 * Gives an echo block two direct delay parameters and one Intensity that moves feedback, damping
 * and mix together, leaving no setting fixed.
 */
#include "audio/effects/EchoEffect.h"

#include "audio/effects/BlockSettings.h"
#include "audio/framework/Echo.h"

namespace {
constexpr int kStage = 0;
// User parameters.
constexpr int kDelayA = 0;
constexpr int kDelayB = 1;
constexpr int kIntensity = 2;
// First control of the one block.
constexpr int kTaps = 0;

constexpr UserParameterSpec kUserParameters[] = {
    {"Delay A", "ms", 0, 0.396f, {kTaps + CEcho::kDelayA}},
    {"Delay B", "ms", 0, 0.799f, {kTaps + CEcho::kDelayB}},
    {"Intensity", "%", kDisplayPercent, 0.896f,
     {kTaps + CEcho::kFeedback, kTaps + CEcho::kDamping, kTaps + CEcho::kMix}},
};
static_assert(TableFitsChain(kFullChain, {CEcho::kParameterCount}, kUserParameters));
}  // namespace

CEchoEffect::CEchoEffect() {
  SetName("Quarlith Echo");
  SetClassId(ClassId("QLec"));

  CEcho taps;
  // Intensity lowers the feedback setting from 0.505 to 0.09 and the mix from 0.505 to 0.395,
  // while damping climbs from 0 to 0.655. The order of each pair sets the direction, so swapping
  // two values reverses the knob for that control.
  AddBlock(*this, taps, kStage,
           {Driven(kDelayA, 0.0f, 1.0f), Driven(kDelayB, 0.0f, 1.0f), Driven(kIntensity, 0.505f, 0.09f),
            Driven(kIntensity, 0.0f, 0.655f), Driven(kIntensity, 0.505f, 0.395f)});

  AddUserParameters(*this, kUserParameters);
  // Values follow the table's order: Slap Back gives both taps the setting 0.065 and Intensity
  // 0.245.
  AddPrograms(*this, {
                         {"Slap Back", {0.065f, 0.065f, 0.245f}},
                         {"Arena", {0.125f, 0.0f, 0.65f}},
                         {"Rhythm", {0.45f, 0.15f, 0.335f}},
                         {"Hello Hello Hello", {0.45f, 0.48f, 0.635f}},
                         {"Long Longer Longest", {0.396f, 0.799f, 0.896f}},
                     });
}
