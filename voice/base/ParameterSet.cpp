/*
 * Holds envelope parameters and scalar or text settings behind one run of numeric ids, with
 * envelopes below kEnvelopeCount and settings from there to kLastId. Construction fills both from
 * the spec tables. Envelope reads and writes pass their position through MapPosition, which
 * depends on timeMode and duration, so these must be set before positions given as times are used.
 * Scalar writes go through StoreSetting, which bounds them by id, while reads pick the field by
 * the setting's kind.
 */
#include "voice/base/ParameterSet.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "voice/base/ParameterSetTables.h"

namespace tables = parameter_set_tables;

namespace {

// Both limits are powers of two, so a value held at either one still gives a power of two.
constexpr float kMinHop = 4.0f;
constexpr float kMaxHop = 65536.0f;

// trunc(v) as an integer, saturating where a float cannot be represented.
int64_t TruncSaturated(double v) {
  if (std::isnan(v)) return 0;
  // The limits lie just inside 2^63, about 9.223e18, so the cast below cannot overflow.
  if (v <= -9.2e18) return INT64_MIN;
  if (v >= 9.2e18) return INT64_MAX;
  return static_cast<int64_t>(v);
}

// NaN fails both comparisons and becomes 0 in TruncSaturated, whatever lo is.
int32_t ClampTrunc(float v, float lo, float hi) {
  if (v <= lo) return static_cast<int32_t>(lo);
  if (v >= hi) return static_cast<int32_t>(hi);
  return static_cast<int32_t>(TruncSaturated(v));
}

// Doubles from 4 while the next step still fits: 1000 gives 512, because 1024 is too large. NaN
// and anything up to 4 give 4.
int32_t LargestPowerOfTwoNotAbove(float v) {
  if (!(v > kMinHop)) return static_cast<int32_t>(kMinHop);
  if (v >= kMaxHop) return static_cast<int32_t>(kMaxHop);
  int32_t p = static_cast<int32_t>(kMinHop);
  while (p * 2 <= v) p *= 2;
  return p;
}

bool IsStringId(uint32_t id, ParameterSet::SettingKind kind) {
  return id >= ParameterSet::kEnvelopeCount && id <= ParameterSet::kLastId && kind == ParameterSet::SettingKind::Text;
}

}  // namespace

ParameterSet::ParameterSet() { Initialise(); }

ParameterSet::~ParameterSet() {
  for (Envelope& envelope : parameters_) envelope.Clear(true);
}

// Specs are matched by index, so their order must follow the ids. All envelopes are cleared before
// any is configured, which leaves those without a configuration cleared when this runs again.
void ParameterSet::Initialise() {
  const auto& settingSpecs = tables::SettingSpecs();
  for (size_t i = 0; i < settings_.size(); ++i) {
    Setting& setting = settings_[i];
    setting = Setting{};
    setting.kind = settingSpecs[i].kind;
    const double v = settingSpecs[i].defaultValue;
    setting.f32 = static_cast<float>(v);
    setting.i32 = static_cast<int32_t>(v);
    setting.u32 = static_cast<uint32_t>(v);
    setting.f64 = v;
  }
  for (Envelope& envelope : parameters_) envelope.Clear(true);

  const auto& specs = tables::EnvelopeSpecs();
  for (uint32_t id = 0; id < kEnvelopeCount; ++id) {
    const tables::EnvelopeSpec& spec = specs[id];
    if (!spec.configured) continue;
    Envelope& envelope = parameters_[id];
    envelope.Configure(spec.mode, spec.type, spec.interpolation, spec.min, spec.max, spec.defaultValue, spec.count,
                       false, false);
    switch (spec.fill) {
      case tables::Fill::None:
        break;
      case tables::Fill::RisingLine:
        envelope.SetValue(1.0, 1.0f);
        break;
      case tables::Fill::RisingLineUntouched:
        // The write marks the envelope as changed, so the untouched mark has to follow it.
        envelope.SetValue(1.0, 1.0f);
        envelope.SetUntouched(true);
        break;
      case tables::Fill::EndZeroUntouched:
        envelope.SetValue(1.0, 0.0f);
        envelope.SetUntouched(true);
        break;
      case tables::Fill::Samples:
        for (size_t k = 0; k < spec.samples.size(); ++k) envelope.SetValue(static_cast<double>(k), spec.samples[k]);
        break;
    }
  }
}

// Reads and writes consult separate lists of exempt ids, so a change to one direction does not
// carry over to the other. In mode 2 with a duration of 4, position 1 becomes 0.25.
double ParameterSet::MapPosition(uint32_t id, double position, bool writing) const {
  const Envelope& envelope = parameters_[id];
  const bool asGiven = writing ? tables::IsInWriteList(id) : tables::IsInReadList(id);
  if (envelope.GetMode() == EnvelopeMode::Sampled || asGiven) return position;
  if (timeMode == 1) return 0.0;
  if (timeMode == 2 && duration > 0.0) {
    if (writing && position == Envelope::kWholeEnvelope) return position;
    return position / duration;
  }
  return position;
}

