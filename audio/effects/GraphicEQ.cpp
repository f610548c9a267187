/*
 * Builds an equaliser by adding one biquad per row of a band table, in a loop, and giving each its
 * own host gain parameter. The index b ties everything together: row, block, user parameter and
 * preset column all use the same order, lowest band first. Reordering or adding a band therefore
 * means changing the band table, the parameter table, the size list in the assertion and each
 * preset.
 */
#include "audio/effects/GraphicEQ.h"

#include "audio/effects/BlockSettings.h"
#include "audio/framework/BiQuadFilter.h"

namespace {

constexpr int kStage = 0;

// Holds the settings that stay fixed for a band; gain is left out because the host drives it.
// Frequency is logarithmic, with an octave about 0.089 wide: 125 Hz at 0.3245 plus 0.0891 gives
// 250 Hz at 0.4136.
struct Band {
  // The type is picked by range rather than by exact value: 0.693, 0.679 and 0.672 all give a
  // peaking section.
  float type;       // block "Filter" value
  float frequency;  // block "Frequency" value
  float q;          // block "Q" value
};

// 62 Hz low shelf, seven peaking bands from 125 Hz to 8 kHz, 16 kHz high shelf.
constexpr Band kBands[] = {
    {0.81f, 0.2344f, 0.5f},  {0.693f, 0.3245f, 0.5f}, {0.693f, 0.4136f, 0.496f},
    {0.693f, 0.5026f, 0.5f}, {0.679f, 0.5917f, 0.5f}, {0.679f, 0.6807f, 0.5f},
    {0.672f, 0.7698f, 0.5f}, {0.693f, 0.8588f, 0.5f}, {0.964f, 0.9479f, 0.5f},
};
constexpr int kBandCount = sizeof kBands / sizeof kBands[0];
// The two ends lie evenly around 0.5, so a user value of 0.5 gives 0.2 + 0.5 * 0.6 = 0.5, which is
// what the Flat preset relies on.
constexpr float kGainLow = 0.2f;   // -24 dB
constexpr float kGainHigh = 0.8f;  // +24 dB

// Band b is block b and user parameter b; its gain is the block's Gain control.
constexpr int kSection = CBiQuadFilter::kParameterCount;
// Skips b whole sections and then steps to the gain inside the next one. This works because all
// the blocks are biquads with the same number of controls.
constexpr int GainControl(int b) { return b * kSection + CBiQuadFilter::kGain; }

constexpr UserParameterSpec kUserParameters[] = {
    {"62 Hz", "dB", 0, 0.5f, {GainControl(0)}},  {"125 Hz", "dB", 0, 0.5f, {GainControl(1)}},
    {"250 Hz", "dB", 0, 0.5f, {GainControl(2)}}, {"500 Hz", "dB", 0, 0.5f, {GainControl(3)}},
    {"1 kHz", "dB", 0, 0.5f, {GainControl(4)}},  {"2 kHz", "dB", 0, 0.5f, {GainControl(5)}},
    {"4 kHz", "dB", 0, 0.5f, {GainControl(6)}},  {"8 kHz", "dB", 0, 0.5f, {GainControl(7)}},
    {"16 kHz", "dB", 0, 0.5f, {GainControl(8)}},
};
// Stops the build if a band is added without its host parameter, or the reverse, since the loop
// passes b to Driven as a parameter index.
static_assert(kBandCount == sizeof kUserParameters / sizeof kUserParameters[0]);
static_assert(TableFitsChain(kFullChain,
                             {kSection, kSection, kSection, kSection, kSection, kSection, kSection, kSection, kSection},
                             kUserParameters));

}  // namespace

CGraphicEQ::CGraphicEQ() {
  SetName("Quarlith Graphic EQ");
  SetClassId(ClassId("QLgq"));

  for (int b = 0; b < kBandCount; ++b) {
    const Band& band = kBands[b];
    CBiQuadFilter section;
    section.SetRunawayGuard(false);
    AddBlock(*this, section, kStage,
             {Fixed(band.type), Fixed(band.frequency), Fixed(band.q), Driven(b, kGainLow, kGainHigh)});
  }

  AddUserParameters(*this, kUserParameters);
  AddPrograms(*this, {
                         {"Flat", {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}},
                         {"Clear", {0.507f, 0.433f, 0.41f, 0.493f, 0.567f, 0.552f, 0.478f, 0.537f, 0.56f}},
                         {"Soft", {0.41f, 0.478f, 0.567f, 0.582f, 0.545f, 0.5f, 0.44f, 0.448f, 0.639f}},
                         {"Hard", {0.56f, 0.53f, 0.507f, 0.455f, 0.478f, 0.522f, 0.53f, 0.575f, 0.639f}},
                         {"Filtered", {0.104f, 0.91f, 0.104f, 0.91f, 0.104f, 0.925f, 0.134f, 0.918f, 0.157f}},
                         {"Rumble", {0.806f, 0.813f, 0.104f, 0.097f, 0.104f, 0.149f, 0.172f, 0.09f, 0.291f}},
                         {"Long Distance", {0.104f, 0.134f, 0.104f, 0.545f, 0.94f, 0.672f, 0.172f, 0.09f, 0.157f}},
                     });
}
