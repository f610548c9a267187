// Echo (QuarlithEcho): the two-tap echo block with both delays under the user's control;
// Intensity moves the feedback from none to strongly negative, adds damping and leans the
// mix slightly towards the dry signal.
#pragma once

#include "audio/framework/ConstructAFilter.h"

class CEchoEffect : public CConstructAFilter {
 public:
  CEchoEffect();
};
