/*
 * Chains a low shelf into a compander and lets Strength work on the two in opposite directions.
 * The constructor adds the shelf first because the control numbers in the table assume it starts
 * the chain.
 */
#include "audio/effects/BassBoost.h"

#include "audio/effects/BlockSettings.h"
#include "audio/framework/BiQuadFilter.h"
#include "audio/framework/Compander.h"

namespace {
constexpr int kStage = 0;
// User parameters.
constexpr int kFrequency = 0;
constexpr int kStrength = 1;
// First control of each block.
constexpr int kShelf = 0;
// The shelf's row has 4 settings, so the compander starts at control 4, and Strength drives
// controls 3 and 4.
constexpr int kHold = kShelf + CBiQuadFilter::kParameterCount;

constexpr UserParameterSpec kUserParameters[] = {
    {"Frequency", "Hz", 0, 0.3f, {kShelf + CBiQuadFilter::kFrequency}},
    {"Strength", "dB", 0, 0.225f, {kShelf + CBiQuadFilter::kGain, kHold + CCompander::kPreGain}},
};
static_assert(TableFitsChain(kFullChain, {CBiQuadFilter::kParameterCount, CCompander::kParameterCount},
                             kUserParameters));
}  // namespace

CBassBoost::CBassBoost() {
  SetName("Quarlith Bass Boost");
  SetClassId(ClassId("QLbb"));

  CBiQuadFilter lowShelf;
  lowShelf.SetRunawayGuard(false);
  AddBlock(*this, lowShelf, kStage,
           {Fixed(0.84f), Driven(kFrequency, 0.205f, 0.92f), Fixed(0.475f), Driven(kStrength, 0.505f, 1.0f)});

  // More shelf gain, less compander input.
  CCompander hold;
  // Strength 0 puts shelf gain and input gain both at 0.505; at 1 they are 1.0 and 0.095. Swapping
  // the input gain's two ends would push boosted bass harder into the compander.
  AddBlock(*this, hold, kStage,
           {Driven(kStrength, 0.505f, 0.095f), Fixed(1.0f), Fixed(0.95f), Fixed(0.49f), Fixed(0.465f), Fixed(0.0f),
            Fixed(0.125f), Fixed(0.68f), Fixed(0.51f)});

  AddUserParameters(*this, kUserParameters);
  AddPrograms(*this, {
                         {"More Bass", {0.3f, 0.225f}},
                         {"Reduce Highs", {0.82f, 0.405f}},
                         {"Muffle", {0.41f, 0.77f}},
                         {"Low Low Low", {0.201f, 0.903f}},
                     });
}
