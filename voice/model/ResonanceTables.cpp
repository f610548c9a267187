// The two resonance tables, computed from the resonator formula and rounded to 8 decimals
// the way the stored tables always were.
#include "voice/model/ResonanceTables.h"

#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr double kInternalRate = 22050.0;
constexpr double kLowestBandwidth = 20.0;
constexpr double kCentreFactor = 1.00000007;
constexpr double kTaperWidth = 2000.0;  // Hz
constexpr double kDecimals = 1e8;

double RoundToDecimals(double value) { return std::round(value * kDecimals) / kDecimals; }

struct ResonanceTables {
  std::vector<double> power;
  std::vector<double> phase;

  ResonanceTables()
      : power(static_cast<size_t>(kResonanceTableRows) * kResonanceTableColumns),
        phase(static_cast<size_t>(kResonanceTableRows) * kResonanceTableColumns) {
    constexpr double pi = std::numbers::pi;
    // A column's distance from the centre gives every row the same angle and taper: they are
    // worked out once per column.
    std::vector<double> cosines(kResonanceTableColumns);
    std::vector<double> sines(kResonanceTableColumns);
    std::vector<double> tapers(kResonanceTableColumns);
    for (int32_t c = 0; c < kResonanceTableColumns; ++c) {
      const double distance = kResonanceColumnDistanceStep * c;
      const double delta = 2.0 * pi * distance / kInternalRate;
      cosines[static_cast<size_t>(c)] = std::cos(delta);
      sines[static_cast<size_t>(c)] = std::sin(delta);
      tapers[static_cast<size_t>(c)] = std::exp(-(distance / kTaperWidth) * (distance / kTaperWidth));
    }
    for (int32_t r = 0; r < kResonanceTableRows; ++r) {
      const double bandwidth = kLowestBandwidth + kResonanceRowBandwidthStep * r;
      const double rho = std::exp(-pi * bandwidth / kInternalRate);
      const double gain = (1.0 - rho) * (1.0 - rho);
      for (int32_t c = 0; c < kResonanceTableColumns; ++c) {
        const double cosine = cosines[static_cast<size_t>(c)];
        const double denominator = 1.0 - 2.0 * rho * cosine + rho * rho;
        const size_t at = static_cast<size_t>(r) * kResonanceTableColumns + c;
        power[at] = RoundToDecimals(kCentreFactor * gain / denominator * tapers[static_cast<size_t>(c)]);
        // Exactly 0 at the centre; rounding must not leave -0.0 there.
        phase[at] = RoundToDecimals(-2.0 * std::atan2(rho * sines[static_cast<size_t>(c)], 1.0 - rho * cosine)) + 0.0;
      }
    }
  }
};

const ResonanceTables& Tables() {
  static const ResonanceTables tables;
  return tables;
}

}  // namespace

const double* ResonancePowerTable() { return Tables().power.data(); }
const double* ResonancePhaseTable() { return Tables().phase.data(); }
void BuildResonanceTables() { Tables(); }
