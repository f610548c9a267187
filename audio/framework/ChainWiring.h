// Helpers effect constructors wire their chain with: fixed and driven controls, user
// parameters and the preset programs, in the order every effect follows.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <span>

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
void AddUserParameters(CConstructAFilter& chain, std::span<const UserParameterSpec> specs);
inline void AddUserParameters(CConstructAFilter& chain, std::initializer_list<UserParameterSpec> specs) {
  AddUserParameters(chain, std::span<const UserParameterSpec>(specs.begin(), specs.size()));
}

// True when a builder's table fits the chain: its blocks (their parameter counts, in slot
// order, give the controls), its user parameters and each one's controls, every control
// one the blocks make. Builders check their tables with it in a static_assert, so a table
// that outgrows its chain does not compile.
template <std::size_t U>
constexpr bool TableFitsChain(const ChainCapacity& capacity, std::initializer_list<int> blockParameterCounts,
                              const UserParameterSpec (&users)[U]) {
  int controls = 0;
  for (int n : blockParameterCounts) controls += n;
  if (static_cast<int>(blockParameterCounts.size()) > capacity.blocks || controls > capacity.controls ||
      static_cast<int>(U) > capacity.userParameters)
    return false;
  for (const UserParameterSpec& user : users) {
    if (static_cast<int>(user.controls.size()) > capacity.controlsPerParameter) return false;
    for (int control : user.controls)
      if (control < 0 || control >= controls) return false;
  }
  return true;
}

struct ProgramSpec {
  const char* name;
  std::initializer_list<float> values;  // one per user parameter
};

void AddPrograms(CConstructAFilter& chain, std::initializer_list<ProgramSpec> programs);

AUDIO_GENERATION_END
