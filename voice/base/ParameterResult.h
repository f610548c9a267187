// What an envelope or a parameter store reports about an operation. The stores pass an
// envelope's result on as it came, so it keeps its meaning above them.
#pragma once

#include <cstdint>

enum class ParameterResult : int32_t {
  kOk = 0,
  kBadRange = 1,        // no values to take, too few of them, or a range the operation cannot read
  kWrongMode = 2,       // the envelope's mode does not have this operation, or two inputs differ in mode
  kEmptyRange = 3,      // a range with no width
  kEmpty = 5,           // an envelope with no points
  kMissingMap = 6,      // no map or alignment envelope with two points or more
  kNotUniform = 7,      // inputs that are not uniform point arrays of one spacing
  kBadId = 8,           // an id outside the store, or one that does not hold this kind of value
  kBadText = 9,         // no text, or one that does not fit the setting
  kNoText = 10,         // the setting holds no text
  kNoDestination = 11,  // no place to put the answer
  kNoPreset = 12,       // no preset of that name
};
