#include "audio/effects/DualCompressor.h"

#include "audio/framework/BiQuadFilter.h"
#include "audio/effects/BlockSettings.h"
#include "audio/framework/Compander.h"

namespace {
// The two bands, each a stage of its own: filter, then compander.
constexpr int kHighBand = 0;
constexpr int kLowBand = 1;
// User parameters.
constexpr int kFrequency = 0;
constexpr int kCompressLow = 1;
constexpr int kCompressHigh = 2;
constexpr int kLowLevel = 3;
constexpr int kHighLevel = 4;
// First control of each block.
constexpr int kHighFilter = 0;
constexpr int kLowFilter = kHighFilter + CBiQuadFilter::kParameterCount;
constexpr int kHighCompander = kLowFilter + CBiQuadFilter::kParameterCount;
constexpr int kLowCompander = kHighCompander + CCompander::kParameterCount;

constexpr UserParameterSpec kUserParameters[] = {
    {"Frequency", "Hz", 0, 0.537f, {kHighFilter + CBiQuadFilter::kFrequency, kLowFilter + CBiQuadFilter::kFrequency}},
    {"Compress Low", "", 0, 0.0f, {kLowCompander + CCompander::kCompress, kLowCompander + CCompander::kCompressThreshold}},
    {"Compress High", "", 0, 1.0f,
     {kHighCompander + CCompander::kCompress, kHighCompander + CCompander::kCompressThreshold}},
    {"Low Level", "dB", 0, 0.791f, {kLowCompander + CCompander::kPostGain}},
    {"High Level", "dB", 0, 0.403f, {kHighCompander + CCompander::kPostGain}},
};
static_assert(TableFitsChain(kCompactChain,
                             {CBiQuadFilter::kParameterCount, CBiQuadFilter::kParameterCount,
                              CCompander::kParameterCount, CCompander::kParameterCount},
                             kUserParameters));

// One band's filter: `type` at the Frequency control, Q 1.71, no gain.
void AddBandFilter(CCompactConstructAFilter& chain, float type, int stage) {
  CBiQuadFilter filter;
  AddBlock(chain, filter, stage, {Fixed(type), Driven(kFrequency, 0.0f, 1.0f), Fixed(0.577f), Fixed(0.5f)});
}

// One band's compander: the amount raises the ratio and lowers the threshold (to
// `deepestThreshold`), the level sets the output gain.
void AddBandCompander(CCompactConstructAFilter& chain, int stage, int amount, float deepestThreshold, int level) {
  CCompander compander;
  AddBlock(chain, compander, stage,
           {Fixed(0.5f), Driven(amount, 0.0f, 0.956f), Driven(amount, 1.0f, deepestThreshold), Fixed(0.0f), Fixed(0.4f),
            Fixed(0.02f), Fixed(0.04f), Fixed(0.5f), Driven(level, 0.0f, 0.628f)});
}
}  // namespace

CDualCompressor::CDualCompressor() {
  SetName("Quarlith Dual Compressor");
  SetClassId(ClassId("QLdc"));

  // The blocks in the order of their first controls.
  AddBandFilter(*this, 0.168f, kHighBand);  // high pass
  AddBandFilter(*this, 0.0f, kLowBand);     // low pass
  AddBandCompander(*this, kHighBand, kCompressHigh, 0.679f, kHighLevel);
  AddBandCompander(*this, kLowBand, kCompressLow, 0.672f, kLowLevel);

  AddUserParameters(*this, kUserParameters);
  AddPrograms(*this, {
                         {"Compress Highs", {0.537f, 0.0f, 1.0f, 0.791f, 0.403f}},
                         {"Heavy Compression", {0.0f, 1.0f, 1.0f, 0.366f, 0.366f}},
                         {"Compress Lows", {0.418f, 1.0f, 0.0f, 0.291f, 0.769f}},
                     });
}
