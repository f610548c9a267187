// CConstructAFilter: the chain container every audio effect derives from. It owns copies
// of its blocks, runs them in parallel groups (stages) from the input to the output, and
// exposes user parameters, each driving block parameters through linear controls.
//
// A stage that holds back less than the latest one is delayed to it at its input, so the
// whole output arrives once, at the delay the plug-in reports. Two neighbouring stages that
// each end with a compander run those two companders in one pass.
//
// Allocates when blocks are added, when the block size changes and at Start (the aligning
// lines), never in Process; a host block longer than the block size is processed in pieces
// of that size. Process, Update and block-size changes run under the chain's lock; blocks
// take theirs inside it.
#pragma once

#include "audio/framework/DelayLine.h"
#include "audio/framework/Filter.h"

AUDIO_GENERATION_BEGIN

struct ChainCapacity {
  int blocks;
  int controls;
  int userParameters;
  int controlsPerParameter;
};

constexpr ChainCapacity kFullChain{12, 40, 40, 12};
constexpr ChainCapacity kCompactChain{8, 32, 32, 8};

struct BlockSlot {
  int paramCount;
  int stage;  // parallel group; negative leaves the block out of processing
  CFilterInterface* filter;
};

struct ControlRecord {
  int block;
  int blockParameter;
  float low;   // block parameter value at user value 0
  float high;  // block parameter value at user value 1
  float value;  // the value of a fixed control
  int userParameter;  // -1: fixed at `value`
};

struct UserParameter {
  int controls[kFullChain.controlsPerParameter];
  int controlCount;
  float value;
  char name[20];
  char label[20];
  int displayKind;  // -3 percent, -2 frequency, -1 decibels, k >= 0 display of control k
};

// How a user parameter shows its value.
enum DisplayKind : int {
  kDisplayPercent = -3,
  kDisplayFrequency = -2,
  kDisplayDecibels = -1,
};

class CConstructAFilter : public CFilter {
 public:
  explicit CConstructAFilter(const ChainCapacity& capacity = kFullChain);
  ~CConstructAFilter() override;

#if SUITE_FILTER_GENERATION >= 2
  // A chain cannot be added to another chain.
  CFilterInterface* Clone() override { return nullptr; }
#endif
  CFilterInterface* CreateInstance() override;
  void GetName(char* out) override;
  int GetClassId() override { return classId; }
  int GetParameterCount() override { return userParameterCount; }
  void GetParameterLabel(int index, char* out) override;
  void GetParameterDisplay(int index, char* out) override;
  void GetParameterName(int index, char* out) override;
  bool Process(float* in[2], float* out[2], unsigned frames, bool accumulate) override;
  bool Reset() override;
#if SUITE_FILTER_GENERATION >= 2
  void Start() override;
  void Stop() override;
#endif
  void Update() override { ApplyControls(); }
  void SetParameter(int index, float value) override;
  bool SetSampleRate(int rate) override;
  bool SetNumChannels(int n) override;
  bool SetBlockSize(int n) override;
  bool CopyFrom(const CFilterInterface* other) override;

  // Wiring, used by effect constructors.
  void SetName(const char* text);
  void SetClassId(int id) { classId = id; }
  // Adds a clone of `prototype` as the next block; null when it cannot be cloned or the
  // chain has no room for it (blocks or controls).
  CFilterInterface* AddFilter(CFilterInterface* prototype, bool exposeParameters, int stage);
  // Index of the new user parameter, or -1 when the chain holds no more.
  int AddUserParameter();
  bool SetUserParameterText(int i, const char* name, const char* label);
  ControlRecord* GetControl(int i);
  UserParameter* GetUserParameter(int i);
  // Decimals of the frequency and decibel displays (two unless an effect says otherwise).
  void SetDisplayDecimals(int decimals) { displayDecimals = decimals; }

  // Samples the chain's output lags its input, the initial delay its plug-in reports: the
  // latest of its stages, each stage the sum of its blocks' delays. Every other stage is
  // delayed to it, since a host lines up one delay only.
  int GetDelay();
  int GetBlockCount() const { return blockCount; }
  int GetControlCount() const { return controlCount; }
  CFilterInterface* GetBlock(int i) const { return i >= 0 && i < blockCount ? blocks[i].filter : nullptr; }
  const ChainCapacity& GetCapacity() const { return capacity; }

 protected:
  void ApplyControls();

 private:
  void ProcessPiece(float* in[2], float* out[2], unsigned offset, unsigned frames, bool accumulate);
  // Runs the first `end` of a stage's `count` blocks (`members`, slot numbers in order) on
  // the chain input `source`, through the pair `work`, the stage's last block adding into
  // `target`; answers the pair that holds what the blocks run so far give.
  float** RunStage(const int* members, int count, int end, float** source, float** work, float** target,
                   unsigned frames);
  bool AllocateBuffers(int n);
  void FreeBuffers();
  int StageDelay(int stage) const;
  int LatestStageDelay() const;
  bool IsFirstOfStage(int slot) const;
  // Sizes and allocates the line pair of every stage that arrives before the latest one;
  // frees the others.
  void StartAlignment();
  void StopAlignment();

  ChainCapacity capacity;
  int classId = 0;
  int blockCount = 0;
  int userParameterCount = 0;
  int controlCount = 0;
  BlockSlot blocks[kFullChain.blocks] = {};
  ControlRecord controls[kFullChain.controls] = {};
  UserParameter userParameters[kFullChain.userParameters] = {};
  // The scratch pair, the spare pair (a stage's own while its compander waits for the next
  // stage's), and the chain input with non-finite samples replaced by 0.
  float* scratch[2] = {nullptr, nullptr};
  float* spare[2] = {nullptr, nullptr};
  float* input[2] = {nullptr, nullptr};
  int bufferSize = 0;
  // The aligning line pair of each stage, kept by the slot of the stage's first block; a
  // pair without memory leaves its stage as it is.
  CDelayLine alignment[kFullChain.blocks][2];
  char name[30] = {};
#if SUITE_FILTER_GENERATION >= 2
  bool started = false;
#endif
  int displayDecimals = Generation::kChainDisplayDecimals;
};

// The compact form: eight blocks, 32 controls and 32 user parameters of at most eight
// controls each.
class CCompactConstructAFilter : public CConstructAFilter {
 public:
  CCompactConstructAFilter() : CConstructAFilter(kCompactChain) {}
  CFilterInterface* CreateInstance() override;
};

AUDIO_GENERATION_END
