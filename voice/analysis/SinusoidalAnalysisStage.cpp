/*
 * Splits the input into sinusoids and a remainder, and stores the remainder in the current frame
 * as its residual spectrum, curve or samples. In the spectral mode the transform of the windowed
 * input has the sinusoids' spectrum taken off. The time-domain modes synthesise one hop of
 * sinusoids between this frame and the next, subtract it from the ring and analyse a sliding
 * buffer of two hops. The constructor fixes mode, hop and buffer sizes; Process must then be
 * called frame by frame in order, since it moves the read position and the buffer on by one hop.
 */
#include "voice/analysis/SinusoidalAnalysisStage.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

#include "voice/analysis/AnalysisSlot.h"
#include "voice/analysis/AnalysisWindows.h"
#include "voice/analysis/FftPlanTable.h"
#include "voice/model/UnitConversions.h"
#include "voice/base/Envelope.h"
#include "voice/base/ParameterBlock.h"
#include "voice/base/Numbers.h"

namespace {

// Stands for silence wherever a level in dB is stored, so that no infinity from the logarithm of 0
// gets into a frame.
constexpr float kNoLevelDb = -FLT_MAX;
// The amplitude taken as 0 dB: 3276.8 gives -20 dB.
constexpr float kLevelReference = 32768.0f;
constexpr float kSampleLimit = 32767.0f;
// Overlap setting handed to the sinusoid synthesis of the spectral mode.
constexpr float kSynthesisOverlap = 50.0f;
// The residual ceiling needs a window of at least this many hops.
constexpr double kCeilingMinHops = 4.0;
// A sinusoid present at one end only fades in or out from this many dB below its level.
constexpr float kFadeDb = 40.0f;
// Feature 5 of a frame: the residual-to-input ratio of its hop.
constexpr int32_t kResidualRatioFeature = 5;
// Mode 3 keeps this share of the residual across a voicing change.
constexpr float kVoicingChangeGain = 0.01f;
// The main lobe of the 4-term Blackman-Harris window at whole-bin offsets 0..3: the spread
// of one bin of the residual over its neighbours, which mode 2 removes.
constexpr float kLobe[] = {1.0f, 0.6805436f, 0.1969059f, 0.01627875f};
// Must stay the index of the last entry of kLobe, which is read at distances 0 to kLobeReach.
constexpr int32_t kLobeReach = 3;
// A curve of fewer values has no step for the ceiling's index.
constexpr int32_t kMinCurveSize = 2;

constexpr uint32_t kSinusoidBits = 0x7;
constexpr uint32_t kResidualBits = 0x30;
// What freeing a frame's content releases.
constexpr uint32_t kAllContentLow = 0x0fffffff;
constexpr uint32_t kAllContentHigh = 0x2f;

// The largest power of two not above n (n >= 1).
int32_t PowerOfTwoBelow(int32_t n) {
  // Gives n itself when n is a power of two: 512 gives 512, 640 gives 512. Comparing with n / 2
  // keeps p from overflowing.
  int32_t p = 1;
  while (p <= n / 2) p *= 2;
  return p;
}

float ToDb(double magnitude) {
  return magnitude > 0.0 ? static_cast<float>(20.0 * std::log10(magnitude / kLevelReference)) : kNoLevelDb;
}

// Sinusoid entries a frame can be read for: 0 without levels and frequencies.
int32_t SinusoidCount(const AnalysisFrame* frame) {
  // Callers rely on this count before they index the level and frequency arrays, so it also has to
  // cope with a missing frame.
  if (frame == nullptr || !frame->HasAll(FrameContent::PeakMagnitudes | FrameContent::PeakFrequencies)) return 0;
  return frame->peakCount;
}

float PhaseOf(const AnalysisFrame& frame, int32_t q) {
  return frame.Has(FrameContent::PeakPhases) ? frame.peakPhases[static_cast<size_t>(q)] : 0.0f;
}

void FreeAll(AnalysisFrame& frame) { frame.FreeContent(kAllContentLow, kAllContentHigh, 0); }

}  // namespace

