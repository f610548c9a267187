// A small AudioEffect / AudioEffectX style base for VST 2 plug-ins: owns the effect record,
// maps dispatcher opcodes to virtual methods and keeps the usual SDK defaults. A plug-in
// overrides what it answers differently.
//
// The dispatcher is also the one place that guards the plug-in against what a host may
// pass: parameter indices and program numbers outside their ranges are ignored, parameter
// values are clamped to 0..1 (not-a-number is ignored), sample rates below 1 Hz or above
// kHighestSampleRate and block sizes below 1 are ignored, and every text handed back is
// NUL-terminated within the length the interface gives it.
//
// A plug-in prepares for blocks of at most kLargestBlock frames: a larger size the host
// announces is taken as that size, and a larger process call goes through in pieces of it,
// so no host setting makes a plug-in's buffers grow without bound and no frame is lost.
#pragma once

#include <cstdint>

#include "platform/vst2/AEffEditor.h"
#include "platform/vst2/VstInterface.h"

class AudioEffect {
 public:
  // Defaults of the base until the host says otherwise.
  static constexpr float kDefaultSampleRate = 44100.0f;
  static constexpr int32_t kDefaultBlockSize = 1024;
  // The highest sample rate a plug-in takes (see above): buffers that hold a time, such as
  // delay lines, grow with the rate.
  static constexpr float kHighestSampleRate = 768000.0f;
  // The largest block a plug-in prepares for (see above).
  static constexpr int32_t kLargestBlock = 1 << 20;
  // Channels a process call may have and still be split into pieces.
  static constexpr int32_t kMaxPieceChannels = 8;

  AudioEffect(audioMasterCallback audioMaster, int32_t numPrograms, int32_t numParams);
  virtual ~AudioEffect();

  AEffect* getAeffect() { return &cEffect; }

  // Dispatcher of the base; a derived class extends it for its own opcodes.
  virtual intptr_t dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);

  virtual void open() {}
  virtual void close() {}
  virtual void suspend() {}
  virtual void resume() {}

  virtual void setParameter(int32_t index, float value) {
    (void)index;
    (void)value;
  }
  virtual float getParameter(int32_t index) {
    (void)index;
    return 0.0f;
  }
  virtual void setParameterAutomated(int32_t index, float value);
  // The level meter value 0..1 (opcode effGetVu).
  virtual float getVu() { return 0.0f; }

  virtual int32_t getProgram() { return curProgram; }
  virtual void setProgram(int32_t program) { curProgram = program; }
  virtual void setProgramName(char* name) { (void)name; }
  virtual void getProgramName(char* name) { name[0] = 0; }
  virtual void getParameterLabel(int32_t index, char* label) {
    (void)index;
    label[0] = 0;
  }
  virtual void getParameterDisplay(int32_t index, char* text) {
    (void)index;
    text[0] = 0;
  }
  virtual void getParameterName(int32_t index, char* text) {
    (void)index;
    text[0] = 0;
  }

  virtual void setSampleRate(float sampleRate) { this->sampleRate = sampleRate; }
  virtual void setBlockSize(int32_t blockSize) { this->blockSize = blockSize; }
  float getSampleRate() const { return sampleRate; }
  int32_t getBlockSize() const { return blockSize; }

  virtual int32_t getChunk(void** data, bool isPreset) {
    (void)data;
    (void)isPreset;
    return 0;
  }
  virtual int32_t setChunk(void* data, int32_t byteSize, bool isPreset) {
    (void)data;
    (void)byteSize;
    (void)isPreset;
    return 0;
  }

  virtual void process(float** inputs, float** outputs, int32_t sampleFrames) {
    (void)inputs;
    (void)outputs;
    (void)sampleFrames;
  }
  virtual void processReplacing(float** inputs, float** outputs, int32_t sampleFrames) {
    (void)inputs;
    (void)outputs;
    (void)sampleFrames;
  }

  void setUniqueID(int32_t id) { cEffect.uniqueID = id; }
  void setNumInputs(int32_t n) { cEffect.numInputs = n; }
  void setNumOutputs(int32_t n) { cEffect.numOutputs = n; }
  void setInitialDelay(int32_t delay) { cEffect.initialDelay = delay; }
  void hasVu(bool state = true) { setFlag(effFlagsHasVu, state); }
  void canProcessReplacing(bool state = true) { setFlag(effFlagsCanReplacing, state); }
  void programsAreChunks(bool state = true) { setFlag(effFlagsProgramChunks, state); }
  void canMono(bool state = true) { setFlag(effFlagsCanMono, state); }
  void setNumPrograms(int32_t n);
  void setNumParams(int32_t n);

  // The editor is owned by whoever made it; the flag follows whether one is set.
  void setEditor(AEffEditor* e) {
    editor = e;
    setFlag(effFlagsHasEditor, e != nullptr);
  }
  AEffEditor* getEditor() const { return editor; }

  // Host services.
  intptr_t callHost(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                    float opt = 0.0f);
  int32_t getMasterVersion();
  VstTimeInfo* getTimeInfo(int32_t filter);
  bool updateDisplay();
  bool beginEdit(int32_t index);
  bool endEdit(int32_t index);
  bool needIdle();
  bool wantEvents(int32_t filter = 1);
  // True unless the host reports the input pin as not connected.
  bool isInputConnected(int32_t input);

  // The SDK's float-to-text of parameter displays: the value in a field of eight characters,
  // integer digits, a point and as many fraction digits as fit, truncated; "Huge!" when
  // the integer part does not fit.
  static void float2string(float value, char* text, int32_t maxLen);

 protected:
  void setFlag(int32_t flag, bool state) {
    if (state)
      cEffect.flags |= flag;
    else
      cEffect.flags &= ~flag;
  }
  bool isParameterIndex(int32_t index) const { return index >= 0 && index < numParams; }
  bool isProgramIndex(int32_t index) const { return index >= 0 && index < numPrograms; }

  float sampleRate = kDefaultSampleRate;
  int32_t blockSize = kDefaultBlockSize;
  int32_t numPrograms;
  int32_t numParams;
  int32_t curProgram = 0;
  AEffEditor* editor = nullptr;
  audioMasterCallback audioMaster;
  AEffect cEffect{};

 private:
  static intptr_t dispatchEffectClass(AEffect* e, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                      float opt);
  static void processClass(AEffect* e, float** inputs, float** outputs, int32_t sampleFrames);
  static void processClassReplacing(AEffect* e, float** inputs, float** outputs, int32_t sampleFrames);
  // Calls process or processReplacing over the block, in pieces of at most kLargestBlock.
  void ProcessInPieces(float** inputs, float** outputs, int32_t sampleFrames, bool replacing);
  static void setParameterClass(AEffect* e, int32_t index, float value);
  static float getParameterClass(AEffect* e, int32_t index);
};

