#include "audio/effects/ChorusEffect.h"

#include "audio/framework/ChainWiring.h"
#include "audio/framework/Chorus.h"

namespace {
constexpr int kIntensity = 0;
constexpr int kDelay = 1;
}  // namespace

CChorusEffect::CChorusEffect() {
  SetName("Quarlith Chorus");
  SetClassId(ClassId("QLch"));

  CChorus chorus;
  SetPrototypeParameters(chorus, {0.0f, 0.015f, 0.445f, 0.65f, 1.0f, 0.825f, 0.845f, 0.505f, 0.365f});
  AddFilter(&chorus, false, 0);
  DriveControl(*this, CChorus::kLayers, kIntensity, 0.0f, 1.0f);
  DriveControl(*this, CChorus::kDelay, kDelay, 0.015f, 0.9f);
  DriveControl(*this, CChorus::kFeedback, kIntensity, 0.445f, 0.25f);
  FixControl(*this, CChorus::kLfoRate, 0.65f);
  FixControl(*this, CChorus::kLfoDepth, 1.0f);
  FixControl(*this, CChorus::kRateRand, 0.825f);
  FixControl(*this, CChorus::kDepthRand, 0.845f);
  FixControl(*this, CChorus::kPhaseDelay, 0.505f);
  DriveControl(*this, CChorus::kMix, kIntensity, 0.365f, 0.855f);

  AddUserParameters(*this, {
                               {"Intensity", "", kDisplayPercent, 0.21f, {CChorus::kLayers, CChorus::kFeedback,
                                                                          CChorus::kMix}},
                               {"Delay", "ms", 0, 0.215f, {CChorus::kDelay}},
                           });
  AddPrograms(*this, {
                         {"Light Chorus", {0.21f, 0.215f}},
                         {"Strong Chorus", {0.955f, 0.245f}},
                         {"Weird Echoes", {0.955f, 0.89f}},
                     });
}
