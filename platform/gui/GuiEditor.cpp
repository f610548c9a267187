/*
 * Links an effect, the host's calls and a frame that exists only while the editor is open. The
 * frame pointer is changed under frameLock_, which withFrame also holds while it uses the frame.
 * idle and hostCall read it without the lock, so they must run on the thread that sets and takes
 * it.
 */
#include "platform/gui/GuiEditor.h"

#include "platform/vst2/AudioEffect.h"
#include "platform/vst2/EditorHostCalls.h"

GuiEditor::GuiEditor(AudioEffect* effect) : AEffGUIEditor(effect) {
  if (effect_) effect_->setEditor(this);
}

GuiEditor::~GuiEditor() {
  // takeFrame waits for a running withFrame call and hides the frame from later ones, so the
  // delete happens with no such user left.
  delete takeFrame();
  // Another editor may have registered since; only our own registration is withdrawn.
  if (effect_ && effect_->getEditor() == this) effect_->setEditor(nullptr);
}

bool GuiEditor::getRect(ERect** rect) {
  *rect = &rect_;
  return true;
}

void GuiEditor::idle() {
  if (frame_) frame_->idle();
}

void GuiEditor::postUpdate() {
  withFrame([](CFrame& frame) { frame.setDirty(); });
}

void GuiEditor::setFrame(CFrame* frame) {
  std::lock_guard<platform::CriticalSection> hold(frameLock_);
  frame_ = frame;
}

CFrame* GuiEditor::takeFrame() {
  std::lock_guard<platform::CriticalSection> hold(frameLock_);
  CFrame* frame = frame_;
  frame_ = nullptr;
  return frame;
}

intptr_t GuiEditor::hostCall(intptr_t call, void* ptr) {
  if (frame_ == nullptr || ptr == nullptr) return 0;
  switch (call) {
    case kEditorMouseDown:
    case kEditorMouseMove:
    case kEditorMouseUp: {
      const EditorPoint* point = static_cast<const EditorPoint*>(ptr);
      const CPoint where{point->x, point->y};
      if (call == kEditorMouseDown)
        frame_->mouseDown(where);
      else if (call == kEditorMouseMove)
        frame_->mouseMoved(where);
      else
        frame_->mouseUp(where);
      return 1;
    }
    case kEditorPicture: {
      // The host gets a pointer into the frame's own pixels, not a copy: it ends with the frame
      // and shows what the last draw left.
      const CPixels& picture = frame_->picture();
      EditorPicture* out = static_cast<EditorPicture*>(ptr);
      out->pixels = picture.pixels.data();
      out->width = picture.width;
      out->height = picture.height;
      return 1;
    }
    default:
      return 0;
  }
}
