/*
 * Reduces noise first, then evens out the level, then cuts hum, all in one stage. One user
 * parameter steers the first two blocks, and the other three belong to the hum remover. Control
 * numbers follow the order of the AddBlock calls, so moving a block means moving its start
 * constant and its count in the assertion too.
 */
#include "audio/effects/Cleaner.h"

#include "audio/effects/BlockSettings.h"
#include "audio/framework/Compander.h"
#include "audio/framework/NoiseReduction.h"
#include "audio/framework/ToneRemover.h"

namespace {
constexpr int kStage = 0;
// User parameters.
constexpr int kNoiseReduction = 0;
constexpr int kHumFrequency = 1;
constexpr int kHumCut = 2;
constexpr int kHumHarmonics = 3;
// First control of each block.
constexpr int kCleaner = 0;
// Rows of 1, 9 and 4 settings put the three blocks at controls 0, 1 and 10.
constexpr int kLeveller = kCleaner + CNoiseReduction::kParameterCount;
constexpr int kHum = kLeveller + CCompander::kParameterCount;

constexpr UserParameterSpec kUserParameters[] = {
    {"Noise Reduction", "", kDisplayPercent, 0.507f,
     {kCleaner + CNoiseReduction::kNoiseReduction, kLeveller + CCompander::kPreGain, kLeveller + CCompander::kExpand,
      kLeveller + CCompander::kPostGain}},
    {"Hum Frequency", "Hz", 0, 0.679f, {kHum + CToneRemover::kFrequency}},
    // Shows its second control, the cut.
    {"Hum Cut", "dB", 1, 0.41f, {kHum + CToneRemover::kWidth, kHum + CToneRemover::kCut}},
    {"Hum Harmonics", "", kDisplayPercent, 0.455f, {kHum + CToneRemover::kHarmonics}},
};
static_assert(TableFitsChain(kCompactChain,
                             {CNoiseReduction::kParameterCount, CCompander::kParameterCount,
                              CToneRemover::kParameterCount},
                             kUserParameters));
}  // namespace

CCleaner::CCleaner() {
  SetName("Quarlith Cleaner");
  SetClassId(ClassId("QLcL"));

  CNoiseReduction cleaner;
  AddBlock(*this, cleaner, kStage, {Driven(kNoiseReduction, 0.0f, 0.569f)});

  CCompander leveller;
  // Noise Reduction at 0 leaves both gains at 0.5 and Expand at 0, but the compression settings
  // 0.942 and 0.971 apply at every position.
  AddBlock(*this, leveller, kStage,
           {Driven(kNoiseReduction, 0.5f, 0.438f), Fixed(0.942f), Fixed(0.971f), Driven(kNoiseReduction, 0.0f, 0.27f),
            Fixed(0.664f), Fixed(0.02f), Fixed(0.04f), Fixed(0.5f), Driven(kNoiseReduction, 0.5f, 0.708f)});

  CToneRemover hum;
  // Hum Frequency covers a narrow slice of the block's range, 0.1932 to 0.2589, which gives fine
  // tuning: the 50 Hz and 60 Hz programs use 0.209 and 0.56 as user values within it. Width
  // shrinks as the cut setting drops to 0.
  AddBlock(*this, hum, kStage,
           {Driven(kHumFrequency, 0.1932f, 0.2589f), Driven(kHumCut, 0.102f, 0.073f), Driven(kHumCut, 0.575f, 0.0f),
            Driven(kHumHarmonics, 0.0f, 0.708f)});

  AddUserParameters(*this, kUserParameters);
  AddPrograms(*this, {
                         {"Remove Noise", {1.0f, 0.0f, 0.0f, 0.0f}},
                         {"Remove 60 Hz Hum", {0.0f, 0.56f, 0.5f, 0.134f}},
                         {"Remove 50 Hz Hum", {0.0f, 0.209f, 0.679f, 0.127f}},
                         {"Hum & Noise Begone!", {0.507f, 0.567f, 0.41f, 0.455f}},
                     });
}
