/*
 * The value is the open state: a press flips it and draw paints the picture only while it is above
 * one half.
 */
#include "platform/gui/CSplashScreen.h"

#include "platform/gui/CBitmap.h"
#include "platform/gui/CDrawContext.h"

namespace {
// Must agree with the limit in capturesMouse, or an open picture would not take the next click.
constexpr float kOnThreshold = 0.5f;
}

CSplashScreen::CSplashScreen(const CRect& size, CControlListener* listener, int32_t tag, CBitmap* picture,
                             const CRect& display)
    : CControl(size, listener, tag, picture), display_(display) {}

void CSplashScreen::draw(CDrawContext* context) {
  if (background_ && getValue() > kOnThreshold) background_->draw(context, display_);
  setDirty(false);
}

void CSplashScreen::mouseDown(CPoint) {
  beginEdit();
  setValue(getValue() > kOnThreshold ? 0.0f : 1.0f);
  changedByUser();
  endEdit();
}
