// CMultiFilter: a biquad whose centre frequency a low-frequency oscillator sweeps, mixed
// wet against dry. The LFO is a 16-point table over one cycle; every point carries its own
// coefficient set, designed in Update, and Process blends the sets of two neighbouring
// points, so a sweep costs no trigonometry per sample.
// Allocates nothing; Process and Update run under the block's lock.
#pragma once

#include <cstdint>

#include "audio/framework/BiQuadFilter.h"
#include "audio/framework/Filter.h"

AUDIO_GENERATION_BEGIN

// One point of an LFO table: the LFO value, the frequency it gives and its coefficients.
struct LfoPoint {
  float lfoValue = 0;
  float frequency = 0;
  BiquadCoefficients coefficients;
};

// Blend of two points' coefficients at fraction f; a's set unchanged when their LFO values
// are equal.
BiquadCoefficients InterpolateCoefficients(const LfoPoint& a, const LfoPoint& b, float f);

// Fills a 16-point LFO table: the shape's values scaled by depth, each point's frequency
// f0 * 8^value (at most sampleRate / 2.01) and its coefficients of the given type, Q and
// gain.
void FillLfoTable(LfoPoint* points, int shape, float depth, float f0, float q, float gainDb, int type,
                  float sampleRate);

// The random shape: per channel, a glide from one table point to another picked at random,
// a new pick every 16 table steps. Reset draws each channel's first target from the
// thread's run-time generator.
struct LfoGlide {
  int64_t lastIndex = 0;
  int from[2] = {0, 0};
  int to[2] = {0, 0};
  int countdown = 0;
  double pickPhase = 0;

  void Reset();
  // Each channel's new glide: from the point just reached to one picked at random.
  void Pick(double phase);
};

// The LFO of a swept filter over a piece of n samples: the phase moves by `increment` per
// sample and sets[i][c] is channel c's coefficient set at sample i. The sweeping shapes
// blend neighbouring table points, channel 1 `channelOffset` points ahead; the random shape
// glides (drawing from the run-time generator as it picks).
struct LfoSweep {
  const LfoPoint* points;
  double increment;
  int channelOffset;
  bool randomMode;
};
void SweepLfoPiece(const LfoSweep& sweep, double& phase, LfoGlide& glide, BiquadCoefficients (*sets)[2], int n);

class CMultiFilter : public CFilter {
 public:
  enum Parameter { kFilter, kFrequency, kQ, kGain, kLfo, kRate, kMagnitude, kPhase, kMix, kParameterCount };
  enum Shape { kSine, kTriangle, kSaw, kSquare, kRandom, kShapeCount };
  static constexpr int kPoints = 16;

  CMultiFilter();

  CFilterInterface* CreateInstance() override { return new (std::nothrow) CMultiFilter(); }
  void GetName(char* out) override;
  int GetClassId() override { return ClassId("QLmf"); }
  int GetParameterCount() override { return kParameterCount; }
  void GetParameterLabel(int index, char* out) override;
  void GetParameterDisplay(int index, char* out) override;
  void GetParameterName(int index, char* out) override;
  bool Process(float* in[2], float* out[2], unsigned frames, bool accumulate) override;
  bool Reset() override;
  void Update() override;
  bool CopyFrom(const CFilterInterface* other) override;

  // Writes the Frequency display with two decimals instead of as a whole number of Hz.
  void SetFrequencyDecimals(bool on) { frequencyDecimals = on; }

  const LfoPoint& GetPoint(int k) const { return points[k]; }
  double GetIncrement() const { return increment; }
  int GetChannelOffset() const { return channelOffset; }
  bool IsRandom() const { return randomMode; }
  const BiquadCoefficients& GetBlended(int channel) const { return blended[channel]; }

  // Parameter mappings the steroid filter shares: the rate in Hz and the shape index.
  static float RateOf(float p);
  static int ShapeOf(float p);
  // Centre frequency of the Frequency parameter, before the sweep.
  static float CentreOf(float p);
  // The display texts of Frequency, Q, Gain, LFO, Rate, Magnitude and Mix (by this block's
  // indexes); other indexes leave `out` untouched.
  static void SweepDisplay(int index, float p, char* out);

 private:
  LfoPoint points[kPoints];
  BiquadCoefficients blended[2];
  BiquadSection states[2];
  float rateHz = 0;
  double increment = 0;  // table points per sample
  double phase = 0;      // in table points; grows without wrapping
  int channelOffset = 0;  // table points by which channel 1 runs ahead
  bool randomMode = false;
  LfoGlide glide;
  float wet = 1;
  float dry = 0;
  bool frequencyDecimals = false;
};

AUDIO_GENERATION_END
