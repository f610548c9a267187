// libFuzzer target: arbitrary text read by the phonetic-group loader (first byte even) or the
// resonance-template reader (odd); what was read is built into a dictionary and written as
// a template file again.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "voice/model/PhonemeDictionary.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  TextLines lines;
  lines.Assign(reinterpret_cast<const char*>(data + 1), size - 1);
  PhonemeDictionary dictionary;
  if ((data[0] & 1) == 0) {
    dictionary.BuildFromPhoneticGroups(lines);
    dictionary.GetSyllablePart("ma", 1);
    dictionary.GetSilenceIndex();
  } else {
    ReadResonanceTemplates(lines, dictionary.templates);
  }
  static const std::string path = "/tmp/phoneme-text-fuzz-" + std::to_string(getpid());
  WriteResonanceTemplates(path.c_str(), dictionary.templates);
  return 0;
}
