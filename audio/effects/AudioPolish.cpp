/*
 * Runs sound through five blocks in one stage, steered by four user parameters that each move
 * several controls at once. AddBlock numbers a block's controls from the chain's current count, so
 * the constructor has to add the blocks in the same order in which the start constants count them.
 * A setting that is Driven in a row also appears in the table's list for that user parameter, and
 * the two have to be changed together.
 */
#include "audio/effects/AudioPolish.h"

#include "audio/effects/BlockSettings.h"
#include "audio/framework/BiQuadFilter.h"
#include "audio/framework/Compander.h"
#include "audio/framework/NoiseReduction.h"
#include "audio/framework/Reverb.h"

namespace {
constexpr int kStage = 0;
// User parameters.
constexpr int kNoiseReduction = 0;
constexpr int kCompression = 1;
constexpr int kBrightness = 2;
constexpr int kPresence = 3;
// First control of each block.
constexpr int kCleaner = 0;
// Each start is the previous one plus that block's parameter count. With rows of 1, 9, 4, 9 and 6
// settings the blocks begin at 0, 1, 10, 14 and 23.
constexpr int kLeveller = kCleaner + CNoiseReduction::kParameterCount;
constexpr int kShelf = kLeveller + CCompander::kParameterCount;
constexpr int kSquash = kShelf + CBiQuadFilter::kParameterCount;
constexpr int kRoom = kSquash + CCompander::kParameterCount;

constexpr UserParameterSpec kUserParameters[] = {
    {"Noise Reduction", "", kDisplayPercent, 0.522f,
     {kCleaner + CNoiseReduction::kNoiseReduction, kLeveller + CCompander::kPreGain, kLeveller + CCompander::kExpand,
      kLeveller + CCompander::kPostGain}},
    {"Compression", "", 0, 0.53f, {kSquash + CCompander::kCompress, kSquash + CCompander::kCompressThreshold}},
    {"Brightness", "", kDisplayPercent, 0.925f, {kShelf + CBiQuadFilter::kFrequency, kShelf + CBiQuadFilter::kGain}},
    {"Presence", "", kDisplayPercent, 0.358f,
     {kRoom + CReverb::kRoomSize, kRoom + CReverb::kDamping, kRoom + CReverb::kWidth, kRoom + CReverb::kWetLevel,
      kRoom + CReverb::kDryLevel}},
};
static_assert(TableFitsChain(kCompactChain,
                             {CNoiseReduction::kParameterCount, CCompander::kParameterCount,
                              CBiQuadFilter::kParameterCount, CCompander::kParameterCount, CReverb::kParameterCount},
                             kUserParameters));
}  // namespace

CAudioPolish::CAudioPolish() {
  SetName("Quarlith Audio Polish");
  SetClassId(ClassId("QLpl"));
  // Frequency and decibel displays with one decimal.
  SetDisplayDecimals(1);

  CNoiseReduction cleaner;
  AddBlock(*this, cleaner, kStage, {Driven(kNoiseReduction, 0.0f, 0.569f)});

  CCompander leveller;
  // The make-up gain rises to 0.657 as the input gain falls to 0.438. The Cleaner has its own copy
  // of this row with 0.708 as the last value, so an edit here does not reach it.
  AddBlock(*this, leveller, kStage,
           {Driven(kNoiseReduction, 0.5f, 0.438f), Fixed(0.942f), Fixed(0.971f), Driven(kNoiseReduction, 0.0f, 0.27f),
            Fixed(0.664f), Fixed(0.02f), Fixed(0.04f), Fixed(0.5f), Driven(kNoiseReduction, 0.5f, 0.657f)});

  // A high shelf whose step lets large outputs through and keeps its state.
  CBiQuadFilter shelf;
  shelf.SetRunawayGuard(false);
  // More Brightness lowers the corner while raising the gain, so more of the spectrum is lifted.
  // At 0 the gain is 0.425, under the neutral 0.5, which makes a slight cut.
  AddBlock(*this, shelf, kStage,
           {Fixed(0.949f), Driven(kBrightness, 0.825f, 0.708f), Fixed(0.5f), Driven(kBrightness, 0.425f, 0.8f)});

  CCompander squash;
  AddBlock(*this, squash, kStage,
           {Fixed(0.5f), Driven(kCompression, 0.0f, 0.905f), Driven(kCompression, 0.891f, 0.774f), Fixed(0.0f),
            Fixed(0.4f), Fixed(0.02f), Fixed(0.04f), Fixed(0.5f), Fixed(0.5f)});

  CReverb room;
  // Dry falls from 1.0 to 0.642 as wet rises to 1.0. The wet setting is still 0.254 at Presence 0,
  // not zero.
  AddBlock(*this, room, kStage,
           {Fixed(0.0f), Driven(kPresence, 0.19f, 0.416f), Driven(kPresence, 0.591f, 0.978f),
            Driven(kPresence, 0.306f, 1.0f), Driven(kPresence, 0.254f, 1.0f), Driven(kPresence, 1.0f, 0.642f)});

  AddUserParameters(*this, kUserParameters);
  AddPrograms(*this, {
                         {"Remove Noise", {0.896f, 0.642f, 0.5f, 0.388f}},
                         {"Add Ambience", {0.179f, 0.634f, 0.313f, 0.91f}},
                         {"Flatten", {0.366f, 0.963f, 0.104f, 0.396f}},
                         {"Overall Improvement", {0.478f, 0.47f, 0.455f, 0.463f}},
                         {"Brighten", {0.522f, 0.53f, 0.925f, 0.358f}},
                     });
}
