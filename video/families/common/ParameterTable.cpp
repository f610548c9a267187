/*
 * Carries a parameter table to the host and back: DeclareParameters turns rows into host
 * parameters, and ReadParameter finds a row by id and lets its type pick the getter. Both need the
 * same table, since the row also supplies the limits put on the value read. No state is kept
 * between calls.
 */
#include "video/families/common/ParameterTable.h"

#include <algorithm>
#include <cmath>

#include "video/families/common/ParameterHelpers.h"

namespace video {

void DeclareParameters(IParameterList* list, IParameterFactory* factory, std::span<const ParameterSpec> table) {
  for (const ParameterSpec& p : table) {
    switch (p.type) {
      case kNumberParameter:
        AddNumberParameter(list, factory, p.name, p.id, p.defaultValue, p.step, p.min, p.max,
                           kDisplayRangeFromLimits, kDisplayRangeFromLimits);
        break;
      case kIntegerParameter:
        AddIntegerParameter(list, factory, p.name, p.id, static_cast<int32_t>(p.defaultValue),
                            static_cast<int32_t>(p.step), static_cast<int32_t>(p.min), static_cast<int32_t>(p.max),
                            static_cast<int32_t>(kDisplayRangeFromLimits),
                            static_cast<int32_t>(kDisplayRangeFromLimits));
        break;
      case kBoolParameter:
        AddBoolParameter(list, factory, p.name, p.id, p.defaultValue != 0.0);
        break;
      case kChoiceParameter:
        AddChoiceParameter(list, factory, p.name, p.id, static_cast<int32_t>(p.defaultValue), p.itemCount);
        break;
      case kDataParameter:  // a block of bytes has no row form: its effect declares it itself
        break;
    }
  }
}

double ReadParameter(IRenderContext* context, std::span<const ParameterSpec> table, int32_t id, double preset) {
  // With duplicate ids the first row decides both type and range.
  const auto spec = std::find_if(table.begin(), table.end(), [id](const ParameterSpec& p) { return p.id == id; });
  if (spec == table.end()) return preset;
  double value = 0.0;
  Status status = kOk;
  switch (spec->type) {
    case kNumberParameter:
      status = GetNumberParameter(context, id, value);
      break;
    case kIntegerParameter:
    case kChoiceParameter: {
      int32_t held = 0;
      status = spec->type == kIntegerParameter ? GetIntegerParameter(context, id, held)
                                               : GetChoiceParameter(context, id, held);
      value = held;
      break;
    }
    case kBoolParameter: {
      bool held = false;
      status = GetBoolParameter(context, id, held);
      value = held ? 1.0 : 0.0;
      break;
    }
    case kDataParameter:
      return preset;
  }
  // NaN must be caught before the clamp, which would pass it through because its comparisons are
  // all false.
  if (status != kOk || std::isnan(value)) return preset;
  // std::clamp requires low <= high, so the upper bound is raised to min if it lies below. A
  // choice of 4 items has range 0..3, so a held 7 reads as 3; with 0 items max is -1 and the
  // result is 0.
  return std::clamp(value, spec->min, std::max(spec->min, spec->max));
}

}  // namespace video
