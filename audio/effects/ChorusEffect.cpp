/*
 * Feeds one chorus block from two user parameters, with Intensity moving three controls together
 * and Delay moving one.
 */
#include "audio/effects/ChorusEffect.h"

#include "audio/effects/BlockSettings.h"
#include "audio/framework/Chorus.h"

namespace {
constexpr int kStage = 0;
// User parameters.
constexpr int kIntensity = 0;
constexpr int kDelay = 1;
// First control of the one block.
constexpr int kChorus = 0;

constexpr UserParameterSpec kUserParameters[] = {
    {"Intensity", "", kDisplayPercent, 0.21f,
     {kChorus + CChorus::kLayers, kChorus + CChorus::kFeedback, kChorus + CChorus::kMix}},
    {"Delay", "ms", 0, 0.215f, {kChorus + CChorus::kDelay}},
};
static_assert(TableFitsChain(kFullChain, {CChorus::kParameterCount}, kUserParameters));
}  // namespace

CChorusEffect::CChorusEffect() {
  SetName("Quarlith Chorus");
  SetClassId(ClassId("QLch"));

  CChorus voices;
  // Layers and mix rise with Intensity while the feedback setting runs down from 0.445 to 0.25, so
  // its larger value comes first.
  AddBlock(*this, voices, kStage,
           {Driven(kIntensity, 0.0f, 1.0f), Driven(kDelay, 0.015f, 0.9f), Driven(kIntensity, 0.445f, 0.25f),
            Fixed(0.65f), Fixed(1.0f), Fixed(0.825f), Fixed(0.845f), Fixed(0.505f),
            Driven(kIntensity, 0.365f, 0.855f)});

  AddUserParameters(*this, kUserParameters);
  // Strong Chorus and Weird Echoes share Intensity 0.955 and differ only in Delay, 0.245 against
  // 0.89: a long enough delay is heard as separate repeats.
  AddPrograms(*this, {
                         {"Light Chorus", {0.21f, 0.215f}},
                         {"Strong Chorus", {0.955f, 0.245f}},
                         {"Weird Echoes", {0.955f, 0.89f}},
                     });
}
