// The base of the editor kit's controls, and the listener they report to. A control has a rectangle in
// frame pixels, a tag, a value 0..1 and an optional background bitmap (it holds one
// reference). Mouse presses and drags come from the frame; a change the user makes is
// reported to the listener with a null draw context (the frame redraws on its next idle),
// and every gesture (a click, or a press, its drag and the release) is bracketed by a begin
// and an end of edit, so that a host can tell a user's touch from its own automation.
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
  // A user's gesture on the control begins and ends; its changes come between the two.
  virtual void controlBeginEdit(CControl* control) { (void)control; }
  virtual void controlEndEdit(CControl* control) { (void)control; }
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
  // The user's gesture begins or ends: tells the listener.
  void beginEdit();
  void endEdit();

  CRect size_;
  CControlListener* listener_;
  int32_t tag_;
  CBitmap* background_;
  float defaultValue_ = 0.0f;

 private:
  std::atomic<float> value_{0.0f};
  std::atomic<bool> dirty_{true};
};