// Settings and ring are kept as pointers and read on later calls, so both must outlive the stage.
// Mode, hop and window are read once here; later changes of those settings don't resize anything.
SinusoidalAnalysisStage::SinusoidalAnalysisStage(const ParameterBlock* settings, float* ring, int32_t rate,
                                                 int32_t length)
    : SpectralAnalyzer(nullptr),
      parameters(settings),
      sampleRate(static_cast<float>(rate)),
      inputRing(ring),
      ringLength(length) {
  stageWindowType =
      static_cast<uint8_t>(static_cast<int32_t>(parameters->GetValue(BlockParam::SinusoidalWindowType, 0.0f)));
  windowType = static_cast<int8_t>(stageWindowType);
  mode = static_cast<uint8_t>(static_cast<int32_t>(parameters->GetValue(BlockParam::SinusoidalMode, 0.0f)));
  // The time-domain modes interpolate towards the frame in the next slot, so that frame has to be
  // there first; the spectral mode needs just its own.
  lookahead = mode != kSpectralSubtraction ? 1 : 0;

  const double frameRate = parameters->GetValue(BlockParam::FrameRate, 0.0f);
  const int32_t maxExponent = mode == kSpectralSubtraction || mode == kNoAnalysis ? 30 : 16;
  // Adding 0.5 before truncating rounds the exponent: 22050 Hz at 100 frames per second gives 7.78
  // + 0.5, so 8 and a hop of 256 samples. A frame rate of 0 makes the quotient infinite and falls
  // back to exponent 0, a hop of 1.
  const double exponent = std::log2(sampleRate / frameRate) + 0.5;
  hopSize = 1 << std::clamp(static_cast<int32_t>(std::isfinite(exponent) ? exponent : 0.0), 0, maxExponent);

  if (mode == kSpectralSubtraction || mode == kNoAnalysis) {
    // Transforms stop at the plan table's largest; the window never outgrows the transform.
    const double hops = parameters->GetValue(BlockParam::WindowHops, 0.0f);
    const int32_t P = static_cast<int32_t>(std::clamp(hopSize * hops, 0.0, static_cast<double>(kMaxTransform)));
    // An odd length gives the window a middle sample to place on the frame's centre: a hop of 128
    // and 4 hops give P = 512 and a window of 513.
    windowLength = P % 2 == 0 ? P + 1 : P;
    const int32_t padding =
        std::clamp(static_cast<int32_t>(parameters->GetValue(BlockParam::ZeroPadExponent, 0.0f)), 0, 17);
    // P = 640 with padding exponent 1 gives 2 * 512 = 1024. When P is 0 the length is 0 too, and
    // Process then skips the spectral analysis.
    fftLength = P > 0 ? static_cast<int32_t>(std::min<int64_t>(int64_t{1} << padding, kMaxTransform) *
                                             PowerOfTwoBelow(P))
                      : 0;
    fftLength = std::min(fftLength, kMaxTransform);
    window.assign(static_cast<size_t>(std::max(windowLength, 1)), 0.0f);
    if (windowLength > 0) SetWindow(windowLength, stageWindowType, window.data(), false);
  } else {
    // Two hops, so successive windows overlap by half and each hop of residual is analysed twice,
    // first as the later half and then as the earlier.
    windowLength = 2 * hopSize;
    fftLength = windowLength;
    window.assign(static_cast<size_t>(windowLength), 0.0f);
    if (mode == kTimeSamples) {
      TriangularWindow(windowLength, window.data());
    } else {
      BlackmanHarris4Window(windowLength, window.data());
    }
  }
  sinusoidBuffer.assign(static_cast<size_t>(std::max(windowLength, 0) / 2 + 1), 0.0f);
  analysisBuffer.assign(static_cast<size_t>(std::max(windowLength, 0) + 1), 0.0f);
  sinusoidSpectrum.assign(static_cast<size_t>(fftLength + 1), 0.0f);
  workSpectrum.assign(static_cast<size_t>(fftLength + 1), 0.0f);
  const size_t bins = static_cast<size_t>(windowLength / 2 + 1);
  if (mode == kMagnitudeCurve) magnitudeBuffer.assign(bins, 0.0f);
  if (mode == kDeconvolved) {
    windowedBuffer.assign(static_cast<size_t>(windowLength + 1), 0.0f);
    realPart.assign(bins, 0.0f);
    imagPart.assign(bins, 0.0f);
    BuildDeconvolution();
  }
}

// The factor rows are separate copies made by CopyRows, so they are handed back while the matrices
// still exist.
SinusoidalAnalysisStage::~SinusoidalAnalysisStage() {
  if (smoothingMatrix) smoothingMatrix->FreeRows(smoothingFactors);
  if (antisymmetricMatrix) antisymmetricMatrix->FreeRows(antisymmetricFactors);
}

// Describes how the window smears each bin of a spectrum over its neighbours, as one linear system
// for the real parts and one for the imaginary parts of bins 0 to H. Both are factored once here,
// so AnalyzeResidualBuffer can undo the smearing with just a back substitution per frame.
void SinusoidalAnalysisStage::BuildDeconvolution() {
  const int32_t H = hopSize;
  const int32_t n = H + 1;
  smoothingMatrix = std::make_unique<SquareMatrix>(n);
  antisymmetricMatrix = std::make_unique<SquareMatrix>(n);
  for (int32_t i = 0; i <= H; ++i) {
    for (int32_t d = -kLobeReach; d <= kLobeReach; ++d) {
      const float k = kLobe[std::abs(d)];
      // Offsets past either end fold back inside: bin 1 with d = -3 lands on bin 2, bin H with d =
      // 2 on H - 2. Two offsets can hit the same cell, which is why the entries are accumulated.
      int32_t j = std::abs(i + d);
      if (j > H) j = 2 * H - j;
      // Bins mirrored at either end fold back as conjugates: the imaginary part flips sign.
      const bool mirrored = i + d < 0 || i + d > H;
      float v = 0.0f;
      smoothingMatrix->Get(i, j, &v);
      smoothingMatrix->Set(i, j, v + k);
      antisymmetricMatrix->Get(i, j, &v);
      // In rows 0 and H the two sides cancel and just the diagonal 1 is left, which agrees with
      // the imaginary parts there being 0.
      antisymmetricMatrix->Set(i, j, mirrored ? v - k : v + k);
    }
  }
  smoothingPivots.assign(static_cast<size_t>(H + 2), 0);
  antisymmetricPivots.assign(static_cast<size_t>(H + 2), 0);
  float sign = 1.0f;
  smoothingFactors = smoothingMatrix->CopyRows();
  SquareMatrix::LuDecompose(smoothingFactors, n, smoothingPivots.data(), &sign);
  antisymmetricFactors = antisymmetricMatrix->CopyRows();
  SquareMatrix::LuDecompose(antisymmetricFactors, n, antisymmetricPivots.data(), &sign);
}

