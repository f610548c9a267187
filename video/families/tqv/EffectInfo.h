// What a TQV deliverable tells the host about its one effect: the row of the family's
// table of deliverables, and how to make the effect object.
#pragma once

#include <cstdint>
#include <span>

#include "video/host/Guid.h"

namespace video::tqv {

class EffectBase;

// A number parameter with step 1; displayed over min..max.
struct NumberParameter {
  int32_t id;
  const char16_t* name;
  double defaultValue;
  double min = 0.0;
  double max = 100.0;
};

// MemoryNeeded(w, h) = perPixel x w x h + fixed; most effects keep the family's
// 8 bytes a pixel and 1 MiB.
struct MemoryRule {
  int64_t perPixel = 8;
  int64_t fixed = 1048576;
};

struct EffectInfo {
  const char16_t* name;
  const char16_t* category;
  Guid classId;
  std::span<const NumberParameter> parameters;
  bool keepsAlpha;
  EffectBase* (*create)();  // null when memory is exhausted
  MemoryRule memory = {};
};

// The effect of this deliverable, defined by the deliverable's effect file.
const EffectInfo& DeliverableEffect();

}  // namespace video::tqv
