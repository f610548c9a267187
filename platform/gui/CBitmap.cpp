/*
 * Looks up and decodes the resource once, at construction; a missing table, an unknown id or a
 * rejected file leaves the bitmap unloaded, and drawing it then does nothing.
 */
#include "platform/gui/CBitmap.h"

#include "platform/gui/BitmapResources.h"
#include "platform/gui/CDrawContext.h"

CBitmap::CBitmap(int32_t resourceId) : resourceId_(resourceId) {
  const BitmapResources* module = platform::gui::ModuleBitmaps();
  const BitmapResource* resource = module ? module->Find(resourceId) : nullptr;
  if (resource) loaded_ = platform::gui::DecodeBitmapFile(resource->bytes, resource->size, &pixels_);
}

void CBitmap::forget() {
  if (platform::InterlockedDecrement(references_) == 0) delete this;
}

void CBitmap::draw(CDrawContext* context, const CRect& dest, CPoint offset) const {
  if (context && loaded_) context->drawPixels(pixels_, dest, offset);
}