// The remainder of a negative index is negative in C++, so one ring length is added: -3 in a ring
// of 1000 reads 997. The spectral mode needs this for samples before the read position.
float SinusoidalAnalysisStage::RingAt(int64_t i) const {
  int64_t r = i % ringLength;
  if (r < 0) r += ringLength;
  return inputRing[r];
}

int32_t SinusoidalAnalysisStage::Process(AnalysisSlot** pipeline, double time) {
  slots = pipeline;
  frameTime = time;
  AnalysisFrame* frame = slots[0]->frame;
  // An empty slot returns before the read position moves, so it uses up no input.
  if (frame == nullptr || frame->time == AnalysisSlot::kEmptyTime) return 0;
  residualSource = static_cast<uint8_t>(
      static_cast<int32_t>(parameters->GetValue(BlockParam::ResidualSource, static_cast<float>(time))));

  if (mode >= kMagnitudeCurve && mode <= kTimeSamples) {
    // Make room for the next hop: the second half of the analysis buffer moves down.
    const int32_t half = windowLength / 2;
    // Cleared on each hop because the synthesis adds its sinusoids into this buffer; when none are
    // synthesised it stays silent.
    std::fill_n(sinusoidBuffer.begin(), half, 0.0f);
    std::copy(analysisBuffer.begin() + half, analysisBuffer.begin() + windowLength, analysisBuffer.begin());
    std::fill(analysisBuffer.begin() + half, analysisBuffer.begin() + windowLength, 0.0f);
    AppendResidualHop();
    AnalyzeResidualBuffer();
  } else if (mode == kSpectralSubtraction && fftLength > 1) {
    SpectralResidual(*slots[0], *frame);
  }
  // Moves on even when the mode analyses nothing, which keeps the position in step with the
  // frames.
  readPosition = (readPosition + hopSize) % ringLength;
  return 0;
}

// ---- mode 4: spectral subtraction ----

void SinusoidalAnalysisStage::ShapeSinusoids(AnalysisFrame& target) {
  // Adds the curve's value times the gain to each level in place, looking it up by frequency as a
  // share of half the rate: 2205 Hz at 22050 Hz reads the curve at 0.2. Callers pass a copy when
  // the frame's own levels must survive.
  const double gain = parameters->GetValue(BlockParam::ShapingGain, 0.0f);
  const Envelope* curve = parameters->EnvelopeOf(BlockParam::ShapingCurve);
  if (!(gain > 0.0) || curve == nullptr || target.peakCount < 1) return;
  const double nyquist = sampleRate / 2.0;
  for (int32_t i = 0; i < target.peakCount; ++i) {
    const float f = target.peakFrequencies[static_cast<size_t>(i)];
    if (f > 0.0f) {
      target.peakMagnitudes[static_cast<size_t>(i)] += static_cast<float>(curve->GetValue(f / nyquist) * gain);
    }
  }
}

