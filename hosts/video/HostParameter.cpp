/*
 * Routes a plug-in's interface requests to the part objects that fit the parameter's type. Those
 * parts hold references into the one info_ record, so whatever the plug-in sets through them shows
 * up in Info() at once, and values the host sets are what the plug-in reads. Each part counts its
 * own references, separately from the parameter's count.
 */
#include "hosts/video/HostParameter.h"

namespace videohost {
namespace {

// The largest block the host keeps for one parameter.
constexpr int32_t kMaxDataBytes = 16 << 20;

// Chooses between the two objects of a pair: `initial` writes the default value, `current` the
// value used for rendering.
template <typename Pair>
Status Hand(Pair& pair, const Guid& iid, void** out, bool defaults) {
  return defaults ? pair.initial.QueryInterface(iid, out) : pair.current.QueryInterface(iid, out);
}

}  // namespace

HostParameter::HostParameter(video::ParameterType type) { info_.type = type; }

Status HostParameter::QueryInterface(const Guid& iid, void** out) {
  if (out == nullptr) return video::kNoInterface;
  *out = nullptr;
  if (iid == video::IEffectParameter::kIid) {
    *out = static_cast<video::IEffectParameter*>(this);
    // Just this branch raises the parameter's own count. The range and list objects below count
    // themselves, so a release has to go to the object that was handed out.
    refs_.AddRefCount();
    return video::kOk;
  }
  // Bool and data parameters have no range or list, so they end in the default branch with *out
  // still null.
  switch (info_.type) {
    case video::kNumberParameter:
      return numberRange_.QueryInterface(iid, out);
    case video::kIntegerParameter:
      return integerRange_.QueryInterface(iid, out);
    case video::kChoiceParameter:
      return choiceList_.QueryInterface(iid, out);
    default:
      return video::kNoInterface;
  }
}

Status HostParameter::SetName(const char16_t* name) {
  info_.name = ToUtf8(name);
  return video::kOk;
}

Status HostParameter::SetId(int32_t id) {
  info_.id = id;
  return video::kOk;
}

Status HostParameter::GetValue(const Guid& iid, void** out) { return AnswerValue(iid, out, false); }

Status HostParameter::GetDefaultValue(const Guid& iid, void** out) { return AnswerValue(iid, out, true); }

Status HostParameter::AnswerValue(const Guid& iid, void** out, bool defaults) {
  if (out == nullptr) return video::kNoInterface;
  *out = nullptr;
  switch (info_.type) {
    case video::kNumberParameter:
      return Hand(numberValues_, iid, out, defaults);
    case video::kIntegerParameter:
      return Hand(integerValues_, iid, out, defaults);
    case video::kChoiceParameter:
      return Hand(choiceValues_, iid, out, defaults);
    case video::kBoolParameter:
      return Hand(boolValues_, iid, out, defaults);
    case video::kDataParameter:
      return defaults ? defaultDataValue_.QueryInterface(iid, out) : dataValue_.QueryInterface(iid, out);
  }
  return video::kNoInterface;
}

Status HostParameter::DataValue::SetData(int32_t size, const uint8_t* bytes) {
  // A null pointer is accepted with size 0, which empties the block. A refused call leaves the
  // stored bytes and the counter unchanged.
  if (size < 0 || size > kMaxDataBytes || (size > 0 && bytes == nullptr)) return kNotServed;
  bytes_.assign(bytes, bytes + size);
  // The default block is built with a null counter, so dataStores counts stores to the current
  // bytes alone.
  if (stores_ != nullptr) ++*stores_;
  return video::kOk;
}

// Leaves out the parameter's own count, which HostParameterSet::Unreleased compares separately.
int32_t HostParameter::OutstandingPartReferences() const {
  return numberRange_.RefCount() + integerRange_.RefCount() + choiceList_.RefCount() +
         numberValues_.current.RefCount() + numberValues_.initial.RefCount() + integerValues_.current.RefCount() +
         integerValues_.initial.RefCount() + choiceValues_.current.RefCount() + choiceValues_.initial.RefCount() +
         boolValues_.current.RefCount() + boolValues_.initial.RefCount() + dataValue_.RefCount() +
         defaultDataValue_.RefCount();
}

}  // namespace videohost
