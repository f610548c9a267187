/*
 * Builds a one-block chain in its constructor: a compile-time check ties the parameter table to
 * the chain, then the block, the user parameters and the programs are added in that order.
 */
#include "audio/effects/AdjustHighs.h"

#include "audio/effects/BlockSettings.h"
#include "audio/framework/BiQuadFilter.h"

namespace {
constexpr int kStage = 0;
// User parameters.
constexpr int kFrequency = 0;
constexpr int kGainCut = 1;
// First control of the one block.
constexpr int kShelf = 0;

constexpr UserParameterSpec kUserParameters[] = {
    {"Frequency", "Hz", 0, 0.746f, {kShelf + CBiQuadFilter::kFrequency}},
    {"Gain/Cut", "dB", 0, 0.627f, {kShelf + CBiQuadFilter::kGain}},
};
static_assert(TableFitsChain(kFullChain, {CBiQuadFilter::kParameterCount}, kUserParameters));
}  // namespace

CAdjustHighs::CAdjustHighs() {
  SetName("Quarlith Adjust Highs");
  SetClassId(ClassId("QLhs"));

  CBiQuadFilter highShelf;
  highShelf.SetFrequencyLimit(true);
  // The first setting picks the filter shape. Gain/Cut runs 0.375 either side of 0.5, the setting
  // for no gain, so it cuts at 0 and boosts at 1.
  AddBlock(*this, highShelf, kStage,
           {Fixed(0.978f), Driven(kFrequency, 0.0f, 1.0f), Fixed(0.5f), Driven(kGainCut, 0.125f, 0.875f)});

  AddUserParameters(*this, kUserParameters);
  AddPrograms(*this, {
                         {"Brighten", {0.746f, 0.627f}},
                         {"Remove Hiss", {0.731f, 0.388f}},
                         {"Keep Lows", {0.209f, 0.187f}},
                     });
}
