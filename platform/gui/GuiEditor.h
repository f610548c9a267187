// The kit's editor base: registers itself as the plug-in's editor when made (and leaves it
// when deleted), reports its rectangle, redraws its frame on the host's idle calls and
// answers our hosts' offscreen calls (platform/vst2/EditorHostCalls.h).
//
// Threads: open, close, idle and the host calls come on the host's UI thread; the plug-in may
// update controls from any thread through withFrame, which holds the frame for the call.
#pragma once

#include <cstdint>
#include <mutex>

#include "platform/gui/CFrame.h"
#include "platform/vst2/AEffEditor.h"
#include "platform/vst2/VstInterface.h"
#include "platform/win32/Sync.h"

class GuiEditor : public AEffGUIEditor {
 public:
  explicit GuiEditor(AudioEffect* effect);
  ~GuiEditor() override;

  bool getRect(ERect** rect) override;
  void idle() override;
  // Redraw on the next idle.
  void postUpdate();
  // One of our hosts' offscreen calls; 1 when handled.
  intptr_t hostCall(intptr_t call, void* ptr);

 protected:
  // Runs f(frame) with the frame held; false (f not run) while closed.
  template <typename F>
  bool withFrame(F&& f) {
    std::lock_guard<platform::CriticalSection> hold(frameLock_);
    if (frame_ == nullptr) return false;
    f(*frame_);
    return true;
  }
  // UI thread: the open frame or null.
  CFrame* getFrame() const { return frame_; }
  // Publishes a built frame (open) or takes it back for deletion (close).
  void setFrame(CFrame* frame);
  CFrame* takeFrame();

  ERect rect_{};

 private:
  CFrame* frame_ = nullptr;
  platform::CriticalSection frameLock_;
};
