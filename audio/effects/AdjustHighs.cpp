#include "audio/effects/AdjustHighs.h"

#include "audio/framework/BiQuadFilter.h"
#include "audio/framework/ChainWiring.h"

CAdjustHighs::CAdjustHighs() {
  SetName("Quarlith Adjust Highs");
  SetClassId(ClassId("QLhs"));

  CBiQuadFilter highShelf;
  highShelf.SetFrequencyLimit(true);
  SetPrototypeParameters(highShelf, {0.978f, 0.746f, 0.5f, 0.5f});
  AddFilter(&highShelf, false, 0);
  FixControl(*this, 0, 0.978f);
  DriveControl(*this, 1, 0, 0.0f, 1.0f);
  FixControl(*this, 2, 0.5f);
  DriveControl(*this, 3, 1, 0.125f, 0.875f);

  AddUserParameters(*this, {
                               {"Frequency", "Hz", 0, 0.746f, {1}},
                               {"Gain/Cut", "dB", 0, 0.627f, {3}},
                           });
  AddPrograms(*this, {
                         {"Brighten", {0.746f, 0.627f}},
                         {"Remove Hiss", {0.731f, 0.388f}},
                         {"Keep Lows", {0.209f, 0.187f}},
                     });
}
