/*
 * Keeps the master windows end to end in one vector, so a type's table starts at type * 10001.
 * Static initialisation fills it through kTablesBuiltAtLoad; an earlier call from another static
 * initialiser builds it on demand through the same local static.
 */
#include "voice/analysis/WindowTables.h"

#include <cmath>
#include <vector>

#include "voice/analysis/AnalysisWindows.h"
#include "voice/analysis/SpectralAnalyzer.h"

namespace {

// The stored tables keep six decimal places.
constexpr double kTableResolution = 1e6;
// Type 10's table holds the Kaiser window of type 6 (alpha 3.0).
constexpr int32_t kTableOfType10 = 6;

void GenerateTable(int32_t type, float* out) {
  const int32_t shape = type == kCosineSum4 ? kTableOfType10 : type;
  SpectralAnalyzer::SetWindow(kStoredWindowLength, shape, out, false);
  for (int32_t i = 0; i < kStoredWindowLength; ++i) {
    // Rounding happens in double before narrowing: 0.00012345 becomes 0.000123.
    out[i] = static_cast<float>(std::round(out[i] * kTableResolution) / kTableResolution);
  }
}

const std::vector<float>& Tables() {
  static const std::vector<float> tables = [] {
    std::vector<float> all(static_cast<size_t>(kStoredWindowTypes) * kStoredWindowLength);
    for (int32_t type = 0; type < kStoredWindowTypes; ++type) {
      GenerateTable(type, all.data() + static_cast<size_t>(type) * kStoredWindowLength);
    }
    return all;
  }();
  return tables;
}

[[maybe_unused]] const bool kTablesBuiltAtLoad = (Tables(), true);

}  // namespace

const float* StoredWindowTable(int32_t type) {
  // An unknown type, 12 included, gets the kBlackmanHarris61 table instead of an offset outside
  // the vector.
  if (type < 0 || type >= kStoredWindowTypes) type = kBlackmanHarris61;
  return Tables().data() + static_cast<size_t>(type) * kStoredWindowLength;
}
