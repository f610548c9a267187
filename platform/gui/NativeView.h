// The system window a frame shows itself in, inside the host's parent window. Each system
// has its own (X11 here); the kit sees only this interface.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/gui/GuiTypes.h"

class NativeViewEvents {
 public:
  virtual ~NativeViewEvents() = default;
  virtual void onMouseDown(CPoint where) = 0;
  virtual void onMouseMoved(CPoint where) = 0;
  virtual void onMouseUp(CPoint where) = 0;
  // Part of the window must be shown again.
  virtual void onExposed() = 0;
};

class NativeView {
 public:
  virtual ~NativeView() = default;
  // A width x height child window of `parent` (the host's window handle), shown; null when
  // there is no display or the parent is not a window.
  static std::unique_ptr<NativeView> Create(void* parent, int32_t width, int32_t height, NativeViewEvents* events);

  // Shows the picture (the window's size) in the window.
  virtual void show(const CPixels& picture) = 0;
  // Hands the window's pending mouse and expose events to the events object.
  virtual void dispatchEvents() = 0;
};
