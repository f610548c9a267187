/*
 * Sets up an effect inside a VST plug-in and passes the host's calls through to it. The
 * constructor binds the outside component first, loads program 0, then gives the effect block size
 * and rate before resetting it. From then on audio goes through Run, which both process calls
 * share, and parameter changes reach the effect before the editor.
 */
#include "audio/framework/EffectPlugin.h"

#include "audio/framework/ProductPack.h"
#include "platform/Text.h"

AUDIO_GENERATION_BEGIN

CEffectPlugin::CEffectPlugin(audioMasterCallback audioMaster, CConstructAFilter& effect, const char* packName)
    : AudioEffectX(audioMaster, 0, 0), effect(effect) {
  setNumPrograms(effect.GetProgramCount());
  setNumParams(effect.GetParameterCount());

  // Both the factory and the component it makes may be null; component and guiEditor then stay
  // null, so every later use tests them first.
  if (CreateTessivarProc factory = ComponentFactory(packName)) {
    component = factory(this, packName);
    if (component) {
      guiEditor = component->GetEditor();
      setEditor(guiEditor);
    }
  }

  setProgram(0);
  setNumInputs(2);
  setNumOutputs(2);
  hasVu();
  canProcessReplacing();
  setUniqueID(effect.GetClassId());
  // A zero block size or rate means no value is known yet, so the effect keeps its own. Both must
  // come before Reset, which then starts from the final settings.
  if (blockSize != 0) effect.SetBlockSize(blockSize);
  if (sampleRate != 0.0f) effect.SetSampleRate(static_cast<int>(sampleRate));
  effect.Reset();
  // What the chain holds back is fixed by its blocks when they are made, not by the rate or
  // the block size the host sets later, so it is told once, here.
  setInitialDelay(effect.GetDelay());
}

CEffectPlugin::~CEffectPlugin() {
  // The component is closed before the base destructor runs, and the base's editor pointer is
  // cleared so that it keeps no link to an editor that went with it.
  if (component) component->Close();
  component = nullptr;
  // The editor belongs to the component.
  guiEditor = nullptr;
  setEditor(nullptr);
}

// The component is given the outputs after the effect has run. When accumulating, these also hold
// what was in the buffers before the call, not the effect's signal alone.
void CEffectPlugin::Run(float** inputs, float** outputs, int32_t sampleFrames, bool accumulate) {
  effect.Process(inputs, outputs, static_cast<unsigned>(sampleFrames), accumulate);
  if (component) component->ProcessedBlock(effect.GetNumChannels(), outputs, sampleFrames);
}

void CEffectPlugin::process(float** inputs, float** outputs, int32_t sampleFrames) {
  Run(inputs, outputs, sampleFrames, true);
}

void CEffectPlugin::processReplacing(float** inputs, float** outputs, int32_t sampleFrames) {
  Run(inputs, outputs, sampleFrames, false);
}

void CEffectPlugin::setParameter(int32_t index, float value) {
  effect.SetParameter(index, value);
  if (guiEditor) guiEditor->setParameter(index, value);
}

float CEffectPlugin::getParameter(int32_t index) { return effect.GetParameter(index); }

void CEffectPlugin::setProgram(int32_t program) {
  curProgram = program;
  effect.SelectProgram(program);
}

void CEffectPlugin::setProgramName(char* name) { effect.SetCurrentProgramName(name); }
void CEffectPlugin::getProgramName(char* name) { effect.GetCurrentProgramName(name); }

bool CEffectPlugin::getProgramNameIndexed(int32_t, int32_t index, char* text) {
  return effect.GetProgramName(index, text);
}

void CEffectPlugin::getParameterLabel(int32_t index, char* label) { effect.GetParameterLabel(index, label); }
void CEffectPlugin::getParameterDisplay(int32_t index, char* text) { effect.GetParameterDisplay(index, text); }
void CEffectPlugin::getParameterName(int32_t index, char* text) { effect.GetParameterName(index, text); }

void CEffectPlugin::setSampleRate(float rate) {
  AudioEffectX::setSampleRate(rate);
  // The fraction is dropped: 44100.5 reaches the effect as 44100.
  effect.SetSampleRate(static_cast<int>(rate));
}

void CEffectPlugin::setBlockSize(int32_t size) {
  AudioEffectX::setBlockSize(size);
  effect.SetBlockSize(size);
}

// Resetting at both ends keeps the state of one run out of the next.
void CEffectPlugin::suspend() { effect.Reset(); }
void CEffectPlugin::resume() { effect.Reset(); }

int32_t CEffectPlugin::startProcess() {
  effect.Reset();
  return 0;
}

bool CEffectPlugin::getEffectName(char* name) {
  effect.GetName(name);
  return true;
}

bool CEffectPlugin::getProductString(char* text) {
  effect.GetName(text);
  return true;
}

bool CEffectPlugin::getVendorString(char* text) {
  platform::CopyText(text, kVstMaxVendorStrLen, kVendor);
  return true;
}

AUDIO_GENERATION_END
