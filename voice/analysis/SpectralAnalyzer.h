// SpectralAnalyzer: the windowed-FFT workhorse of the voice engine. It owns the work buffers,
// the frame and transform sizes, an analysis window and the matching synthesis window, and
// the real-transform wrappers every spectral step goes through; the frame analysis, the peak
// input of the sinusoid analysis and the spectrum synthesis are its operations as well.
//
// Two spectrum layouts are used throughout, for a real signal of n samples (X_k the
// unnormalised forward transform with a negative exponent):
//  - interleaved: [X0.re, X(n/2).re, X1.re, X1.im, ..., X(n/2-1).re, X(n/2-1).im];
//  - half-complex (FFTW's): [r0, r1, ..., r(n/2), i(n/2-1), ..., i1].
//
// Allocates every work buffer at construction, for the largest transform (zeroed memory whose
// pages cost only when a frame size uses them), so transforms and frame analysis allocate
// nothing per hop (AnalyzeFrame allocates a caller's output arrays on first use only). One
// thread at a time per object. No virtual operations: the engine and two analysis stages
// derive from it and add their members behind it.
#pragma once

#include <cstdint>
#include <vector>

#include "voice/analysis/AnalysisWindows.h"
#include "voice/analysis/FftPlanTable.h"
#include "voice/analysis/SynthesisArrays.h"
#include "voice/base/ZeroedBuffer.h"
#include "voice/model/AnalysisFrame.h"

class ParameterSet;

class SpectralAnalyzer {
 public:
  static constexpr int32_t kMinFrameSize = 4;
  static constexpr int32_t kMaxFrameSize = kMaxFftSize;
  static constexpr int32_t kFrameWindowCapacity = kMaxFftSize + 1;
  static constexpr int32_t kSpectrumCapacity = kMaxFftSize + 2;
  static constexpr int32_t kResidualCapacity = kMaxFftSize / 2 + 1;

  // What AnalyzeFrame delivers.
  enum OutputMode : int32_t {
    kLevelsAndPhases = 0,      // dB re 32768 and radians
    kMagnitudesAndPhases = 1,  // linear magnitudes and radians
    kPowerSpectrum = 2,        // squared magnitudes (the two ends unsquared)
    kSpectrumOnly = 3,         // the interleaved spectrum alone
  };

  // Reads frame size, window type, zero padding, overlap and the residual and rectangular
  // window switches from the settings; without settings: 128 samples, type 11, padding 2,
  // overlap 50.
  explicit SpectralAnalyzer(const ParameterSet* settings);
  SpectralAnalyzer(int32_t frameSize, int32_t windowType, float zeroPadFactor, int32_t overlap);
  ~SpectralAnalyzer();
  SpectralAnalyzer(const SpectralAnalyzer&) = delete;
  SpectralAnalyzer& operator=(const SpectralAnalyzer&) = delete;

  // Fixes the frame and transform sizes and builds both windows. The frame size is the
  // largest power of two <= requestedSize within 4..131072, halved further while the padded
  // length would exceed the largest transform.
  void Init(int32_t requestedSize, int32_t windowType, float zeroPadFactor, int32_t overlap);

  // n real samples in, their interleaved spectrum out (unscaled). 0, or 1 with the buffer
  // untouched when n is not a power of two 1..131072.
  int32_t ForwardFft(float* buffer, int32_t n);
  // The inverse: interleaved spectrum in, n samples out, scaled by 1/n. Same refusal.
  int32_t InverseFft(float* buffer, int32_t n);
  // Half-complex spectrum of fftSize values in; 2 * frameSize windowed samples out (at most
  // fftSize), rotated: the frameSize samples from the frame centre on, faded out, then the
  // frameSize samples before the centre, faded in.
  int32_t InverseTransformFrame(float* buffer);
  void ApplySynthesisWindow(float* buffer, int32_t half);
  void BuildSynthesisWindow(int32_t type, int32_t paddedLength, int32_t frameLength, float overlap);
  // Rebuilds the synthesis window from the analysis window (paddedLength values, in the
  // analysis window's order, centred on paddedLength / 2), divided by synthesisGain. With both
  // percentages 0 it is the whole analysis window; otherwise a linear fade-in of frameSize x
  // attack / 50 samples before the centre and a fade-out of frameSize x release / 50 samples
  // from it (percentages clamped to 0..50), silence beyond them. Allocates.
  void SetSynthesisFades(float attackPercent, float releasePercent);
  // Sine and cosine tables of i*pi/n, i = 0..n, for every table size.
  void BuildTrigTables();