class AudioEffectX : public AudioEffect {
 public:
  static constexpr int32_t kVstVersion = 2300;

  using AudioEffect::AudioEffect;

  intptr_t dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) override;

  virtual bool getProgramNameIndexed(int32_t category, int32_t index, char* text) {
    (void)category;
    (void)index;
    (void)text;
    return false;
  }
  virtual bool canParameterBeAutomated(int32_t index) {
    (void)index;
    return true;
  }
  virtual bool getEffectName(char* name) {
    (void)name;
    return false;
  }
  virtual bool getVendorString(char* text) {
    (void)text;
    return false;
  }
  virtual bool getProductString(char* text) {
    (void)text;
    return false;
  }
  virtual int32_t getVendorVersion() { return 0; }
  virtual int32_t canDo(const char* text) {
    (void)text;
    return 0;
  }
  virtual int32_t getPlugCategory() {
    return (cEffect.flags & effFlagsIsSynth) ? kPlugCategSynth : kPlugCategUnknown;
  }
  virtual int32_t getVstVersion() { return kVstVersion; }
  virtual int32_t getGetTailSize() { return 0; }
  virtual bool setBypass(bool onOff) {
    (void)onOff;
    return false;
  }
  virtual int32_t startProcess() { return 0; }
  virtual int32_t stopProcess() { return 0; }
  virtual int32_t processEvents(VstEvents* events) {
    (void)events;
    return 0;
  }
  // Calls agreed between a host and a plug-in of one vendor (opcode effVendorSpecific).
  virtual intptr_t vendorSpecific(int32_t index, intptr_t value, void* ptr, float opt) {
    (void)index;
    (void)value;
    (void)ptr;
    (void)opt;
    return 0;
  }
};

// Made by each VST 2 deliverable: its plug-in object, or null when it cannot be made.
AudioEffect* createEffectInstance(audioMasterCallback audioMaster);
