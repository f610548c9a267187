// The transformation parameters of the voice engine, addressed by id: ids 0..232 are
// envelopes, 233..267 scalar and string settings. A time mode maps the position a caller
// gives before an envelope is read or written (1: always 0; 2: divided by `duration`;
// otherwise as given).
//
// Allocates its envelopes on construction (and when a write adds points to one); reads never
// allocate. No lock of its own: its owner serialises writers and readers.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "voice/base/Envelope.h"
#include "voice/base/ParameterResult.h"
#include "voice/base/SetParam.h"

class ParameterSet {
 public:
  static constexpr uint32_t kEnvelopeCount = 233;
  static constexpr uint32_t kLastId = 267;
  static constexpr size_t kStringCapacity = 250;

  ParameterSet();
  ~ParameterSet();
  ParameterSet(const ParameterSet&) = delete;
  ParameterSet& operator=(const ParameterSet&) = delete;

  void Initialise();

  double GetValue(SetParam id, double position) const { return GetValue(IdOf(id), position); }
  ParameterResult SetValue(SetParam id, float value, double position) { return SetValue(IdOf(id), value, position); }
  // The envelope of an id below 233, else null and kBadId.
  ParameterResult GetEnvelope(SetParam id, Envelope** out) { return GetEnvelope(IdOf(id), out); }
  // The untouched flag of an id's envelope; true for the settings.
  bool IsUntouched(SetParam id) const { return IsUntouched(IdOf(id)); }
  // A copy of a non-empty string setting; kNoText for an empty one, kBadId for any other id.
  ParameterResult GetString(SetParam id, std::unique_ptr<char[]>& out) const { return GetString(IdOf(id), out); }
  ParameterResult SetString(SetParam id, const char* text) { return SetString(IdOf(id), text); }

  // The same by number, for ids that come as numbers (from the host, a preset or a document).
  // An id out of range is answered as above: 1.0 from GetValue, kBadId from the others.
  double GetValue(uint32_t id, double position) const;
  ParameterResult SetValue(uint32_t id, float value, double position);
  ParameterResult GetEnvelope(uint32_t id, Envelope** out);
  bool IsUntouched(uint32_t id) const { return id < kEnvelopeCount ? parameters_[id].IsUntouched() : true; }
  ParameterResult GetString(uint32_t id, std::unique_ptr<char[]>& out) const;
  ParameterResult SetString(uint32_t id, const char* text);
  // Copies every envelope and setting into `other`; nothing to do for null or this set.
  ParameterResult CopyTo(ParameterSet* other) const;

  uint8_t timeMode = 3;
  double duration = 0.0;

  // How each scalar setting is held.
  enum class SettingKind : uint8_t { Text, F32, I32, I8, U32, F64 };

 private:
  struct Setting {
    SettingKind kind = SettingKind::Text;
    float f32 = 0.0f;
    int32_t i32 = 0;
    uint32_t u32 = 0;
    double f64 = 0.0;
    char text[kStringCapacity] = {};
  };

  double MapPosition(uint32_t id, double position, bool writing) const;
  void StoreSetting(uint32_t id, float value);

  std::array<Envelope, kEnvelopeCount> parameters_;
  std::array<Setting, kLastId + 1 - kEnvelopeCount> settings_;
};
