// Frame analysis (AnalyzeFrame, MagnitudeSpectrum, the bin weighting) against numpy and
// closed forms.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/voice/analysis/SpectralOracle.h"
#include "voice/analysis/AnalysisWindows.h"
#include "voice/analysis/SpectralAnalyzer.h"

namespace {

// Output arrays of AnalyzeFrame; AnalyzeFrame allocates them with new[] for the caller.
struct Outputs {
  float* magnitudes = nullptr;
  float* phases = nullptr;
  float* spectrum = nullptr;
  // Starts at -1 so that the 0 reported for a refused frame can be told from a count that was
  // never written.
  int32_t bins = -1;
  // Arrays that a mode leaves null are fine here, since delete[] of null does nothing. Pass
  // Outputs by reference only: a copy would free the same arrays twice.
  ~Outputs() {
    delete[] magnitudes;
    delete[] phases;
    delete[] spectrum;
  }
};

// Sample selects the AnalyzeFrame overload, 16-bit or float. The pointers in out go in as they
// are, so a second call with the same Outputs offers its earlier arrays for reuse.
template <typename Sample>
int32_t Analyze(SpectralAnalyzer& analyzer, const Sample* x, int32_t size, int32_t mode, Outputs& out,
                float factor = 2.0f, int32_t type = kBlackmanHarris4, bool useTable = false) {
  return analyzer.AnalyzeFrame(x, size, type, 0, out.magnitudes, out.phases, out.bins, mode, &out.spectrum, factor,
                               useTable, false);
}

// The remainder lies in [-pi, pi], so angles on either side of the turn compare as close: 3.1 and
// -3.1 differ by 6.2 - 6.283 = -0.083, not by 6.2.
double WrappedDifference(double a, double b) { return std::remainder(a - b, 2.0 * M_PI); }

TEST(AnalyzeFrame, MatchesNumpyOfTheZeroPhaseWindowedFrameAtEverySize) {
  std::vector<int32_t> sizes;
  std::vector<float> samples;
  std::string args = "2.0 ";
  std::mt19937 gen(11);
  std::uniform_real_distribution<float> u(-3000.0f, 3000.0f);
  for (int32_t n = 2; n <= kMaxFftSize; n *= 2) {
    const int32_t size = n / 2 + 1;  // padding 2 gives a transform of n
    sizes.push_back(size);
    // The sizes follow the padding factor 2.0 in the argument string. That factor has to equal the
    // default factor of Analyze, or the reference would describe another transform length.
    args += std::to_string(size) + " ";
    for (int32_t i = 0; i < size; ++i) samples.push_back(u(gen));
  }
  const std::vector<double> expected = spectral_oracle::Run("frame", samples, args);

  SpectralAnalyzer analyzer(nullptr);
  size_t at = 0;
  size_t expectedAt = 0;
  for (int32_t size : sizes) {
    const float* x = samples.data() + at;
    // Each reference record starts with its transform length N, followed by N interleaved values,
    // N/2 + 1 levels and N/2 + 1 phases. For N = 16 that is 1 + 16 + 9 + 9 = 35 doubles.
    const int32_t N = static_cast<int32_t>(expected[expectedAt]);
    const double* interleaved = expected.data() + expectedAt + 1;
    const double* levels = interleaved + N;
    const double* phases = levels + N / 2 + 1;
    // Both offsets move on here, before the checks. The pointers above already refer to this
    // record, so nothing below may use at or expectedAt for it.
    expectedAt += 1 + N + 2 * (N / 2 + 1);
    at += size;

    Outputs spectrumOnly;
    ASSERT_EQ(Analyze(analyzer, x, size, SpectralAnalyzer::kSpectrumOnly, spectrumOnly), 0);
    // bins is the index of the Nyquist bin, so the level and phase arrays hold bins + 1 entries.
    ASSERT_EQ(spectrumOnly.bins, N / 2) << size;
    // Energy of the windowed frame, by Parseval from the reference spectrum.
    double energy = interleaved[0] * interleaved[0] + (N > 1 ? interleaved[1] * interleaved[1] : 0.0);
    // The interior bins count twice because a real signal's spectrum has a mirrored half that is
    // not stored. DC and Nyquist, packed at indices 0 and 1, count once.
    for (int32_t i = 2; i < N; ++i) energy += 2.0 * interleaved[i] * interleaved[i];
    energy /= N;
    // Based on the energy after windowing, since that is what enters the transform. The raw
    // samples would give too loose a bound.
    const double tolerance = 8.0 * FLT_EPSILON * (std::log2(N) + 1.0) * std::sqrt(energy);
    double worst = 0.0;
    for (int32_t i = 0; i < N; ++i) worst = std::max(worst, std::fabs(spectrumOnly.spectrum[i] - interleaved[i]));
    EXPECT_LE(worst, tolerance) << "spectrum, size " << size;

    Outputs levelsAndPhases;
    ASSERT_EQ(Analyze(analyzer, x, size, SpectralAnalyzer::kLevelsAndPhases, levelsAndPhases), 0);
    int32_t compared = 0;
    for (int32_t k = 0; k <= N / 2; ++k) {
      // Levels are in dB relative to 32768, so 0 dB is a magnitude of 32768 and -20 dB is 3276.8.
      // Undoing that lets the bin be compared with the tolerance, which is in magnitude units.
      const double magnitude = 32768.0 * std::pow(10.0, levels[k] / 20.0);
      if (magnitude < 1000.0 * tolerance) continue;  // rounding dominates the angle there
      ++compared;
      ASSERT_NEAR(levelsAndPhases.magnitudes[k], levels[k], 1e-3) << "level, size " << size << " bin " << k;
      ASSERT_NEAR(WrappedDifference(levelsAndPhases.phases[k], phases[k]), 0.0, 2e-3)
          << "phase, size " << size << " bin " << k;
    }
    // Guards the skip above: without a minimum count, a frame whose bins were all skipped would
    // pass with nothing compared.
    EXPECT_GE(compared, N / 4) << size;
  }
}

TEST(AnalyzeFrame, PlacesTheFrameCentreAtIndexZeroAndTheHalfBeforeItAtTheEnd) {
  // Size 9, padding 2: N = 16, samples 4..7 at 0..3, samples 0..3 at 12..15, sample 8 unused.
  SpectralAnalyzer analyzer(nullptr);
  std::vector<float> x = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  Outputs out;
  ASSERT_EQ(Analyze(analyzer, x.data(), 9, SpectralAnalyzer::kSpectrumOnly, out), 0);
  ASSERT_EQ(out.bins, 8);
  // The inverse transform turns the spectrum back into the windowed, rearranged frame, which makes
  // the placement visible. It works in place, so it gets a copy; out.spectrum is needed again
  // below.
  std::vector<float> placed(out.spectrum, out.spectrum + 16);
  analyzer.InverseFft(placed.data(), 16);
  // The window that the call above left in the analyser. It belongs to size 9 and would change
  // with a call of another size or type.
  const float* w = analyzer.frameWindow.data();
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(placed[i], x[4 + i] * w[4 + i], 1e-5) << i;
    EXPECT_NEAR(placed[12 + i], x[i] * w[i], 1e-5) << 12 + i;
  }
  // The 8 places between the two halves are the zero padding.
  for (int32_t i = 4; i < 12; ++i) EXPECT_NEAR(placed[i], 0.0f, 1e-5) << i;

