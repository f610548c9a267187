// How a program's category, variation and gain drive the transformation parameters: preset
// loading, the program gain as the lead voice's gain, the level follower of "Human2Old" and
// "Ogre", and the dry output of "Bypass". Called with the plug-in's lock held.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>

#include "platform/win32/MessageBox.h"
#include "voice/engine/VoiceProcessor.h"
#include "voice/base/PresetTextTable.h"
#include "voice/plugin/VoiceEditor.h"
#include "voice/plugin/VoicePlugin.h"
#include "voice/plugin/VoiceProgramTable.h"

namespace {

constexpr double kWhole = Envelope::kWholeEnvelope;
// Indices as CategoryIndex yields them, trunc(8 x category): 3 covers categories from 0.375 to
// below 0.5, 5 those from 0.625 to below 0.75. They must keep step with the order of kCategories.
constexpr int32_t kHuman2Old = 3;
constexpr int32_t kOgre = 5;
constexpr int32_t kLevelFeature = 3;
constexpr float kLevelThreshold = 0.03f;
constexpr float kVibratoDepthBase = 0.18f;

}  // namespace

void VoicePlugin::ApplyPreset() {
  ParameterSet& set = processor_->parameters;
  // Cleared first so that a lock set for kOgre does not outlive a change of category; it is set
  // again below, before the preset's own settings are stored.
  set.SetValue(SetParam::PitchLock, 0.0f, kWhole);
  const VoiceProgram& program = programs_[static_cast<size_t>(curProgram)];
  const int32_t k = CategoryIndex(program.category);
  const voice_program_table::Category& category = voice_program_table::kCategories[k];
  if (k == kOgre) set.SetValue(SetParam::PitchLock, 1.0f, kWhole);
  const int32_t variant = VariantNumber(program.variation);
  char name[32];
  if (category.appendsVariant)
    std::snprintf(name, sizeof name, "%s%d", category.presetBase, variant);
  else
    std::snprintf(name, sizeof name, "%s", category.presetBase);
  if (PresetTextTable::Load(set, name) != ParameterResult::kOk)
    platform::ShowMessage("Melkora", "Internal Error: Presetname does not exist");
  presetApplied_ = true;
  // The lead gain is now whatever the preset load left, until ApplyGain runs again.
  gainAfterPreset_ = false;
}

// The cast truncates toward zero, so 0.99 gives 1 - (-1) = 2. Stays in 1..3 only for variations
// within 0..1.
int32_t VoicePlugin::VariantNumber(float variation) {
  // Variation 0 loads variant 1, 0.5 variant 2 and only exactly 1.0 variant 3.
  return 1 - static_cast<int32_t>(-2.0f * variation);
}

void VoicePlugin::ApplyGain(float value) {
  processor_->parameters.SetValue(SetParam::LeadVoice_Gain, value, kWhole);
  gainAfterPreset_ = true;
}

void VoicePlugin::ReapplyProgram(bool reconfigured) {
  const VoiceProgram& program = programs_[static_cast<size_t>(curProgram)];
  if (reconfigured) {
    // Read before ApplyPreset, which clears the flag.
    const bool gain = gainAfterPreset_;
    if (presetApplied_) ApplyPreset();
    if (gain) ApplyGain(program.gain);
  }
  if (editor_) editor_->SelectCategory(CategoryIndex(program.category));
}

// Runs once per block ahead of ProcessBlock, so the features it reads come from earlier
// processing.
void VoicePlugin::FollowLevel() {
  const int32_t k = CategoryIndex(programs_[static_cast<size_t>(curProgram)].category);
  if (k == kHuman2Old) {
    const float v = processor_->GetFrameFeatures()[kLevelFeature];
    lastLevel_ = v;
    if (v > kLevelThreshold)
      levelSum_ += v;
    else
      levelSum_ = 0.0f;
    // Levels above the threshold add up block by block and one quieter block restarts the sum.
    // Depth runs from 0.18 at sum 0 to 0.36 at sum 1 or more; a sum of 0.25 gives s = 0.5 and
    // depth 0.27.
    const float s = std::min(std::sqrt(levelSum_), 1.0f);
    processor_->parameters.SetValue(SetParam::VibratoDepth, (s + 1.0f) * kVibratoDepthBase, kWhole);
  } else if (k == kOgre) {
    processor_->parameters.SetValue(SetParam::PitchLock, 1.0f, kWhole);
  }
}

// Must follow ProcessBlock, whose output it overwrites. With gain 1, a mono sample of 16384 comes
// out as 0.5.
void VoicePlugin::WriteDryOutput(float** outputs, int32_t frames) {
  // The mono buffer already holds the block in the 16-bit range.
  const double g = processor_->parameters.GetValue(SetParam::LeadVoice_Gain, 0.0) * (1.0 / 32768.0);
  const float* mono = monoBuffer_.data();
  for (float* out : {outputs[0], outputs[1]})
    if (out != nullptr)
      for (int32_t i = 0; i < frames; ++i) out[i] = static_cast<float>(mono[i] * g);
}
