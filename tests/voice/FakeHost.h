// A host callback for driving VoicePlugin directly: answers the version query, gives time
// information whose transport flag a test sets, and reports input 2 as connected or not.
#pragma once

#include <cstdint>

#include "platform/vst2/VstInterface.h"

namespace voice_test {

struct FakeHostState {
  bool transportPlaying = false;
  bool giveTimeInfo = true;
  bool secondInputConnected = true;
  int idleRequests = 0;
  VstTimeInfo time{};
};

inline FakeHostState& HostState() {
  static FakeHostState state;
  return state;
}

inline intptr_t FakeHost(AEffect*, int32_t opcode, int32_t index, intptr_t, void*, float) {
  FakeHostState& state = HostState();
  switch (opcode) {
    case audioMasterVersion:
      return 2400;
    case audioMasterGetTime:
      if (!state.giveTimeInfo) return 0;
      state.time.sampleRate = 44100.0;
      state.time.flags = state.transportPlaying ? kVstTransportPlaying : 0;
      return reinterpret_cast<intptr_t>(&state.time);
    case audioMasterPinConnected:
      return index == 1 && !state.secondInputConnected ? 1 : 0;
    case audioMasterNeedIdle:
      ++state.idleRequests;
      return 1;
    default:
      return 0;
  }
}

}  // namespace voice_test