  // With an odd size the halves take 4 samples each, so even a large change of the ninth sample
  // must leave the spectrum bit for bit the same.
  x[8] = 1000.0f;
  Outputs changed;
  Analyze(analyzer, x.data(), 9, SpectralAnalyzer::kSpectrumOnly, changed);
  for (int32_t i = 0; i < 16; ++i) EXPECT_EQ(changed.spectrum[i], out.spectrum[i]) << i;
}

TEST(AnalyzeFrame, DeliversEachOutputModeFromOneSpectrum) {
  SpectralAnalyzer analyzer(nullptr);
  std::vector<float> x(257);
  // The offset of -40 makes the DC value negative, which the checks of magnitude and phase at bin
  // 0 depend on. 257 samples with padding 2 give 512 points.
  for (int32_t i = 0; i < 257; ++i) x[i] = -40.0f + 300.0f * std::cos(0.3 * i) + 50.0f * std::sin(1.1 * i);
  Outputs spectrum, levels, magnitudes, power;
  Analyze(analyzer, x.data(), 257, SpectralAnalyzer::kSpectrumOnly, spectrum);
  Analyze(analyzer, x.data(), 257, SpectralAnalyzer::kLevelsAndPhases, levels);
  Analyze(analyzer, x.data(), 257, SpectralAnalyzer::kMagnitudesAndPhases, magnitudes);
  Analyze(analyzer, x.data(), 257, SpectralAnalyzer::kPowerSpectrum, power);
  ASSERT_EQ(power.bins, 256);
  const float* X = spectrum.spectrum;
  // Only bins 1 to 255 are stored as real and imaginary pairs. Bins 0 and 256 are single real
  // values in X[0] and X[1] and are checked separately.
  for (int32_t k = 1; k < 256; ++k) {
    const double m = std::hypot(X[2 * k], X[2 * k + 1]);
    ASSERT_NEAR(magnitudes.magnitudes[k], m, 1e-4 * m) << k;
    ASSERT_NEAR(levels.magnitudes[k], 20.0 * std::log10(m / 32768.0), 1e-4) << k;
    ASSERT_NEAR(power.magnitudes[k], m * m, 1e-4 * m * m) << k;
    ASSERT_FLOAT_EQ(magnitudes.phases[k], levels.phases[k]) << k;
  }
  // The ends: magnitudes of DC and Nyquist (unsquared in the power spectrum of float frames),
  // phase pi for a negative value.
  ASSERT_LT(X[0], 0.0f);
  // Bin 0 carries |X[0]| while its neighbours carry squares, so the ends of this array are on
  // another scale than the rest.
  EXPECT_FLOAT_EQ(power.magnitudes[0], std::fabs(X[0]));
  EXPECT_FLOAT_EQ(magnitudes.magnitudes[0], std::fabs(X[0]));
  EXPECT_FLOAT_EQ(power.magnitudes[256], std::fabs(X[1]));
  EXPECT_FLOAT_EQ(levels.phases[0], 3.1415927f);
  // The sign of the Nyquist value is not fixed by the signal's design, so the expected phase
  // follows from it.
  EXPECT_FLOAT_EQ(levels.phases[256], X[1] < 0.0f ? 3.1415927f : 0.0f);
  // The power spectrum hands the spectrum over as well.
  for (int32_t i = 0; i < 512; ++i) ASSERT_EQ(power.spectrum[i], X[i]) << i;
  EXPECT_EQ(spectrum.magnitudes, nullptr);  // mode 3 allocates no magnitudes
}

