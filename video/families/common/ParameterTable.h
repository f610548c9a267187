// An effect's parameters as one table: declared to the host in table order, and read back
// limited to what was declared. Used by the families that mix parameter kinds.
#pragma once

#include <cstdint>
#include <span>

#include "video/host/HostInterfaces.h"

namespace video {

struct ParameterSpec {
  ParameterType type;
  int32_t id;
  const char16_t* name;
  double defaultValue;
  double step = 0.0;  // number and integer parameters
  double min = 0.0;
  double max = 0.0;
  int32_t itemCount = 0;  // choice parameters
};

constexpr ParameterSpec NumberSpec(int32_t id, const char16_t* name, double defaultValue, double step, double min,
                                   double max) {
  return {kNumberParameter, id, name, defaultValue, step, min, max, 0};
}
constexpr ParameterSpec IntegerSpec(int32_t id, const char16_t* name, int32_t defaultValue, int32_t step,
                                    int32_t min, int32_t max) {
  return {kIntegerParameter, id, name, static_cast<double>(defaultValue), static_cast<double>(step),
          static_cast<double>(min), static_cast<double>(max), 0};
}
constexpr ParameterSpec BoolSpec(int32_t id, const char16_t* name, bool defaultValue) {
  return {kBoolParameter, id, name, defaultValue ? 1.0 : 0.0, 0.0, 0.0, 1.0, 0};
}
constexpr ParameterSpec ChoiceSpec(int32_t id, const char16_t* name, int32_t defaultValue, int32_t itemCount) {
  return {kChoiceParameter, id, name, static_cast<double>(defaultValue), 0.0, 0.0,
          static_cast<double>(itemCount - 1), itemCount};
}

// Declares every parameter of the table in order, with the displayed range equal to the
// range; the host's statuses are ignored, so a refused parameter is simply absent.
void DeclareParameters(IParameterList* list, IParameterFactory* factory, std::span<const ParameterSpec> table);

// The current value of parameter `id` through the value interface of its kind, limited to
// its declared range (a choice to 0..items-1, a boolean to 0 or 1). `preset` when the
// parameter is not in the table, the host cannot give it, or gives NaN.
double ReadParameter(IRenderContext* context, std::span<const ParameterSpec> table, int32_t id, double preset);

}  // namespace video
