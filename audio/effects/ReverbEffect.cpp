/*
 * Builds a reverb from two blocks in series on one stage, an echo and then a room, and lays two
 * user parameters over their controls. The table names the controls each user parameter moves,
 * while the Driven settings in the constructor give the ends of each move, so the two have to
 * agree.
 */
#include "audio/effects/ReverbEffect.h"

#include "audio/effects/BlockSettings.h"
#include "audio/framework/Echo.h"
#include "audio/framework/Reverb.h"

namespace {
constexpr int kStage = 0;
// User parameters.
constexpr int kRoomSize = 0;
constexpr int kStrength = 1;
// First control of each block.
constexpr int kEarly = 0;
// Controls are numbered in the order the blocks are added, so the reverb's begin after the echo's
// five.
constexpr int kRoom = kEarly + CEcho::kParameterCount;

constexpr UserParameterSpec kUserParameters[] = {
    {"Room Size", "", kDisplayPercent, 0.963f,
     {kEarly + CEcho::kDelayA, kEarly + CEcho::kDelayB, kRoom + CReverb::kRoomSize}},
    {"Strength", "", kDisplayPercent, 0.642f,
     {kEarly + CEcho::kMix, kRoom + CReverb::kWetLevel, kRoom + CReverb::kDryLevel}},
};
static_assert(TableFitsChain(kCompactChain, {CEcho::kParameterCount, CReverb::kParameterCount}, kUserParameters));
}  // namespace

CReverbEffect::CReverbEffect() {
  SetName("Quarlith Reverb");
  SetClassId(ClassId("QLrv"));

  // Two early echoes, 7 ms apart at the smallest room, 226 and 299 ms at the largest.
  CEcho early;
  AddBlock(*this, early, kStage,
           {Driven(kRoomSize, 0.007f, 0.226f), Driven(kRoomSize, 0.007f, 0.299f), Fixed(0.372f), Fixed(0.35f),
            Driven(kStrength, 0.073f, 0.401f)});

  // Strength 0 gives wet 0.0 and dry 1.0; Strength 1, as in Cavern, gives wet 1.0 but keeps dry at
  // 0.723.
  CReverb room;
  AddBlock(*this, room, kStage,
           {Fixed(0.0f), Driven(kRoomSize, 0.0f, 1.0f), Fixed(0.5f), Fixed(1.0f), Driven(kStrength, 0.0f, 1.0f),
            Driven(kStrength, 1.0f, 0.723f)});

  AddUserParameters(*this, kUserParameters);
  AddPrograms(*this, {
                         {"Subtle Ambience", {0.366f, 0.418f}},
                         {"Cavern", {1.0f, 1.0f}},
                         {"Large Room", {0.59f, 0.799f}},
                     });
}
