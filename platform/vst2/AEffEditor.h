// Editor bases of a VST 2 plug-in: the plug-in's dispatcher forwards the editor opcodes
// to an AEffEditor; editors of the GUI kind also take parameter changes from the plug-in.
#pragma once

#include <cstdint>

#include "platform/vst2/VstInterface.h"

class AudioEffect;

class AEffEditor {
 public:
  explicit AEffEditor(AudioEffect* effect) : effect_(effect) {}
  virtual ~AEffEditor() = default;

  // Answers the editor's size through *rect; true when it has one.
  virtual bool getRect(ERect** rect) {
    *rect = nullptr;
    return false;
  }
  // `parent` is the host's window (an X11 window id here).
  virtual bool open(void* parent) {
    systemWindow_ = parent;
    return true;
  }
  virtual void close() { systemWindow_ = nullptr; }
  virtual void idle() {}

  AudioEffect* getEffect() const { return effect_; }
  void* getSystemWindow() const { return systemWindow_; }

 protected:
  AudioEffect* effect_;
  void* systemWindow_ = nullptr;
};

// The editor base of bitmap editors: after the AEffEditor operations its table continues
// with setParameter, through which the plug-in reports every parameter change.
class AEffGUIEditor : public AEffEditor {
 public:
  using AEffEditor::AEffEditor;
  virtual void setParameter(int32_t index, float value) {
    (void)index;
    (void)value;
  }
};
