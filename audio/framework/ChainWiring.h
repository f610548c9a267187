// Helpers effect constructors wire their chain with: fixed and driven controls, user
// parameters and the preset programs, in the order every effect follows.
#pragma once

#include <initializer_list>

#include "audio/framework/ConstructAFilter.h"

AUDIO_GENERATION_BEGIN

// Sets the prototype's parameters in order before it is added.
void SetPrototypeParameters(CFilterInterface& prototype, std::initializer_list<float> values);

// Control `control` stays at `value` on every Update.
void FixControl(CConstructAFilter& chain, int control, float value);

// Control `control` follows user parameter `user` from `low` at 0 to `high` at 1.
void DriveControl(CConstructAFilter& chain, int control, int user, float low, float high);

struct UserParameterSpec {
  const char* name;
  const char* label;
  int displayKind;
  float initial;
  std::initializer_list<int> controls;
};

// Adds the user parameters in index order.
void AddUserParameters(CConstructAFilter& chain, std::initializer_list<UserParameterSpec> specs);

struct ProgramSpec {
  const char* name;
  std::initializer_list<float> values;  // one per user parameter
};

void AddPrograms(CConstructAFilter& chain, std::initializer_list<ProgramSpec> programs);

AUDIO_GENERATION_END
