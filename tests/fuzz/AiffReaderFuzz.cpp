// The AIFF and AIFF-C reader.
#include "tests/fuzz/SoundFuzzInput.h"

// The low bit of the ninth byte picks AIFF-C; shorter inputs run as AIFF.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const bool aiffC = size > 8 && (data[8] & 1) != 0;
  ExerciseSoundFile(WithMagic(data, size, "FORM", aiffC ? "AIFC" : "AIFF"));
  return 0;
}
