/*
 * Converts between a value from 0 to 1 and the row of the handle's top edge: handleTop goes from
 * value to row for drawing, follow from pointer row to value. A press, its moves and its release
 * all pass through follow, inside one beginEdit and endEdit pair.
 */
#include "platform/gui/CVerticalSlider.h"

#include <algorithm>
#include <cmath>

#include "platform/gui/CBitmap.h"
#include "platform/gui/CDrawContext.h"

// A maxPos below minPos is raised to it, because the clamp in follow needs its bounds in order.
CVerticalSlider::CVerticalSlider(const CRect& size, CControlListener* listener, int32_t tag, int32_t minPos,
                                 int32_t maxPos, CBitmap* handle, CBitmap* background, CPoint offset, int32_t style)
    : CControl(size, listener, tag, background),
      minPos_(minPos),
      maxPos_(std::max(maxPos, minPos)),
      handle_(handle),
      offset_(offset),
      style_(style) {
  if (handle_) handle_->remember();
}

CVerticalSlider::~CVerticalSlider() {
  if (handle_) handle_->forget();
}

int32_t CVerticalSlider::handleTop() const {
  const float value = std::clamp(getValue(), 0.0f, 1.0f);
  const float travel = static_cast<float>(maxPos_ - minPos_) * value;
  // With rows 10 to 110 and value 0.25 the travel is 25: row 85 when growing upward, row 35
  // otherwise.
  const float top = (style_ & kGrowsUpward) ? static_cast<float>(maxPos_) - travel : static_cast<float>(minPos_) + travel;
  return static_cast<int32_t>(std::lround(top));
}

void CVerticalSlider::draw(CDrawContext* context) {
  if (background_) background_->draw(context, size_, offset_);
  if (handle_) {
    const int32_t top = handleTop();
    handle_->draw(context, CRect{size_.left, top, size_.left + handle_->getWidth(), top + handle_->getHeight()});
  }
  setDirty(false);
}

void CVerticalSlider::follow(CPoint where) {
  const int32_t half = handle_ ? handle_->getHeight() / 2 : 0;
  // Undoes handleTop: for rows 10 to 110, a handle 20 high and the pointer at row 95, top is 85,
  // which is 0.25 when growing upward.
  const int32_t top = std::clamp(where.y - half, minPos_, maxPos_);
  const int32_t range = maxPos_ - minPos_;
  float value = 0.0f;
  if (range > 0)
    value = static_cast<float>((style_ & kGrowsUpward) ? maxPos_ - top : top - minPos_) / static_cast<float>(range);
  // Dragging on past an end gives the same value and reports nothing.
  if (value == getValue()) return;
  setValue(value);
  changedByUser();
}

void CVerticalSlider::mouseDown(CPoint where) {
  // A second press without a release stays in the edit already begun.
  if (!dragging_) beginEdit();
  dragging_ = true;
  follow(where);
}

void CVerticalSlider::mouseMoved(CPoint where) {
  if (dragging_) follow(where);
}

void CVerticalSlider::mouseUp(CPoint where) {
  if (!dragging_) return;
  follow(where);
  dragging_ = false;
  endEdit();
}
