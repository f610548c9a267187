/*
 * Wraps one tone remover and narrows its frequency control to the mains region. Strength drives
 * two controls at once, so a single host value sets both width and depth. With just one block, the
 * table can use the block's control numbers directly, without an offset.
 */
#include "audio/effects/HumRemover.h"

#include "audio/effects/BlockSettings.h"
#include "audio/framework/ToneRemover.h"

namespace {
// User parameters.
constexpr int kFrequency = 0;
constexpr int kStrength = 1;
constexpr int kHumDistortion = 2;

constexpr UserParameterSpec kUserParameters[] = {
    {"Frequency", "Hz", 0, 0.6438f, {CToneRemover::kFrequency}},
    {"Strength", "dB", 1, 0.851f, {CToneRemover::kWidth, CToneRemover::kCut}},
    {"Hum Distortion", "", kDisplayPercent, 0.761f, {CToneRemover::kHarmonics}},
};
static_assert(TableFitsChain(kFullChain, {CToneRemover::kParameterCount}, kUserParameters));
}  // namespace

CHumRemover::CHumRemover() {
  SetName("Quarlith Hum Remover");
  SetClassId(ClassId("QLhr"));

  // Frequency spans 40 to 75 Hz of the block's range.
  CToneRemover remover;
  // The frequency control is logarithmic, as the presets show: 0.6438 gives 40 * (75 / 40)^0.6438,
  // about 60 Hz, and 0.3536 gives about 50 Hz. Strength runs the cut control downwards, from 0.5
  // to 0, because lower values cut deeper.
  AddBlock(*this, remover, 0,
           {Driven(kFrequency, 0.1781f, 0.2589f), Driven(kStrength, 0.022f, 0.263f), Driven(kStrength, 0.5f, 0.0f),
            Driven(kHumDistortion, 0.0f, 0.796f)});

  AddUserParameters(*this, kUserParameters);
  AddPrograms(*this, {
                         {"Remove 60 Hz", {0.6438f, 0.851f, 0.761f}},
                         {"Remove 50 Hz", {0.3536f, 0.873f, 0.769f}},
                     });
}
