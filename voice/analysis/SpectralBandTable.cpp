#include "voice/analysis/SpectralBandTable.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

// Construction rule: each band spans at least two thirds of an octave and at least 100 Hz,
// and the next band starts at this band's centre.
constexpr double kFirstLowHz = 50.0;
constexpr double kMinOctaves = 2.0 / 3.0;
constexpr double kMinWidthHz = 100.0;
// The four lowest bands are widened by hand.
struct BandOverride {
  int32_t band;
  double low;
  double high;  // <= 0: keep the rule's
};
constexpr BandOverride kOverrides[] = {{0, 25.0, 125.0}, {1, 65.0, 175.0}, {2, 110.0, 0.0}, {3, 145.0, 0.0}};

// The envelope through the band means: a point array over normalised frequency.
constexpr float kCurveLimit = 20000.0f;
constexpr float kNoLevelDb = -3.4028235e38f;

// Periodicity profile: fractional period steps and the weighting of the comb. Each multiple
// of a period counts its prominence over the residual half and two thirds of a period on,
// weighted by exp(-kCombDecay * (its frequency - the band's low edge) / kCombSpanHz), so
// that the multiples near the band's bottom lead; the sum is scaled by
// 0.25 + 0.75 / (number of multiples).
constexpr double kStepScale = 0.25;
constexpr double kMinStep = 0.05;
constexpr double kStepRatioOffset = 10.0;
constexpr double kCombDecay = 0.05;
constexpr double kCombSpanHz = 20.0;
constexpr double kCombBase = 0.25;
constexpr double kCombShare = 0.75;
constexpr int32_t kShortestPeriod = 3;

}  // namespace

SpectralBandTable::SpectralBandTable() : bands(kBandCount), bandMeans_(kBandCount, 0.0) {
  double low = kFirstLowHz;
  for (SpectralBand& b : bands) {
    const double high = std::max(low * std::pow(2.0, kMinOctaves), low + kMinWidthHz);
    const double centre = std::sqrt(low * high);
    b.lowHz = static_cast<float>(low);
    b.highHz = static_cast<float>(high);
    b.centreHz = static_cast<float>(centre);
    low = centre;
  }
  for (const BandOverride& o : kOverrides) {
    SpectralBand& b = bands[static_cast<size_t>(o.band)];
    b.lowHz = static_cast<float>(o.low);
    if (o.high > 0.0) b.highHz = static_cast<float>(o.high);
    b.centreHz = static_cast<float>(std::sqrt(static_cast<double>(b.lowHz) * b.highHz));
  }
  meanCurve_.Configure(EnvelopeMode::PointArray, EnvelopeValueType::Float, EnvelopeInterpolation::Linear, -kCurveLimit,
                       kCurveLimit, 0.0f, 1, false, false);
}

