#include "audio/effects/Stereoizer.h"

#include "audio/effects/BlockSettings.h"
#include "audio/framework/BiQuadFilter.h"
#include "audio/framework/Delay.h"

namespace {
// The two parallel bands: the highs go to the delay's left line, the lows to its right.
constexpr int kHighs = 0;
constexpr int kLows = 1;
constexpr int kExpansion = 0;  // the one user parameter
}  // namespace

CStereoizer::CStereoizer() {
  SetName("Quarlith Stereoizer");
  SetClassId(ClassId("QLst"));

  // Fixed splits at 781 Hz and 1058 Hz, both without the runaway guard.
  CBiQuadFilter highPass, lowPass;
  highPass.SetRunawayGuard(false);
  lowPass.SetRunawayGuard(false);
  AddBlock(*this, highPass, kHighs, {Fixed(0.168f), Fixed(0.56f), Fixed(0.526f), Fixed(0.5f)});
  AddBlock(*this, lowPass, kLows, {Fixed(0.0f), Fixed(0.599f), Fixed(0.526f), Fixed(0.5f)});
  CDelay highDelay, lowDelay;
  const int h = AddBlock(*this, highDelay, kHighs,
                         {Driven(kExpansion, 0.022f, 0.197f), Fixed(0.0f), Driven(kExpansion, 0.0f, 1.0f)});
  const int l = AddBlock(*this, lowDelay, kLows,
                         {Fixed(0.0f), Driven(kExpansion, 0.029f, 0.204f), Driven(kExpansion, 0.0f, 1.0f)});

  AddUserParameters(*this, {
                               {"Expansion",
                                "",
                                kDisplayPercent,
                                1.0f,
                                {h + CDelay::kDelayLeft, h + CDelay::kMix, l + CDelay::kDelayRight, l + CDelay::kMix}},
                           });
  AddPrograms(*this, {
                         {"Stereo", {1.0f}},
                         {"Subtle", {0.261f}},
                     });
}
