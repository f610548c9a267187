// Cleaner (QuarlithCleaner): noise reduction and levelling, then a hum remover at an
// adjustable base frequency.
#pragma once

#include "audio/framework/ConstructAFilter.h"

class CCleaner : public CCompactConstructAFilter {
 public:
  CCleaner();
};
