// CReverb: stereo reverberation. Its model runs, per channel, eight lowpass-feedback combs
// in parallel into four all-passes in series, fed by the sum of both inputs; a width control
// cross-mixes the two reverberated channels, and freeze lets the stored reverberation
// circulate for ever. The comb and all-pass lengths are fixed in samples at every rate.
// The model, its delay memory and its working rows are one allocation, made in Start and
// freed in Stop; processing allocates nothing. Process, Reset, Update, Start and Stop run
// under the block's lock.
#pragma once

#include "audio/framework/Filter.h"

AUDIO_GENERATION_BEGIN

class ReverbModel {
 public:
  static constexpr int kCombs = 8;
  static constexpr int kAllpasses = 4;
  static constexpr int kStereoSpread = 23;  // the right channel's lines are this much longer

  ReverbModel();
  ReverbModel(const ReverbModel&) = delete;
  ReverbModel& operator=(const ReverbModel&) = delete;

  void SetRoomSize(float v);
  void SetDamp(float v);
  void SetWet(float v);
  void SetDry(float v);
  void SetWidth(float v);
  void SetMode(float v);
  int GetMode() const { return mode >= 0.5f ? 1 : 0; }
  // Silences every line, unless frozen.
  void Mute();
  void UpdateModel();
  // A null right input reads the left; a null right output writes into the left.
  void RenderReplace(const float* inL, const float* inR, float* outL, float* outR, unsigned frames, int stride);
  void RenderAdd(const float* inL, const float* inR, float* outL, float* outR, unsigned frames, int stride);
  // The same rendering frame by frame, comb step by comb step: the form the piecewise road
  // of RenderReplace and RenderAdd must equal.
  void RenderPlain(const float* inL, const float* inR, float* outL, float* outR, unsigned frames, int stride,
                   bool accumulate);

  float GetWet1() const { return wet1; }
  float GetWet2() const { return wet2; }
  float GetInputGain() const { return inputGain; }

 private:
  struct CombFilter {
    float feedback = 0;
    float filterStore = 0;
    float damp1 = 0;
    float damp2 = 0;
    float* buffer = nullptr;
    int bufferSize = 0;
    int bufferIndex = 0;
    float Step(float x);
  };
  struct AllpassFilter {
    float feedback = 0;
    float* buffer = nullptr;
    int bufferSize = 0;
    int bufferIndex = 0;
    float Step(float x);
  };
  template <bool Accumulate>
  void Render(const float* inL, const float* inR, float* outL, float* outR, unsigned frames, int stride);
  // Stride 1 in pieces of kPiece frames: every line reads a whole piece before it writes it.
  template <bool Accumulate>
  void RenderPieces(const float* inL, const float* inR, float* outL, float* outR, unsigned frames);
  void RunCombs(const float* x, int n);
  void RunAllpasses(int n);

  // At most the shortest all-pass line, so no read of a piece reaches a write of the piece.
  static constexpr int kPiece = 128;

  // Both channels' comb and all-pass lengths.
  static constexpr int kMemory = 2 * (11024 + 1563) + kStereoSpread * (kCombs + kAllpasses);

  float inputGain = 0;
  float roomSize = 0;
  float roomSizeEffective = 0;
  float damp = 0;
  float dampEffective = 0;
  float wet = 0;
  float wet1 = 0;
  float wet2 = 0;
  float dry = 0;
  float width = 0;
  float mode = 0;
  CombFilter combs[2][kCombs];
  AllpassFilter allpasses[2][kAllpasses];
  float memory[kMemory];
  // Working rows of one piece: each comb's cleaned reads (left combs, then right), the same
  // by frame for the combs' recurrences, and each channel's sum through the all-passes.
  alignas(16) float combReads[2 * kCombs][kPiece] = {};
  alignas(16) float combFrames[kPiece][2 * kCombs] = {};
  alignas(16) float sums[2][kPiece] = {};
  alignas(16) float input[kPiece] = {};
};

class CReverb : public CFilter {
 public:
  enum Parameter { kMode, kRoomSize, kDamping, kWidth, kWetLevel, kDryLevel, kParameterCount };

  CReverb();
  ~CReverb() override;

  CFilterInterface* CreateInstance() override { return new (std::nothrow) CReverb(); }
  void GetName(char* out) override;
  int GetClassId() override { return ClassId("QLrv"); }
  int GetParameterCount() override { return kParameterCount; }
  void GetParameterLabel(int index, char* out) override;
  void GetParameterDisplay(int index, char* out) override;
  void GetParameterName(int index, char* out) override;
  bool Process(float* in[2], float* out[2], unsigned frames, bool accumulate) override;
  bool Reset() override;
  void Start() LIFECYCLE_OVERRIDE;
  void Stop() LIFECYCLE_OVERRIDE;
  void Update() override;

  const ReverbModel* GetModel() const { return model; }

 private:
  ReverbModel* model = nullptr;
};

AUDIO_GENERATION_END
