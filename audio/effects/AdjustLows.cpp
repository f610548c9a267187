#include "audio/effects/AdjustLows.h"

#include "audio/framework/BiQuadFilter.h"
#include "audio/framework/ChainWiring.h"

CAdjustLows::CAdjustLows() {
  SetName("Quarlith Adjust Lows");
  SetClassId(ClassId("QLls"));

  CBiQuadFilter lowShelf;
  lowShelf.SetRunawayGuard(false);
  SetPrototypeParameters(lowShelf, {0.839f, 0.306f, 0.5f, 0.5f});
  AddFilter(&lowShelf, false, 0);
  FixControl(*this, 0, 0.839f);
  DriveControl(*this, 1, 0, 0.0f, 1.0f);
  FixControl(*this, 2, 0.5f);
  DriveControl(*this, 3, 1, 0.125f, 0.875f);

  AddUserParameters(*this, {
                               {"Frequency", "Hz", 0, 0.306f, {1}},
                               {"Gain/Cut", "dB", 0, 0.59f, {3}},
                           });
  AddPrograms(*this, {
                         {"Bass Boost", {0.306f, 0.59f}},
                         {"Brights Only", {0.679f, 0.0f}},
                         {"Rumble Filter", {0.291f, 0.09f}},
                     });
}
