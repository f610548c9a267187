/*
 * Boosts highs with a shelf and then holds the result with a compander whose nine settings are all
 * fixed.
 */
#include "audio/effects/Crisper.h"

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
constexpr int kHold = kShelf + CBiQuadFilter::kParameterCount;

constexpr UserParameterSpec kUserParameters[] = {
    {"Frequency", "Hz", 0, 0.67f, {kShelf + CBiQuadFilter::kFrequency}},
    {"Strength", "dB", 0, 0.305f, {kShelf + CBiQuadFilter::kGain}},
};
static_assert(TableFitsChain(kFullChain, {CBiQuadFilter::kParameterCount, CCompander::kParameterCount},
                             kUserParameters));
}  // namespace

CCrisper::CCrisper() {
  SetName("Quarlith Crisper");
  SetClassId(ClassId("QLcr"));

  CBiQuadFilter highShelf;
  highShelf.SetRunawayGuard(false);
  // Strength 0 gives a gain of 0.505, barely above the neutral 0.5, so the knob boosts and does
  // not cut.
  AddBlock(*this, highShelf, kStage,
           {Fixed(0.94f), Driven(kFrequency, 0.3f, 0.92f), Fixed(0.475f), Driven(kStrength, 0.505f, 1.0f)});

  CCompander hold;
  // The input gain does not back off as Strength rises, unlike in Bass Boost, so a stronger shelf
  // drives the compander harder against its fixed 0.95 threshold.
  AddBlock(*this, hold, kStage,
           {Fixed(0.505f), Fixed(1.0f), Fixed(0.95f), Fixed(0.49f), Fixed(0.465f), Fixed(0.005f), Fixed(0.035f),
            Fixed(0.115f), Fixed(0.51f)});

  AddUserParameters(*this, kUserParameters);
  AddPrograms(*this, {
                         {"Crispety", {0.67f, 0.305f}},
                         {"Chrunchety", {0.575f, 0.515f}},
                         {"Chrunched", {0.36f, 0.635f}},
                     });
}