  // Window generation (AnalysisWindows.cpp).
  static int32_t SetWindow(int32_t size, int32_t type, float* window, bool useTable);
  static void KaiserWindow(int32_t n, float* out, double alpha);

  // Frame analysis (SpectralAnalyzerFrameAnalysis.cpp). Windows `size` samples with a window
  // of that length, places them zero-phase into a transform of the padded size and delivers
  // what outputMode asks. Output arrays given empty are allocated (new[]) for the caller.
  // 0, or 1 (binCount 0, outputs untouched) for a size outside 2..131073.
  int32_t AnalyzeFrame(const float* samples, int32_t size, int32_t windowType, int32_t unused,
                       float*& magnitudes, float*& phases, int32_t& binCount, int32_t outputMode, float** spectrum,
                       float zeroPadFactor, bool useTable, bool smoothingFlag);
  int32_t AnalyzeFrame(const int16_t* samples, int32_t size, int32_t windowType, int32_t unused,
                       float*& magnitudes, float*& phases, int32_t& binCount, int32_t outputMode, float** spectrum,
                       float zeroPadFactor, bool useTable, bool smoothingFlag);
  // Magnitudes (or powers) of n windowed samples in a transform of size transformSize,
  // without centring: transformSize / 2 + 1 values. Nothing happens for an invalid size.
  void MagnitudeSpectrum(const float* samples, const float* window, int32_t n, float* out, int32_t transformSize,
                         int32_t power, int32_t unused);
  void MagnitudeSpectrum16(const int16_t* samples, const float* window, int32_t n, float* out,
                           int32_t transformSize, int32_t power, int32_t unused);
  // Per-bin loudness weighting of n bins over 0..22050 Hz into binWeightCurve.
  void BuildBinWeightCurve(int32_t n, int32_t unused);

  // Spectrum synthesis (SpectralAnalyzerSynthesis.cpp). Adds the frame's sinusoids, as copies
  // of the analysis window's main lobe, into a half-complex spectrum of 2H values; carries
  // phases from `history` or draws them. Returns 0.
  int32_t SynthesizeSinusoids(const SinusoidArrays& frame, float* spectrum, int32_t sampleRate,
                              SinusoidHistory& history, int32_t H, int32_t hop, float overlap, float scale);
  // Writes the frame's residual into a half-complex spectrum of 2H values (or, for a
  // kernel-spread residual, adds it into an interleaved one). Returns 1.
  int32_t SynthesizeResidual(ResidualArrays& frame, float* spectrum, int32_t sampleRate, int32_t envelopeHalfRate,
                             int32_t H, int32_t combOn, float combFrequency);
  // The same on frames. The sinusoids read content bits 0-2 (a frame lacking levels or
  // frequencies loses bits 0-2 and counts no peaks) and keep the previous frame in `state`:
  // its peak count, frequencies, levels, the phases drawn and its pitch. The residual reads
  // bits 4, 5 and 28.
  int32_t SynthesizeSinusoids(AnalysisFrame& frame, float* spectrum, int32_t sampleRate, AnalysisFrame& state,
                              int32_t H, int32_t hop, float overlap, float scale);
  int32_t SynthesizeResidual(AnalysisFrame& frame, float* spectrum, int32_t sampleRate, int32_t envelopeHalfRate,
                             int32_t H, int32_t combOn, float combFrequency);
  // Renders a list of frames into one buffer, frame by frame: the residual (flags bit 1)
  // with SynthesizeResidual(frame, buffer, a, b / 2, H, combOn, combFrequency), then the
  // sinusoids (bit 0) with SynthesizeSinusoids(frame, buffer, a, states[i], H, hop,
  // overlapSetting, 1), H being half the transform size (a quarter without overlap). Each
  // state frame takes its frame's time. Nothing for no frames, or sinusoids without state
  // frames. The fifth argument is not read. Returns 0.
  int32_t SynthesizeFrames(int32_t flags, float* buffer, int32_t a, int32_t b, int32_t unused, int32_t hop,
                           int32_t count, AnalysisFrame* const* frames, AnalysisFrame* const* states, int32_t combOn,
                           float combFrequency);

