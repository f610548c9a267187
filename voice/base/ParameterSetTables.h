// Default configuration of every transformation parameter (data of ParameterSet).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "voice/base/Envelope.h"
#include "voice/base/ParameterSet.h"

namespace parameter_set_tables {

// What Initialise does to an envelope after configuring it.
enum class Fill : uint8_t {
  None,
  RisingLine,           // the point at x = 1 set to 1
  RisingLineUntouched,  // the same, then counted as untouched again
  EndZeroUntouched,     // the point at x = 1 set to 0, then counted as untouched again
  Samples,              // the listed samples written at positions 0, 1, ...
};

struct EnvelopeSpec {
  bool configured = false;
  EnvelopeMode mode = EnvelopeMode::PointArray;
  EnvelopeValueType type = EnvelopeValueType::Float;
  EnvelopeInterpolation interpolation = EnvelopeInterpolation::Linear;
  float min = 0.0f;
  float max = 0.0f;
  float defaultValue = 0.0f;
  int32_t count = 1;
  Fill fill = Fill::None;
  std::vector<float> samples;
};

// One entry per envelope id 0..232; ids left unconfigured have `configured` false.
const std::array<EnvelopeSpec, ParameterSet::kEnvelopeCount>& EnvelopeSpecs();

struct SettingSpec {
  ParameterSet::SettingKind kind;
  double defaultValue;
};

// Kind and default of settings 233..267.
const std::array<SettingSpec, ParameterSet::kLastId + 1 - ParameterSet::kEnvelopeCount>& SettingSpecs();

// Ids whose position axis is not time: used as given whatever the time mode.
bool IsInReadList(uint32_t id);
bool IsInWriteList(uint32_t id);

}  // namespace parameter_set_tables
