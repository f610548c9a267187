// The "SND " chunk: header and body read through a chunk stream, then the sound used.
//
// The two sounds live for the whole run, as the other readers' buffers do: a new sound
// costs its transfer cache, and under the sanitizers mapping, poisoning and quarantining
// those fresh buffers took most of each input's time. Each input starts from a sound as a
// new one is, with its cache kept.
#include <cstdio>

#include "tests/fuzz/SoundFuzzInput.h"
#include "voice/model/SoundChunk.h"

namespace {

// Everything a read or an earlier input can have left in a sound, back as a new sound has it.
void MakeNew(SoundChunk& sound) {
  sound.Reset();
  sound.SetSampleRate(SoundChunk::kDefaultRate);
  sound.SetChannels(1);
  sound.SetStorage(SoundChunk::kInMemory);
  sound.SetTypeCode(SoundChunk::kTypeCode);
  sound.SetSize(0);
  sound.SetChunkPosition(-1);
  sound.SetName(nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static SoundChunk sound;
  static SoundChunk copy;
  const std::vector<uint8_t> bytes = WithMagic(data, size, "SND ", nullptr);
  FILE* f = fmemopen(const_cast<uint8_t*>(bytes.data()), bytes.size(), "rb");
  if (f == nullptr) return 0;
  {
    ChunkStream stream(f, 0);
    MakeNew(sound);
    sound.Read(stream);
    int16_t window[64];
    for (int start : {-70, -3, 0, sound.GetSampleCount() - 5, sound.GetSampleCount() + 1}) {
      int16_t* p = window;
      sound.GetSoundData(&p, 64, start, SoundChunk::kCopy);
      p = nullptr;
      // A buffer handed over in this mode is the caller's whenever the result is not 0.
      if (sound.GetSoundData(&p, 64, start, SoundChunk::kAllocate) != 0) SoundChunk::FreeSoundData(p);
    }
    MakeNew(copy);
    sound.CopyTo(&copy);
    const int16_t hop[32] = {32767, -32768, 1};
    copy.MixSamples(hop, 32, copy.GetSampleCount() / 2);
  }
  fclose(f);
  return 0;
}
