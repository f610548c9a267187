/*
 * Holds a control's value and passes the user's changes and gestures to an optional listener;
 * setValue only marks a redraw, while changedByUser also notifies.
 */
#include "platform/gui/CControl.h"

#include "platform/gui/CBitmap.h"
#include "platform/gui/CDrawContext.h"

CControl::CControl(const CRect& size, CControlListener* listener, int32_t tag, CBitmap* background)
    : size_(size), listener_(listener), tag_(tag), background_(background) {
  // This reference keeps the bitmap alive after its creator calls forget().
  if (background_) background_->remember();
}

CControl::~CControl() {
  if (background_) background_->forget();
}

void CControl::setValue(float value) {
  value_.store(value, std::memory_order_relaxed);
  setDirty();
}

void CControl::changedByUser() {
  setDirty();
  if (listener_) listener_->valueChanged(nullptr, this);
}

void CControl::beginEdit() {
  if (listener_) listener_->controlBeginEdit(this);
}

void CControl::endEdit() {
  if (listener_) listener_->controlEndEdit(this);
}
