// Tin Haze (QuarlithTinHaze): a tone remover, a chorus and a compander in series: a
// metallic, droning haze over the signal.
#pragma once

#include "audio/framework/ConstructAFilter.h"

class CTinHaze : public CCompactConstructAFilter {
 public:
  CTinHaze();
};
