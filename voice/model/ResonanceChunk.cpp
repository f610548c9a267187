/*
 * Keeps one resonance's values consistent and converts between dB, cents and linear amplitude.
 * Construction, copying and interpolation all end in Set, which limits the bandwidth and
 * recomputes linearGain; writing gainDb directly would leave linearGain stale. LevelDbAt passes
 * the object to ResonanceMagnitude and turns the linear result back into dB.
 */
#include "voice/model/ResonanceChunk.h"

#include <cfloat>
#include <cmath>
#include <new>

#include "voice/model/ResonanceResponse.h"
#include "voice/model/UnitConversions.h"
#include "voice/base/ChunkTypeRegistry.h"

namespace {

const ChunkTypeRegistration kRegistration(ResonanceChunk::Create, ResonanceChunk::kTypeCode);

constexpr double kNepersPerDb = 0.1151292546497;
constexpr double kReferencePitch = 440.0;
constexpr double kCentsPerOctave = 1200.0;

double CentsOf(double hz) { return hz > 0.0 ? kCentsPerOctave * std::log2(hz / kReferencePitch) : -FLT_MAX; }

}  // namespace

ResonanceChunk::ResonanceChunk() : ChunkObject(kTypeCode) { Set(kDefaultFrequency, kDefaultGainDb, kDefaultBandwidth); }

ChunkObject* ResonanceChunk::Create() { return new (std::nothrow) ResonanceChunk(); }

void ResonanceChunk::Set(double centre, double gain, double width) {
  centreFrequency = centre;
  gainDb = gain;
  // Negated so that NaN fails the comparison and takes this branch too; width < kMinBandwidth
  // would let it through.
  if (!(width >= kMinBandwidth))
    width = kMinBandwidth;
  else if (width > kMaxBandwidth)
    width = kMaxBandwidth;
  bandwidth = width;
  // A gain of -20 dB gives exp(-2.3026) = 0.1, a tenth of full scale.
  linearGain = gain <= -FLT_MAX ? 0.0 : kFullScale * std::exp(gain * kNepersPerDb);
}

int32_t ResonanceChunk::CopyTo(ResonanceChunk* destination) const {
  if (destination != nullptr) destination->Set(centreFrequency, gainDb, bandwidth);
  return 0;
}

double ResonanceChunk::LevelDbAt(double f) const {
  const double magnitude = ResonanceMagnitude(*this, f);
  if (!(magnitude > 0.0)) return -FLT_MAX;
  return 20.0 * std::log10(magnitude / kFullScale);
}

int32_t ResonanceChunk::InterpolateTo(const ResonanceChunk* other, ResonanceChunk* destination, float t) const {
  if (other == nullptr || destination == nullptr) return 0;
  const double from = CentsOf(centreFrequency);
  const float cents = static_cast<float>(from + t * (CentsOf(other->centreFrequency) - from));
  // Halfway from 440 to 880 Hz is 600 cents, so about 622.3 Hz rather than 660. Two centres at or
  // below 0 Hz stay at -FLT_MAX cents and give 0.
  const double centre = cents == -FLT_MAX ? 0.0 : kReferencePitch * std::exp2(cents / kCentsPerOctave);
  destination->Set(centre, gainDb + t * (other->gainDb - gainDb), bandwidth + t * (other->bandwidth - bandwidth));
  return 0;
}

ChunkResult ResonanceChunk::WriteBody(ChunkStream&) { return ChunkResult::kOk; }
ChunkResult ResonanceChunk::ReadBody(ChunkStream&) { return ChunkResult::kOk; }
