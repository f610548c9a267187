// One program of the voice plug-in: transformation category and preset variation (both
// 0..1), output gain and name.
#pragma once

#include <cstddef>

struct VoiceProgram {
  static constexpr size_t kNameCapacity = 24;  // terminator included
  static constexpr float kDefaultGain = 0.8f;

  float category = 0.0f;
  float variation = 0.0f;
  float gain = kDefaultGain;
  char name[kNameCapacity] = "Init";

  void Reset();
  // Copies at most 23 characters of text and terminates.
  void SetName(const char* text);
  const char* GetName() const { return name; }
};
