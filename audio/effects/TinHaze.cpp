/*
 * Chains three blocks on one stage, so each works on the output of the one before. Warp and Drone
 * each move controls in more than one block, which makes their ranges depend on each other: a
 * change in the comb alters what the chorus and the compander receive.
 */
#include "audio/effects/TinHaze.h"

#include "audio/effects/BlockSettings.h"
#include "audio/framework/Chorus.h"
#include "audio/framework/Compander.h"
#include "audio/framework/ToneRemover.h"

namespace {
constexpr int kStage = 0;
// User parameters.
constexpr int kTone = 0;
constexpr int kWarp = 1;
constexpr int kDrone = 2;
// First control of each block.
constexpr int kComb = 0;
constexpr int kHaze = kComb + CToneRemover::kParameterCount;
// The comb has 4 controls and the chorus 9, so the compander starts at 13.
constexpr int kSquash = kHaze + CChorus::kParameterCount;

constexpr UserParameterSpec kUserParameters[] = {
    {"Tone", "Hz", 0, 0.261f, {kComb + CToneRemover::kFrequency}},
    {"Warp", "", kDisplayPercent, 0.493f,
     {kComb + CToneRemover::kWidth, kComb + CToneRemover::kHarmonics, kHaze + CChorus::kFeedback,
      kHaze + CChorus::kLfoRate}},
    {"Drone", "dB", 0, 1.0f,
     {kComb + CToneRemover::kCut, kHaze + CChorus::kMix, kSquash + CCompander::kCompress,
      kSquash + CCompander::kAttack}},
};
static_assert(TableFitsChain(kCompactChain,
                             {CToneRemover::kParameterCount, CChorus::kParameterCount, CCompander::kParameterCount},
                             kUserParameters));
}  // namespace

CTinHaze::CTinHaze() {
  SetName("Quarlith Tin Haze");
  SetClassId(ClassId("QLrf"));

  // The cut stays between 0.5001 and 1.0, well away from the low values with which the tone
  // eliminator removes a tone. Warp narrows the bands from 0.182 to 0.036 as it raises the
  // harmonics from 0.38 to 0.847.
  CToneRemover comb;
  AddBlock(*this, comb, kStage,
           {Driven(kTone, 0.1604f, 0.858f), Driven(kWarp, 0.182f, 0.036f), Driven(kDrone, 0.5001f, 1.0f),
            Driven(kWarp, 0.38f, 0.847f)});

  CChorus haze;
  AddBlock(*this, haze, kStage,
           {Fixed(0.415f), Fixed(0.455f), Driven(kWarp, 0.584f, 0.6951f), Driven(kWarp, 0.606f, 0.38f), Fixed(0.925f),
            Fixed(0.82f), Fixed(0.79f), Fixed(0.5f), Driven(kDrone, 0.781f, 0.912f)});

  // Drone 1 brings full compression and cuts the attack setting from 0.058 to 0.007, while the
  // chorus mix before it rises to 0.912.
  CCompander squash;
  AddBlock(*this, squash, kStage,
           {Fixed(0.5f), Driven(kDrone, 0.898f, 1.0f), Fixed(0.832f), Fixed(0.0f), Fixed(0.4f),
            Driven(kDrone, 0.058f, 0.007f), Fixed(0.124f), Fixed(0.139f), Fixed(0.5f)});

  AddUserParameters(*this, kUserParameters);
  AddPrograms(*this, {
                         {"Dark Menace", {0.022f, 0.209f, 0.888f}},
                         {"Shredding Metal", {0.56f, 0.701f, 0.455f}},
                         {"Steel Cave", {0.261f, 0.933f, 0.537f}},
                     });
}