// Builds the sinusoids' spectrum, transforms the input round the read position, subtracts the one
// from the other and stores levels and phases for bins 0 to N / 2. Both spectra must share length
// and layout for the subtraction to hold.
void SinusoidalAnalysisStage::SpectralResidual(AnalysisSlot& slot, AnalysisFrame& A) {
  const int32_t N = fftLength;
  const int32_t half = N / 2;
  const float t = static_cast<float>(frameTime);
  std::fill(sinusoidSpectrum.begin(), sinusoidSpectrum.end(), 0.0f);
  const int32_t padding = static_cast<int32_t>(parameters->GetValue(BlockParam::ZeroPadExponent, 0.0f));
  const float Z = static_cast<float>(std::ldexp(1.0, std::clamp(padding, 0, 17)));
  const bool hasSinusoids = SinusoidCount(&A) >= 1;
  const bool voiced = A.GetPitchHz() > 0.0;
  const int32_t rate = static_cast<int32_t>(sampleRate);
  auto synthesise = [&](AnalysisFrame& source) {
    SynthesizeSinusoids(source, sinusoidSpectrum.data(), rate, scratchFrame, half, hopSize, kSynthesisOverlap, Z);
  };

  if (residualSource == kSlotPeaks && hasSinusoids) {
    const int32_t count = std::clamp(slot.peakCount, 0, kMaxSpectralPeaks);
    peakFrame.AllocPeaks(count, kSinusoidBits, 0, 1);
    peakFrame.peakCount = count;
    if (voiced) {
      for (int32_t i = 0; i < count; ++i) {
        const PeakRecord& p = slot.peaks[i];
        peakFrame.peakFrequencies[static_cast<size_t>(i)] = p.frequency;
        peakFrame.peakMagnitudes[static_cast<size_t>(i)] = p.level;
        peakFrame.peakPhases[static_cast<size_t>(i)] = p.phase;
      }
    }
    ShapeSinusoids(peakFrame);
    synthesise(peakFrame);
    FreeAll(peakFrame);
  } else if (residualSource == kFrameSinusoids && hasSinusoids) {
    if (parameters->GetValue(BlockParam::ShapingGain, 0.0f) > 0.0) {
      // Shaping alters levels, so it works on a copy and the frame keeps its analysed sinusoids.
      A.CopyContent(peakFrame, kSinusoidBits, 0, 0);
      ShapeSinusoids(peakFrame);
      synthesise(peakFrame);
      FreeAll(peakFrame);
    } else {
      synthesise(A);
    }
    FreeAll(scratchFrame);
  }

  // The segment round the frame's centre, windowed and placed zero-phase.
  const int64_t c = readPosition;
  const int32_t m = (windowLength - 1) / 2;
  const bool removeMean = static_cast<int32_t>(parameters->GetValue(BlockParam::RemoveMean, t)) != 0;
  double mean = 0.0;
  if (removeMean) {
    for (int32_t j = -m; j <= m; ++j) mean += RingAt(c + j);
    mean /= windowLength;
  }
  float* X = workSpectrum.data();
  std::fill_n(X, N, 0.0f);
  const float mu = static_cast<float>(mean);
  // Of the 2m + 1 window positions the last, at +m, is left out, and with the mean removed one
  // more on either side: for m = 256 the offsets run from -256 to 255, or from -255 to 254.
  const int32_t forward = removeMean ? m - 1 : m;
  const int32_t backward = removeMean ? m - 1 : m;
  const float* w = window.data();
  // The centre sample goes to index 0 and earlier samples wrap to the end, so phases are measured
  // at the frame's centre. The values are added because the two halves overlap when the window is
  // longer than the transform, as with P = 640 and N = 512.
  for (int32_t j = 0; j < forward; ++j) X[j] += (RingAt(c + j) - mu) * w[m + j];
  for (int32_t j = 1; j <= backward; ++j) X[N - j] += (RingAt(c - j) - mu) * w[m - j];

  // Out-of-place transform into the base's scratch, read back from there.
  rfftw_one(SinusoidalPlanTable().Forward(N), X, fftScratch.data());
  std::copy_n(fftScratch.begin(), N, X);

  int32_t ceiling = static_cast<int32_t>(parameters->GetValue(BlockParam::Ceiling, 0.0f));
  if (parameters->GetValue(BlockParam::WindowHops, 0.0f) < kCeilingMinHops) ceiling = 0;
  // Frame sinusoids are subtracted just in voiced frames, slot peaks regardless of voicing. With
  // nothing subtracted there is no cap either.
  if ((residualSource == kFrameSinusoids && voiced && hasSinusoids) || (residualSource == kSlotPeaks && hasSinusoids)) {
    // The transform is linear, so subtracting the packed real and imaginary values one by one
    // equals subtracting the sinusoids from the signal.
    for (int32_t i = 0; i < N; ++i) X[i] -= sinusoidSpectrum[static_cast<size_t>(i)];
  } else {
    ceiling = 0;
  }
  // The slot's spectrum must be there to cap by.
  if (slot.binCount < 1 || slot.powerSpectrum == nullptr) ceiling = 0;

  A.AllocResidual(half + 1, kResidualBits, 0, 0);
  A.residualCount = half + 1;
  float* mag = A.residualMagnitudes.data();
  float* phase = A.residualPhases.data();
  const float* power = slot.powerSpectrum;
  // The slot's spectrum may have another resolution: its bin for residual bin k, in
  // floating point so that a coarser slot still maps bin by bin.
  const double binRatio = ceiling ? static_cast<double>(slot.binCount) / half : 0.0;
  // The real transform packs the real part of bin k at k and its imaginary part at N - k. Bins 0
  // and half have no imaginary part and are handled after the loop.
  for (int32_t k = 1; k < half; ++k) {
    const double re = X[k];
    const double im = X[N - k];
    double p = re * re + im * im;
    // Compared before the root is taken, as both sides are squared magnitudes. With 512 slot bins
    // and half = 1024, bin 301 is capped by slot bin 150.
    if (ceiling) p = std::min(p, static_cast<double>(power[std::min(static_cast<int32_t>(binRatio * k), slot.binCount)]));
    mag[k] = static_cast<float>(std::sqrt(p));
    phase[k] = static_cast<float>(std::atan2(im, re));
  }
  // A real value has phase 0 or pi, depending on its sign.
  mag[0] = std::fabs(X[0]);
  phase[0] = X[0] < 0.0f ? static_cast<float>(std::numbers::pi) : 0.0f;
  mag[half] = std::fabs(X[half]);
  phase[half] = X[half] < 0.0f ? static_cast<float>(std::numbers::pi) : 0.0f;
  if (ceiling) {
    mag[0] = std::min(mag[0], power[0]);
    mag[half] = std::min(mag[half], power[slot.binCount]);
  }
  for (int32_t k = 0; k <= half; ++k) mag[k] = ToDb(mag[k]);
}

