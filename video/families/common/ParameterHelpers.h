// Declaring parameters to the host and reading their values back, shared by every video
// family. Each helper releases every host object it obtained before it returns.
#pragma once

#include <cstdint>

#include "video/families/common/InterfacePtr.h"
#include "video/host/HostInterfaces.h"

namespace video {

// A displayMin of this value makes the displayed range equal min..max.
constexpr double kDisplayRangeFromLimits = -1.0;

// Declares one number parameter. 20480 when the list or factory is missing or the host
// cannot create the parameter; otherwise the first failing host status, or the status of
// AddParameter.
Status AddNumberParameter(IParameterList* list, IParameterFactory* factory, const char16_t* name, int32_t id,
                          double defaultValue, double step, double min, double max, double displayMin,
                          double displayMax);

Status AddIntegerParameter(IParameterList* list, IParameterFactory* factory, const char16_t* name, int32_t id,
                           int32_t defaultValue, int32_t step, int32_t min, int32_t max, int32_t displayMin,
                           int32_t displayMax);

Status AddBoolParameter(IParameterList* list, IParameterFactory* factory, const char16_t* name, int32_t id,
                        bool defaultValue);

// The choice is read back as an integer 0..itemCount-1; no item texts go to the host.
Status AddChoiceParameter(IParameterList* list, IParameterFactory* factory, const char16_t* name, int32_t id,
                          int32_t defaultValue, int32_t itemCount);

// Reads the current value of parameter `id` through the value interface `Value`
// (INumberValue, IIntegerValue, IChoiceValue or IBoolValue). `value` is left untouched
// when the parameter cannot be read, so callers set it to their fallback first. Returns
// the first failing host status, or 0.
template <typename Value, typename T>
Status GetParameterValue(IRenderContext* context, int32_t id, T& value) {
  if (context == nullptr) return kNoInterface;
  InterfacePtr<IEffectParameter> parameter;
  Status status = context->GetParameter(id, IEffectParameter::kIid, parameter.Out());
  if (status != kOk) return status;
  if (!parameter) return kNoInterface;
  InterfacePtr<Value> held;
  status = parameter->GetValue(Value::kIid, held.Out());
  if (status != kOk) return status;
  if (!held) return kNoInterface;
  value = static_cast<T>(held->Get());
  return kOk;
}

// The reader at each value type.
inline Status GetNumberParameter(IRenderContext* context, int32_t id, double& value) {
  return GetParameterValue<INumberValue>(context, id, value);
}
inline Status GetIntegerParameter(IRenderContext* context, int32_t id, int32_t& value) {
  return GetParameterValue<IIntegerValue>(context, id, value);
}
inline Status GetChoiceParameter(IRenderContext* context, int32_t id, int32_t& value) {
  return GetParameterValue<IChoiceValue>(context, id, value);
}
inline Status GetBoolParameter(IRenderContext* context, int32_t id, bool& value) {
  Bool32 held = value ? 1 : 0;
  const Status status = GetParameterValue<IBoolValue>(context, id, held);
  if (status == kOk) value = held != 0;
  return status;
}

}  // namespace video