TEST(AnalyzeFrame, OfSixteenBitSamplesSquaresTheEndsOfThePowerSpectrum) {
  SpectralAnalyzer analyzer(nullptr);
  std::vector<int16_t> x(129);
  std::vector<float> xf(129);
  // The value is cut to 16 bits first and then assigned to xf, so both frames hold identical
  // numbers and any difference comes from the sample type.
  for (int32_t i = 0; i < 129; ++i) xf[i] = x[i] = static_cast<int16_t>(-200 + 1000 * std::cos(0.7 * i));
  Outputs fromInts, fromFloats;
  Analyze(analyzer, x.data(), 129, SpectralAnalyzer::kPowerSpectrum, fromInts);
  Analyze(analyzer, xf.data(), 129, SpectralAnalyzer::kPowerSpectrum, fromFloats);
  ASSERT_LT(fromInts.spectrum[0], 0.0f);
  EXPECT_FLOAT_EQ(fromInts.magnitudes[0], fromInts.spectrum[0] * fromInts.spectrum[0]);
  EXPECT_FLOAT_EQ(fromInts.magnitudes[128], fromInts.spectrum[1] * fromInts.spectrum[1]);
  // The DC value is negative, so its negation is the unsquared magnitude. The same bin of the
  // 16-bit frame holds that value squared.
  EXPECT_FLOAT_EQ(fromFloats.magnitudes[0], -fromInts.spectrum[0]);
  for (int32_t k = 1; k < 128; ++k) ASSERT_FLOAT_EQ(fromInts.magnitudes[k], fromFloats.magnitudes[k]) << k;
}