// ---- modes 1 to 3: time-domain subtraction ----

int32_t SinusoidalAnalysisStage::SynthesizeSinusoidHop() {
  const AnalysisFrame* A = slots[0]->frame;
  const AnalysisFrame* B = slots[1] != nullptr ? slots[1]->frame : nullptr;
  const int32_t countA = SinusoidCount(A);
  const int32_t countB = SinusoidCount(B);
  const int32_t H = hopSize;
  const double radiansPerHz = kTwoPi / sampleRate;
  const bool dbInterpolation = parameters->GetValue(BlockParam::LevelInterpolation, 0.0f) != 0.0;
  const bool cubic = parameters->GetValue(BlockParam::CubicPhase, 0.0f) != 0.0;
  float* out = sinusoidBuffer.data();

  for (int32_t q = 0; q < std::max(countA, countB); ++q) {
    double a0, f0, phi0, a1, f1, phi1;
    // Both ends of a track are set up here. A frequency of 0 at either end drops it further down.
    if (q < countA) {
      a0 = A->peakMagnitudes[static_cast<size_t>(q)];
      f0 = A->peakFrequencies[static_cast<size_t>(q)];
      phi0 = PhaseOf(*A, q);
    } else {
      f0 = B->peakFrequencies[static_cast<size_t>(q)];
      a0 = kEmptyLevel;
      // A sinusoid that starts in the next frame is run backwards at its own frequency, so it
      // arrives there with the right phase: 100 Hz over 128 samples at 22050 Hz takes off 3.65
      // radians.
      phi0 = PhaseOf(*B, q) - f0 * H * radiansPerHz;
    }
    if (q < countB) {
      a1 = B->peakMagnitudes[static_cast<size_t>(q)];
      f1 = B->peakFrequencies[static_cast<size_t>(q)];
      phi1 = PhaseOf(*B, q);
    } else {
      a1 = kEmptyLevel;
      f1 = f0;
      phi1 = phi0 + f0 * H * radiansPerHz;
    }
    if ((a0 == kEmptyLevel && a1 == kEmptyLevel) || f0 == 0.0 || f1 == 0.0) continue;
    const double w0 = f0 * radiansPerHz;
    const double w1 = f1 * radiansPerHz;
    // After the test above at most one end is empty, so the other always has a level to fade from:
    // -20 dB at one end gives -60 dB at the other.
    if (a0 == kEmptyLevel) a0 = a1 - kFadeDb;
    if (a1 == kEmptyLevel) a1 = a0 - kFadeDb;

    const PhaseTrack track = MakePhaseTrack(phi0, w0, phi1, w1, H, cubic);
    // Amplitude a + n * step (linear in amplitude), or A g^n (linear in dB).
    double amplitude = DbToAmplitude(static_cast<float>(a0));
    // Dividing by H, not H - 1, means the end level would fall on sample H, which is the first
    // sample of the next hop, so no value is repeated at the seam.
    double step = (DbToAmplitude(static_cast<float>(a1)) - amplitude) / H;
    double growth = 1.0;
    if (dbInterpolation) {
      // A level of no value gives silence from there on.
      amplitude = a0 <= kNoLevelDb ? 0.0 : kLevelReference * std::pow(10.0, a0 / 20.0);
      step = 0.0;
      // A fall of 40 dB over 128 samples gives a factor of about 0.965 per sample. If the end has
      // no level, the first sample still sounds and the factor 0 silences the rest.
      growth = a0 <= kNoLevelDb ? 1.0 : (a1 <= kNoLevelDb ? 0.0 : std::pow(10.0, (a1 - a0) / H / 20.0));
    }
    // The phase polynomial by its differences: z = e^(i phase(n)) turns by r = e^(i d(n)),
    // d(n) = phase(n + 1) - phase(n); r turns by q = e^(i (d(n + 1) - d(n))), and q by the
    // constant third difference 6 b3.
    const double d0 = track.b1 + track.b2 + track.b3;
    // The cubic term shows where the 6 comes from: n^3 runs 0, 1, 8, with differences 1 and 7, and
    // those differ by 6.
    const double e0 = 2.0 * track.b2 + 6.0 * track.b3;
    const double third = 6.0 * track.b3;
    double zr = std::cos(phi0), zi = std::sin(phi0);
    double rr = std::cos(d0), ri = std::sin(d0);
    double qr = std::cos(e0), qi = std::sin(e0);
    const double tr = std::cos(third), ti = std::sin(third);
    for (int32_t n = 0; n < H; ++n) {
      out[n] += static_cast<float>(amplitude * zr);
      amplitude = amplitude * growth + step;
      // The order matters: z turns by the present r, then r by the present q, then q by the
      // constant. Turning r or q first would put the phase one step ahead.
      const double z = zr * rr - zi * ri;
      zi = zr * ri + zi * rr;
      zr = z;
      const double r = rr * qr - ri * qi;
      ri = rr * qi + ri * qr;
      rr = r;
      const double turned = qr * tr - qi * ti;
      qi = qr * ti + qi * tr;
      qr = turned;
    }
  }
  return 0;
}

