// One resonance of the excitation-plus-resonances (EpR) voice model: a centre frequency, a
// gain in dB against full scale 32768 with its linear amplitude kept in step, and a
// bandwidth kept within 20..1500 Hz. A chunk object of type "RESO" whose body is empty: the
// values travel in the bodies of the frames that hold resonances, never in the chunk itself.
//
// Allocates nothing beyond the chunk base; evaluation reads the resonance response tables.
// One thread at a time.
#pragma once

#include <cstdint>

#include "voice/base/ChunkObject.h"

class ResonanceChunk : public ChunkObject {
 public:
  static constexpr uint32_t kTypeCode = MakeChunkType("RESO");
  static constexpr double kDefaultFrequency = 1000.0;
  static constexpr double kDefaultGainDb = -20.0;
  static constexpr double kDefaultBandwidth = 200.0;
  static constexpr double kMinBandwidth = 20.0;
  static constexpr double kMaxBandwidth = 1500.0;

  ResonanceChunk();
  // The factory registered for "RESO": a default resonance, or null when memory runs out.
  static ChunkObject* Create();

  // Stores the three values; the bandwidth is limited to 20..1500 Hz (20 for a value that is
  // not a number) and the linear amplitude follows the gain (0 for -FLT_MAX or below).
  void Set(double centre, double gain, double width);
  void SetGainDb(double gain) { Set(centreFrequency, gain, bandwidth); }
  void SetFrequencyHz(double centre) { Set(centre, gainDb, bandwidth); }
  // Sets the destination to this resonance's values; nothing for null. Returns 0.
  int32_t CopyTo(ResonanceChunk* destination) const;
  // Level of this resonance at f in dB against 32768; -FLT_MAX where its magnitude is 0.
  double LevelDbAt(double f) const;
  // Sets the destination between this resonance (t = 0) and the other (t = 1): the centre
  // on the cents scale, gain and bandwidth linearly. Nothing when either pointer is null.
  int32_t InterpolateTo(const ResonanceChunk* other, ResonanceChunk* destination, float t) const;

  ChunkResult WriteBody(ChunkStream& stream) override;
  ChunkResult ReadBody(ChunkStream& stream) override;

  double centreFrequency = 0.0;  // Hz
  double gainDb = 0.0;           // dB against 32768
  double linearGain = 0.0;       // 32768 * 10^(gainDb / 20)
  double bandwidth = 0.0;        // Hz, 20..1500
};
