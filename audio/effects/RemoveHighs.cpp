#include "audio/effects/RemoveHighs.h"

#include "audio/framework/BiQuadFilter.h"
#include "audio/framework/ChainWiring.h"

CRemoveHighs::CRemoveHighs() {
  SetName("Quarlith Remove Highs");
  SetClassId(ClassId("QLlp"));

  CBiQuadFilter lowPass;
  lowPass.SetRunawayGuard(false);
  SetPrototypeParameters(lowPass, {0.0f, 0.642f, 0.5f, 0.5f});
  AddFilter(&lowPass, false, 0);
  FixControl(*this, 0, 0.0f);
  DriveControl(*this, 1, 0, 0.0f, 1.0f);
  DriveControl(*this, 2, 1, 0.0f, 1.0f);
  FixControl(*this, 3, 0.5f);

  AddUserParameters(*this, {
                               {"Frequency", "Hz", 0, 0.642f, {1}},
                               {"Resonance", "", 0, 0.5f, {2}},
                           });
  AddPrograms(*this, {
                         {"Lose Highs", {0.642f, 0.5f}},
                         {"Rumble", {0.299f, 0.649f}},
                         {"Muted", {0.843f, 0.0f}},
                         {"Resonating", {0.612f, 0.888f}},
                     });
}
