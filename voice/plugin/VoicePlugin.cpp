#include "voice/plugin/VoicePlugin.h"

#include <algorithm>
#include <mutex>
#include <new>

#include "platform/Text.h"
#include "platform/crt/ScopedNoDenormals.h"
#include "platform/vst2/EditorHostCalls.h"
#include "voice/engine/VoiceProcessor.h"
#include "voice/plugin/VoiceEditor.h"
#include "voice/plugin/VoiceProgramTable.h"

namespace table = voice_program_table;

namespace {

constexpr float kSampleRate = 44100.0f;
constexpr int32_t kChannels = 2;
constexpr int32_t kVendorVersion = 1;
constexpr const char* kVendor = "Dravenel, Quenmoor";
constexpr const char* kProduct = "Melkora";
// Share of each input in the mono mix while both are connected.
constexpr float kSecondInputWeight = 0.5f;

using Lock = std::lock_guard<platform::CriticalSection>;

}  // namespace

VoicePlugin::VoicePlugin(audioMasterCallback audioMaster)
    : AudioEffectX(audioMaster, kProgramCount, kParameterCount) {
  sampleRate = kSampleRate;
  processor_ = std::make_unique<VoiceProcessor>(*this);
  InitProgramNames();
  setProgram(0);
  setNumInputs(kChannels);
  canMono();
  setNumOutputs(kChannels);
  canProcessReplacing();
  programsAreChunks(false);
  setUniqueID(kUniqueId);
  // The editor registers itself with the plug-in; without one the plug-in goes on alone.
  editor_.reset(new (std::nothrow) VoiceEditor(this));
  processor_->Configure(false);
  shortHop_ = false;
}

VoicePlugin::~VoicePlugin() {
  editor_.reset();
  if (processor_) processor_->Close();
}

void VoicePlugin::InitProgramNames() {
  for (size_t i = 0; i < programs_.size(); ++i) {
    VoiceProgram& program = programs_[i];
    program.Reset();
    program.SetName(table::kPrograms[i].name);
    program.category = table::kPrograms[i].category;
    program.variation = table::kPrograms[i].variation;
  }
}

int32_t VoicePlugin::CategoryIndex(float category) {
  if (!(category > 0.0f)) return 0;
  if (category >= 1.0f) return kCategoryCount - 1;
  return static_cast<int32_t>(category * (kCategoryCount - 1));
}

// ---- parameters ----

void VoicePlugin::SetCategory(float value) {
  // Hosts send 0..1; anything else would index the category tables out of range.
  Current().category = value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f;
}

void VoicePlugin::SetVariation(float value) { Current().variation = value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f; }

void VoicePlugin::setParameter(int32_t index, float value) {
  Lock lock(lock_);
  switch (index) {
    case kTransformation:
      SetCategory(value);
      if (editor_) editor_->SelectCategory(CategoryIndex(Current().category));
      ApplyPreset();
      break;
    case kPreset:
      SetVariation(value);
      if (editor_) editor_->setParameter(VoiceEditor::kVariationTag, value);
      ApplyPreset();
      break;
    case kGain:
      Current().gain = value;
      if (editor_) editor_->setParameter(VoiceEditor::kGainTag, value);
      ApplyGain(value);
      break;
    default:
      break;
  }
}

float VoicePlugin::getParameter(int32_t index) {
  Lock lock(lock_);
  switch (index) {
    case kTransformation:
      return Current().category;
    case kPreset:
      return Current().variation;
    case kGain:
      return Current().gain;
    default:
      return 0.0f;
  }
}

void VoicePlugin::getParameterName(int32_t index, char* text) {
  static constexpr const char* kNames[kParameterCount] = {"Transformation", "Preset", "Gain"};
  if (index >= 0 && index < kParameterCount) platform::CopyText(text, kVstHostParamBufferLen, kNames[index]);
}

