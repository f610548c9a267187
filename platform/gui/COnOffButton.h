#pragma once

#include <cstdint>

#include "platform/gui/CControl.h"

// An on/off button: the bitmap holds the off state above the on state, each the button's size.
// A click switches the value between 0 and 1.
class COnOffButton : public CControl {
 public:
  COnOffButton(const CRect& size, CControlListener* listener, int32_t tag, CBitmap* background);
  void draw(CDrawContext* context) override;
  void mouseDown(CPoint where) override;
};
