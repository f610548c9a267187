// The NeXT/Sun reader and its u-law codec.
#include "tests/fuzz/SoundFuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ExerciseSoundFile(WithMagic(data, size, ".snd", nullptr));
  return 0;
}