// Returns the coefficients of phase(n) = phi0 + b1 n + b2 n^2 + b3 n^3 over a hop of H samples.
// The quadratic form changes frequency evenly; the cubic form meets phase and frequency at both
// ends.
SinusoidalAnalysisStage::PhaseTrack SinusoidalAnalysisStage::MakePhaseTrack(double phi0, double w0, double phi1,
                                                                           double w1, int32_t H, bool cubic) {
  PhaseTrack t;
  const double h = H;
  if (!cubic) {
    // The end phase that the frequency ramp predicts, folded into one turn round 0; the
    // difference to phi1 (the short way round) is spread over the hop as a frequency offset.
    const double dw = (w1 - w0) / h;
    const double e = phi0 + h * w0 + dw * h * h / 2.0;
    double wrapped = e - kTwoPi * std::trunc(e / kTwoPi);
    if (wrapped >= std::numbers::pi) wrapped -= kTwoPi;
    double target = phi1;
    if (target > wrapped + std::numbers::pi) target -= kTwoPi;
    else if (target < wrapped - std::numbers::pi) target += kTwoPi;
    t.b1 = w0 + (target - wrapped) / h;
    t.b2 = dw / 2.0;
  } else {
    // The end phase is known only up to whole turns, and M picks the count closest to the average
    // frequency's prediction. With phases 0, both frequencies 0.1 and h = 128, 12.8 radians is
    // 2.04 turns, so M = 2 and E = -0.234.
    const double M = std::trunc(((phi0 + w0 * h - phi1) + (w1 - w0) * h / 2.0) / kTwoPi + 0.5);
    const double E = phi1 - phi0 - w0 * h + kTwoPi * M;
    t.b1 = w0;
    t.b2 = 3.0 * E / (h * h) - (w1 - w0) / h;
    t.b3 = (w1 - w0) / (h * h) - 2.0 * E / (h * h * h);
  }
  return t;
}

// Writes input minus sinusoids into the later half of the analysis buffer, which Process has just
// cleared, and records how much of the input is left.
int32_t SinusoidalAnalysisStage::AppendResidualHop() {
  AnalysisFrame& A = *slots[0]->frame;
  const float t = static_cast<float>(frameTime);
  if (residualSource != kRemoveNothing) SynthesizeSinusoidHop();
  const int32_t H = hopSize;
  const int32_t p = readPosition;
  segment = inputRing + p;
  // Without sinusoids in this frame nothing is subtracted, even if the next frame has some and the
  // synthesis faded them in.
  const bool subtract = parameters->GetValue(BlockParam::TrackingMode, t) != 0.0 && SinusoidCount(&A) >= 1;
  double residualSum = 0.0;
  double inputSum = 0.0;
  for (int32_t i = 0; i < H; ++i) {
    // Read through RingAt because a hop may run past the end of the ring.
    const float x = RingAt(static_cast<int64_t>(p) + i);
    const float v = std::clamp(x - (subtract ? sinusoidBuffer[static_cast<size_t>(i)] : 0.0f), -kSampleLimit, kSampleLimit);
    analysisBuffer[static_cast<size_t>(H + i)] = v;
    residualSum += std::fabs(v);
    inputSum += std::fabs(x);
  }
  if (A.EnsureFeatureBlock(0) == ChunkResult::kOk) {
    // Summed magnitudes of 300 left from 1200 give 0.25. Subtracting can also add energy, so the
    // ratio stops at 1; silent input gives 0.
    A.featureBlock->Value(kResidualRatioFeature) =
        inputSum > 0.0 ? static_cast<float>(std::min(residualSum / inputSum, 1.0)) : 0.0f;
  }
  return 0;
}

