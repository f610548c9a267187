/*
 * Fills in a chain's controls, user parameters and programs through its own accessors, skipping a
 * control the chain does not return.
 */
#include "audio/framework/ChainWiring.h"

AUDIO_GENERATION_BEGIN

void SetPrototypeParameters(CFilterInterface& prototype, std::initializer_list<float> values) {
  int index = 0;
  for (float v : values) prototype.SetParameter(index++, v);
}

void FixControl(CConstructAFilter& chain, int control, float value) {
  if (ControlRecord* c = chain.GetControl(control)) {
    c->value = value;
    // With -1 no user parameter drives the control, so the value set above holds.
    c->userParameter = -1;
  }
}

void DriveControl(CConstructAFilter& chain, int control, int user, float low, float high) {
  if (ControlRecord* c = chain.GetControl(control)) {
    c->low = low;
    c->high = high;
    c->userParameter = user;
  }
}

void AddUserParameters(CConstructAFilter& chain, std::span<const UserParameterSpec> specs) {
  const int perParameter = chain.GetCapacity().controlsPerParameter;
  for (const UserParameterSpec& spec : specs) {
    const int index = chain.AddUserParameter();
    UserParameter* u = chain.GetUserParameter(index);
    // A chain that gives no record for the new parameter ends the whole call, and the remaining
    // specs are not added.
    if (u == nullptr) return;
    chain.SetUserParameterText(index, spec.name, spec.label);
    u->displayKind = spec.displayKind;
    u->value = spec.initial;
    u->controlCount = 0;
    // Controls beyond the chain's capacity per parameter are dropped, which keeps the write inside
    // the list.
    for (int control : spec.controls)
      if (u->controlCount < perParameter) u->controls[u->controlCount++] = control;
  }
}

void AddPrograms(CConstructAFilter& chain, std::initializer_list<ProgramSpec> programs) {
  for (const ProgramSpec& program : programs) {
    const int p = chain.AddProgram(program.name);
    int index = 0;
    for (float v : program.values) chain.SetProgramParameter(p, index++, v);
  }
}

AUDIO_GENERATION_END
