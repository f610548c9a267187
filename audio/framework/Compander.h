// CCompander: the framework's dynamics block. Above one threshold it compresses, below
// another it expands downwards; pre and post gain, automatic make-up gain, attack, release
// and a smoothing filter on the level detector. One detector, shared by both channels,
// follows the louder of them.
// Allocates nothing after construction; Process and Update run under the block's lock.
#pragma once

#include "audio/framework/Filter.h"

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

  CFilterInterface* Clone() override { return CloneBlock(*this); }
  CFilterInterface* CreateInstance() override { return new (std::nothrow) CCompander(); }
  void GetName(char* out) override;
  int GetClassId() override { return ClassId("QLcp"); }
  int GetParameterCount() override { return kParameterCount; }
  void GetParameterLabel(int index, char* out) override;
  void GetParameterDisplay(int index, char* out) override;
  void GetParameterName(int index, char* out) override;
  bool Process(float* in[2], float* out[2], unsigned frames, bool accumulate) override;
  bool Reset() override;
  void Update() override;

  // The static curve: output level for the linear detector level e.
  float OutputLevel(float e) const;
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
};
