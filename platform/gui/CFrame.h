// The kit's frame: the editor's whole area. It owns its controls (deleted with it), holds a
// reference to its background bitmap, draws everything into a 32-bit offscreen picture and,
// when the host gave a parent window, shows that picture in a child window of it.
// Mouse presses go to the topmost control under the pointer, which then gets the drag and
// the release. UI thread only; controls' values may change from other threads (CControl).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gui/CDrawContext.h"
#include "platform/gui/GuiTypes.h"
#include "platform/gui/NativeView.h"

class CBitmap;
class CControl;

class CFrame : private NativeViewEvents {
 public:
  // parent null: offscreen only.
  CFrame(const CRect& size, void* parent);
  ~CFrame() override;
  CFrame(const CFrame&) = delete;
  CFrame& operator=(const CFrame&) = delete;

  // False when a parent window was given but no window could be made in it.
  bool isOpen() const { return parent_ == nullptr || view_ != nullptr; }

  void setBackground(CBitmap* background);
  void addView(CControl* control);  // takes ownership
  const std::vector<CControl*>& views() const { return controls_; }

  // Asks for a redraw on the next idle.
  void setDirty() { dirty_.store(true, std::memory_order_relaxed); }
  // Handles the window's events, then redraws and shows the picture if anything changed.
  void idle();
  // Draws everything into the picture now.
  void draw();
  const CPixels& picture() const { return picture_; }

  // Mouse input in frame pixels (from the window, or from a host that drives us offscreen).
  void mouseDown(CPoint where);
  void mouseMoved(CPoint where);
  void mouseUp(CPoint where);

 private:
  void onMouseDown(CPoint where) override { mouseDown(where); }
  void onMouseMoved(CPoint where) override { mouseMoved(where); }
  void onMouseUp(CPoint where) override { mouseUp(where); }
  void onExposed() override { setDirty(); }
  bool needsDraw() const;

  CRect size_;
  void* parent_;
  CBitmap* background_ = nullptr;
  std::vector<CControl*> controls_;
  CControl* tracking_ = nullptr;
  CPixels picture_;
  std::atomic<bool> dirty_{true};
  std::unique_ptr<NativeView> view_;
};
