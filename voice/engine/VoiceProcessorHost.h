// What a VoiceProcessor needs of the plug-in that drives it: a place to report the delay of
// its output, the host's transport, and the block size and hop copies it reads and keeps.
#pragma once

#include <cstdint>

#include "platform/vst2/VstInterface.h"

class VoiceProcessorHost {
 public:
  // The samples by which the output trails the input, for the host's delay compensation.
  virtual void ReportInitialDelay(int32_t delay) = 0;
  // The host's time info for the flags in `filter`, or null when the host gives none.
  virtual const VstTimeInfo* GetHostTimeInfo(int32_t filter) = 0;
  // The block size the host last announced (0 before any), or the first block's length, which sizes
  // the rings.
  virtual int32_t GetBlockSizeCopy() const = 0;
  virtual void SetBlockSizeCopy(int32_t size) = 0;
  // The hop the processor runs at.
  virtual void SetHopCopy(int32_t hop) = 0;

 protected:
  ~VoiceProcessorHost() = default;
};
