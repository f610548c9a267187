// Controls of the editor kit and the listener they report to. A control has a rectangle in
// frame pixels, a tag, a value 0..1 and an optional background bitmap (it holds one
// reference). Mouse presses and drags come from the frame; a change the user makes is
// reported to the listener with a null draw context (the frame redraws on its next idle).
//
// Threads: the plug-in may set values from any thread while the frame draws on the UI
// thread, so values and the redraw mark are atomic; everything else is UI-thread only.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/gui/GuiTypes.h"

class CBitmap;
class CControl;
class CDrawContext;

class CControlListener {
 public:
  virtual ~CControlListener() = default;
  virtual void valueChanged(CDrawContext* context, CControl* control) = 0;
};

class CControl {
 public:
  CControl(const CRect& size, CControlListener* listener, int32_t tag, CBitmap* background);
  virtual ~CControl();
  CControl(const CControl&) = delete;
  CControl& operator=(const CControl&) = delete;

  virtual void draw(CDrawContext* context) = 0;
  virtual void mouseDown(CPoint where) { (void)where; }
  virtual void mouseMoved(CPoint where) { (void)where; }
  virtual void mouseUp(CPoint where) { (void)where; }
  // True while the control takes every click of the frame (an open splash picture).
  virtual bool capturesMouse() const { return false; }

  void setValue(float value);
  float getValue() const { return value_.load(std::memory_order_relaxed); }
  void setDefaultValue(float value) { defaultValue_ = value; }
  float getDefaultValue() const { return defaultValue_; }
  int32_t getTag() const { return tag_; }
  const CRect& getRect() const { return size_; }
  bool isDirty() const { return dirty_.load(std::memory_order_relaxed); }
  void setDirty(bool dirty = true) { dirty_.store(dirty, std::memory_order_relaxed); }

 protected:
  // A change made by the user: tells the listener.
  void changedByUser();

  CRect size_;
  CControlListener* listener_;
  int32_t tag_;
  CBitmap* background_;
  float defaultValue_ = 0.0f;

 private:
  std::atomic<float> value_{0.0f};
  std::atomic<bool> dirty_{true};
};

// An on/off button: the bitmap holds the off state above the on state, each the button's size.
// A click switches the value between 0 and 1.
class COnOffButton : public CControl {
 public:
  COnOffButton(const CRect& size, CControlListener* listener, int32_t tag, CBitmap* background);
  void draw(CDrawContext* context) override;
  void mouseDown(CPoint where) override;
};

// A vertical slider: the background bitmap fills the rectangle and the handle bitmap moves
// between two frame rows (its top edge at minPos for one end, maxPos for the other).
// With kGrowsUpward the value grows as the handle rises; without it, as it falls. A press
// puts the handle's middle under the pointer and a drag keeps it there.
class CVerticalSlider : public CControl {
 public:
  static constexpr int32_t kVertical = 2;
  static constexpr int32_t kGrowsUpward = 64;

  // `offset` is where the background is read from in its bitmap.
  CVerticalSlider(const CRect& size, CControlListener* listener, int32_t tag, int32_t minPos, int32_t maxPos,
                  CBitmap* handle, CBitmap* background, CPoint offset, int32_t style);
  ~CVerticalSlider() override;
  void draw(CDrawContext* context) override;
  void mouseDown(CPoint where) override;
  void mouseMoved(CPoint where) override;
  void mouseUp(CPoint where) override;

  // Frame row of the handle's top edge for the current value.
  int32_t handleTop() const;

 private:
  void follow(CPoint where);

  int32_t minPos_, maxPos_;
  CBitmap* handle_;
  CPoint offset_;
  int32_t style_;
  bool dragging_ = false;
};

// A click area that opens a picture over the frame at `display`; while it is open, the next
// click anywhere closes it. The area itself draws nothing (the frame's background shows).
class CSplashScreen : public CControl {
 public:
  CSplashScreen(const CRect& size, CControlListener* listener, int32_t tag, CBitmap* picture, const CRect& display);
  void draw(CDrawContext* context) override;
  void mouseDown(CPoint where) override;
  bool capturesMouse() const override { return getValue() > 0.5f; }

 private:
  CRect display_;
};
