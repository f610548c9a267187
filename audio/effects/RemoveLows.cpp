#include "audio/effects/RemoveLows.h"

#include "audio/framework/BiQuadFilter.h"
#include "audio/framework/ChainWiring.h"

CRemoveLows::CRemoveLows() {
  SetName("Quarlith Remove Lows");
  SetClassId(ClassId("QLhp"));

  CBiQuadFilter highPass;
  highPass.SetRunawayGuard(false);
  SetPrototypeParameters(highPass, {0.19f, 0.65f, 0.36f, 0.5f});
  AddFilter(&highPass, false, 0);
  FixControl(*this, 0, 0.19f);
  DriveControl(*this, 1, 0, 0.0f, 1.0f);
  DriveControl(*this, 2, 1, 0.0f, 1.0f);
  FixControl(*this, 3, 0.5f);

  AddUserParameters(*this, {
                               {"Frequency", "Hz", 0, 0.65f, {1}},
                               {"Resonance", "", 0, 0.36f, {2}},
                           });
  AddPrograms(*this, {
                         {"Bright", {0.65f, 0.36f}},
                         {"Cheesy Radio", {0.595f, 0.86f}},
                         {"Lose Lows", {0.343f, 0.0f}},
                     });
}