// The buffer holds the previous hop's residual and then this one's, so its middle lies on the read
// position. AppendResidualHop must have run before.
int32_t SinusoidalAnalysisStage::AnalyzeResidualBuffer() {
  AnalysisSlot& S = *slots[0];
  AnalysisFrame& A = *S.frame;
  const AnalysisFrame* B = slots[1] != nullptr ? slots[1]->frame : nullptr;
  const float t = static_cast<float>(frameTime);
  const int32_t H = hopSize;
  const int32_t L = windowLength;
  const bool hasSinusoids = SinusoidCount(&A) > 0;
  const bool slotSpectrum = S.powerSpectrum != nullptr && S.binCount > 0;
  const bool G = parameters->GetValue(BlockParam::TrackingMode, t) != 0.0 && hasSinusoids &&
                 parameters->GetValue(BlockParam::Ceiling, 0.0f) == 1.0;

  if (mode == kTimeSamples) {
    A.AllocContent(FrameContentSizes{.maskLow = static_cast<uint32_t>(FrameContent::Waveform), .waveformCount = L}, 0);
    A.waveformCount = L;
    double gain = 1.0;
    if (G) {
      const bool voicedA = A.GetPitchHz() > 0.0;
      const bool voicedB = B != nullptr && B->GetPitchHz() > 0.0;
      // A missing next frame counts as unvoiced.
      if (voicedA != voicedB) gain = kVoicingChangeGain;
      double R = 0.0, I = 0.0;
      for (int32_t i = 0; i < L; ++i) {
        R += std::fabs(window[static_cast<size_t>(i)] * analysisBuffer[static_cast<size_t>(i)]);
        I += std::fabs(window[static_cast<size_t>(i)] * RingAt(static_cast<int64_t>(readPosition) + i));
      }
      // The residual is scaled down when its weighted sum is the larger: 500 against 400 gives
      // 0.8, on top of any voicing gain.
      if (R > I && R > 0.0) gain *= I / R;
    }
    for (int32_t i = 0; i < L; ++i) {
      const double v = gain * analysisBuffer[static_cast<size_t>(i)];
      // Rounds halves away from zero, 2.5 to 3 and -2.5 to -3. The stored samples are not
      // windowed; the window just weighs the two sums.
      const double r = v >= 0.0 ? std::trunc(v + 0.5) : std::trunc(v - 0.5);
      A.waveform[static_cast<size_t>(i)] = static_cast<int16_t>(std::clamp(r, -32768.0, 32767.0));
    }
    return 0;
  }

  int32_t count = 0;
  if (mode == kMagnitudeCurve) {
    const int32_t requested = static_cast<int32_t>(parameters->GetValue(BlockParam::CurveSize, t));
    const int32_t R = std::clamp(requested, kMinCurveSize, H + 1);
    MagnitudeSpectrum(analysisBuffer.data(), window.data(), L, magnitudeBuffer.data(), L, 0, 0);
    A.AllocResidual(R, static_cast<uint32_t>(FrameContent::ResidualMagnitudes), 0, 0);
    A.residualCount = R;
    A.contentMask |= FrameContent::SpreadResidual;
    float* values = A.residualMagnitudes.data();
    ResampleCurve(magnitudeBuffer.data(), H, values, R);
    if (G && slotSpectrum) {
      for (int32_t i = 0; i < R; ++i) {
        // The ends of the curve meet the ends of the slot's spectrum: with R = 129 and 512 bins,
        // value 10 takes bin 40. The root turns power into the magnitude the curve holds.
        const int32_t j = std::min(static_cast<int32_t>(i * static_cast<double>(S.binCount) / (R - 1) + 0.5), S.binCount);
        values[i] = std::min(values[i], std::sqrt(S.powerSpectrum[j]));
      }
    }
    for (int32_t i = 0; i < R; ++i) values[i] = ToDb(values[i]);
    count = R;
  } else {
    float* wb = windowedBuffer.data();
    for (int32_t i = 0; i < H; ++i) {
      // Swapping the halves puts the middle of the window at index 0, so phases refer to the
      // frame's centre, not the buffer's start.
      wb[i] = analysisBuffer[static_cast<size_t>(H + i)] * window[static_cast<size_t>(H + i)];
      wb[H + i] = analysisBuffer[static_cast<size_t>(i)] * window[static_cast<size_t>(i)];
    }
    rfftw_one(SinusoidalPlanTable().Forward(L), wb, fftScratch.data());
    const float* X = fftScratch.data();
    for (int32_t k = 0; k <= H; ++k) realPart[static_cast<size_t>(k)] = X[k];
    imagPart[0] = 0.0f;
    imagPart[static_cast<size_t>(H)] = 0.0f;
    for (int32_t k = 1; k < H; ++k) imagPart[static_cast<size_t>(k)] = X[L - k];
    // Both solves overwrite their right-hand side with the sharpened spectrum, so levels and
    // phases must be taken afterwards.
    SquareMatrix::LuBackSubstitute(smoothingFactors, H + 1, smoothingPivots.data(), realPart.data());
    SquareMatrix::LuBackSubstitute(antisymmetricFactors, H + 1, antisymmetricPivots.data(), imagPart.data());

    A.contentMask |= FrameContent::SpreadResidual;
    A.AllocResidual(H + 1, kResidualBits, 0, 0);
    A.residualCount = H + 1;
    float* mag = A.residualMagnitudes.data();
    float* phase = A.residualPhases.data();
    const bool cap = G && slotSpectrum;
    for (int32_t k : {0, H}) {
      const float re = realPart[static_cast<size_t>(k)];
      mag[k] = std::fabs(re);
      phase[k] = re < 0.0f ? static_cast<float>(std::numbers::pi) : 0.0f;
    }
    if (cap) {
      mag[0] = std::min(mag[0], S.powerSpectrum[0]);
      mag[H] = std::min(mag[H], S.powerSpectrum[S.binCount]);
    }
    for (int32_t k = 1; k < H; ++k) {
      const double re = realPart[static_cast<size_t>(k)];
      const double im = imagPart[static_cast<size_t>(k)];
      double p = re * re + im * im;
      if (cap) {
        const int32_t j = std::min(static_cast<int32_t>(k * static_cast<double>(S.binCount) / H + 0.5), S.binCount);
        p = std::min(p, static_cast<double>(S.powerSpectrum[j]));
      }
      mag[k] = static_cast<float>(std::sqrt(p));
      phase[k] = static_cast<float>(std::atan2(im, re));
    }
    // Converted last, since the caps compare linear values.
    for (int32_t k = 0; k <= H; ++k) mag[k] = ToDb(mag[k]);
    count = H + 1;
  }

  // Limit the residual under each sinusoid to the sinusoid's level less T dB.
  const double T = parameters->GetValue(BlockParam::SinusoidFloor, t);
  if (T > 0.0 && hasSinusoids && count > 0) {
    float* mag = A.residualMagnitudes.data();
    const double binsPerHz = count / (sampleRate / 2.0);
    for (int32_t q = 0; q < A.peakCount; ++q) {
      const float f = A.peakFrequencies[static_cast<size_t>(q)];
      if (!(f > 0.0f)) continue;
      // With 129 values up to 11025 Hz, 1000 Hz falls on index 12; a frequency at the top is held
      // to the last index. A sinusoid at -20 dB and T = 30 limit that value to -50 dB.
      const int32_t b = std::min(static_cast<int32_t>(f * binsPerHz + 0.5), count - 1);
      mag[b] = std::min(mag[b], static_cast<float>(A.peakMagnitudes[static_cast<size_t>(q)] - T));
    }
  }
  return 0;
}

