/*
 * Wires two user parameters to the corner and gain of a single low shelf, all in the constructor;
 * the table names the control each one moves, and the row given to AddBlock holds the ranges.
 */
#include "audio/effects/AdjustLows.h"

#include "audio/effects/BlockSettings.h"
#include "audio/framework/BiQuadFilter.h"

namespace {
constexpr int kStage = 0;
// User parameters.
constexpr int kFrequency = 0;
constexpr int kGainCut = 1;
// First control of the one block.
constexpr int kShelf = 0;

// An unqualified kFrequency is a user parameter's index, here 0, while CBiQuadFilter::kFrequency
// is a position within the block.
constexpr UserParameterSpec kUserParameters[] = {
    {"Frequency", "Hz", 0, 0.306f, {kShelf + CBiQuadFilter::kFrequency}},
    {"Gain/Cut", "dB", 0, 0.59f, {kShelf + CBiQuadFilter::kGain}},
};
static_assert(TableFitsChain(kFullChain, {CBiQuadFilter::kParameterCount}, kUserParameters));
}  // namespace

CAdjustLows::CAdjustLows() {
  SetName("Quarlith Adjust Lows");
  SetClassId(ClassId("QLls"));

  CBiQuadFilter lowShelf;
  // Set before AddBlock, which hands the filter to the chain.
  lowShelf.SetRunawayGuard(false);
  AddBlock(*this, lowShelf, kStage,
           {Fixed(0.839f), Driven(kFrequency, 0.0f, 1.0f), Fixed(0.5f), Driven(kGainCut, 0.125f, 0.875f)});

  AddUserParameters(*this, kUserParameters);
  AddPrograms(*this, {
                         {"Bass Boost", {0.306f, 0.59f}},
                         {"Brights Only", {0.679f, 0.0f}},
                         {"Rumble Filter", {0.291f, 0.09f}},
                     });
}
