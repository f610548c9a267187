// The voice engine's one kind of sound: signed 16-bit samples with a rate and a channel
// count, held in a sound file opened through the sound-file library or in a growing buffer
// in memory. Output sounds are mixed hop by hop (MixSamples); analysis reads windows of
// samples, zero-padded outside the sound (GetSoundData). As a chunk ("SND ") a sound is
// stored in chunk files: rate, channels, sample count, then the samples.
//
// Allocates its transfer cache on construction and its memory buffer as it grows (in steps
// of kMemoryStep bytes); MixSamples, WriteBody and CopyTo share the cache, so they are not
// reentrant on one sound. A file sound opened for reading keeps a window of the file's
// samples (kWindowSamples, allocated at its first read) that serves repeated and overlapping
// reads without a trip to the file. One thread at a time.
//
// Positions and counts are in samples. The engine's sounds have one channel; for a sound
// of several channels read from a file, GetSoundData delivers `count` frames (channels x
// count samples) and file writes take whole frames of the samples given.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "voice/model/AudioFile.h"
#include "voice/base/ChunkObject.h"

// What a sound's operations report.
enum class SoundResult : int32_t {
  kOk = 0,
  kNoSamples = 1,       // GetSoundData delivered no samples: no buffer, or the file failed
  kNewBuffer = 2,       // GetSoundData delivered the samples in a new buffer, now the caller's
  kUnknownFormat = 3,   // the file name's extension names no format a sound is written in
  kCannotOpen = 4,      // the file could not be created or opened, or holds no sound to keep
  kCannotClose = 5,     // the sound-file library failed finishing or closing the file
  kNoFile = 6,          // a file sound written with no file open
  kNoMemory = 7,        // no memory for the samples
};

class SoundChunk : public ChunkObject {
 public:
  static constexpr uint32_t kTypeCode = MakeChunkType("SND ");
  static constexpr int kFileNameLength = 250;
  static constexpr int kTransferSamples = 131072;  // size of the cache
  static constexpr int64_t kMemoryStep = 1000000;  // bytes
  static constexpr int kDefaultRate = 44100;
  static constexpr int kWindowSamples = 32768;  // size of the window of a file sound

  enum Storage : int32_t { kInFile = 1, kInMemory = 2 };
  // GetSoundData modes.
  enum : uint8_t { kBorrow = 0, kCopy = 1, kAllocate = 2 };

  // With a name (an empty one too) the sound lives in that file; without, in memory.
  explicit SoundChunk(const char* fileName = nullptr);
  ~SoundChunk() override;

  static ChunkObject* Create();

  // Creates fileName as a 16-bit file of the format its extension names (.aif, .aiff,
  // .snd, .au, .wav, .wave, any case): kUnknownFormat for another extension.
  SoundResult OpenForWrite();
  // Opens fileName for reading and takes its format; with loadIntoMemory, its samples too.
  SoundResult OpenForRead(int loadIntoMemory);
  SoundResult Close();
  SoundResult Reset();

  SoundResult AppendSamples16(const int16_t* data, int n);
  // Round half away from zero and limit to the 16-bit range, then append.
  SoundResult AppendSamplesFloat(const float* data, int n);
  SoundResult AppendSamplesDouble(const double* data, int n);
  SoundResult WriteSamples16(const int16_t* data, int n, int position);
  // n frames from the file's current frame as 16-bit samples; negative on a library failure.
  int ReadFrames16(int16_t* buffer, int n);
  // `count` samples from `start`, zeros outside the sound. In kAllocate mode a new buffer
  // handed over (result kNewBuffer, or kNoSamples) is the caller's, freed with FreeSoundData.
  SoundResult GetSoundData(int16_t** samples, int count, int start, uint8_t mode);
  static void FreeSoundData(int16_t* samples) { delete[] samples; }
  // Adds n samples into the sound at position, limiting sums to the 16-bit range, and
  // writes those beyond the write front; a gap up to position is filled with zeros. A write
  // that fails (no memory to grow into, no file) stops the mix with its result: the sound
  // then ends where its last whole write ended.
  SoundResult MixSamples(const int16_t* data, int n, int position);

  ChunkResult WriteBody(ChunkStream& stream) override;
  ChunkResult ReadBody(ChunkStream& stream) override;

  // Makes destination an in-memory, writable copy of this sound.
  void CopyTo(SoundChunk* destination);

  const char* GetFileName() const { return fileName_; }
  int32_t GetSampleCount() const { return sampleCount_; }
  int32_t GetSampleRate() const { return sampleRate_; }
  void SetSampleRate(int32_t rate) { sampleRate_ = rate; }
  int16_t GetChannels() const { return channels_; }
  void SetChannels(int16_t channels) { channels_ = channels; }
  int32_t GetStorage() const { return storage_; }
  void SetStorage(int32_t storage) { storage_ = storage; }
  AudioFileHandle* GetFile() const { return file_; }
  int32_t GetSampleFormat() const { return sampleFormat_; }
  int32_t GetSampleWidth() const { return sampleWidth_; }
  const int16_t* GetMemory() const { return memory_.get(); }
  int64_t GetMemoryCapacity() const { return memoryCapacity_; }
  int32_t GetLastWritten() const { return lastWritten_; }
  bool IsWritable() const { return writable_ != 0; }

 private:
  // Replaces memory with a zero-filled buffer for at least `bytes` bytes, in whole steps,
  // keeping the first `keep` bytes of the old one. False when it cannot be had.
  bool GrowMemory(int64_t bytes, int64_t keep);
  // Samples a GetSoundData of a file sound moves per sample asked for.
  int SamplesPerUnit() const { return memory_ == nullptr && channels_ > 1 ? channels_ : 1; }
  SoundResult GetFileSoundData(int16_t* buffer, int count, int start);
  // `count` frames from frame `start` (within the sound) read from the file, through the
  // window when it can hold them: kNoSamples on a library failure.
  SoundResult ReadFileFrames(int16_t* buffer, int count, int start);
  bool WindowHolds(int start, int count) const;
  // Reads into the window the file's frames about a read of `count` frames from `start`.
  void FillWindow(int start, int count);
  void ForgetWindow() { windowFrames_ = 0; }

  char fileName_[kFileNameLength];
  int32_t sampleCount_ = 0;
  int32_t sampleRate_ = kDefaultRate;
  int16_t channels_ = 1;
  int32_t storage_;
  AudioFileHandle* file_ = nullptr;
  int32_t sampleFormat_ = 0;
  int32_t sampleWidth_ = 0;
  struct FreeSamples {
    void operator()(int16_t* p) const { std::free(p); }
  };
  using SampleBuffer = std::unique_ptr<int16_t[], FreeSamples>;
  // A buffer of n samples, zero-filled or not; null when it cannot be had.
  static SampleBuffer NewSampleBuffer(size_t n, bool zeroed);

  SampleBuffer memory_;
  int64_t memoryCapacity_ = 0;  // bytes
  int32_t lastWritten_ = -1;
  int32_t writable_ = 1;
  std::unique_ptr<int16_t[]> cache_;
  // The file's frames [windowStart_, windowStart_ + windowFrames_), as ReadFrames16 gave them.
  std::unique_ptr<int16_t[]> window_;
  int32_t windowStart_ = 0;
  int32_t windowFrames_ = 0;
  int32_t storedFrames_ = 0;  // frames the file opened for reading holds
};
