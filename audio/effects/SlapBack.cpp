/*
 * Runs the direct sound and its echoes as two parallel stages and sums them. Three user parameters
 * steer six blocks, and Echo Strength reaches into both stages, so a change to one of its ranges
 * shifts the balance between direct sound and echo.
 */
#include "audio/effects/SlapBack.h"

#include "audio/effects/BlockSettings.h"
#include "audio/framework/BiQuadFilter.h"
#include "audio/framework/Delay.h"
#include "audio/framework/Fade.h"
#include "audio/framework/Gain.h"
#include "audio/framework/Reverb.h"

namespace {
// The two parallel stages: the room and the echo.
constexpr int kRoom = 0;
constexpr int kEcho = 1;
// User parameters.
constexpr int kDelay = 0;
constexpr int kEchoStrength = 1;
constexpr int kBrightness = 2;
// First control of each block.
constexpr int kFader = 0;
constexpr int kShelf = kFader + CFade::kParameterCount;
constexpr int kCross = kShelf + CBiQuadFilter::kParameterCount;
constexpr int kReturn = kCross + CDelay::kParameterCount;
constexpr int kLevel = kReturn + CDelay::kParameterCount;
// Offsets follow the order of the AddBlock calls, not the stages: the reverb is added last and so
// numbered last, though it follows the fader in the room stage. The six blocks start at 0, 1, 5,
// 8, 11 and 12.
constexpr int kReverb = kLevel + CGain::kParameterCount;

constexpr UserParameterSpec kUserParameters[] = {
    {"Delay",
     "ms",
     0,
     0.485f,
     {kCross + CDelay::kDelayLeft, kCross + CDelay::kDelayRight, kReturn + CDelay::kDelayLeft,
      kReturn + CDelay::kDelayRight}},
    {"Echo Strength", "dB", 2, 0.821f, {kFader + CFade::kFade, kReturn + CDelay::kMix, kLevel + CGain::kGain}},
    {"Brightness", "dB", 0, 0.642f, {kShelf + CBiQuadFilter::kGain}},
};
static_assert(TableFitsChain(kFullChain,
                             {CFade::kParameterCount, CBiQuadFilter::kParameterCount, CDelay::kParameterCount,
                              CDelay::kParameterCount, CGain::kParameterCount, CReverb::kParameterCount},
                             kUserParameters));
}  // namespace

CSlapBack::CSlapBack() {
  SetName("Quarlith Slap Back");
  SetClassId(ClassId("QLsl"));

  // Echo Strength takes the direct sound down from 1.0 to 0.745 as it brings the echo level up
  // from 0.197 to 0.803.
  CFade fader;
  AddBlock(*this, fader, kRoom, {Driven(kEchoStrength, 1.0f, 0.745f)});

  CBiQuadFilter shelf;
  AddBlock(*this, shelf, kEcho, {Fixed(0.898f), Fixed(0.708f), Fixed(0.496f), Driven(kBrightness, 0.25f, 0.75f)});

  // The second crossing returns each echo to its own side at twice the delay.
  CDelay cross;
  // The mix is fixed at 1.0, so no undelayed sound gets through the echo stage.
  AddBlock(*this, cross, kEcho, {Driven(kDelay, 0.0f, 1.0f), Driven(kDelay, 0.0f, 1.0f), Fixed(1.0f)});
  // At Echo Strength 0 this mix is 0.0 and just the first crossing is heard; at 1 it is 0.504,
  // about an even blend of once and twice delayed sound. Both calls need the same delay ends, or
  // the second echo no longer falls at twice the delay.
  AddBlock(*this, cross, kEcho,
           {Driven(kDelay, 0.0f, 1.0f), Driven(kDelay, 0.0f, 1.0f), Driven(kEchoStrength, 0.0f, 0.504f)});

  CGain level;
  AddBlock(*this, level, kEcho, {Driven(kEchoStrength, 0.197f, 0.803f)});

  CReverb reverb;
  AddBlock(*this, reverb, kRoom,
           {Fixed(0.0f), Fixed(0.474f), Fixed(0.5f), Fixed(1.0f), Fixed(0.759f), Fixed(0.95f)});

  AddUserParameters(*this, kUserParameters);
  AddPrograms(*this, {
                         {"Bright Slap", {0.485f, 0.821f, 0.642f}},
                         {"Ambience", {0.164f, 0.537f, 0.537f}},
                         {"Soft Echoes", {0.731f, 0.537f, 0.239f}},
                     });
}