void VoicePlugin::getParameterLabel(int32_t index, char* label) {
  static constexpr const char* kLabels[kParameterCount] = {"Category", "Variation", "dB"};
  if (index >= 0 && index < kParameterCount) platform::CopyText(label, kVstHostParamBufferLen, kLabels[index]);
}

void VoicePlugin::getParameterDisplay(int32_t index, char* text) {
  Lock lock(lock_);
  const VoiceProgram& program = Current();
  switch (index) {
    case kTransformation:
      platform::CopyText(text, kVstHostParamBufferLen, table::kCategories[CategoryIndex(program.category)].display);
      break;
    case kPreset: {
      // Names the variant that is loaded, so what the host shows is what is heard.
      static constexpr const char* kVariants[] = {"Variant 1", "Variant 2", "Variant 3"};
      platform::CopyText(text, kVstHostParamBufferLen, kVariants[std::clamp(VariantNumber(program.variation), 1, 3) - 1]);
      break;
    }
    case kGain:
      float2string(program.gain, text, kVstMaxParamStrLen);
      break;
    default:
      break;
  }
}

// ---- programs ----

void VoicePlugin::setProgram(int32_t program) {
  needIdle();
  if (program < 0 || program >= kProgramCount) return;
  Lock lock(lock_);
  if (program == curProgram) return;
  curProgram = program;
  const VoiceProgram chosen = Current();
  setParameter(kTransformation, chosen.category);
  setParameter(kPreset, chosen.variation);
  setParameter(kGain, chosen.gain);
  if (editor_) {
    editor_->setParameter(VoiceEditor::kGainTag, chosen.gain);
    editor_->setParameter(VoiceEditor::kVariationTag, chosen.variation);
    editor_->SelectCategory(CategoryIndex(chosen.category));
  }
}

void VoicePlugin::setProgramName(char* name) {
  Lock lock(lock_);
  Current().SetName(name);
}

void VoicePlugin::getProgramName(char* name) {
  Lock lock(lock_);
  platform::CopyText(name, VoiceProgram::kNameCapacity, Current().GetName());
}

bool VoicePlugin::getProgramNameIndexed(int32_t category, int32_t index, char* text) {
  (void)category;
  if (index < 0 || index >= kProgramCount) return false;
  Lock lock(lock_);
  platform::CopyText(text, VoiceProgram::kNameCapacity, programs_[static_cast<size_t>(index)].GetName());
  return true;
}

void VoicePlugin::DecodeProgram(int32_t index, int32_t* categoryIndex, float* variation) {
  if (index >= 0 && index < kProgramCount) {
    if (categoryIndex) *categoryIndex = CategoryIndex(table::kPrograms[index].category);
    if (variation) *variation = table::kPrograms[index].variation;
  }
  processor_->parameters.SetValue(SetParam::PitchLock, 0.0f, Envelope::kWholeEnvelope);
}

// ---- audio ----

void VoicePlugin::process(float** inputs, float** outputs, int32_t sampleFrames) {
  // process adds to what the host's buffers hold; the block is made aside, then added.
  if (sampleFrames <= 0) return;
  Lock lock(lock_);
  GrowMonoBuffer(sampleFrames);
  float* made[kChannels] = {mixOutputs_[0].data(), mixOutputs_[1].data()};
  ProcessAudio(inputs, made, sampleFrames);
  crt::ScopedNoDenormals noDenormals;
  for (int32_t c = 0; c < kChannels; ++c)
    if (outputs[c] != nullptr)
      for (int32_t i = 0; i < sampleFrames; ++i) outputs[c][i] += made[c][i];
}

void VoicePlugin::processReplacing(float** inputs, float** outputs, int32_t sampleFrames) {
  ProcessAudio(inputs, outputs, sampleFrames);
}

void VoicePlugin::GrowMonoBuffer(int32_t frames) {
  if (frames <= static_cast<int32_t>(monoBuffer_.size())) return;
  monoBuffer_.assign(static_cast<size_t>(frames), 0.0f);
  silence_.assign(static_cast<size_t>(frames), 0.0f);
  for (std::vector<float>& channel : mixOutputs_) channel.assign(static_cast<size_t>(frames), 0.0f);
}

