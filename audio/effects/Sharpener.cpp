/*
 * Splits the input into two parallel bands, treats each with its own run of blocks and lets the
 * chain sum them. The constants number the user parameters by table row and the block controls by
 * position, and the Driven settings in the constructor tie the two together. Adding, removing or
 * reordering a block therefore means changing the offsets, the count list and the AddBlock calls
 * alike.
 */
#include "audio/effects/Sharpener.h"

#include "audio/effects/BlockSettings.h"
#include "audio/framework/BiQuadFilter.h"
#include "audio/framework/Clip.h"
#include "audio/framework/Compander.h"
#include "audio/framework/NoiseReduction.h"

namespace {
// The two bands, each from the input, summed at the output.
constexpr int kLowBand = 0;
constexpr int kHighBand = 1;
// User parameters.
constexpr int kRange = 0;
constexpr int kSharpness = 1;
constexpr int kCompression = 2;
constexpr int kNoiseReduction = 3;
// First control of each block.
constexpr int kCleaner = 0;
// With 1, 4, 4, 9 and 2 controls, the five blocks start at 0, 1, 5, 9 and 18.
constexpr int kLowPass = kCleaner + CNoiseReduction::kParameterCount;
constexpr int kHighPass = kLowPass + CBiQuadFilter::kParameterCount;
constexpr int kSquash = kHighPass + CBiQuadFilter::kParameterCount;
constexpr int kEdge = kSquash + CCompander::kParameterCount;

constexpr UserParameterSpec kUserParameters[] = {
    {"Range", "Hz", 0, 0.746f, {kLowPass + CBiQuadFilter::kFrequency, kHighPass + CBiQuadFilter::kFrequency}},
    {"Sharpness", "", kDisplayPercent, 0.515f, {kEdge + CClip::kClip, kEdge + CClip::kLevel}},
    {"Compression", "", 0, 0.649f,
     {kSquash + CCompander::kCompress, kSquash + CCompander::kCompressThreshold, kSquash + CCompander::kPostGain}},
    {"Noise Reduction", "", kDisplayPercent, 0.537f, {kCleaner + CNoiseReduction::kNoiseReduction}},
};
static_assert(TableFitsChain(kCompactChain,
                             {CNoiseReduction::kParameterCount, CBiQuadFilter::kParameterCount,
                              CBiQuadFilter::kParameterCount, CCompander::kParameterCount, CClip::kParameterCount},
                             kUserParameters));
}  // namespace

CSharpener::CSharpener() {
  SetName("Quarlith Sharpener");
  SetClassId(ClassId("QLsh"));

  // Low band: noise reduction, then the low side of the crossover.
  CNoiseReduction cleaner;
  cleaner.SetClassId(ClassId("QLff"));
  AddBlock(*this, cleaner, kLowBand, {Driven(kNoiseReduction, 0.0f, 0.672f)});
  CBiQuadFilter lowPass;
  AddBlock(*this, lowPass, kLowBand,
           {Fixed(0.0f), Driven(kRange, 0.515f, 0.888f), Fixed(0.577f), Fixed(0.5f)});

  // High band: the high side of the crossover, compressed, then clipped.
  CBiQuadFilter highPass;
  // The same Driven ends as on the low pass hold both filters at one crossover: Range 0 puts both
  // at 0.515, Range 1 both at 0.888.
  AddBlock(*this, highPass, kHighBand,
           {Fixed(0.175f), Driven(kRange, 0.515f, 0.888f), Fixed(0.577f), Fixed(0.5f)});
  CCompander squash;
  // Compression raises the compress amount from 0.0 to 0.788 while its threshold drops from 1.0 to
  // 0.672 and the post gain from 0.504 to 0.277.
  AddBlock(*this, squash, kHighBand,
           {Fixed(0.5f), Driven(kCompression, 0.0f, 0.788f), Driven(kCompression, 1.0f, 0.672f), Fixed(0.0f),
            Fixed(0.4f), Fixed(0.02f), Fixed(0.04f), Fixed(0.5f), Driven(kCompression, 0.504f, 0.277f)});
  CClip edge;
  // Sharpness moves the two clip controls in opposite directions, one up from 0.0 to 0.3491 and
  // the other down from 1.0 to 0.358.
  AddBlock(*this, edge, kHighBand, {Driven(kSharpness, 0.0f, 0.3491f), Driven(kSharpness, 1.0f, 0.358f)});

  AddUserParameters(*this, kUserParameters);
  AddPrograms(*this, {
                         {"Enhance Highs", {0.746f, 0.515f, 0.649f, 0.537f}},
                         {"Distortion", {0.0f, 1.0f, 0.843f, 0.993f}},
                         {"Add Clarity", {0.672f, 0.567f, 0.0f, 0.679f}},
                     });
}
