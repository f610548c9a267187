#include "audio/effects/SlapBack.h"

#include "audio/framework/BiQuadFilter.h"
#include "audio/framework/ChainWiring.h"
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
}  // namespace

CSlapBack::CSlapBack() {
  SetName("Quarlith Slap Back");
  SetClassId(ClassId("QLsl"));

  CFade fade;
  SetPrototypeParameters(fade, {1.0f});
  AddFilter(&fade, false, kRoom);
  DriveControl(*this, 0, kEchoStrength, 1.0f, 0.745f);

  CBiQuadFilter shelf;
  SetPrototypeParameters(shelf, {0.898f, 0.708f, 0.496f, 0.5f});
  AddFilter(&shelf, false, kEcho);
  FixControl(*this, 1, 0.898f);
  FixControl(*this, 2, 0.708f);
  FixControl(*this, 3, 0.496f);
  DriveControl(*this, 4, kBrightness, 0.25f, 0.75f);

  CDelay cross;
  AddFilter(&cross, false, kEcho);
  DriveControl(*this, 5, kDelay, 0.0f, 1.0f);
  DriveControl(*this, 6, kDelay, 0.0f, 1.0f);
  FixControl(*this, 7, 1.0f);

  AddFilter(&cross, false, kEcho);
  DriveControl(*this, 8, kDelay, 0.0f, 1.0f);
  DriveControl(*this, 9, kDelay, 0.0f, 1.0f);
  DriveControl(*this, 10, kEchoStrength, 0.0f, 0.504f);

  CGain level;
  AddFilter(&level, false, kEcho);
  DriveControl(*this, 11, kEchoStrength, 0.197f, 0.803f);

  const float room[] = {0.0f, 0.474f, 0.5f, 1.0f, 0.759f, 0.95f};
  CReverb reverb;
  SetPrototypeParameters(reverb, {room[0], room[1], room[2], room[3], room[4], room[5]});
  AddFilter(&reverb, false, kRoom);
  for (int i = 0; i < CReverb::kParameterCount; ++i) FixControl(*this, 12 + i, room[i]);

  AddUserParameters(*this, {
                               {"Delay", "ms", 0, 0.485f, {5, 6, 8, 9}},
                               {"Echo Strength", "dB", 2, 0.821f, {0, 10, 11}},
                               {"Brightness", "dB", 0, 0.642f, {4}},
                           });
  AddPrograms(*this, {
                         {"Bright Slap", {0.485f, 0.821f, 0.642f}},
                         {"Ambience", {0.164f, 0.537f, 0.537f}},
                         {"Soft Echoes", {0.731f, 0.537f, 0.239f}},
                     });
}
