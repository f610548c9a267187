// The resonance chunk and the response tables: table entries against the resonator formula
// (Python), the lookups' bilinear reads, Set's limits, interpolation on the cents scale.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "tests/voice/model/ModelOracle.h"
#include "voice/model/ResonanceResponse.h"
#include "voice/model/ResonanceTables.h"
#include "voice/model/ResonanceChunk.h"
#include "voice/base/ChunkTypeRegistry.h"

namespace {

// Checks the response tables, the lookups that read them and the chunk that parameterises them, in
// that order, so that the interpolation tests can rest on cells already compared with the oracle.
// Power and Phase address the flat tables row by row, and later tests form their expected values
// from these same cells. A chunk gets its centre, gain and bandwidth through Set; the lookups then
// turn bandwidth into a row and distance from the centre into a column, and scale the power by
// linearGain.
double Power(int32_t row, int32_t column) { return ResonancePowerTable()[row * kResonanceTableColumns + column]; }
double Phase(int32_t row, int32_t column) { return ResonancePhaseTable()[row * kResonanceTableColumns + column]; }

TEST(ResonanceTables, HoldTheResonatorResponseRoundedToEightDecimals) {
  // A spread of cells, the corners and the telling entries among them.
  std::vector<std::pair<int32_t, int32_t>> cells = {{0, 0},   {0, 1},    {0, 2},   {0, 100},  {0, 1600}, {50, 100},
                                                    {148, 1}, {148, 100}, {148, 400}, {73, 777}, {10, 33}, {120, 1599}};
  std::vector<std::string> args;
  for (auto [r, c] : cells) {
    // A row stands for a bandwidth from 20 Hz in steps of 10, a column for a distance in steps of
    // 5 Hz. Cell {50, 100} is therefore asked of the oracle as 520 and 500.
    args.push_back(std::to_string(20 + 10 * r));
    args.push_back(std::to_string(5 * c));
  }
  const std::vector<double> expected = model_oracle::Run("resonance", args);
  // The oracle answers with power, then phase, for each cell; the loop below indexes by that
  // layout, so a short answer has to stop the test here.
  ASSERT_EQ(expected.size(), 2 * cells.size());
  for (size_t k = 0; k < cells.size(); ++k) {
    auto [r, c] = cells[k];
    EXPECT_NEAR(Power(r, c), expected[2 * k], 1e-12) << r << "," << c;
    EXPECT_NEAR(Phase(r, c), expected[2 * k + 1], 1e-12) << r << "," << c;
  }
  // The entries the tables are known by.
  EXPECT_DOUBLE_EQ(Power(0, 1), 0.79999519);
  EXPECT_DOUBLE_EQ(Phase(0, 100), -2.95918982);
  EXPECT_DOUBLE_EQ(Power(50, 100), 0.20028914);
  EXPECT_DOUBLE_EQ(Phase(148, 400), -1.87454215);
  for (int32_t r = 0; r < kResonanceTableRows; ++r) {
    EXPECT_DOUBLE_EQ(Power(r, 0), 1.00000007);
    EXPECT_EQ(Phase(r, 0), 0.0);
    EXPECT_EQ(Power(r, 1600), 0.0);
  }
}

TEST(ResonanceChunk, SetLimitsTheBandwidthAndFollowsTheGain) {
  ResonanceChunk r;
  EXPECT_EQ(r.GetTypeCode(), MakeChunkType("RESO"));
  EXPECT_EQ(r.centreFrequency, 1000.0);
  EXPECT_EQ(r.gainDb, -20.0);
  EXPECT_EQ(r.bandwidth, 200.0);
  // Full scale is 32768, so -20 dB gives 32768 * 10^(-20/20) = 3276.8.
  EXPECT_NEAR(r.linearGain, 3276.8, 1e-9);
  r.Set(500.0, -20.0, 10.0);
  EXPECT_EQ(r.bandwidth, 20.0);
  r.Set(500.0, -20.0, 2000.0);
  EXPECT_EQ(r.bandwidth, 1500.0);
  // NaN must end at the lower limit and not pass through the clamp, since the bandwidth later
  // selects a table row.
  r.Set(500.0, -20.0, std::nan(""));
  EXPECT_EQ(r.bandwidth, 20.0);
  // -FLT_MAX stands for silence: the linear gain becomes exactly zero, and the level comes back as
  // -FLT_MAX instead of the logarithm of zero.
  r.Set(500.0, -FLT_MAX, 300.0);
  EXPECT_EQ(r.linearGain, 0.0);
  EXPECT_EQ(r.LevelDbAt(500.0), -FLT_MAX);
  EXPECT_EQ(ResonanceMagnitude(r, 700.0), 0.0);
  r.SetGainDb(0.0);
  EXPECT_EQ(r.linearGain, 32768.0);
  r.SetFrequencyHz(800.0);
  EXPECT_EQ(r.centreFrequency, 800.0);
  EXPECT_EQ(r.gainDb, 0.0);
  ResonanceChunk copy;
  EXPECT_EQ(r.CopyTo(&copy), 0);
  EXPECT_EQ(r.CopyTo(nullptr), 0);
  EXPECT_EQ(copy.centreFrequency, 800.0);
  EXPECT_EQ(copy.bandwidth, 300.0);
  std::unique_ptr<ChunkObject> made(ChunkTypeRegistry::Library().Create(ResonanceChunk::kTypeCode));
  EXPECT_NE(dynamic_cast<ResonanceChunk*>(made.get()), nullptr);
}

TEST(ResonanceResponse, ReadsTheTablesBilinearlyAtWholeHertzDistances) {
  ResonanceChunk r;
  r.Set(1000.0, -6.0, 200.0);
  // At the centre: the first entry times the linear amplitude, whatever the bandwidth.
  EXPECT_NEAR(ResonanceMagnitude(r, 1000.0), 1.00000007 * r.linearGain, 1e-9);
  const double levelAtCentre = -6.0 + 20.0 * std::log10(1.00000007);
  EXPECT_NEAR(r.LevelDbAt(1000.0), levelAtCentre, 1e-9);

  // 7.9 Hz away reads column position 1.4 (the distance first truncated to 7 Hz).
  r.Set(1000.0, 0.0, 200.0);
  // Bandwidth 200 is row (200 - 20) / 10 = 18, and 7 Hz is column 7 / 5 = 1.4, hence columns 1 and
  // 2 with weight 0.4.
  const double at7 = Power(18, 1) + (Power(18, 2) - Power(18, 1)) * 0.4;
  EXPECT_NEAR(ResonanceMagnitude(r, 1007.9), at7 * 32768.0, 1e-9);
  EXPECT_NEAR(ResonanceMagnitude(r, 992.1), at7 * 32768.0, 1e-9);
  // 12.7 Hz reads column position 2.4.
  EXPECT_NEAR(ResonanceMagnitude(r, 1012.7), (Power(18, 2) + (Power(18, 3) - Power(18, 2)) * 0.4) * 32768.0, 1e-9);
  // Between rows: 225 Hz is halfway between rows 20 and 21.
  r.Set(1000.0, 0.0, 225.0);
  EXPECT_NEAR(ResonanceMagnitude(r, 1100.0), (Power(20, 20) + Power(21, 20)) / 2.0 * 32768.0, 1e-9);
  // 9000 Hz away reads column 1599 alone; 1500 Hz bandwidth reads row 147 alone.
  r.Set(1000.0, 0.0, 1500.0);
  EXPECT_NEAR(ResonanceMagnitude(r, 10000.0), Power(147, 1599) * 32768.0, 1e-12);
  EXPECT_NEAR(ResonanceMagnitude(r, 1500.0), Power(147, 100) * 32768.0, 1e-9);

  double magnitude = 0.0;
  // Starts away from zero, so that the exact zero expected below the centre shows that the lookup
  // wrote it.
  double phase = 1.0;
  r.Set(1000.0, 0.0, 200.0);
  ResonanceResponse(r, 999.0, magnitude, phase);
  EXPECT_EQ(phase, 0.0);
  ResonanceResponse(r, 1001.0, magnitude, phase);
  EXPECT_NEAR(phase, Phase(18, 0) + (Phase(18, 1) - Phase(18, 0)) * 0.2, 1e-12);
  EXPECT_LT(phase, 0.0);
  EXPECT_NEAR(magnitude, ResonanceMagnitude(r, 1001.0), 1e-12);
}

TEST(ResonanceChunk, InterpolatesTheCentreOnTheCentsScale) {
  ResonanceChunk a;
  ResonanceChunk b;
  ResonanceChunk d;
  a.Set(250.0, -10.0, 100.0);
  b.Set(1000.0, -20.0, 300.0);
  EXPECT_EQ(a.InterpolateTo(&b, &d, 0.5f), 0);
  // 250 to 1000 Hz is two octaves, so halfway in cents is one octave up, 500 Hz; a linear mean
  // would give 625. Gain and bandwidth do take the linear mean.
  EXPECT_NEAR(d.centreFrequency, 500.0, 1e-3);
  EXPECT_DOUBLE_EQ(d.gainDb, -15.0);
  EXPECT_DOUBLE_EQ(d.bandwidth, 200.0);
  EXPECT_EQ(a.InterpolateTo(nullptr, &d, 0.5f), 0);
  EXPECT_EQ(a.InterpolateTo(&b, nullptr, 0.5f), 0);
  // The bandwidth clamp applies to the result.
  b.Set(1000.0, -20.0, 1500.0);
  a.Set(250.0, -10.0, 20.0);
  EXPECT_EQ(a.InterpolateTo(&b, &d, 1.0f), 0);
  EXPECT_NEAR(d.centreFrequency, 1000.0, 1e-3);
}

TEST(ResonanceResponse, TruncAbsDropsSignAndFraction) {
  EXPECT_EQ(TruncAbs(-7.9), 7);
  EXPECT_EQ(TruncAbs(12.999), 12);
  EXPECT_EQ(TruncAbs(-0.5), 0);
  EXPECT_EQ(TruncAbs(std::nan("")), 0);
  // A value beyond the 64-bit range saturates; a plain cast would be undefined there.
  EXPECT_EQ(TruncAbs(1e300), INT64_MAX);
}

TEST(ResonanceChunk, StoresAnEmptyBody) {
  std::FILE* file = std::tmpfile();
  ChunkStream stream(file, 0);
  ResonanceChunk r;
  r.Set(123.0, -3.0, 77.0);
  r.Write(stream);
  // The eight bytes are the chunk header alone; none of the values passed to Set reach the stream.
  EXPECT_EQ(stream.GetPosition(), 8);
  std::fclose(file);
}

}  // namespace
