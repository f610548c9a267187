#pragma once

#include <cstdint>

#include "platform/gui/CControl.h"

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
