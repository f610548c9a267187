/*
 * Passes the signal through five blocks in series on one stage: expander, two ring modulators,
 * swept filter, compressor. Strength reaches into the first four and Bubbles shapes the sweep
 * alone. The order matters, since the expander acts on the input's own level and the compressor
 * evens out what the filter leaves.
 */
#include "audio/effects/UnderWater.h"

#include "audio/effects/BlockSettings.h"
#include "audio/framework/Compander.h"
#include "audio/framework/MultiFilter.h"
#include "audio/framework/RingMod.h"

namespace {
constexpr int kStage = 0;
// User parameters.
constexpr int kStrength = 0;
constexpr int kBubbles = 1;
// First control of each block: 31 of the compact chain's 32.
constexpr int kExpander = 0;
constexpr int kSlowRing = kExpander + CCompander::kParameterCount;
constexpr int kFastRing = kSlowRing + CRingMod::kParameterCount;
constexpr int kSweep = kFastRing + CRingMod::kParameterCount;
// The blocks start at 0, 9, 11, 13 and 22, and the last nine controls end the count at 31. One
// control is left, so even another ring modulator, with two, would not fit.
constexpr int kSquash = kSweep + CMultiFilter::kParameterCount;

constexpr UserParameterSpec kUserParameters[] = {
    {"Strength", "", kDisplayPercent, 0.299f,
     {kExpander + CCompander::kExpandThreshold, kSlowRing + CRingMod::kAmount, kFastRing + CRingMod::kAmount,
      kSweep + CMultiFilter::kFrequency}},
    {"Bubbles", "", kDisplayPercent, 0.246f, {kSweep + CMultiFilter::kQ, kSweep + CMultiFilter::kMagnitude}},
};
static_assert(TableFitsChain(kCompactChain,
                             {CCompander::kParameterCount, CRingMod::kParameterCount, CRingMod::kParameterCount,
                              CMultiFilter::kParameterCount, CCompander::kParameterCount},
                             kUserParameters));
}  // namespace

CUnderWater::CUnderWater() {
  SetName("Quarlith Under Water");
  SetClassId(ClassId("QLuw"));

  // The expander's compress threshold was 0.905 on the block; its fixed control, 0.8, is the
  // value every Update applies.
  CCompander expander;
  AddBlock(*this, expander, kStage,
           {Fixed(0.5f), Fixed(0.0f), Fixed(0.8f), Fixed(0.511f), Driven(kStrength, 0.723f, 0.905f), Fixed(0.02f),
            Fixed(0.04f), Fixed(0.5f), Fixed(0.5f)});

  // The two ring modulators differ in their fixed first setting, 0.015 against 0.058, and slightly
  // in the amount at Strength 0. At Strength 1 both amounts reach 1.0.
  CRingMod slowRing;
  AddBlock(*this, slowRing, kStage, {Fixed(0.015f), Driven(kStrength, 0.457f, 1.0f)});
  CRingMod fastRing;
  AddBlock(*this, fastRing, kStage, {Fixed(0.058f), Driven(kStrength, 0.4536f, 1.0f)});

  // A resonant low pass swept at random: the bubbles.
  CMultiFilter sweep;
  // Strength lowers the filter frequency from 0.679 to 0.438, so a stronger effect sounds duller.
  // Bubbles raises resonance and sweep width together, to 0.832 and 0.956.
  AddBlock(*this, sweep, kStage,
           {Fixed(0.066f), Driven(kStrength, 0.679f, 0.438f), Driven(kBubbles, 0.46f, 0.832f), Fixed(0.5f),
            Fixed(0.905f), Fixed(1.0f), Driven(kBubbles, 0.299f, 0.956f), Fixed(0.5f), Fixed(0.891f)});

  CCompander squash;
  AddBlock(*this, squash, kStage,
           {Fixed(0.5f), Fixed(0.985f), Fixed(0.964f), Fixed(0.0f), Fixed(0.4f), Fixed(0.02f), Fixed(0.04f),
            Fixed(0.5f), Fixed(0.467f)});

  AddUserParameters(*this, kUserParameters);
  // Values stand in table order, Strength and then Bubbles. Wet repeats the table's own values, so
  // a change to one calls for the same change to the other if they are to stay alike.
  AddPrograms(*this, {
                         {"Deep Under", {1.0f, 0.485f}},
                         {"Wacky Bubbles", {0.299f, 0.888f}},
                         {"Wet", {0.299f, 0.246f}},
                     });
}
