// The live pitch estimator: the autocorrelation of a fixed input segment, shaped in the
// spectrum (low frequencies ramped in, high ones tapered), a voicing score from the
// autocorrelation's width, the spectral balance, the energy and the zero-crossing rate, and
// a lag search that prefers the longest strong period. Beside it the look-ahead smoothing
// of the newest frames' pitch track in cents: voicing starts and losses, single and double
// spikes.
//
// Pure functions over caller-owned buffers; they allocate nothing. The transforms run
// through the caller's SpectralAnalyzer, so one thread per analyser.
#pragma once

#include <cfloat>
#include <cstdint>

class SpectralAnalyzer;

namespace autocorrelation_pitch {

// Samples in the segment the estimator reads, centred on the frame.
constexpr int32_t kSegmentLength = 3247;
// The segment's window type.
constexpr int32_t kWindowType = 10;
// Cents relative to 440 Hz: 1200 / ln 2 and 1 / 440; back to Hz with 1 / 1200 as a float.
constexpr double kCentsPerLog = 1731.2340490668694;
constexpr double kInverseA4 = 0.0022727272727272726;
constexpr float kInverseCentsPerOctave = 0.00083333335f;
// An unvoiced entry of the cents track.
constexpr float kUnvoicedCents = -FLT_MAX;

struct Result {
  float pitch = 0.0f;             // Hz; 0 = unvoiced
  float zeroCrossingRate = 0.0f;  // the frame's feature 1
  float energy = 0.0f;            // feature 3
  float lowBandPeak = 0.0f;       // feature 5
  float score = 0.0f;             // feature 9, the voicing score
};

// Transform size for a segment of `length` samples: the smallest power of two above
// length - 1, halved when it reaches 2 * length - 2 (4096 for the live segment).
int32_t TransformSize(int32_t length);

// The gains of the spectrum's high-frequency taper for a segment of `length` samples, one per
// value pair: TransformSize(length) / 2 floats.
void MakeTaper(int32_t length, float* taper);

// Measures one segment of `length` samples (16-bit scale) with its window; `work` holds
// TransformSize(length) floats and is overwritten. The taper made by MakeTaper saves working
// it out again (null: worked out here).
Result Measure(const float* segment, int32_t length, const float* window, float* work, SpectralAnalyzer& transforms,
               float sampleRate, const float* taper = nullptr);

// Hz to cents relative to 440 Hz; kUnvoicedCents for a pitch that is not positive.
float HzToTrackCents(float hz);
// Cents back to Hz; 0 for kUnvoicedCents.
float TrackCentsToHz(float cents);

// Smooths cents[0..D] (the D + 1 newest frames, oldest first) in place. f0 is the newest
// frame's pitch in Hz and voicedRunLength the phase model's count of consecutive voiced
// frames before it.
void SmoothTrack(float* cents, int32_t D, int32_t voicedRunLength, float f0);

}  // namespace autocorrelation_pitch
