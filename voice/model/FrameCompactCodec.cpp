#include "voice/model/FrameCompactCodec.h"

#include <cmath>
#include <numbers>

#include "voice/model/UnitConversions.h"
#include "voice/base/Numbers.h"

namespace {

constexpr double kFrequencySteps = 127.5;  // bytes per unit of harmonic number
constexpr double kFloor = 100.0;           // dB: magnitudes are stored from -100 dB up
constexpr double kAbsoluteSteps = 2.54;    // bytes per dB over -100..0
constexpr double kRelativeSteps = 1.27;    // bytes per dB over -100..100
constexpr uint8_t kNone = 255;

// The low 8 bits of trunc(v), defined for every v (0 where the truncation has no low bits).
uint8_t LowByte(double v) {
  if (!(std::fabs(v) < 9.2e18)) return 0;
  return static_cast<uint8_t>(static_cast<int64_t>(v) & 0xFF);
}

// The float nearest the decoded value can lie just below it and truncate to the byte
// before; the float just above is taken then, so that a value read back is stored again as
// the same byte.
template <typename Encode>
float Stable(double value, uint8_t byte, Encode encode) {
  float v = static_cast<float>(value);
  for (int32_t step = 0; step < 4 && encode(v) != byte; ++step) v = std::nextafter(v, HUGE_VALF);
  return v;
}

}  // namespace

uint8_t EncodeCompactFrequency(float value, int32_t index) {
  return LowByte((static_cast<double>(value) - index) * kFrequencySteps);
}

float DecodeCompactFrequency(uint8_t byte, int32_t index) {
  return Stable(index + byte * 2.0 / 255.0, byte, [index](float v) { return EncodeCompactFrequency(v, index); });
}

uint8_t EncodeCompactMagnitude(float value, bool relative) {
  if (value == kUnsetValue) return kNone;
  const double v = value;
  if (relative) return v > -kFloor && v <= kFloor ? LowByte((v + kFloor) * kRelativeSteps) : 0;
  return v > -kFloor && v <= 0.0 ? LowByte((v + kFloor) * kAbsoluteSteps) : 0;
}

float DecodeCompactMagnitude(uint8_t byte, bool relative) {
  if (byte == kNone) return kUnsetValue;
  return Stable(byte * (relative ? 100.0 : 50.0) / 127.0 - kFloor, byte,
                [relative](float v) { return EncodeCompactMagnitude(v, relative); });
}

uint8_t EncodeCompactPhase(float value) {
  const double w = value < 0.0f ? value + kTwoPi : value;
  return LowByte(w * 255.0 / kTwoPi);
}

float DecodeCompactPhase(uint8_t byte) {
  return Stable(byte * kTwoPi / 255.0, byte, [](float v) { return EncodeCompactPhase(v); });
}
