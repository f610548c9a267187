// CBiQuadFilter: the framework's second-order filter block, one of eight cookbook
// responses (low pass, high pass, band pass, notch, all pass, peaking EQ, low and high
// shelf), tuned by four parameters and run on both channels with separate state.
// Allocates nothing after construction; Process and Update run under the block's lock.
#pragma once

#include "audio/framework/Filter.h"

AUDIO_GENERATION_BEGIN

struct BiquadCascadeSection;

struct BiquadCoefficients {
  float b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;  // already divided by a0
};

struct BiquadSection {
  float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
};

enum BiquadType : int {
  kLowPass = 0,
  kHighPass = 1,
  kBandPass = 2,
  kNotch = 3,
  kAllPass = 4,
  kPeakingEq = 5,
  kLowShelf = 6,
  kHighShelf = 7,  // and every type above
};

// Cookbook design in double precision. A centre frequency at or above half the sample
// rate would put the poles outside the unit circle; it is designed at fs / 2.01 instead.
BiquadCoefficients DesignBiquad(int type, double f0, double q, double gainDb, double sampleRate);
// The frequency a design uses for f0: fs / 2.01 for f0 at or above half the rate.
double StableDesignFrequency(double f0, double sampleRate);

// One sample through a section, with the step's treatment of outputs out of the ordinary
// (Generation.h). With the runaway guard, an output beyond +-100 resets the newest state
// and gives 0; without it, such outputs pass unchanged (up to +-1e30 when the step keeps
// the state within range).
float FilterSample(const BiquadCoefficients& c, BiquadSection& s, float x, SectionStep step = SectionStep::kGuarded);
inline float FilterSample(const BiquadCoefficients& c, BiquadSection& s, float x, bool runawayGuard) {
  return FilterSample(c, s, x, runawayGuard ? SectionStep::kGuarded : SectionStep::kUnguarded);
}

inline void ClearSection(BiquadSection& s) { s = BiquadSection{}; }

class CBiQuadFilter : public CFilter {
 public:
  enum Parameter { kFilter, kFrequency, kQ, kGain, kParameterCount };

  CBiQuadFilter();

  CFilterInterface* CreateInstance() override { return new (std::nothrow) CBiQuadFilter(); }
  void GetName(char* out) override;
  int GetClassId() override { return ClassId("QLbq"); }
  int GetParameterCount() override { return kParameterCount; }
  void GetParameterLabel(int index, char* out) override;
  void GetParameterDisplay(int index, char* out) override;
  void GetParameterName(int index, char* out) override;
  bool Process(float* in[2], float* out[2], unsigned frames, bool accumulate) override;
  bool Reset() override;
  void Update() override;
  bool SetBlockSize(int n) override;
  bool CopyFrom(const CFilterInterface* other) override;

  // The generation sets the guard (Generation.h); effects built without it switch it off on
  // their prototype.
  void SetRunawayGuard(bool on) { step = on ? SectionStep::kGuarded : SectionStep::kUnguarded; }
  void SetSectionStep(SectionStep s) { step = s; }
  bool HasRunawayGuard() const { return step == SectionStep::kGuarded; }
  // With the limit on, a centre frequency above fs / 2.01 is designed at fs / 2.01.
  void SetFrequencyLimit(bool on) { frequencyLimit = on; }
  bool HasFrequencyLimit() const { return frequencyLimit; }

  const BiquadCoefficients& GetCoefficients() const { return coefficients; }
  // This block as one section of a cascade; the caller holds the block's lock while it runs.
  BiquadCascadeSection CascadeSection();

  // Parameter mappings, in float as the block computes them.
  static int TypeOf(float p);
  static float FrequencyOf(float p);
  static float QOf(float p);
  static float GainOf(float p);

 private:
  BiquadCoefficients coefficients;
  BiquadSection sections[2];
  SectionStep step = Generation::kBiquadStep;
  bool frequencyLimit = false;
};

AUDIO_GENERATION_END
