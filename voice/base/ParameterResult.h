// What an envelope operation reports.
#pragma once

#include <cstdint>

enum class ParameterResult : int32_t {
  kOk = 0,
  kBadRange = 1,    // no values to take, too few of them, or a range the operation cannot read
  kWrongMode = 2,   // the envelope's mode does not have this operation, or two inputs differ in mode
  kEmptyRange = 3,  // a range with no width
  kEmpty = 5,       // an envelope with no points
  kMissingMap = 6,  // no map or alignment envelope with two points or more
  kNotUniform = 7,  // inputs that are not uniform point arrays of one spacing
};
