// libFuzzer target: arbitrary bytes read as the body of a phoneme dictionary ("PHDC") or of
// phoneme groups ("PHG "). The first byte picks the chunk (bit 0), skipTemplates (bit 1) and
// sequential mode (bit 2); the rest is the body, framed by the harness with a chunk header
// of the right size. What was read is then used: looked up, its syllables built, written.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "voice/model/PhonemeDictionary.h"

namespace {

void Write(ChunkObject& chunk) {
  char* buffer = nullptr;
  size_t size = 0;
  std::FILE* out = open_memstream(&buffer, &size);
  if (out == nullptr) return;
  {
    ChunkStream stream(out, 0);
    chunk.Write(stream);
  }
  std::fclose(out);
  std::free(buffer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t selector = data[0];
  const bool groups = (selector & 1) != 0;
  const uint32_t type = groups ? PhonemeGroups::kTypeCode : PhonemeDictionary::kTypeCode;
  const uint32_t chunkSize = static_cast<uint32_t>(size - 1 + 8);
  char* buffer = static_cast<char*>(std::malloc(size - 1 + 8));
  std::memcpy(buffer, &type, 4);
  std::memcpy(buffer + 4, &chunkSize, 4);
  if (size > 1) std::memcpy(buffer + 8, data + 1, size - 1);
  std::FILE* in = fmemopen(buffer, size - 1 + 8, "rb");
  if (in == nullptr) {
    std::free(buffer);
    return 0;
  }
  {
    ChunkStream stream(in, 0);
    stream.skipTemplates = (selector & 2) != 0;
    stream.sequential = (selector & 4) != 0;
    PhonemeDictionary dictionary;
    if (groups) {
      PhonemeGroups g(&dictionary);
      g.Read(stream);
      g.FindGroup("Vowels");
      g.IsMember(0, "Syllables");
      Write(g);
    } else {
      dictionary.Read(stream);
      dictionary.GetSilenceName();
      dictionary.GetSyllablePart("na", 0);
      dictionary.FindPhoneme("a");
      Write(dictionary);
    }
  }
  std::fclose(in);
  std::free(buffer);
  return 0;
}
