/*
 * Feeds a chorus block into a high-pass biquad and maps three host parameters onto five controls.
 * Rate and Range stay within the chorus, while Intensity reaches both blocks and raises the
 * layers, the feedback and the high-pass corner together. The chorus has to be added first,
 * because kHighPass counts its controls as coming before the filter's.
 */
#include "audio/effects/Flange.h"

#include "audio/effects/BlockSettings.h"
#include "audio/framework/BiQuadFilter.h"
#include "audio/framework/Chorus.h"

namespace {
constexpr int kStage = 0;
// User parameters.
constexpr int kRate = 0;
constexpr int kRange = 1;
constexpr int kIntensity = 2;
// First control of each block.
constexpr int kVoices = 0;
constexpr int kHighPass = kVoices + CChorus::kParameterCount;

constexpr UserParameterSpec kUserParameters[] = {
    {"Rate", "Hz", 0, 0.225f, {kVoices + CChorus::kLfoRate}},
    {"Range", "%", kDisplayPercent, 0.5f, {kVoices + CChorus::kLfoDepth}},
    {"Intensity", "%", kDisplayPercent, 0.48f,
     {kVoices + CChorus::kLayers, kVoices + CChorus::kFeedback, kHighPass + CBiQuadFilter::kFrequency}},
};
static_assert(TableFitsChain(kCompactChain, {CChorus::kParameterCount, CBiQuadFilter::kParameterCount},
                             kUserParameters));
}  // namespace

CFlange::CFlange() {
  SetName("Quarlith Flange");
  SetClassId(ClassId("QLfl"));

  // Short delays with strong feedback, swept together (no random rate or depth).
  CChorus voices;
  AddBlock(*this, voices, kStage,
           {Driven(kIntensity, 0.09f, 0.525f), Fixed(0.02f), Driven(kIntensity, 0.505f, 0.965f),
            Driven(kRate, 0.0f, 1.0f), Driven(kRange, 0.0f, 1.0f), Fixed(0.0f), Fixed(0.0f), Fixed(0.46f),
            Fixed(0.775f)});

  CBiQuadFilter highPass;
  // A type of 0.175 picks the high pass. Going by the band table in GraphicEQ, an octave is about
  // 0.089 of the frequency control, so Intensity lifts the corner by (0.425 - 0.03) / 0.089, about
  // 4.4 octaves, from roughly 13 Hz to 270 Hz.
  AddBlock(*this, highPass, kStage,
           {Fixed(0.175f), Driven(kIntensity, 0.03f, 0.425f), Fixed(0.5f), Fixed(0.5f)});

  AddUserParameters(*this, kUserParameters);
  AddPrograms(*this, {
                         {"Flange", {0.225f, 0.5f, 0.48f}},
                         {"Laser", {1.0f, 0.26f, 0.94f}},
                         {"Aliens", {0.65f, 0.185f, 0.97f}},
                         {"Water Pipes", {0.155f, 0.5f, 1.0f}},
                     });
}
