/*
 * Stores and answers the analysis parameters by numeric id. Ids below 64 go to an envelope, after
 * PositionFor has turned the caller's time into a position on it; higher ids go to a Setting at id
 * minus 64, whose kind decides which field is written and read back. The defaults and the write
 * bounds both come from the tables. Since timeMode and duration steer every conversion that is not
 * exempt, they must be set before times are written or read.
 */
#include "voice/base/ParameterBlock.h"

#include <cmath>
#include <cstring>

#include "voice/base/ParameterBlockTables.h"

namespace tables = parameter_block_tables;

namespace {

// The analysis works on 44100 Hz input; frame rates are kept to whole hops of it.
constexpr double kInputRate = 44100.0;

float ClampFloat(float v, float lo, float hi) {
  if (v < lo) return lo;
  if (v > hi) return hi;
  return v;
}

// NaN takes the lower bound, since converting it to an integer is undefined.
int32_t ClampTrunc(float v, float lo, float hi) {
  if (std::isnan(v) || v <= lo) return static_cast<int32_t>(lo);
  if (v >= hi) return static_cast<int32_t>(hi);
  return static_cast<int32_t>(v);
}

// Negative values and NaN give 0. The upper constant rounds to 2^32 as a float, so the cast sees
// only values below that.
uint32_t TruncToUnsigned(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 4294967295.0f) return UINT32_MAX;
  return static_cast<uint32_t>(v);
}

bool UsesTimeAsGiven(uint32_t id) { return id == 11 || id == 29 || id == 35; }

}  // namespace

ParameterBlock::ParameterBlock() { SetDefaults(); }

ParameterBlock::~ParameterBlock() {
  for (Envelope& envelope : parameters_) envelope.Clear(true);
}

// Each default goes into all three numeric fields, so a read finds it whatever the kind. Envelopes
// are configured first, then filled directly, without PositionFor, and marked untouched last
// because the writes count as changes. timeMode and duration keep their values.
ParameterResult ParameterBlock::SetDefaults() {
  size_t count = 0;
  const tables::SettingRow* settings = tables::SettingRows(count);
  for (size_t i = 0; i < count; ++i) {
    const tables::SettingRow& row = settings[i];
    Setting& setting = settings_[row.id - kEnvelopeCount];
    setting = Setting{};
    setting.kind = row.kind;
    setting.f32 = row.defaultValue;
    setting.i32 = static_cast<int32_t>(row.defaultValue);
    setting.u32 = static_cast<uint32_t>(row.defaultValue);
  }
  const tables::EnvelopeRow* envelopes = tables::EnvelopeRows(count);
  for (size_t i = 0; i < count; ++i) {
    const tables::EnvelopeRow& row = envelopes[i];
    if (!row.configured) continue;
    Envelope& envelope = parameters_[row.id];
    envelope.Configure(row.mode, row.type, row.interpolation, row.min, row.max, row.defaultValue, row.count, false,
                       false);
    for (const auto& [position, value] : row.content) envelope.SetValue(position, value);
    if (row.untouchedAfter) envelope.SetUntouched(true);
  }
  return ParameterResult::kOk;
}

// Sampled envelopes and the exempt ids take the time unchanged. Mode 1 puts everything at 0; mode
// 2 divides by duration, so 0.5 with a duration of 2 becomes 0.25, unless duration is not
// positive. A write to the whole envelope keeps its marker value, which division would destroy.
double ParameterBlock::PositionFor(uint32_t id, float time, bool writing) const {
  if (UsesTimeAsGiven(id) || parameters_[id].GetMode() == EnvelopeMode::Sampled) return time;
  if (timeMode == 1) return 0.0;
  if (timeMode == 2 && duration > 0.0) {
    if (writing && time == Envelope::kWholeEnvelope) return time;
    return time / duration;
  }
  return time;
}

ParameterResult ParameterBlock::Set(uint32_t id, float value, float time) {
  if (id < kEnvelopeCount) return parameters_[id].SetValue(PositionFor(id, time, true), value);
  if (id > kLastId) return ParameterResult::kBadId;
  const tables::SettingRow* rows;
  size_t count = 0;
  rows = tables::SettingRows(count);
  // The row is found by position, so the table must stay in id order without gaps.
  const tables::SettingRow& row = rows[id - kEnvelopeCount];
  Setting& setting = settings_[id - kEnvelopeCount];
  switch (setting.kind) {
    case SettingKind::Text:
      return ParameterResult::kBadId;
    case SettingKind::FrameRate: {
      const double v = ClampFloat(value, row.min, row.max);
      if (std::isnan(v)) return ParameterResult::kOk;
      // Rounds the hop to a whole number of input samples and stores the rate it gives: 12000
      // means 3.675 samples, rounded to 4, so 11025 is kept.
      setting.f32 = static_cast<float>(kInputRate / std::trunc(kInputRate / v + 0.5));
      return ParameterResult::kOk;
    }
    case SettingKind::F32:
      setting.f32 = ClampFloat(value, row.min, row.max);
      return ParameterResult::kOk;
    case SettingKind::I32:
    case SettingKind::I8:
      setting.i32 = ClampTrunc(value, row.min, row.max);
      return ParameterResult::kOk;
    case SettingKind::U32:
      setting.u32 = TruncToUnsigned(value);
      return ParameterResult::kOk;
  }
  return ParameterResult::kBadId;
}

double ParameterBlock::GetValue(uint32_t id, float time) const {
  if (id < kEnvelopeCount) return parameters_[id].GetValue(PositionFor(id, time, false));
  if (id > kLastId) return 1.0;
  const Setting& setting = settings_[id - kEnvelopeCount];
  switch (setting.kind) {
    case SettingKind::Text:
      return 1.0;
    case SettingKind::FrameRate:
    case SettingKind::F32:
      return setting.f32;
    case SettingKind::I32:
    case SettingKind::I8:
      return setting.i32;
    case SettingKind::U32:
      return setting.u32;
  }
  return 1.0;
}

// The caller gets the stored envelope itself; positions written through it bypass PositionFor.
ParameterResult ParameterBlock::GetEnvelope(uint32_t id, Envelope** out) {
  if (out == nullptr) return ParameterResult::kNoDestination;
  if (id >= kEnvelopeCount) {
    *out = nullptr;
    return ParameterResult::kBadId;
  }
  *out = &parameters_[id];
  return ParameterResult::kOk;
}

bool ParameterBlock::IsUntouched(uint32_t id) const {
  return id < kEnvelopeCount ? parameters_[id].IsUntouched() : true;
}

ParameterResult ParameterBlock::SetString(uint32_t id, const char* text) {
  if (text == nullptr) return ParameterResult::kBadText;
  if (id < kEnvelopeCount || id > kLastId) return ParameterResult::kBadId;
  Setting& setting = settings_[id - kEnvelopeCount];
  if (setting.kind != SettingKind::Text) return ParameterResult::kBadId;
  const size_t length = strnlen(text, kStringCapacity);
  // At most 249 characters fit, leaving room for the terminator that the copy includes. A rejected
  // text leaves the old one in place.
  if (length == 0 || length >= kStringCapacity) return ParameterResult::kBadText;
  std::memcpy(setting.text, text, length + 1);
  return ParameterResult::kOk;
}

const char* ParameterBlock::GetString(uint32_t id) const {
  if (id < kEnvelopeCount || id > kLastId) return "";
  const Setting& setting = settings_[id - kEnvelopeCount];
  return setting.kind == SettingKind::Text ? setting.text : "";
}
