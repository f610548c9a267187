/*
 * Paints a stack of controls over a background into an offscreen picture and routes the mouse to
 * them. In idle() the window's events come first, since they may change controls; the picture is
 * then redrawn and shown only if the frame or a control is dirty. A press chooses the control that
 * gets the moves and the release.
 */
#include "platform/gui/CFrame.h"

#include "platform/gui/CBitmap.h"
#include "platform/gui/CControl.h"

namespace {
constexpr uint32_t kEmptyColor = 0xFF000000u;
}

CFrame::CFrame(const CRect& size, void* parent) : size_(size), parent_(parent) {
  picture_.resize(size.width(), size.height());
  if (parent_) view_ = NativeView::Create(parent_, size.width(), size.height(), this);
}

CFrame::~CFrame() {
  // The view reports its events to this frame, so it goes first.
  view_.reset();
  for (CControl* control : controls_) delete control;
  if (background_) background_->forget();
}

void CFrame::setBackground(CBitmap* background) {
  // Taking the new reference before dropping the old one keeps the bitmap alive when the same one
  // is set again.
  if (background) background->remember();
  if (background_) background_->forget();
  background_ = background;
  setDirty();
}

void CFrame::addView(CControl* control) {
  controls_.push_back(control);
  setDirty();
}

bool CFrame::needsDraw() const {
  if (dirty_.load(std::memory_order_relaxed)) return true;
  for (const CControl* control : controls_)
    if (control->isDirty()) return true;
  return false;
}

void CFrame::draw() {
  // Cleared before drawing, so a setDirty from another thread during the draw still causes the
  // next one.
  dirty_.store(false, std::memory_order_relaxed);
  CDrawContext context(&picture_);
  const CRect all{0, 0, size_.width(), size_.height()};
  context.fillRect(all, kEmptyColor);
  if (background_) background_->draw(&context, all);
  // In the order added, so the last added (the splash picture) lies on top.
  for (CControl* control : controls_) control->draw(&context);
}

void CFrame::idle() {
  if (view_) view_->dispatchEvents();
  if (!needsDraw()) return;
  draw();
  if (view_) view_->show(picture_);
}

void CFrame::mouseDown(CPoint where) {
  tracking_ = nullptr;
  // A capturing control wins wherever the press lands; only without one does position decide. Both
  // searches run backwards, from the control drawn last.
  for (auto it = controls_.rbegin(); it != controls_.rend() && tracking_ == nullptr; ++it)
    if ((*it)->capturesMouse()) tracking_ = *it;
  for (auto it = controls_.rbegin(); it != controls_.rend() && tracking_ == nullptr; ++it)
    if ((*it)->getRect().pointInside(where)) tracking_ = *it;
  if (tracking_) tracking_->mouseDown(where);
}

void CFrame::mouseMoved(CPoint where) {
  if (tracking_) tracking_->mouseMoved(where);
}

void CFrame::mouseUp(CPoint where) {
  if (tracking_) tracking_->mouseUp(where);
  tracking_ = nullptr;
}
