/*
 * Evaluates a resonance by table lookup. Locate turns the distance from the centre and the
 * bandwidth into a cell and two weights, Interpolate blends the four corners, and linearGain
 * scales the power value. Both tables share one layout, so ResonanceResponse locates once and
 * reads twice.
 */
#include "voice/model/ResonanceResponse.h"

#include <cmath>

#include "voice/model/ResonanceTables.h"
#include "voice/model/ResonanceChunk.h"

namespace {

constexpr double kColumnsPerHz = 1.0 / kResonanceColumnDistanceStep;  // 0.2
constexpr double kRowsPerHz = 1.0 / kResonanceRowBandwidthStep;        // 0.1
constexpr double kLastColumnPosition = kResonanceTableColumns - 2;     // 1599: column 1600 weighs 0
constexpr double kLastRowPosition = kResonanceTableRows - 2;           // 147: row 148 weighs 0
constexpr double kLowestBandwidth = 20.0;

// Cell and weights of one lookup.
struct TablePosition {
  int32_t at;  // index of the cell's first corner
  double u;    // column weight
  double v;    // row weight
};

TablePosition Locate(const ResonanceChunk& resonance, double f) {
  // The distance counts in whole hertz; a position that is not a number reads the far end.
  double x = std::trunc(std::fabs(f - resonance.centreFrequency)) * kColumnsPerHz;
  // Distances from 7995 Hz up share this last position, which keeps row[1] inside the table.
  if (!(x <= kLastColumnPosition)) x = kLastColumnPosition;
  double y = (resonance.bandwidth - kLowestBandwidth) * kRowsPerHz;
  // The bandwidth field is public and may not have passed through Set, so the row is limited here
  // as well.
  if (!(y >= 0.0)) y = 0.0;
  if (y > kLastRowPosition) y = kLastRowPosition;
  const int32_t i = static_cast<int32_t>(x);
  const int32_t j = static_cast<int32_t>(y);
  // Centre 1000, bandwidth 200 and f = 1012.7 give x = 12 * 0.2 = 2.4 and y = 18: index 18 * 1601
  // + 2 = 28820, u = 0.4, v = 0.
  return {j * kResonanceTableColumns + i, x - i, y - j};
}

double Interpolate(const double* table, const TablePosition& p) {
  const double* row = table + p.at;
  const double* next = row + kResonanceTableColumns;
  const double a = row[0] + (row[1] - row[0]) * p.u;
  const double b = next[0] + (next[1] - next[0]) * p.u;
  return a + (b - a) * p.v;
}

}  // namespace

double ResonanceMagnitude(const ResonanceChunk& resonance, double f) {
  return Interpolate(ResonancePowerTable(), Locate(resonance, f)) * resonance.linearGain;
}

void ResonanceResponse(const ResonanceChunk& resonance, double f, double& magnitude, double& phase) {
  const TablePosition p = Locate(resonance, f);
  magnitude = Interpolate(ResonancePowerTable(), p) * resonance.linearGain;
  phase = f < resonance.centreFrequency ? 0.0 : Interpolate(ResonancePhaseTable(), p);
}

int64_t TruncAbs(double x) {
  const double magnitude = std::fabs(x);
  // Converting 2^63 or more to int64_t is undefined, so such values, infinity and NaN are settled
  // before the cast.
  if (!(magnitude < 9223372036854775808.0)) return std::isnan(x) ? 0 : INT64_MAX;
  return static_cast<int64_t>(magnitude);
}
