#include "voice/model/UnitConversions.h"

#include <cmath>

namespace {

// ln(10) / 20 and 1200 / ln(2), as the conversions have always written them.
constexpr double kNepersPerDb = 0.1151292546497;
constexpr double kCentsPerNeper = 1731.2340490668694;
constexpr double kReferencePitch = 440.0;
constexpr double kInverseFullScale = 1.0 / kFullScale;
static_assert(kFullScale == 32768.0 && kInverseFullScale * 32768.0 == 1.0);

}  // namespace

float DbToAmplitude(float db) {
  if (!(db > kNoLevel)) return 0.0f;
  return static_cast<float>(kFullScale * std::exp(static_cast<double>(db) * kNepersPerDb));
}

float AmplitudeToDb(float amplitude) {
  if (!(amplitude > 0.0f)) return kNoLevel;
  // Full scale is a power of two: the product is the exact quotient, without the division.
  return static_cast<float>(20.0 * std::log10(static_cast<double>(amplitude) * kInverseFullScale));
}

float HzToCents(float hz) {
  if (!(hz > 0.0f)) return kNoLevel;
  return static_cast<float>(kCentsPerNeper * std::log(static_cast<double>(hz) / kReferencePitch));
}
