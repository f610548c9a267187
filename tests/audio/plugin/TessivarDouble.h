// A stand-in for the maker's outside editor component: a library that exports
// CreateTessivar and records every call it receives, for tests to read back.
#pragma once

#include <cstdint>

struct TessivarDoubleLog {
  int factoryCalls;
  void* plugin;
  char packName[64];
  int getEditorCalls;
  int processedBlocks;
  int lastChannels;
  float** lastOutputs;
  int lastFrames;
  int closeCalls;
  int editorParameterCalls;
  int lastParameterIndex;
  float lastParameterValue;
};

// Exported by the double (all variants) to read and clear its log.
extern "C" using TessivarDoubleLogProc = TessivarDoubleLog* (*)();
constexpr const char* kTessivarDoubleLogExport = "TessivarDoubleGetLog";
