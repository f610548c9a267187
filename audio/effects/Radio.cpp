/*
 * Builds two parallel layers, a processed voice and a generated hiss, from eight blocks steered by
 * three host parameters. The layer passed to AddBlock decides which path a block joins, while the
 * order of the calls decides where its controls are numbered. Speaker Size and Pan reach into both
 * layers, so the voice and the hiss change together. The offsets, the size list in the assertion
 * and the AddBlock calls all have to keep one order.
 */
#include "audio/effects/Radio.h"

#include "audio/effects/BlockSettings.h"
#include "audio/framework/BiQuadFilter.h"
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
// First control of each block.
constexpr int kCleaner = 0;
constexpr int kSquash = kCleaner + CNoiseReduction::kParameterCount;
constexpr int kVoiceBand = kSquash + CCompander::kParameterCount;
constexpr int kNoise = kVoiceBand + CBiQuadFilter::kParameterCount;
constexpr int kHissShelf = kNoise + CNoiseFilter::kParameterCount;
constexpr int kWander = kHissShelf + CBiQuadFilter::kParameterCount;
// The voice pan is numbered after the hiss blocks because it is added after them, even though it
// belongs to the voice layer.
constexpr int kVoicePan = kWander + CMultiFilter::kParameterCount;
constexpr int kHissPan = kVoicePan + CMonoFilter::kParameterCount;

constexpr UserParameterSpec kUserParameters[] = {
    {"Speaker Size",
     "",
     kDisplayPercent,
     0.522f,
     {kVoiceBand + CBiQuadFilter::kFrequency, kVoiceBand + CBiQuadFilter::kQ, kHissShelf + CBiQuadFilter::kQ,
      kWander + CMultiFilter::kFrequency}},
    {"Hiss", "", kDisplayPercent, 0.366f, {kNoise + CNoiseFilter::kSignal}},
    {"Pan", "", 0, 0.5f, {kVoicePan + CMonoFilter::kPan, kHissPan + CMonoFilter::kPan}},
};
static_assert(TableFitsChain(kFullChain,
                             {CNoiseReduction::kParameterCount, CCompander::kParameterCount,
                              CBiQuadFilter::kParameterCount, CNoiseFilter::kParameterCount,
                              CBiQuadFilter::kParameterCount, CMultiFilter::kParameterCount,
                              CMonoFilter::kParameterCount, CMonoFilter::kParameterCount},
                             kUserParameters));
}  // namespace

CRadio::CRadio() {
  SetName("Quarlith Radio");
  SetClassId(ClassId("QLrd"));

  // Voice: noise reduction -> compander -> resonant low pass -> pan.
  CNoiseReduction cleaner;
  AddBlock(*this, cleaner, kVoice, {Fixed(0.409f)});

  CCompander squash;
  AddBlock(*this, squash, kVoice,
           {Fixed(0.839f), Fixed(0.876f), Fixed(0.847f), Fixed(0.0f), Fixed(0.4f), Fixed(0.02f), Fixed(0.04f),
            Fixed(0.5f), Fixed(0.314f)});

  CBiQuadFilter voiceBand;
  // A type of 0.0 picks the low pass. Speaker Size lowers the corner from about 3.1 kHz to 2.3
  // kHz, by GraphicEQ's frequency scale, and brings the Q down with it.
  AddBlock(*this, voiceBand, kVoice,
           {Fixed(0.0f), Driven(kSpeakerSize, 0.737f, 0.701f), Driven(kSpeakerSize, 0.839f, 0.489f), Fixed(0.5f)});

  // Hiss: noise -> high shelf -> randomly swept low pass -> pan.
  CNoiseFilter noise;
  // Hiss covers just a part of the signal control: the default of 0.366 gives 0.124 + 0.366 *
  // 0.277, about 0.225.
  AddBlock(*this, noise, kHiss, {Driven(kHissLevel, 0.124f, 0.401f), Fixed(0.1f)});

  CBiQuadFilter hissShelf;
  // The shelf keeps its frequency and gain; Speaker Size changes nothing here but the Q.
  AddBlock(*this, hissShelf, kHiss,
           {Fixed(0.934f), Fixed(0.759f), Driven(kSpeakerSize, 0.774f, 0.496f), Fixed(0.394f)});

  CMultiFilter wander;
  // The fifth setting picks the sweep shape, and 1.0 gives the random one. The rate and range are
  // constant, so Speaker Size moves just the frequency around which the sweep wanders.
  AddBlock(*this, wander, kHiss,
           {Fixed(0.0f), Driven(kSpeakerSize, 0.679f, 0.606f), Fixed(0.423f), Fixed(0.5f), Fixed(1.0f), Fixed(0.628f),
            Fixed(0.234f), Fixed(0.029f), Fixed(1.0f)});

  CMonoFilter pan;
  // Both layers get the same pan range from the same parameter, which keeps the voice and the hiss
  // at one position; different ranges would pull them apart.
  AddBlock(*this, pan, kVoice, {Driven(kPan, 0.0f, 1.0f)});
  AddBlock(*this, pan, kHiss, {Driven(kPan, 0.0f, 1.0f)});

  AddUserParameters(*this, kUserParameters);
  AddPrograms(*this, {
                         {"AM Table Radio", {0.522f, 0.366f, 0.5f}},
                         {"Far Far Away", {0.0f, 0.858f, 0.821f}},
                         {"Best Reception", {1.0f, 0.0f, 0.5f}},
                     });
}
