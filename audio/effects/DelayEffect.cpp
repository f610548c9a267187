/*
 * Exposes both delays of an echo block over their full range plus the mix, and pins the two
 * remaining settings.
 */
#include "audio/effects/DelayEffect.h"

#include "audio/effects/BlockSettings.h"
#include "audio/framework/Echo.h"

namespace {
constexpr int kStage = 0;
// User parameters.
constexpr int kDelayA = 0;
constexpr int kDelayB = 1;
constexpr int kMix = 2;
// First control of the one block.
constexpr int kTaps = 0;

// The values 0.082, 0.03 and 0.642 here are those of the Short Delay program.
constexpr UserParameterSpec kUserParameters[] = {
    {"Delay A", "ms", 0, 0.082f, {kTaps + CEcho::kDelayA}},
    {"Delay B", "ms", 0, 0.03f, {kTaps + CEcho::kDelayB}},
    {"Mix", "", kDisplayPercent, 0.642f, {kTaps + CEcho::kMix}},
};
static_assert(TableFitsChain(kFullChain, {CEcho::kParameterCount}, kUserParameters));
}  // namespace

CDelayEffect::CDelayEffect() {
  SetName("Quarlith Delay");
  SetClassId(ClassId("QLdl"));

  CEcho taps;
  // The delays map 0 to 0 and 1 to 1, but Mix 0 still means 0.246 in the block, so its lowest
  // position is not the block's own zero.
  AddBlock(*this, taps, kStage,
           {Driven(kDelayA, 0.0f, 1.0f), Driven(kDelayB, 0.0f, 1.0f), Fixed(0.569f), Fixed(0.5f),
            Driven(kMix, 0.246f, 1.0f)});

  AddUserParameters(*this, kUserParameters);
  AddPrograms(*this, {
                         {"Staggered Echo", {0.119f, 0.358f, 0.679f}},
                         {"Long Delay", {1.0f, 1.0f, 0.507f}},
                         {"Short Delay", {0.082f, 0.03f, 0.642f}},
                     });
}