void SpectralBandTable::BuildResidual(const float* spectrum, int32_t n, bool fromDecibels, bool withPeriodicity) {
  if (spectrum == nullptr || n < 1) return;
  if (n != binCount) {
    binCount = n;
    binsPerHz = (n - 1) / static_cast<double>(topFrequency);
    auto toBin = [this](float hz) { return static_cast<int32_t>(hz * binsPerHz + 0.5); };
    for (SpectralBand& b : bands) {
      b.lowBin = toBin(b.lowHz);
      b.centreBin = toBin(b.centreHz);
      b.highBin = toBin(b.highHz);
      b.widthBins = b.highBin - b.lowBin;
      b.profile.assign(static_cast<size_t>(b.highBin), 0.0f);
    }
    residual.assign(static_cast<size_t>(n), 0.0f);
  }

  for (int32_t i = 0; i < n; ++i) {
    double x = spectrum[i];
    if (fromDecibels) {
      x = x <= kNoLevelDb ? 0.0 : std::pow(10.0, x / 20.0) * 32768.0;
      x *= x;
    }
    residual[static_cast<size_t>(i)] = static_cast<float>(std::log(x));
  }

  // Band means; a band that spans no bin (spectra below about 222 bins) takes the mean of
  // its nearest lower neighbour that has one, else of the nearest higher one.
  auto meanOf = [this](int32_t from, int32_t to) {
    double sum = 0.0;
    for (int32_t i = from; i < to; ++i) sum += residual[static_cast<size_t>(i)];
    return sum / (to - from);
  };
  std::vector<bool> defined(kBandCount, false);
  for (int32_t k = 0; k < kBandCount; ++k) {
    const SpectralBand& b = bands[static_cast<size_t>(k)];
    const int32_t from = std::max(b.lowBin, 0);
    const int32_t to = std::min(b.highBin, n);
    if (to > from) {
      bandMeans_[static_cast<size_t>(k)] = meanOf(from, to);
      defined[static_cast<size_t>(k)] = true;
    }
  }
  for (int32_t k = 0; k < kBandCount; ++k) {
    if (defined[static_cast<size_t>(k)]) continue;
    int32_t source = -1;
    for (int32_t d = 1; d < kBandCount && source < 0; ++d) {
      if (k - d >= 0 && defined[static_cast<size_t>(k - d)]) source = k - d;
      else if (k + d < kBandCount && defined[static_cast<size_t>(k + d)]) source = k + d;
    }
    bandMeans_[static_cast<size_t>(k)] = source >= 0 ? bandMeans_[static_cast<size_t>(source)] : 0.0;
  }

  meanCurve_.Reset();
  const int32_t firstHigh = std::min(bands[0].highBin, n);
  meanCurve_.SetValue(0.0, static_cast<float>(firstHigh > 0 ? meanOf(0, firstHigh) : bandMeans_[0]));
  for (int32_t k = 0; k < kBandCount; ++k) {
    meanCurve_.SetValue(bands[static_cast<size_t>(k)].centreHz / static_cast<double>(topFrequency),
                        static_cast<float>(bandMeans_[static_cast<size_t>(k)]));
  }
  // Flat above the last band's centre.
  meanCurve_.SetValue(1.0, static_cast<float>(bandMeans_[kBandCount - 1]));

  for (int32_t i = 0; i < n; ++i) {
    const double v = residual[static_cast<size_t>(i)] - meanCurve_.GetValue(i / (n - 0.1));
    // A zero bin (logarithm -inf) floors to 0 as well, never to NaN.
    residual[static_cast<size_t>(i)] = v > 0.0 ? static_cast<float>(v) : 0.0f;
  }
  if (withPeriodicity) {
    for (int32_t k = 0; k < kBandCount; ++k) ComputePeriodicity(k);
  }
}

double SpectralBandTable::ResidualAt(double bin) const {
  if (bin < 0.0 || bin > binCount - 1) return 0.0;
  const int32_t i = static_cast<int32_t>(bin);
  const double f = bin - i;
  const double a = residual[static_cast<size_t>(i)];
  const double b = i + 1 < binCount ? residual[static_cast<size_t>(i + 1)] : a;
  return a + f * (b - a);
}

void SpectralBandTable::ComputePeriodicity(int32_t index) {
  if (index < 0 || index >= kBandCount || binCount < 2) return;
  SpectralBand& b = bands[static_cast<size_t>(index)];
  if (b.highBin <= kShortestPeriod) return;
  const double hzPerBin = topFrequency / static_cast<double>(binCount - 1);
  for (int32_t k = kShortestPeriod; k < b.highBin; ++k) {
    float& out = b.profile[static_cast<size_t>(k)];
    out = 0.0f;
    const double step = std::max(kStepScale / std::max(b.widthBins / static_cast<double>(k) - kStepRatioOffset, 1.0),
                                 kMinStep);
    double best = -DBL_MAX;
    for (double q = k - 0.5; q < k + 0.5; q += step) {
      double sum = 0.0;
      int32_t multiples = 0;
      for (double m = std::ceil(b.lowBin / q) * q; m <= b.highBin; m += q) {
        if (m <= 0.0) continue;
        const double prominence =
            ResidualAt(m) - std::max(ResidualAt(m + q / 2.0), ResidualAt(m + 2.0 * q / 3.0));
        sum += prominence * std::exp(-kCombDecay * (m - b.lowBin) * hzPerBin / kCombSpanHz);
        ++multiples;
      }
      const double value = sum * (kCombBase + kCombShare / std::max(multiples, 1));
      best = std::max(best, value);
    }
    out = static_cast<float>(best);
  }
}