// An id past the end or a text setting answers 1.0, which cannot be told from a stored 1.0.
double ParameterSet::GetValue(uint32_t id, double position) const {
  if (id < kEnvelopeCount) return parameters_[id].GetValue(MapPosition(id, position, false));
  if (id > kLastId) return 1.0;
  const Setting& setting = settings_[id - kEnvelopeCount];
  switch (setting.kind) {
    case SettingKind::F32:
      return setting.f32;
    case SettingKind::I32:
    case SettingKind::I8:
      return setting.i32;
    case SettingKind::U32:
      return setting.u32;
    case SettingKind::F64:
      return setting.f64;
    case SettingKind::Text:
      break;
  }
  return 1.0;
}

ParameterResult ParameterSet::SetValue(uint32_t id, float value, double position) {
  if (id < kEnvelopeCount) return parameters_[id].SetValue(MapPosition(id, position, true), value);
  // The id is tested first, which keeps the index inside settings_.
  if (id > kLastId || settings_[id - kEnvelopeCount].kind == SettingKind::Text) return ParameterResult::kBadId;
  StoreSetting(id, value);
  return ParameterResult::kOk;
}

// Expects an id that SetValue has already checked. The field written for an id must be the one its
// kind makes GetValue read, or the write would not be seen.
void ParameterSet::StoreSetting(uint32_t id, float v) {
  Setting& setting = settings_[id - kEnvelopeCount];
  switch (id) {
    case 234:
      setting.f32 = v <= 1.0f ? 1.0f : (v >= 44100.0f ? 44100.0f : v);
      break;
    case 235:
    case 238:
      setting.f32 = v <= 0.0f ? 0.0f : (v >= 100.0f ? 100.0f : v);
      break;
    case 236:
    case 237:
    case 239:
      setting.f32 = v <= 0.0f ? 0.0f : (v >= 10000.0f ? 10000.0f : v);
      break;
    case 245:
      // The upper test is at 13, so 12.9 truncates to 12 like any value from 12 up.
      setting.i32 = v < 0.0f ? 0 : (v >= 13.0f ? 12 : static_cast<int32_t>(TruncSaturated(v)));
      break;
    case 246:
      setting.f32 = v < 1.0f ? 1.0f : (v > 64.0f ? 64.0f : v);
      break;
    case 247:
      setting.i32 = LargestPowerOfTwoNotAbove(v);
      break;
    case 248:
      setting.f32 = v < 0.0f ? 0.0f : (v > 50.0f ? 50.0f : v);
      break;
    case 250:
      // A byte without an upper bound: larger values keep their low eight bits.
      setting.i32 = static_cast<int8_t>(static_cast<uint8_t>(v < 0.0f ? 0 : TruncSaturated(v) & 0xFF));
      break;
    case 251: {
      const int64_t t = TruncSaturated(v);
      // Going through a 64-bit integer makes negative input well defined; the low 32 bits are
      // kept, so -1 is stored as 4294967295.
      setting.u32 = static_cast<uint32_t>(t);
      break;
    }
    case 260:
    case 261:
      setting.f64 = v < 0.0f ? 0.0 : static_cast<double>(v);
      break;
    default:
      // The remaining settings are 0/1 switches: bounded, then truncated.
      setting.i32 = ClampTrunc(v, 0.0f, 1.0f);
      break;
  }
}

ParameterResult ParameterSet::GetEnvelope(uint32_t id, Envelope** out) {
  if (out == nullptr) return ParameterResult::kNoDestination;
  if (id >= kEnvelopeCount) {
    *out = nullptr;
    return ParameterResult::kBadId;
  }
  *out = &parameters_[id];
  return ParameterResult::kOk;
}

// On success the caller owns a fresh buffer of kStringCapacity bytes, terminator included; on
// failure out is left as it was.
ParameterResult ParameterSet::GetString(uint32_t id, std::unique_ptr<char[]>& out) const {
  if (id < kEnvelopeCount || id > kLastId) return ParameterResult::kBadId;
  const Setting& setting = settings_[id - kEnvelopeCount];
  if (!IsStringId(id, setting.kind)) return ParameterResult::kBadId;
  if (setting.text[0] == 0) return ParameterResult::kNoText;
  out = std::make_unique<char[]>(kStringCapacity);
  std::memcpy(out.get(), setting.text, kStringCapacity);
  return ParameterResult::kOk;
}

ParameterResult ParameterSet::SetString(uint32_t id, const char* text) {
  if (text == nullptr) return ParameterResult::kBadText;
  if (id < kEnvelopeCount || id > kLastId) return ParameterResult::kBadId;
  Setting& setting = settings_[id - kEnvelopeCount];
  if (!IsStringId(id, setting.kind)) return ParameterResult::kBadId;
  const size_t length = strnlen(text, kStringCapacity);
  // An empty text is accepted and clears the setting, after which GetString reports kNoText.
  if (length >= kStringCapacity) return ParameterResult::kBadText;
  std::memcpy(setting.text, text, length + 1);
  return ParameterResult::kOk;
}

// A null target or the set itself is a successful no-op. Otherwise timeMode and duration go along
// with the contents, so the same positions map alike in both sets.
ParameterResult ParameterSet::CopyTo(ParameterSet* other) const {
  if (other == nullptr || other == this) return ParameterResult::kOk;
  other->timeMode = timeMode;
  other->duration = duration;
  other->settings_ = settings_;
  for (uint32_t id = 0; id < kEnvelopeCount; ++id) parameters_[id].CopyTo(other->parameters_[id]);
  return ParameterResult::kOk;
}
