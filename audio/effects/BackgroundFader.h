// Background Fader (QuarlithBackgroundFader): one compander expanding downwards below an
// adjustable threshold, so quiet background sound fades away while louder sound passes.
#pragma once

#include "audio/framework/ConstructAFilter.h"

class CBackgroundFader : public CCompactConstructAFilter {
 public:
  CBackgroundFader();
};
