// What a test host needs of X11 to show a plug-in's editor: a top-level window to hand to
// the editor as its parent, the size of the child the editor made in it, and clicks sent to
// that child as the X server would deliver a user's: clicks and drags.
#pragma once

#include <cstdint>
#include <memory>

class X11HostWindow {
 public:
  // A mapped width x height window on $DISPLAY; null without a display.
  static std::unique_ptr<X11HostWindow> Create(int32_t width, int32_t height);
  virtual ~X11HostWindow() = default;

  // The window handle the editor's open expects.
  virtual void* handle() const = 0;
  // Number of child windows, and the size of the first one (false without a child).
  virtual int32_t childCount() const = 0;
  virtual bool childSize(int32_t* width, int32_t* height) const = 0;
  // A left-button press and release at (x, y) in the first child.
  virtual bool click(int32_t x, int32_t y) const = 0;
  // A left-button press at (fromX, fromY), `steps` moves to (toX, toY) and the release there.
  virtual bool drag(int32_t fromX, int32_t fromY, int32_t toX, int32_t toY, int32_t steps) const = 0;
};
