// The settings of the voice analysis: 64 envelope parameters (ids 0..63) and scalar and
// string settings (ids 64..113), filled with their defaults on construction and read by the
// analysis stages. Addressed by name (BlockParam); the numeric forms remain for ids that come
// as numbers.
//
// Allocates on construction; reads never allocate. No lock: the thread that drives its
// processor configures and reads it.
#pragma once

#include <array>
#include <cstdint>

#include "voice/base/BlockParam.h"
#include "voice/base/Envelope.h"
#include "voice/base/ParameterResult.h"

class ParameterBlock {
 public:
  static constexpr uint32_t kEnvelopeCount = 64;
  static constexpr uint32_t kLastId = 113;
  static constexpr size_t kStringCapacity = 250;

  enum class SettingKind : uint8_t { Text, F32, I32, I8, U32, FrameRate };

  ParameterBlock();
  ~ParameterBlock();
  ParameterBlock(const ParameterBlock&) = delete;
  ParameterBlock& operator=(const ParameterBlock&) = delete;

  ParameterResult SetDefaults();
  ParameterResult Set(BlockParam id, float value, float time) { return Set(IdOf(id), value, time); }
  double GetValue(BlockParam id, float time) const { return GetValue(IdOf(id), time); }
  ParameterResult GetEnvelope(BlockParam id, Envelope** out) { return GetEnvelope(IdOf(id), out); }
  // The envelope of an id for reading; null for id >= 64.
  const Envelope* EnvelopeOf(BlockParam id) const { return EnvelopeOf(IdOf(id)); }
  bool IsUntouched(BlockParam id) const { return IsUntouched(IdOf(id)); }
  ParameterResult SetString(BlockParam id, const char* text) { return SetString(IdOf(id), text); }
  // The stored text of a string id (empty for any other id).
  const char* GetString(BlockParam id) const { return GetString(IdOf(id)); }

  // The same by number, for ids that come as numbers (from the host, a preset or a document).
  // An id out of range is answered as above: 1.0 from GetValue, kBadId from the others.
  ParameterResult Set(uint32_t id, float value, float time);
  double GetValue(uint32_t id, float time) const;
  ParameterResult GetEnvelope(uint32_t id, Envelope** out);
  const Envelope* EnvelopeOf(uint32_t id) const { return id < kEnvelopeCount ? &parameters_[id] : nullptr; }
  bool IsUntouched(uint32_t id) const;
  ParameterResult SetString(uint32_t id, const char* text);
  const char* GetString(uint32_t id) const;

  uint8_t timeMode = 3;
  double duration = 0.0;

 private:
  struct Setting {
    SettingKind kind = SettingKind::Text;
    float f32 = 0.0f;
    int32_t i32 = 0;
    uint32_t u32 = 0;
    char text[kStringCapacity] = {};
  };

  double PositionFor(uint32_t id, float time, bool writing) const;

  std::array<Setting, kLastId + 1 - kEnvelopeCount> settings_;
  std::array<Envelope, kEnvelopeCount> parameters_;
};