void VoicePlugin::ProcessAudio(float** inputs, float** outputs, int32_t frames) {
  if (frames <= 0) return;
  Lock lock(lock_);
  // Denormal input is read as zero and nothing denormal is made or handed back.
  crt::ScopedNoDenormals noDenormals;
  FollowLevel();
  GrowMonoBuffer(frames);
  const float w2 = secondInputMissing_ > 0 ? 0.0f : kSecondInputWeight;
  const float w1 = 1.0f - w2;
  // A channel the host leaves out (an unconnected pin) is read as silence.
  const float* in1 = inputs[0] ? inputs[0] : silence_.data();
  const float* in2 = inputs[1] ? inputs[1] : silence_.data();
  float* mono = monoBuffer_.data();
  for (int32_t i = 0; i < frames; ++i) mono[i] = w1 * in1[i] + w2 * in2[i];
  processor_->ProcessBlock(mono, outputs, frames);
  // The processor runs in every category; "Bypass" then replaces its output with the dry mix,
  // which the processor has delayed by the reported latency.
  if (Current().category == 0.0f) WriteDryOutput(outputs, frames);
}

float VoicePlugin::getVu() {
  Lock lock(lock_);
  const float value = vu_;
  vu_ = 0.0f;
  return value;
}

// ---- host settings ----

int32_t VoicePlugin::getChunk(void**, bool) { return 0; }
int32_t VoicePlugin::setChunk(void*, int32_t, bool) { return 0; }

void VoicePlugin::setSampleRate(float rate) {
  Lock lock(lock_);
  // The engine works on 44100 Hz input whatever the host runs at.
  AudioEffectX::setSampleRate(rate);
}

void VoicePlugin::setBlockSize(int32_t size) {
  Lock lock(lock_);
  AudioEffectX::setBlockSize(size);
  blockSizeCopy_ = size;
  GrowMonoBuffer(size);
  processor_->AllocateRingBuffers();
}

void VoicePlugin::suspend() {}

void VoicePlugin::resume() {
  Lock lock(lock_);
  // Configuring writes the transformation defaults over the chosen program: apply it again,
  // as a program change does.
  const bool reconfigured = processor_->Resume(shortHop_);
  wantEvents(1);
  secondInputMissing_ = isInputConnected(1) ? 0 : 1;
  ReapplyProgram(reconfigured);
}

bool VoicePlugin::IsTransportPlaying() {
  constexpr int32_t kTransportFilter = 3;
  const VstTimeInfo* time = getTimeInfo(kTransportFilter);
  return time != nullptr && (time->flags & kVstTransportPlaying) != 0;
}

int32_t VoicePlugin::processEvents(VstEvents*) { return 1; }
int32_t VoicePlugin::getPlugCategory() { return kPlugCategEffect; }

bool VoicePlugin::getVendorString(char* text) {
  if (text) platform::CopyText(text, kVstMaxVendorStrLen, kVendor);
  return true;
}

bool VoicePlugin::getProductString(char* text) {
  if (text) platform::CopyText(text, kVstMaxProductStrLen, kProduct);
  return true;
}

bool VoicePlugin::getEffectName(char* name) {
  // Hosts list the effect by this name; left unanswered, many show a blank or the file name.
  if (name) platform::CopyText(name, kVstMaxEffectNameLen, kProduct);
  return true;
}

int32_t VoicePlugin::getVendorVersion() { return kVendorVersion; }
int32_t VoicePlugin::startProcess() { return 0; }
int32_t VoicePlugin::stopProcess() { return 0; }

intptr_t VoicePlugin::vendorSpecific(int32_t index, intptr_t value, void* ptr, float) {
  // The editor handles these on the host's UI thread, as it does its own events.
  if (index != kEditorHostCall || !editor_) return 0;
  return editor_->hostCall(value, ptr);
}
