/*
 * Passes the signal through a rectifier, a band-pass biquad and a gain in series, steered by two
 * host parameters. Mutate reaches one control in each block, so its three ranges act as one sound
 * and need to be tuned together. The offsets follow the order in which the constructor adds the
 * blocks.
 */
#include "audio/effects/Insectoid.h"

#include "audio/effects/BlockSettings.h"
#include "audio/framework/BiQuadFilter.h"
#include "audio/framework/Gain.h"
#include "audio/framework/Rectifier.h"

namespace {
// User parameters.
constexpr int kMutate = 0;
constexpr int kPitch = 1;
// First control of each block.
constexpr int kRectifier = 0;
constexpr int kBand = kRectifier + CRectifier::kParameterCount;
constexpr int kLevel = kBand + CBiQuadFilter::kParameterCount;

constexpr UserParameterSpec kUserParameters[] = {
    {"Mutate",
     "",
     kDisplayPercent,
     0.565f,
     {kRectifier + CRectifier::kRectify, kBand + CBiQuadFilter::kQ, kLevel + CGain::kGain}},
    {"Pitch", "", kDisplayPercent, 0.48f, {kBand + CBiQuadFilter::kFrequency}},
};
static_assert(TableFitsChain(kFullChain,
                             {CRectifier::kParameterCount, CBiQuadFilter::kParameterCount, CGain::kParameterCount},
                             kUserParameters));
}  // namespace

CInsectoid::CInsectoid() {
  SetName("Quarlith Insectoid");
  SetClassId(ClassId("QLin"));

  CRectifier rectifier;
  AddBlock(*this, rectifier, 0, {Driven(kMutate, 0.0f, 1.0f)});
  // The band pass runs without the runaway guard: a loud resonance passes as it is.
  CBiQuadFilter band;
  band.SetRunawayGuard(false);
  // A type of 0.32 picks the band pass. On the frequency scale of GraphicEQ's band table, Pitch
  // moves the centre from about 170 Hz to 14.5 kHz, some 6.4 octaves.
  AddBlock(*this, band, 0,
           {Fixed(0.32f), Driven(kPitch, 0.365f, 0.935f), Driven(kMutate, 0.075f, 0.74f), Fixed(0.5f)});
  CGain level;
  AddBlock(*this, level, 0, {Driven(kMutate, 0.51f, 0.795f)});

  AddUserParameters(*this, kUserParameters);
  // Fly repeats the defaults of the parameter table, although it is not the first preset; the two
  // stay equal only if they are changed together.
  AddPrograms(*this, {
                         {"Gnat", {0.89f, 0.755f}},
                         {"Swamp Thing", {0.665f, 0.165f}},
                         {"Fly", {0.565f, 0.48f}},
                     });
}
