// Defaults of the analysis settings (data of ParameterBlock).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>

#include "voice/base/Envelope.h"
#include "voice/base/ParameterBlock.h"

namespace parameter_block_tables {

struct EnvelopeRow {
  uint32_t id;
  bool configured;
  EnvelopeMode mode;
  EnvelopeValueType type;
  EnvelopeInterpolation interpolation;
  float min;
  float max;
  float defaultValue;
  int32_t count;
  // Further content written with SetValue at (position, value); afterwards the envelope
  // counts as untouched again when `untouchedAfter` is set.
  std::initializer_list<std::pair<double, float>> content;
  bool untouchedAfter;
};

struct SettingRow {
  uint32_t id;
  ParameterBlock::SettingKind kind;
  float min;
  float max;
  float defaultValue;
};

const EnvelopeRow* EnvelopeRows(size_t& count);
const SettingRow* SettingRows(size_t& count);

}  // namespace parameter_block_tables
