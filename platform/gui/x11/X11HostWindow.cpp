/*
 * Opens a top-level window on its own display connection and imitates a user's mouse by sending
 * made-up events to the window's first child. The child is looked up again for each call, so it
 * may appear or vanish between calls. A click is a drag without moves, and both go through Send.
 */
#include "platform/gui/x11/X11HostWindow.h"

#include <X11/Xlib.h>

namespace {

class X11Window : public X11HostWindow {
 public:
  X11Window(Display* display, Window window) : display_(display), window_(window) {}
  // Destroying the window also destroys the child windows inside it, whichever client made them.
  ~X11Window() override {
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
  }

  // The pointer carries the window's id as a number and must not be dereferenced.
  void* handle() const override { return reinterpret_cast<void*>(static_cast<uintptr_t>(window_)); }

  int32_t childCount() const override {
    Window first = 0;
    return Children(&first);
  }

  bool childSize(int32_t* width, int32_t* height) const override {
    const Window child = FirstChild();
    XWindowAttributes attributes;
    // On failure the caller's width and height stay untouched.
    if (child == 0 || !XGetWindowAttributes(display_, child, &attributes)) return false;
    *width = attributes.width;
    *height = attributes.height;
    return true;
  }

  bool click(int32_t x, int32_t y) const override { return drag(x, y, x, y, 0); }

  bool drag(int32_t fromX, int32_t fromY, int32_t toX, int32_t toY, int32_t steps) const override {
    const Window child = FirstChild();
    if (child == 0) return false;
    bool sent = Send(child, ButtonPress, fromX, fromY);
    // From x 10 to 50 in 4 steps the moves go to 20, 30, 40 and 50, so the last one lands on the
    // target. With 0 steps the loop does not run and nothing is divided by zero.
    for (int32_t i = 1; sent && i <= steps; ++i)
      sent = Send(child, MotionNotify, fromX + (toX - fromX) * i / steps, fromY + (toY - fromY) * i / steps);
    sent = sent && Send(child, ButtonRelease, toX, toY);
    // Pushes the events out to the server before returning; the child's owner still has to read
    // them from its own queue.
    XSync(display_, False);
    return sent;
  }

 private:
  // One left-button event at (x, y) in `child`: a press, a move with the button held, a release.
  bool Send(Window child, int type, int32_t x, int32_t y) const {
    XEvent event{};
    XButtonEvent& button = event.xbutton;  // a motion event's fields lie in the same places
    button.type = type;
    button.display = display_;
    button.window = child;
    button.root = DefaultRootWindow(display_);
    button.subwindow = None;
    button.time = CurrentTime;
    button.x = x;
    button.y = y;
    button.same_screen = True;
    // X reports the buttons as they were just before the event: none held for the press, button 1
    // held for the moves and the release.
    button.state = type == ButtonPress ? 0 : Button1Mask;
    long mask = ButtonPressMask;
    // is_hint shares its place with the button field, so each kind of event sets only its own.
    if (type == MotionNotify) {
      event.xmotion.is_hint = NotifyNormal;
      mask = Button1MotionMask;
    } else {
      button.button = Button1;
      if (type == ButtonRelease) mask = ButtonReleaseMask;
    }
    // The event reaches clients that selected this mask on the child. A nonzero result means only
    // that it could be encoded, not that anyone received it.
    return XSendEvent(display_, child, False, mask, &event) != 0;
  }

  // The number of child windows; *first is the first of them (0 without any).
  int32_t Children(Window* first) const {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    *first = 0;
    XSync(display_, False);
    if (!XQueryTree(display_, window_, &root, &parent, &children, &count)) return 0;
    // XQueryTree lists children from the bottom of the stack up, so with several this is the
    // lowest.
    if (count > 0) *first = children[0];
    // The list is allocated by Xlib and belongs to the caller.
    if (children) XFree(children);
    return static_cast<int32_t>(count);
  }
  Window FirstChild() const {
    Window first = 0;
    Children(&first);
    return first;
  }

  Display* display_;
  Window window_;
};

}  // namespace

std::unique_ptr<X11HostWindow> X11HostWindow::Create(int32_t width, int32_t height) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return nullptr;
  const int screen = DefaultScreen(display);
  const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, static_cast<unsigned>(width),
                                            static_cast<unsigned>(height), 0, BlackPixel(display, screen),
                                            BlackPixel(display, screen));
  XMapWindow(display, window);
  // Makes sure the server has the window before its id is used from another connection, such as
  // the editor's.
  XSync(display, False);
  return std::make_unique<X11Window>(display, window);
}
