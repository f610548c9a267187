#include "audio/effects/Radio.h"

#include "audio/framework/BiQuadFilter.h"
#include "audio/framework/ChainWiring.h"
#include "audio/framework/Compander.h"
#include "audio/framework/MonoFilter.h"
#include "audio/framework/MultiFilter.h"
#include "audio/framework/NoiseFilter.h"
#include "audio/framework/NoiseReduction.h"

namespace {
// The two parallel layers: the voice and the hiss.
constexpr int kVoice = 0;
constexpr int kHiss = 1;
// User parameters.
constexpr int kSpeakerSize = 0;
constexpr int kHissLevel = 1;
constexpr int kPan = 2;
}  // namespace

CRadio::CRadio() {
  SetName("Quarlith Radio");
  SetClassId(ClassId("QLrd"));

  // Voice: noise reduction -> compander -> resonant low pass -> pan.
  CNoiseReduction cleaner;
  SetPrototypeParameters(cleaner, {0.409f});
  AddFilter(&cleaner, false, kVoice);
  FixControl(*this, 0, 0.409f);

  const float squash[] = {0.839f, 0.876f, 0.847f, 0.0f, 0.4f, 0.02f, 0.04f, 0.5f, 0.314f};
  CCompander compander;
  SetPrototypeParameters(compander, {squash[0], squash[1], squash[2], squash[3], squash[4], squash[5], squash[6],
                                     squash[7], squash[8]});
  AddFilter(&compander, false, kVoice);
  for (int i = 0; i < CCompander::kParameterCount; ++i) FixControl(*this, 1 + i, squash[i]);

  CBiQuadFilter voiceBand;
  SetPrototypeParameters(voiceBand, {0.0f, 0.7182f, 0.6563f, 0.5f});
  AddFilter(&voiceBand, false, kVoice);
  FixControl(*this, 10, 0.0f);
  DriveControl(*this, 11, kSpeakerSize, 0.737f, 0.701f);
  DriveControl(*this, 12, kSpeakerSize, 0.839f, 0.489f);
  FixControl(*this, 13, 0.5f);

  // Hiss: noise -> high shelf -> randomly swept low pass -> pan.
  CNoiseFilter hiss;
  SetPrototypeParameters(hiss, {0.2254f, 0.1f});
  AddFilter(&hiss, false, kHiss);
  DriveControl(*this, 14, kHissLevel, 0.124f, 0.401f);
  FixControl(*this, 15, 0.1f);

  CBiQuadFilter hissShelf;
  SetPrototypeParameters(hissShelf, {0.934f, 0.759f, 0.6289f, 0.394f});
  AddFilter(&hissShelf, false, kHiss);
  FixControl(*this, 16, 0.934f);
  FixControl(*this, 17, 0.759f);
  DriveControl(*this, 18, kSpeakerSize, 0.774f, 0.496f);
  FixControl(*this, 19, 0.394f);

  const float wander[] = {0.0f, 0.6409f, 0.423f, 0.5f, 1.0f, 0.628f, 0.234f, 0.029f, 1.0f};
  CMultiFilter hissSweep;
  SetPrototypeParameters(hissSweep, {wander[0], wander[1], wander[2], wander[3], wander[4], wander[5], wander[6],
                                     wander[7], wander[8]});
  AddFilter(&hissSweep, false, kHiss);
  FixControl(*this, 20, wander[0]);
  DriveControl(*this, 21, kSpeakerSize, 0.679f, 0.606f);
  for (int i = 2; i < CMultiFilter::kParameterCount; ++i) FixControl(*this, 20 + i, wander[i]);

  CMonoFilter pan;
  AddFilter(&pan, false, kVoice);
  DriveControl(*this, 29, kPan, 0.0f, 1.0f);
  AddFilter(&pan, false, kHiss);
  DriveControl(*this, 30, kPan, 0.0f, 1.0f);

  AddUserParameters(*this, {
                               {"Speaker Size", "", kDisplayPercent, 0.522f, {11, 12, 18, 21}},
                               {"Hiss", "", kDisplayPercent, 0.366f, {14}},
                               {"Pan", "", 0, 0.5f, {29, 30}},
                           });
  AddPrograms(*this, {
                         {"AM Table Radio", {0.522f, 0.366f, 0.5f}},
                         {"Far Far Away", {0.0f, 0.858f, 0.821f}},
                         {"Best Reception", {1.0f, 0.0f, 0.5f}},
                     });
}
