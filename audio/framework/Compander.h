// CCompander: the framework's dynamics block. Above one threshold it compresses, below
// another it expands downwards; pre and post gain, automatic make-up gain, attack, release
// and a smoothing filter on the level detector. One detector, shared by both channels,
// follows the louder of them.
// Allocates nothing after construction; Process and Update run under the block's lock (a
// pair run under both, the first's taken first).
#pragma once

#include "audio/framework/Filter.h"

AUDIO_GENERATION_BEGIN

class CCompander : public CFilter {
 public:
  enum Parameter {
    kPreGain,
    kCompress,
    kCompressThreshold,
    kExpand,
    kExpandThreshold,
    kAttack,
    kRelease,
    kSmoothing,
    kPostGain,
    kParameterCount
  };

  CCompander();

  CFilterInterface* CreateInstance() override { return new (std::nothrow) CCompander(); }
  void GetName(char* out) override;
  int GetClassId() override { return ClassId("QLcp"); }
  int GetParameterCount() override { return kParameterCount; }
  void GetParameterLabel(int index, char* out) override;
  void GetParameterDisplay(int index, char* out) override;
  void GetParameterName(int index, char* out) override;
  bool Process(float* in[2], float* out[2], unsigned frames, bool accumulate) override;
  // Two companders over their own inputs into one output, in one pass: what first.Process
  // and then second.Process (adding) give, with the second's share added after the
  // first's. Their detectors are independent chains of dependent steps, so side by side
  // they take little longer than one. Neither input may be the output.
  static bool ProcessPair(CCompander& first, float* firstIn[2], CCompander& second, float* secondIn[2],
                          float* out[2], unsigned frames, bool accumulate);
  // The instruction sets the one-pass loop is compiled for. Process and ProcessPair take the
  // widest the processor has; every width gives the same output, which tests check by
  // running each the processor has at each of the others.
  enum class Width { kPlain, kAvx2, kAvx512 };
  static Width WidestWidth();
  bool ProcessAt(Width width, float* in[2], float* out[2], unsigned frames, bool accumulate);
  static bool ProcessPairAt(Width width, CCompander& first, float* firstIn[2], CCompander& second,
                            float* secondIn[2], float* out[2], unsigned frames, bool accumulate);
  bool Reset() override;
  void Update() override;

  // The static curve: output level for the linear detector level e.
  float OutputLevel(float e) const;
  // The gain the block applies at detector level e: OutputLevel(e) / e, computed without a
  // transcendental call, within 1e-6 of it relative.
  float Gain(float e) const;
  // Gain of each of n levels.
  void Gains(const float* e, float* g, int n) const;
  float GetEnvelope() const { return envelope; }

 private:
  float preGainDb = 0;
  float compressThresholdDb = 0;
  float expandThresholdDb = 0;
  float postGainDb = 0;
  float compressSlope = 1;
  float expandFactor = 1;
  float attackCoef = 0;
  float releaseCoef = 0;
  float envelope = 0;
  float smoothPrevious[2] = {0, 0};
  float smoothing = 0;
  float smoothingRest = 1;

  // The static curve over the gain, rearranged in base-2 logarithms of the level: each of
  // the three stretches of the curve is a power of the level times a constant, so the
  // gain is 2^(slope * log2(e) + offset), one logarithm and one power per sample.
  struct GainLaw {
    double compressAbove = 0, expandBelow = 0;  // log2 of the level at each threshold
    double slope[3] = {0, 0, 0};                 // compress, middle, expand
    double offset[3] = {0, 0, 0};
    double silentLevel = 0;  // the output level of a level the curve takes as silence
  } law;
  void MakeGainLaw();
  // Gain(e) by the plain curve, for the levels the law leaves out.
  float PlainGain(float e) const;
  // Process of N companders at once, each over its own input, the first one's share
  // written or added as `accumulate` says and each later one's added after it.
  template <int N>
  static void ProcessTogether(Width width, CCompander* const (&companders)[N], float* const* const (&in)[N],
                              float* out[2], unsigned frames, bool accumulate);
  // Its loop, compiled for processors with AVX2 and for the rest.
  struct Together;
};

AUDIO_GENERATION_END