// Resamples a curve of n values to m. Shrinking keeps the largest value of each stretch so narrow
// peaks survive; growing draws straight lines and brings both ends to 0.
int32_t SinusoidalAnalysisStage::ResampleCurve(const float* source, int32_t n, float* destination, int32_t m) {
  if (source == nullptr || destination == nullptr || n < 1 || m < 1) return 0;
  if (n == m) {
    std::copy_n(source, n, destination);
    return 0;
  }
  if (m < n) {
    const double r = static_cast<double>(n) / m;
    auto valueAt = [&](double position) {
      const int32_t e = static_cast<int32_t>(position);
      if (e >= n - 1) return static_cast<double>(source[n - 1]);
      return source[e] + (position - e) * (source[e + 1] - source[e]);
    };
    int32_t start = 0;
    double previous = 0.0;
    for (int32_t i = 0; i < m; ++i) {
      const double position = (i + 1) * r;
      const int32_t e = std::min(static_cast<int32_t>(position), n - 1);
      const double here = valueAt(position);
      // The interpolated values at both borders count as well, and 0 is the floor. For n = 128 and
      // m = 50 the first stretch ends at 2.56 and covers values 0 to 2, the second starts at 3.
      double best = std::max({0.0, here, previous});
      for (int32_t j = start; j <= e; ++j) best = std::max(best, static_cast<double>(source[j]));
      destination[i] = static_cast<float>(best);
      previous = here;
      start = static_cast<int32_t>(position + 1.0);
    }
    return 0;
  }
  // Growing: a ramp up from 0, straight lines between the source values placed s apart,
  // and a ramp back down to 0 at the end.
  const double s = static_cast<double>(m) / n;
  // Source value j sits at j * s + s / 2. For n = 4 and m = 16 that is 2, 6, 10 and 14, with the
  // ramp reaching the first value at index 2.
  const double halfStep = s / 2.0;
  int32_t i = 0;
  destination[i++] = 0.0f;
  double v = 0.0;
  while (i <= halfStep && i < m) {
    v += source[0] / halfStep;
    destination[i++] = static_cast<float>(v);
  }
  v = source[0];
  for (int32_t j = 0; j + 1 < n; ++j) {
    const double slope = (source[j + 1] - source[j]) / s;
    // Each segment restarts from the exact source value, so step errors don't build up along the
    // curve.
    v = source[j];
    while (i <= j * s + halfStep + s && i < m) {
      v += slope;
      destination[i++] = static_cast<float>(v);
    }
  }
  v = source[n - 1];
  while (i <= m - 2) {
    v -= source[n - 1] / halfStep;
    destination[i++] = static_cast<float>(std::max(v, 0.0));
  }
  if (m >= 1) destination[m - 1] = 0.0f;
  return 0;
}
