// Built three ways: the working component; one whose factory answers null
// (TESSIVAR_FACTORY_FAILS); one without the factory export (TESSIVAR_NO_FACTORY).
#include "tests/audio/plugin/TessivarDouble.h"

#include <cstring>

#include "audio/framework/Tessivar.h"

// C linkage keeps the names unmangled, so they can be looked up by their plain text.
#define DOUBLE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Static storage starts it zeroed, and it outlives every component, so closeCalls can still be
// read after Close.
TessivarDoubleLog theLog;

class RecordingEditor : public AEffGUIEditor {
 public:
  using AEffGUIEditor::AEffGUIEditor;
  void setParameter(int32_t index, float value) override {
    ++theLog.editorParameterCalls;
    theLog.lastParameterIndex = index;
    theLog.lastParameterValue = value;
  }
};

class RecordingTessivar final : public Tessivar {
 public:
  explicit RecordingTessivar(AudioEffectX* plugin) : editor_(plugin) {}
  void ProcessedBlock(int channels, float** outputs, int frames) override {
    ++theLog.processedBlocks;
    theLog.lastChannels = channels;
    theLog.lastOutputs = outputs;
    theLog.lastFrames = frames;
  }
  // The editor is a member, so the pointer is valid only until Close and must not be deleted by
  // the caller.
  AEffGUIEditor* GetEditor() override {
    ++theLog.getEditorCalls;
    return &editor_;
  }
  void Close() override {
    ++theLog.closeCalls;
    // The factory made this object with new; nothing may touch it after this call.
    delete this;
  }

 private:
  RecordingEditor editor_;
};

}  // namespace

DOUBLE_EXPORT TessivarDoubleLog* TessivarDoubleGetLog() { return &theLog; }

#ifndef TESSIVAR_NO_FACTORY
// Logs before the outcome is decided, so a failing factory still counts its call.
DOUBLE_EXPORT Tessivar* CreateTessivar(AudioEffectX* plugin, const char* packName) {
  ++theLog.factoryCalls;
  theLog.plugin = plugin;
  // Copies at most 63 characters; the last byte stays zero and terminates a longer name.
  std::strncpy(theLog.packName, packName ? packName : "", sizeof theLog.packName - 1);
#ifdef TESSIVAR_FACTORY_FAILS
  return nullptr;
#else
  return new RecordingTessivar(plugin);
#endif
}
#endif