TEST(AnalyzeFrame, MakesItsWindowOnlyWhenSizeTypeOrTableFlagChange) {
  SpectralAnalyzer analyzer(nullptr);
  std::vector<float> x(101, 100.0f);
  Outputs first;
  Analyze(analyzer, x.data(), 101, SpectralAnalyzer::kPowerSpectrum, first);
  EXPECT_EQ(analyzer.frameWindowSize, 101);
  EXPECT_EQ(analyzer.frameWindowType, kBlackmanHarris4);
  // A window that is not remade keeps what it holds: here nothing.
  std::fill(analyzer.frameWindow.begin(), analyzer.frameWindow.begin() + 101, 0.0f);
  Outputs second;
  Analyze(analyzer, x.data(), 101, SpectralAnalyzer::kPowerSpectrum, second);
  // With the stored window zeroed, a DC of 0 shows that the second call multiplied by the old
  // window. A remade one would give the level of the first call.
  EXPECT_EQ(second.magnitudes[0], 0.0f);
  Outputs third;
  // Only the table flag differs from the call before, and that alone has to replace the zeroed
  // window.
  Analyze(analyzer, x.data(), 101, SpectralAnalyzer::kPowerSpectrum, third, 2.0f, kBlackmanHarris4, 1);
  EXPECT_EQ(analyzer.frameWindowFromTable, 1);
  // The table window need not equal the computed one exactly; 0.1 percent at DC is accepted.
  EXPECT_NEAR(third.magnitudes[0], first.magnitudes[0], 1e-3 * first.magnitudes[0]);
}

TEST(AnalyzeFrame, ReusesTheCallersArraysAndRefusesSizesItCannotWindow) {
  SpectralAnalyzer analyzer(nullptr);
  std::vector<float> x(SpectralAnalyzer::kFrameWindowCapacity, 1.0f);
  Outputs out;
  Analyze(analyzer, x.data(), 65, SpectralAnalyzer::kLevelsAndPhases, out);
  float* const magnitudes = out.magnitudes;
  Analyze(analyzer, x.data(), 65, SpectralAnalyzer::kLevelsAndPhases, out);
  // The same address means the second call wrote into the array it was given and allocated
  // nothing. The caller's arrays must therefore be large enough for the frame size passed.
  EXPECT_EQ(out.magnitudes, magnitudes);

  // x holds exactly kFrameWindowCapacity samples, so the last size would read one past its end
  // unless it is refused before the samples are touched.
  for (int32_t size : {1, 0, SpectralAnalyzer::kFrameWindowCapacity + 1}) {
    Outputs refused;
    EXPECT_EQ(Analyze(analyzer, x.data(), size, SpectralAnalyzer::kLevelsAndPhases, refused), 1) << size;
    EXPECT_EQ(refused.bins, 0);
    EXPECT_EQ(refused.magnitudes, nullptr);
  }
  // The largest frame it windows clamps its transform to 131072 points.
  Outputs largest;
  EXPECT_EQ(Analyze(analyzer, x.data(), SpectralAnalyzer::kFrameWindowCapacity, SpectralAnalyzer::kPowerSpectrum,
                    largest),
            0);
  // Padding 2 would ask for more than kMaxFftSize points here. The clamp shows in the bin count,
  // which is half of that maximum.
  EXPECT_EQ(largest.bins, kMaxFftSize / 2);
}

