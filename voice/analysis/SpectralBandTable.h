// The spectral band table: 19 overlapping bands from 25 Hz to about 8.6 kHz, and the band
// residual of a magnitude spectrum, i.e. how far each bin's natural logarithm stands out
// above a smooth envelope through the band means (floored at 0). The pitch estimation stage
// embeds one and reads the residual at its peaks' frequencies.
//
// Allocates the bands on construction and the residual and band profiles when a spectrum of
// a new size arrives; otherwise nothing. One thread at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "voice/base/Envelope.h"

struct SpectralBand {
  float lowHz = 0.0f;
  float centreHz = 0.0f;
  float highHz = 0.0f;
  int32_t lowBin = 0;
  int32_t centreBin = 0;
  int32_t highBin = 0;
  int32_t widthBins = 0;
  std::vector<float> profile;  // highBin values: the periodicity profile over periods in bins
};

class SpectralBandTable {
 public:
  static constexpr int32_t kBandCount = 19;
  static constexpr float kTopFrequency = 22050.0f;

  SpectralBandTable();

  // Fills `residual` with the band residual of the n-bin spectrum (bins over 0..22050 Hz).
  // fromDecibels: the spectrum holds dB re 32768 and is turned into power first.
  // withPeriodicity: also the periodicity profile of every band.
  void BuildResidual(const float* spectrum, int32_t n, bool fromDecibels, bool withPeriodicity);
  // The band's periodicity profile from the residual of the last build.
  void ComputePeriodicity(int32_t band);

  std::vector<SpectralBand> bands;
  int32_t bandCount = kBandCount;
  int32_t binCount = 0;  // the spectrum size the bin indices were computed for
  float topFrequency = kTopFrequency;
  double binsPerHz = 0.0;
  std::vector<float> residual;

 private:
  // The residual at a fractional bin, linearly interpolated (0 beyond the spectrum).
  double ResidualAt(double bin) const;
  // The envelope through the band means; kept between builds so that a build allocates
  // nothing once its points exist.
  Envelope meanCurve_;
  std::vector<double> bandMeans_;
};
