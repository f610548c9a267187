// The WAVE reader.
#include "tests/fuzz/SoundFuzzInput.h"

// Drives the sound-file calls with fuzzed bytes behind a forced RIFF/WAVE header; the size field
// stays fuzzed.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ExerciseSoundFile(WithMagic(data, size, "RIFF", "WAVE"));
  return 0;
}