  // The work frame of the deriving classes; constructed first and destroyed last.
  AnalysisFrame frame;

  // Trigonometric tables (filled by BuildTrigTables only).
  std::vector<double> sineTables[kFftPlanRows];
  std::vector<double> cosineTables[kFftPlanRows];
  int32_t trigTableSizes[kFftPlanRows] = {};

  int32_t residualCallCount = 0;
  ZeroedBuffer<float> frameWindow;  // the window AnalyzeFrame made last
  int32_t frameWindowSize = 0;
  int32_t frameWindowType = 0;
  bool frameWindowFromTable = false;
  ZeroedBuffer<float> fftScratch;      // receives every transform's output
  ZeroedBuffer<float> spectrumBuffer;  // default spectrum of AnalyzeFrame and MagnitudeSpectrum
  std::vector<float> binWeightCurve;
  int32_t binWeightCount = 0;
  int32_t rawResidual = 0;
  ZeroedBuffer<float> residualLevels;
  ZeroedBuffer<float> residualPhases;  // the random phase table of the residual synthesis
  float overlapSetting = 50.0f;
  int32_t frameSize = 0;
  int32_t fftSize = 0;
  std::vector<float> analysisWindow;   // paddedLength + 1 values
  std::vector<float> synthesisWindow;  // 2 * frameSize values
  double windowScale = 1.0;
  float zeroPadFactor = 2.0f;
  int32_t paddedLength = 0;
  float synthesisGain = 1.0f;
  int8_t windowType = 11;

 private:
  void AllocateBuffers();
  template <typename Sample>
  int32_t AnalyzeSamples(const Sample* samples, int32_t size, int32_t windowType, float*& magnitudes,
                         float*& phases, int32_t& binCount, int32_t outputMode, float** spectrum, float zeroPadFactor,
                         bool useTable);
  // ForwardFft; with `power`, also the powers re^2 + im^2 of bins 1 .. n/2 - 1 into it, in
  // the same pass over the transform's output.
  int32_t TransformForward(float* buffer, int32_t n, float* power);
  // The synthesis window applied to the rotated samples (see InverseTransformFrame) into out;
  // returns how many were written. samples and out must not overlap.
  int32_t SynthesisWindowed(const float* samples, float* out, int32_t half) const;
  template <typename Sample>
  void MagnitudesOf(const Sample* samples, const float* window, int32_t n, float* out, int32_t transformSize,
                    bool power, bool squareEnds);
  // The frame analysis's recent windows: a window length that comes back is copied, not made.
  WindowCache frameWindowCache_;
  // The state frame's peaks while the frame form of the sinusoid synthesis runs.
  SinusoidHistory frameState_;
  // Resampled frame phases of the residual synthesis; the random table stays intact.
  ZeroedBuffer<float> residualPhaseWork_;
  // Kernel of one sinusoid (real and imaginary points).
  std::vector<float> kernelRe_;
  std::vector<float> kernelIm_;
};
