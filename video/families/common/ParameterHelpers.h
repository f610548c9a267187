// Declaring parameters to the host and reading their values back, shared by every video
// family. Each helper releases every host object it obtained before it returns.
#pragma once

#include <cstdint>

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

// Reads the current value of number parameter `id`. `value` is left untouched when the
// parameter cannot be read, so callers set it to their fallback first.
Status GetNumberParameter(IRenderContext* context, int32_t id, double& value);

}  // namespace video
