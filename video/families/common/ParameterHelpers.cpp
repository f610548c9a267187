/*
 * Builds one host parameter per call and adds it to the effect's list. The four public functions
 * only choose the interfaces and value type; two templates do the work, one for parameters with a
 * range and one for those without. Both create and name the parameter, set its limits or item
 * count, then its current and default values, and add it last. Any failed step before that returns
 * early, so the list is not given a half-configured parameter, and the holders release what was
 * obtained.
 */
#include "video/families/common/ParameterHelpers.h"

#include "video/families/common/InterfacePtr.h"

namespace video {
namespace {

// Runs a host call that hands back a reference into `holder`; success without a
// reference counts as a refusal.
template <typename T, typename Call>
Status Obtain(InterfacePtr<T>& holder, Call call) {
  // Out() first releases whatever the holder had. A failure status passes through unchanged, and a
  // reference written despite it still belongs to the holder.
  const Status status = call(holder.Out());
  if (status != kOk) return status;
  return holder ? kOk : kNoInterface;
}

Status CreateNamedParameter(IParameterFactory* factory, ParameterType type, const char16_t* name, int32_t id,
                            InterfacePtr<IEffectParameter>& parameter) {
  // Unlike Obtain, this replaces the host's own failure status with kParameterNotCreated.
  const Status status = factory->CreateParameter(type, IEffectParameter::kIid, parameter.Out());
  if (status != kOk || !parameter) return kParameterNotCreated;
  parameter->SetName(name);
  parameter->SetId(id);
  return kOk;
}

// Sets the current and then the default value through the value interface `Value`.
template <typename Value, typename T>
Status SetValues(IEffectParameter* parameter, T defaultValue, InterfacePtr<Value>& value,
                 InterfacePtr<Value>& defaultHolder) {
  // Both holders belong to the caller, so the value interfaces stay referenced until the caller
  // returns, which is after AddParameter. If the default cannot be obtained, the current value has
  // already been set.
  Status status = Obtain(value, [&](void** out) { return parameter->GetValue(Value::kIid, out); });
  if (status != kOk) return status;
  value->Set(defaultValue);
  status = Obtain(defaultHolder, [&](void** out) { return parameter->GetDefaultValue(Value::kIid, out); });
  if (status != kOk) return status;
  defaultHolder->Set(defaultValue);
  return kOk;
}

// T is given explicitly by the callers, so the default, step and limits are all converted to the
// one type that Range and Value take.
template <typename Range, typename Value, typename T>
Status AddRangedParameter(IParameterList* list, IParameterFactory* factory, ParameterType type,
                          const char16_t* name, int32_t id, T defaultValue, T step, T min, T max, T displayMin,
                          T displayMax) {
  if (list == nullptr || factory == nullptr) return kParameterNotCreated;
  InterfacePtr<IEffectParameter> parameter;
  Status status = CreateNamedParameter(factory, type, name, id, parameter);
  if (status != kOk) return status;

  // Declared after `parameter`, as the value holders are, so it is destroyed earlier: these
  // interfaces are released before the parameter they came from.
  InterfacePtr<Range> range;
  status = Obtain(range, [&](void** out) { return parameter->QueryInterface(Range::kIid, out); });
  if (status != kOk) return status;
  range->SetStep(step);
  range->SetMin(min);
  range->SetMax(max);
  // Only displayMin is compared with the marker. When it matches, displayMax is ignored and both
  // display limits copy the real ones: limits 0 and 100 are shown as 0..100, whereas a display
  // range of 10..50 is passed on as given.
  const bool limitsShown = displayMin == static_cast<T>(kDisplayRangeFromLimits);
  range->SetDisplayMin(limitsShown ? min : displayMin);
  range->SetDisplayMax(limitsShown ? max : displayMax);

  InterfacePtr<Value> value;
  InterfacePtr<Value> defaultHolder;
  status = SetValues(parameter.get(), defaultValue, value, defaultHolder);
  if (status != kOk) return status;
  // The list's status is the result. This function's own reference is dropped on return, whatever
  // that status is.
  return list->AddParameter(parameter.get());
}

template <typename Value, typename T>
Status AddPlainParameter(IParameterList* list, IParameterFactory* factory, ParameterType type,
                         const char16_t* name, int32_t id, T defaultValue, int32_t itemCount) {
  if (list == nullptr || factory == nullptr) return kParameterNotCreated;
  InterfacePtr<IEffectParameter> parameter;
  Status status = CreateNamedParameter(factory, type, name, id, parameter);
  if (status != kOk) return status;

  // Zero means no choice list is requested, so a parameter without that interface does not fail
  // here. The inner scope releases the list before the values are set.
  if (itemCount != 0) {
    InterfacePtr<IChoiceList> choices;
    status = Obtain(choices, [&](void** out) { return parameter->QueryInterface(IChoiceList::kIid, out); });
    if (status != kOk) return status;
    choices->SetItemCount(itemCount);
  }

  InterfacePtr<Value> value;
  InterfacePtr<Value> defaultHolder;
  status = SetValues(parameter.get(), defaultValue, value, defaultHolder);
  if (status != kOk) return status;
  return list->AddParameter(parameter.get());
}

}  // namespace

Status AddNumberParameter(IParameterList* list, IParameterFactory* factory, const char16_t* name, int32_t id,
                          double defaultValue, double step, double min, double max, double displayMin,
                          double displayMax) {
  return AddRangedParameter<INumberRange, INumberValue, double>(list, factory, kNumberParameter, name, id,
                                                                defaultValue, step, min, max, displayMin,
                                                                displayMax);
}

Status AddIntegerParameter(IParameterList* list, IParameterFactory* factory, const char16_t* name, int32_t id,
                           int32_t defaultValue, int32_t step, int32_t min, int32_t max, int32_t displayMin,
                           int32_t displayMax) {
  return AddRangedParameter<IIntegerRange, IIntegerValue, int32_t>(list, factory, kIntegerParameter, name, id,
                                                                   defaultValue, step, min, max, displayMin,
                                                                   displayMax);
}

Status AddBoolParameter(IParameterList* list, IParameterFactory* factory, const char16_t* name, int32_t id,
                        bool defaultValue) {
  // The flag becomes exactly 1 or 0 in the host's Bool32, and the last 0 is the item count that
  // skips the choice list.
  return AddPlainParameter<IBoolValue, Bool32>(list, factory, kBoolParameter, name, id, defaultValue ? 1 : 0, 0);
}

Status AddChoiceParameter(IParameterList* list, IParameterFactory* factory, const char16_t* name, int32_t id,
                          int32_t defaultValue, int32_t itemCount) {
  // An itemCount of 0 would skip the choice list here too, leaving the count unset.
  return AddPlainParameter<IChoiceValue, int32_t>(list, factory, kChoiceParameter, name, id, defaultValue,
                                                  itemCount);
}

}  // namespace video
