// Crisper (QuarlithCrisper): a high shelf followed by a fast compander; Strength drives only
// the shelf.
#pragma once

#include "audio/framework/ConstructAFilter.h"

class CCrisper : public CConstructAFilter {
 public:
  CCrisper();
};
