/*
 * Makes wind in one stage and treats the dialog in a parallel one, so neither passes through the
 * other's blocks. Wind and Intensity act on the first stage, Dialog and Echo on the second. Each
 * user parameter's row in the table lists the controls that the constructor drives with it, and
 * the two have to be changed together.
 */
#include "audio/effects/Wind.h"

#include "audio/effects/BlockSettings.h"
#include "audio/framework/Echo.h"
#include "audio/framework/Fade.h"
#include "audio/framework/Gain.h"
#include "audio/framework/MultiFilter.h"
#include "audio/framework/NoiseFilter.h"

namespace {
// The wind, and the dialog beside it, each from the input, summed at the output.
constexpr int kGust = 0;
constexpr int kDialog = 1;
// User parameters.
constexpr int kWind = 0;
constexpr int kIntensity = 1;
constexpr int kDialogLevel = 2;
constexpr int kEcho = 3;
// First control of each block.
constexpr int kNoise = 0;
constexpr int kSweep = kNoise + CNoiseFilter::kParameterCount;
constexpr int kLevel = kSweep + CMultiFilter::kParameterCount;
constexpr int kRoom = kLevel + CGain::kParameterCount;
// With 2, 9, 1, 5 and 1 controls, the blocks start at 0, 2, 11, 12 and 17.
constexpr int kFader = kRoom + CEcho::kParameterCount;

constexpr UserParameterSpec kUserParameters[] = {
    {"Wind", "dB", 0, 0.875f, {kNoise + CNoiseFilter::kSignal}},
    {"Intensity", "", kDisplayPercent, 0.85f,
     {kSweep + CMultiFilter::kFrequency, kSweep + CMultiFilter::kQ, kSweep + CMultiFilter::kRate,
      kSweep + CMultiFilter::kMagnitude}},
    {"Dialog", "dB", 0, 0.91f, {kFader + CFade::kFade}},
    {"Echo", "", 0, 0.67f, {kRoom + CEcho::kFeedback, kRoom + CEcho::kMix}},
};
static_assert(TableFitsChain(kFullChain,
                             {CNoiseFilter::kParameterCount, CMultiFilter::kParameterCount, CGain::kParameterCount,
                              CEcho::kParameterCount, CFade::kParameterCount},
                             kUserParameters));
}  // namespace

CWind::CWind() {
  SetName("Quarlith Wind");
  SetClassId(ClassId("QLwn"));

  CNoiseFilter noise;
  AddBlock(*this, noise, kGust, {Driven(kWind, 0.0f, 0.745f), Fixed(0.095f)});

  // A low pass swept at random; its Frequency display keeps two decimals.
  CMultiFilter sweep;
  // Set on the block before it is added to the chain.
  sweep.SetFrequencyDecimals(true);
  // Intensity lowers the frequency slightly, from 0.615 to 0.545, while resonance, rate and sweep
  // width all rise.
  AddBlock(*this, sweep, kGust,
           {Fixed(0.02f), Driven(kIntensity, 0.615f, 0.545f), Driven(kIntensity, 0.51f, 0.845f), Fixed(0.465f),
            Fixed(0.98f), Driven(kIntensity, 0.235f, 0.535f), Driven(kIntensity, 0.16f, 0.655f), Fixed(0.5f),
            Fixed(1.0f)});

  CGain level;
  AddBlock(*this, level, kDialog, {Fixed(0.52f)});

  // Both delays are fixed; Echo drives feedback and mix. Echo 1, as in Tunnel, gives feedback 0.98
  // and mix 0.365, and Echo 0 still leaves a mix of 0.17, so the echo is not switched off.
  CEcho room;
  AddBlock(*this, room, kDialog,
           {Fixed(0.115f), Fixed(0.255f), Driven(kEcho, 0.545f, 0.98f), Fixed(0.345f), Driven(kEcho, 0.17f, 0.365f)});

  // The fader comes after the echo, so Dialog turns the repeats down together with the voice.
  // Placed before it, a lowered Dialog would leave earlier repeats ringing at their old level.
  CFade fader;
  AddBlock(*this, fader, kDialog, {Driven(kDialogLevel, 0.0f, 1.0f)});

  AddUserParameters(*this, kUserParameters);
  // Values run Wind, Intensity, Dialog, Echo. Gale repeats the table's own values, and all four
  // programs share the same Wind and Dialog levels.
  AddPrograms(*this, {
                         {"Gale", {0.875f, 0.85f, 0.91f, 0.67f}},
                         {"Tunnel", {0.875f, 0.5f, 0.91f, 1.0f}},
                         {"Blizzard", {0.875f, 0.7f, 0.91f, 0.065f}},
                         {"Santa Ana", {0.875f, 0.155f, 0.91f, 0.365f}},
                     });
}
