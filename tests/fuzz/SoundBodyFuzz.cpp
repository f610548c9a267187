// The "SND " chunk: header and body read through a chunk stream, then the sound used.
//
// The two sounds live for the whole run, as the other readers' buffers do: a new sound
// costs its transfer cache, and under the sanitizers mapping, poisoning and quarantining
// those fresh buffers took most of each input's time. Each input starts from a sound as a
// new one is, with its cache kept.
//
// The two buffers a sound still allocates for each input come from blocks kept for the run:
// the copy's memory (a whole growth step of zeroed memory, which its reset frees) and the
// buffers handed over in allocate mode (count samples of every channel for a sound without
// memory, up to 4 MB). The target is linked with the allocator's calloc, realloc and free and
// the array new and delete wrapped, and serves those requests from the blocks: only the bytes
// asked for are addressable while a block is out, none while it is back, so overflows, uses
// after free and double frees are still caught.
#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "tests/fuzz/SoundFuzzInput.h"
#include "voice/model/SoundChunk.h"

extern "C" {
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* p, size_t size);
void __real_free(void* p);
void* __real__ZnamRKSt9nothrow_t(size_t size, const std::nothrow_t& tag);
void __real__ZdaPv(void* p);
}

namespace {

constexpr int kWindow = 64;  // samples asked for at each start

// Up to kCapacity bytes for one request at a time, kept for the run.
template <size_t kCapacity>
class ReusedBlock {
 public:
  // n bytes, zeroed or filled as the sanitizer's allocator fills new memory; null when the
  // block is out or too small.
  void* Take(size_t n, bool zeroed) {
    if (out_ || n > kCapacity) return nullptr;
    if (block_ == nullptr) {
      block_ = std::malloc(kCapacity);
      if (block_ == nullptr) return nullptr;
      ASAN_POISON_MEMORY_REGION(block_, kCapacity);
    }
    ASAN_UNPOISON_MEMORY_REGION(block_, n);
    std::memset(block_, zeroed ? 0 : 0xbe, zeroed ? n : std::min<size_t>(n, 4096));
    size_ = n;
    out_ = true;
    return block_;
  }
  bool Owns(const void* p) const { return p != nullptr && p == block_; }
  size_t size() const { return size_; }
  void Give(void* p) {
    if (!out_) {
      std::fprintf(stderr, "sound_body_fuzz: the reused block %p was freed twice\n", p);
      std::abort();
    }
    ASAN_POISON_MEMORY_REGION(block_, size_);
    out_ = false;
  }

 private:
  void* block_ = nullptr;
  size_t size_ = 0;
  bool out_ = false;
};

// The copy's memory: one growth step.
ReusedBlock<static_cast<size_t>(SoundChunk::kMemoryStep)>& Step() {
  static ReusedBlock<static_cast<size_t>(SoundChunk::kMemoryStep)> block;
  return block;
}

// A window of every channel a sound can have.
ReusedBlock<sizeof(int16_t) * kWindow * INT16_MAX>& Window() {
  static ReusedBlock<sizeof(int16_t) * kWindow * INT16_MAX> block;
  return block;
}

// Set while the sound hands over a buffer in allocate mode: its other arrays (its transfer
// cache) are its own for the run.
bool handingOver = false;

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

extern "C" void* __wrap_calloc(size_t count, size_t size) {
  if (size != 0 && count * size == SoundChunk::kMemoryStep && count == SoundChunk::kMemoryStep / size) {
    if (void* p = Step().Take(count * size, true)) return p;
  }
  return __real_calloc(count, size);
}

extern "C" void* __wrap_realloc(void* p, size_t size) {
  if (!Step().Owns(p)) return __real_realloc(p, size);
  void* moved = std::malloc(std::max<size_t>(size, 1));
  if (moved == nullptr) return nullptr;  // the old block stays the caller's, as with realloc
  std::memcpy(moved, p, std::min(size, Step().size()));
  Step().Give(p);
  return moved;
}

extern "C" void __wrap_free(void* p) {
  if (Step().Owns(p)) return Step().Give(p);
  __real_free(p);
}

extern "C" void* __wrap__ZnamRKSt9nothrow_t(size_t size, const std::nothrow_t& tag) {
  if (handingOver) {
    if (void* p = Window().Take(size, false)) return p;
  }
  return __real__ZnamRKSt9nothrow_t(size, tag);
}

extern "C" void __wrap__ZdaPv(void* p) {
  if (Window().Owns(p)) return Window().Give(p);
  __real__ZdaPv(p);
}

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
    int16_t window[kWindow];
    for (int start : {-70, -3, 0, sound.GetSampleCount() - 5, sound.GetSampleCount() + 1}) {
      int16_t* p = window;
      sound.GetSoundData(&p, kWindow, start, SoundChunk::kCopy);
      p = nullptr;
      handingOver = true;
      const SoundResult handed = sound.GetSoundData(&p, kWindow, start, SoundChunk::kAllocate);
      handingOver = false;
      // A buffer handed over in this mode is the caller's whenever the result is not kOk.
      if (handed != SoundResult::kOk) SoundChunk::FreeSoundData(p);
    }
    MakeNew(copy);
    sound.CopyTo(&copy);
    const int16_t hop[32] = {32767, -32768, 1};
    copy.MixSamples(hop, 32, copy.GetSampleCount() / 2);
  }
  fclose(f);
  return 0;
}
