// The frame's window on X11: a child of the host's window on our own display connection.
// The picture is put into it whole; events are read on the host's idle calls (the plug-in
// starts no thread). Xlib's error handler is process-wide and by default ends the process,
// so ours stands in around every request that names our window (the host's window may be
// none, or may be destroyed before the editor closes, taking ours with it) and the previous
// one comes back at once. Each guard waits for the server's answers before it ends, so no
// error is left to be read outside one. Once our window is gone nothing more is drawn into
// it; the frame goes on drawing offscreen.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <cstring>

#include "platform/gui/NativeView.h"

namespace {

thread_local bool xErrorSeen = false;

int NoteXError(Display*, XErrorEvent*) {
  xErrorSeen = true;
  return 0;
}

// Holds our error handler for the calls of one scope; Failed() syncs and tells.
class CatchXErrors {
 public:
  explicit CatchXErrors(Display* display) : display_(display) {
    xErrorSeen = false;
    previous_ = XSetErrorHandler(&NoteXError);
  }
  ~CatchXErrors() {
    XSync(display_, False);
    XSetErrorHandler(previous_);
  }
  bool Failed() {
    XSync(display_, False);
    return xErrorSeen;
  }

 private:
  Display* display_;
  int (*previous_)(Display*, XErrorEvent*);
};

constexpr long kEventMask = ExposureMask | ButtonPressMask | ButtonReleaseMask | Button1MotionMask;

class X11View : public NativeView {
 public:
  X11View(Display* display, NativeViewEvents* events) : display_(display), events_(events) {}

  ~X11View() override {
    if (image_) XDestroyImage(image_);  // frees its pixel buffer too
    {
      CatchXErrors guard(display_);  // the host may have destroyed its window first
      if (gc_) XFreeGC(display_, gc_);
      if (window_ && !windowGone_) XDestroyWindow(display_, window_);
    }
    XCloseDisplay(display_);
  }

  bool Build(Window parent, int32_t width, int32_t height) {
    const int screen = DefaultScreen(display_);
    {
      CatchXErrors guard(display_);
      window_ = XCreateSimpleWindow(display_, parent, 0, 0, static_cast<unsigned>(width),
                                    static_cast<unsigned>(height), 0, BlackPixel(display_, screen),
                                    BlackPixel(display_, screen));
      if (guard.Failed()) {
        window_ = 0;
        return false;
      }
      XSelectInput(display_, window_, kEventMask);
      XMapWindow(display_, window_);
      gc_ = XCreateGC(display_, window_, 0, nullptr);
      if (guard.Failed()) return false;
    }
    Visual* visual = DefaultVisual(display_, screen);
    const int depth = DefaultDepth(display_, screen);
    char* data = static_cast<char*>(std::calloc(static_cast<size_t>(width) * height, 4));
    if (data == nullptr) return false;
    image_ = XCreateImage(display_, visual, static_cast<unsigned>(depth), ZPixmap, 0, data,
                          static_cast<unsigned>(width), static_cast<unsigned>(height), 32, 0);
    if (image_ == nullptr) {
      std::free(data);
      return false;
    }
    // The picture's own layout when the screen takes 32-bit pixels with red, green, blue masks.
    direct_ = image_->bits_per_pixel == 32 && image_->red_mask == 0xFF0000 && image_->green_mask == 0xFF00 &&
              image_->blue_mask == 0xFF && image_->byte_order == LSBFirst &&
              image_->bytes_per_line == width * 4;
    width_ = width;
    height_ = height;
    return gc_ != nullptr;
  }

  void show(const CPixels& picture) override {
    if (windowGone_ || picture.width != width_ || picture.height != height_) return;
    if (direct_) {
      std::memcpy(image_->data, picture.pixels.data(), picture.pixels.size() * sizeof(uint32_t));
    } else {
      for (int32_t y = 0; y < height_; ++y)
        for (int32_t x = 0; x < width_; ++x) {
          const uint32_t p = picture.at(x, y);
          XColor color{};
          color.red = static_cast<unsigned short>(((p >> 16) & 0xFF) * 257);
          color.green = static_cast<unsigned short>(((p >> 8) & 0xFF) * 257);
          color.blue = static_cast<unsigned short>((p & 0xFF) * 257);
          XPutPixel(image_, x, y, ToVisual(color));
        }
    }
    CatchXErrors guard(display_);
    XPutImage(display_, window_, gc_, image_, 0, 0, 0, 0, static_cast<unsigned>(width_),
              static_cast<unsigned>(height_));
    if (guard.Failed()) windowGone_ = true;
  }

  void dispatchEvents() override {
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.xany.window != window_) continue;
      switch (event.type) {
        case ButtonPress:
          if (event.xbutton.button == Button1) events_->onMouseDown(CPoint{event.xbutton.x, event.xbutton.y});
          break;
        case ButtonRelease:
          if (event.xbutton.button == Button1) events_->onMouseUp(CPoint{event.xbutton.x, event.xbutton.y});
          break;
        case MotionNotify:
          events_->onMouseMoved(CPoint{event.xmotion.x, event.xmotion.y});
          break;
        case Expose:
          events_->onExposed();
          break;
        default:
          break;
      }
    }
  }

 private:
  unsigned long ToVisual(const XColor& c) const {
    // Scales each 16-bit channel into the visual's mask.
    auto place = [](unsigned long mask, unsigned short value) -> unsigned long {
      if (mask == 0) return 0;
      int shift = 0;
      while (((mask >> shift) & 1) == 0) ++shift;
      int bits = 0;
      while (((mask >> (shift + bits)) & 1) != 0) ++bits;
      return (static_cast<unsigned long>(value >> (16 - bits)) << shift) & mask;
    };
    return place(image_->red_mask, c.red) | place(image_->green_mask, c.green) | place(image_->blue_mask, c.blue);
  }

  Display* display_;
  NativeViewEvents* events_;
  Window window_ = 0;
  GC gc_ = nullptr;
  XImage* image_ = nullptr;
  bool direct_ = false;
  bool windowGone_ = false;  // destroyed with the host's window: nothing more is drawn into it
  int32_t width_ = 0;
  int32_t height_ = 0;
};

}  // namespace

std::unique_ptr<NativeView> NativeView::Create(void* parent, int32_t width, int32_t height,
                                               NativeViewEvents* events) {
  if (parent == nullptr || width <= 0 || height <= 0) return nullptr;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return nullptr;
  auto view = std::make_unique<X11View>(display, events);
  if (!view->Build(static_cast<Window>(reinterpret_cast<uintptr_t>(parent)), width, height)) return nullptr;
  return view;
}