TEST(MagnitudeSpectrum, GivesTheMagnitudesOfTheWindowedSamplesWithoutCentring) {
  SpectralAnalyzer analyzer(nullptr);
  const int32_t N = 64;
  std::vector<float> x(N), ones(N, 1.0f), out(N / 2 + 1);
  // Five whole cycles fit into the 64 samples, so with a flat window all the energy falls into bin
  // 5. The magnitude there is 3 * 64 / 2 = 96, whatever the phase of 0.4.
  for (int32_t j = 0; j < N; ++j) x[j] = 3.0f * std::cos(2.0 * M_PI * 5 * j / N + 0.4);
  analyzer.MagnitudeSpectrum(x.data(), ones.data(), N, out.data(), N, 0, 0);
  for (int32_t k = 0; k <= N / 2; ++k) EXPECT_NEAR(out[k], k == 5 ? 3.0 * N / 2 : 0.0, 1e-4) << k;
  analyzer.MagnitudeSpectrum(x.data(), ones.data(), N, out.data(), N, 1, 0);
  // The sixth argument selects power: 96 squared is 9216.
  EXPECT_NEAR(out[5], 96.0 * 96.0, 0.1);

  // 32 samples of 1 padded to 64: DC is 32, squared in power mode except for 16-bit input.
  std::vector<int16_t> ints(32, 1);
  // Only the first 32 of the 64 ones are taken. The other half of the transform is zero padding,
  // so DC is 32 and its square 1024.
  analyzer.MagnitudeSpectrum(ones.data(), ones.data(), 32, out.data(), N, 1, 0);
  EXPECT_FLOAT_EQ(out[0], 1024.0f);
  analyzer.MagnitudeSpectrum16(ints.data(), ones.data(), 32, out.data(), N, 1, 0);
  EXPECT_FLOAT_EQ(out[0], 32.0f);
  analyzer.MagnitudeSpectrum(ones.data(), ones.data(), 32, out.data(), N, 0, 0);
  EXPECT_FLOAT_EQ(out[0], 32.0f);

  std::fill(out.begin(), out.end(), -1.0f);
  // 48 is not a power of two, so the call has to return before it writes. The -1 set beforehand
  // would show any element it touched.
  analyzer.MagnitudeSpectrum(x.data(), ones.data(), N, out.data(), 48, 0, 0);  // no such transform
  for (float v : out) EXPECT_EQ(v, -1.0f);
}

TEST(BuildBinWeightCurve, RisesFromZeroAtDcTo060AtTheTopOfTheBand) {
  SpectralAnalyzer analyzer(nullptr);
  analyzer.BuildBinWeightCurve(22050, 0);  // one bin per Hz
  // Bins 0 to 22050 inclusive, so there is one more weight than the argument says.
  ASSERT_EQ(analyzer.binWeightCount, 22051);
  EXPECT_NEAR(analyzer.binWeightCurve[0], 0.0, 0.01);
  // About half of the whole rise lies below 1000 Hz. This point fixes the bend of the curve, which
  // the two ends and the rising order alone would not.
  EXPECT_NEAR(analyzer.binWeightCurve[1000], 0.306, 0.005);
  EXPECT_NEAR(analyzer.binWeightCurve[22050], 0.60, 0.01);
  for (int32_t k = 1; k <= 22050; ++k) ASSERT_GE(analyzer.binWeightCurve[k], analyzer.binWeightCurve[k - 1]) << k;
}

}  // namespace
