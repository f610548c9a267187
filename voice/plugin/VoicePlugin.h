// The VST 2 face of the voice-transformation plug-in: 17 programs, the three host
// parameters "Transformation", "Preset" and "Gain", and one VoiceProcessor that analyses and
// resynthesises every block. A program's category and variation choose the preset text that
// fills the processor's transformation parameters; its gain becomes the lead voice's gain.
//
// Threads: the host may change parameters and programs from its user-interface thread while
// its audio thread processes. Every operation that touches the programs or the processor
// holds one critical section, so a preset never refills an envelope while a block reads it.
// Allocates on construction and when the host announces a larger block; processing allocates
// only for a block larger than any announced.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/vst2/AudioEffect.h"
#include "platform/win32/Sync.h"
#include "voice/engine/VoiceProcessorHost.h"
#include "voice/plugin/VoiceProgram.h"

class VoiceEditor;
class VoiceProcessor;

class VoicePlugin : public AudioEffectX, public VoiceProcessorHost {
 public:
  static constexpr int32_t kProgramCount = 17;
  static constexpr int32_t kParameterCount = 3;
  static constexpr int32_t kCategoryCount = 9;
  static constexpr int32_t kUniqueId = FourCharCode('R', 'N', 'Z', '2');

  enum Parameter : int32_t { kTransformation = 0, kPreset = 1, kGain = 2 };

  explicit VoicePlugin(audioMasterCallback audioMaster);
  ~VoicePlugin() override;

  void setParameter(int32_t index, float value) override;
  float getParameter(int32_t index) override;
  void process(float** inputs, float** outputs, int32_t sampleFrames) override;
  void processReplacing(float** inputs, float** outputs, int32_t sampleFrames) override;
  void setProgram(int32_t program) override;
  void setProgramName(char* name) override;
  void getProgramName(char* name) override;
  void getParameterLabel(int32_t index, char* label) override;
  void getParameterDisplay(int32_t index, char* text) override;
  void getParameterName(int32_t index, char* text) override;
  float getVu() override;
  int32_t getChunk(void** data, bool isPreset) override;
  int32_t setChunk(void* data, int32_t byteSize, bool isPreset) override;
  void setSampleRate(float sampleRate) override;
  void setBlockSize(int32_t blockSize) override;
  void suspend() override;
  void resume() override;
  int32_t processEvents(VstEvents* events) override;
  bool getProgramNameIndexed(int32_t category, int32_t index, char* text) override;
  int32_t getPlugCategory() override;
  bool getVendorString(char* text) override;
  bool getProductString(char* text) override;
  bool getEffectName(char* name) override;
  int32_t getVendorVersion() override;
  int32_t startProcess() override;
  int32_t stopProcess() override;
  // Our hosts' calls to the editor opened without a window (platform/vst2/EditorHostCalls.h).
  intptr_t vendorSpecific(int32_t index, intptr_t value, void* ptr, float opt) override;

  // The bodies of setParameter 0 and 1 without loading a preset.
  void SetCategory(float value);
  void SetVariation(float value);
  bool IsTransportPlaying();
  // Category index and variation of a built-in program; always switches the pitch lock off.
  void DecodeProgram(int32_t index, int32_t* categoryIndex, float* variation);
  AEffect* GetEffectRecord() { return getAeffect(); }
  // Applies the preset text file "<name>.txt" of the data folder to the processor's
  // parameters: the built-in texts' settings in their order, the DbSineShapeFilter levels
  // stored as written. A file that is missing, cannot be read or is not complete and well
  // formed, or a name holding a path separator, changes nothing and shows the message that
  // the data folder is missing. True when the file was applied.
  bool LoadPresetFile(const char* name);

  // Program application.
  void ApplyPreset();
  void ApplyGain(float value);
  void FollowLevel();
  void WriteDryOutput(float** outputs, int32_t frames);
  // On resume: when the processor was configured again, the preset and gain applied before,
  // once more; then the editor lights the current category. The one road by which a resume
  // shows the program, in the processor and in the editor alike.
  void ReapplyProgram(bool reconfigured);
  // The preset variant (1..3) that a variation loads.
  static int32_t VariantNumber(float variation);

  // The processor's host: the copies it reads and writes, its delay and the host's transport.
  int32_t GetBlockSizeCopy() const override { return blockSizeCopy_; }
  void SetBlockSizeCopy(int32_t size) override { blockSizeCopy_ = size; }
  int32_t GetHopCopy() const { return hopCopy_; }
  void SetHopCopy(int32_t hop) override { hopCopy_ = hop; }
  void ReportInitialDelay(int32_t delay) override { setInitialDelay(delay); }
  const VstTimeInfo* GetHostTimeInfo(int32_t filter) override { return getTimeInfo(filter); }
  VoiceProcessor* GetProcessor() { return processor_.get(); }

  // Category index trunc(8 x category) of a category kept inside 0..1.
  static int32_t CategoryIndex(float category);

 private:
  void InitProgramNames();
  void ProcessAudio(float** inputs, float** outputs, int32_t frames);
  void GrowMonoBuffer(int32_t frames);
  VoiceProgram& Current() { return programs_[static_cast<size_t>(curProgram)]; }

  int32_t blockSizeCopy_ = 0;
  int32_t hopCopy_ = 0;
  std::array<VoiceProgram, kProgramCount> programs_;
  std::unique_ptr<VoiceProcessor> processor_;
  std::unique_ptr<VoiceEditor> editor_;  // null when it could not be made
  float vu_ = 0.0f;
  float lastLevel_ = 0.0f;
  float levelSum_ = 0.0f;
  bool shortHop_ = false;
  int32_t secondInputMissing_ = 0;
  std::vector<float> monoBuffer_;
  std::vector<float> silence_;  // read in place of an input channel the host leaves out
  std::array<std::vector<float>, 2> mixOutputs_;  // process makes its block here, then adds it
  bool presetApplied_ = false;       // a preset was loaded since construction
  bool gainAfterPreset_ = false;     // the program gain was applied after the last preset
  platform::CriticalSection lock_;
};
