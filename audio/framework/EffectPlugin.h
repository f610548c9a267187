// CEffectPlugin: the VST 2 plug-in object of every audio deliverable. It holds the
// deliverable's effect (a chain) and forwards every host operation to it, tells the host
// the delay the chain's blocks hold back as its initial delay, and binds the pack's outside
// editor component when one is installed.
//
// Allocates only at construction. The host's parameter and program calls and its process
// calls may come from different threads; the effect's lock serialises them.
#pragma once

#include <new>

#include "audio/framework/ConstructAFilter.h"
#include "audio/framework/Tessivar.h"
#include "platform/vst2/AudioEffect.h"

AUDIO_GENERATION_BEGIN

class CEffectPlugin : public AudioEffectX {
 public:
  static constexpr const char* kVendor = "Quarlith, Inc.";
  static constexpr int32_t kVendorVersion = 1000;

  CEffectPlugin(audioMasterCallback audioMaster, CConstructAFilter& effect, const char* packName);
  ~CEffectPlugin() override;

  void process(float** inputs, float** outputs, int32_t sampleFrames) override;
  void processReplacing(float** inputs, float** outputs, int32_t sampleFrames) override;
  void setParameter(int32_t index, float value) override;
  float getParameter(int32_t index) override;
  void setProgram(int32_t program) override;
  void setProgramName(char* name) override;
  void getProgramName(char* name) override;
  bool getProgramNameIndexed(int32_t category, int32_t index, char* text) override;
  void getParameterLabel(int32_t index, char* label) override;
  void getParameterDisplay(int32_t index, char* text) override;
  void getParameterName(int32_t index, char* text) override;
  void setSampleRate(float sampleRate) override;
  void setBlockSize(int32_t blockSize) override;
  void suspend() override;
  void resume() override;
  int32_t startProcess() override;
  int32_t stopProcess() override { return 0; }
  bool getEffectName(char* name) override;
  bool getProductString(char* text) override;
  bool getVendorString(char* text) override;
  int32_t getVendorVersion() override { return kVendorVersion; }
  int32_t getPlugCategory() override { return kPlugCategEffect; }

 private:
  void Run(float** inputs, float** outputs, int32_t sampleFrames, bool accumulate);

  CConstructAFilter& effect;
  Tessivar* component = nullptr;
  AEffGUIEditor* guiEditor = nullptr;
};

namespace detail {
template <class Effect>
struct EffectStorage {
  Effect storedEffect;
};
}  // namespace detail

// The plug-in of one deliverable: its effect class held by value, built before the
// plug-in part so the plug-in can read it.
template <class Effect>
class EffectPluginOf : private detail::EffectStorage<Effect>, public CEffectPlugin {
 public:
  EffectPluginOf(audioMasterCallback audioMaster, const char* packName)
      : CEffectPlugin(audioMaster, this->storedEffect, packName) {}
};

AUDIO_GENERATION_END
