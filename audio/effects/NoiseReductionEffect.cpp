#include "audio/effects/NoiseReductionEffect.h"

#include "audio/effects/BlockSettings.h"
#include "audio/framework/NoiseReduction.h"

namespace {
constexpr int kStage = 0;
constexpr int kStrength = 0;  // the one user parameter
// This deliverable's filters start at a block size of 1920 frames instead of 512; the
// block sizes its buffers from it until the host sets the block size.
constexpr int kStartingBlockSize = 1920;
constexpr UserParameterSpec kUserParameters[] = {
    {"Strength", "", kDisplayPercent, 0.418f, {CNoiseReduction::kNoiseReduction}},
};
static_assert(TableFitsChain(kCompactChain, {CNoiseReduction::kParameterCount}, kUserParameters));
}  // namespace

CNoiseReductionEffect::CNoiseReductionEffect() {
  SetName("Quarlith Noise Reduction");
  SetClassId(ClassId("QLnr"));
  SetBlockSize(kStartingBlockSize);

  // The block answers to its own class id in this deliverable, and keeps the prototype's
  // block size when it is added.
  CNoiseReduction reduction;
  reduction.SetClassId(ClassId("QLff"));
  reduction.SetBlockSize(kStartingBlockSize);
  AddBlock(*this, reduction, kStage, {Driven(kStrength, 0.0f, 1.0f)});

  AddUserParameters(*this, kUserParameters);
  AddPrograms(*this, {
                         {"Moderate", {0.418f}},
                         {"Just a Touch", {0.082f}},
                         {"Overboard", {0.94f}},
                     });
}
