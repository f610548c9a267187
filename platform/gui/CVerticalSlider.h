#pragma once

#include <cstdint>

#include "platform/gui/CControl.h"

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
