/*
 * A press flips the value to exactly 0 or 1, and drawing picks the bitmap half from the same
 * threshold.
 */
#include "platform/gui/COnOffButton.h"

#include "platform/gui/CBitmap.h"
#include "platform/gui/CDrawContext.h"

namespace {
constexpr float kOnThreshold = 0.5f;
}

COnOffButton::COnOffButton(const CRect& size, CControlListener* listener, int32_t tag, CBitmap* background)
    : CControl(size, listener, tag, background) {}

void COnOffButton::draw(CDrawContext* context) {
  const int32_t state = getValue() > kOnThreshold ? 1 : 0;
  // For a button 20 high, the on state is read from bitmap row 20.
  if (background_) background_->draw(context, size_, CPoint{0, state * size_.height()});
  setDirty(false);
}

void COnOffButton::mouseDown(CPoint) {
  beginEdit();
  setValue(getValue() > kOnThreshold ? 0.0f : 1.0f);
  changedByUser();
  endEdit();
}
