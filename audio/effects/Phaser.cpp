/*
 * Puts a swept filter block in front of a compander and maps four host parameters onto six
 * controls of the filter. Intensity takes three of those, and the compander keeps constant
 * settings. Adding the filter first matters twice: the signal meets it first, and its controls
 * then start at offset 0, where the table expects them.
 */
#include "audio/effects/Phaser.h"

#include "audio/effects/BlockSettings.h"
#include "audio/framework/Compander.h"
#include "audio/framework/SteroidFilter.h"

namespace {
constexpr int kStage = 0;
// User parameters.
constexpr int kRate = 0;
constexpr int kRange = 1;
constexpr int kIntensity = 2;
constexpr int kStereoLag = 3;
// First control of each block.
constexpr int kStages = 0;
constexpr int kSquash = kStages + CSteroidFilter::kParameterCount;

constexpr UserParameterSpec kUserParameters[] = {
    {"Rate", "Hz", 0, 0.53f, {kStages + CSteroidFilter::kRate}},
    {"Range", "", kDisplayPercent, 0.157f, {kStages + CSteroidFilter::kMagnitude}},
    {"Intensity", "", kDisplayPercent, 0.291f,
     {kStages + CSteroidFilter::kQ, kStages + CSteroidFilter::kFeedback, kStages + CSteroidFilter::kMix}},
    {"Stereo Lag", "", kDisplayPercent, 0.522f, {kStages + CSteroidFilter::kPhase}},
};
static_assert(TableFitsChain(kFullChain, {CSteroidFilter::kParameterCount, CCompander::kParameterCount},
                             kUserParameters));
}  // namespace

CPhaser::CPhaser() {
  SetName("Quarlith Phaser");
  SetClassId(ClassId("QLph"));

  // Six all-pass stages swept by a sine.
  CSteroidFilter stages;
  // Intensity lowers the Q from 0.511 to 0.365 while it raises its two other targets, feedback and
  // mix. Rate stops at 0.569 of the block's range, so the default of 0.53 arrives as 0.53 * 0.569,
  // about 0.30.
  AddBlock(*this, stages, kStage,
           {Fixed(0.606f), Fixed(0.504f), Driven(kIntensity, 0.511f, 0.365f), Fixed(0.5f), Fixed(0.0f),
            Driven(kRate, 0.0f, 0.569f), Driven(kRange, 0.0f, 1.0f), Driven(kStereoLag, 0.0f, 1.0f), Fixed(0.672f),
            Driven(kIntensity, 0.0f, 1.0f), Driven(kIntensity, 0.328f, 0.504f)});

  CCompander squash;
  // No host parameter reaches this block, yet its control count still belongs in the assertion,
  // which describes the whole chain.
  AddBlock(*this, squash, kStage,
           {Fixed(0.5f), Fixed(0.956f), Fixed(0.942f), Fixed(0.0f), Fixed(0.4f), Fixed(0.02f), Fixed(0.04f),
            Fixed(0.5f), Fixed(0.5f)});

  AddUserParameters(*this, kUserParameters);
  AddPrograms(*this, {
                         {"Jet", {0.112f, 0.664f, 0.985f, 0.149f}},
                         {"Stereo Phasing", {0.343f, 0.933f, 0.381f, 1.0f}},
                         {"Queasy", {1.0f, 0.784f, 0.418f, 0.336f}},
                         {"Subtle", {0.53f, 0.157f, 0.291f, 0.522f}},
                     });
}
