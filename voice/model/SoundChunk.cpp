/*
 * Moves 16-bit samples between callers, a sound file, a memory buffer and a chunk stream. Reads go
 * through GetSoundData, which uses memory_ when it is set and otherwise trims the request to the
 * sound and reads the file, through the window where that can serve. Callers' samples enter
 * through AppendSamples16 or WriteSamples16, which choose file or memory by storage_. MixSamples
 * joins both paths and uses lastWritten_ as the border between adding to samples and plainly
 * writing them. While memory_ is null, one unit of a read is a whole frame of a multi-channel
 * sound. A file sound has to be opened before its samples can move.
 */
#include "voice/model/SoundChunk.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <strings.h>
#include <vector>

#include "platform/Text.h"
#include "voice/model/AudioFileFormats.h"
#include "voice/model/AudioFileIo.h"
#include "voice/model/EngineLog.h"
#include "voice/base/ChunkTypeRegistry.h"

namespace {

// Constructed during static initialisation, so no setup call is needed before the type code and
// its factory are handed over.
const ChunkTypeRegistration kRegistration(SoundChunk::Create, SoundChunk::kTypeCode);

// Output file formats by extension.
struct Extension {
  const char* text;
  int format;
};
constexpr Extension kExtensions[] = {{"aif", kFileFormatAiff}, {"aiff", kFileFormatAiff}, {"snd", kFileFormatNext},
                                     {"au", kFileFormatNext},   {"wav", kFileFormatWave},  {"wave", kFileFormatWave}};

// The extension of a file name: what follows its last '.' before its final character, or
// the whole file name when there is none. Folders of the path take no part.
const char* ExtensionOf(const char* path) {
  const char* name = path;
  for (const char* c = path; *c != 0; ++c) {
    if (*c == '/' || *c == '\\') name = c + 1;
  }
  const int length = static_cast<int>(std::strlen(name));
  // Starting one short of the last character keeps a trailing dot from giving an empty extension:
  // "take." yields the whole name, "take.wav" yields "wav".
  for (int i = length - 2; i >= 0; --i) {
    if (name[i] == '.') return name + i + 1;
  }
  return name;
}

// Returns 0 when no entry matches, which OpenForWrite takes as an unknown format. A file named
// just "wav" does match, since ExtensionOf then returns the whole name.
int FileFormatFor(const char* name) {
  const char* extension = ExtensionOf(name);
  for (const Extension& e : kExtensions) {
    if (strcasecmp(extension, e.text) == 0) return e.format;
  }
  return 0;
}

// The sum of two 16-bit samples fits in 32 bits, so it can be limited after adding: 30000 + 10000
// = 40000 becomes 32767.
int16_t Saturate(int32_t v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); }

// Round half away from zero, limited to the 16-bit range (a wrapped value is a loud click).
template <typename Real>
int16_t ToSample(Real v) {
  // NaN fails both range tests below, and converting it to an integer is undefined.
  if (std::isnan(v)) return 0;
  // 2.5 gives 3 and -2.5 gives -3. The limits are tested before the cast because converting an
  // out-of-range real is undefined too.
  const Real rounded = v >= 0 ? std::trunc(v + Real(0.5)) : std::trunc(v - Real(0.5));
  if (rounded >= Real(32767)) return 32767;
  if (rounded <= Real(-32768)) return -32768;
  return static_cast<int16_t>(rounded);
}

// Converts through a stack block, so no input length needs an allocation: 2500 values go as 1024,
// 1024 and 452. It stops at the first failed append, and the blocks before it stay in the sound.
template <typename Real>
SoundResult AppendConverted(SoundChunk& sound, const Real* data, int n) {
  constexpr int kBlock = 1024;
  int16_t block[kBlock];
  for (int done = 0; done < n;) {
    const int m = std::min(kBlock, n - done);
    for (int i = 0; i < m; ++i) block[i] = ToSample(data[done + i]);
    const SoundResult result = sound.AppendSamples16(block, m);
    if (result != SoundResult::kOk) return result;
    done += m;
  }
  return SoundResult::kOk;
}

}  // namespace

// The storage kind depends on whether the pointer is null, not on the text. The cache may be null
// after a failed allocation, so each method that uses it checks it first.
SoundChunk::SoundChunk(const char* fileName) : ChunkObject(kTypeCode), storage_(fileName ? kInFile : kInMemory) {
  platform::CopyText(fileName_, fileName);
  cache_.reset(new (std::nothrow) int16_t[kTransferSamples]);
}

SoundChunk::~SoundChunk() {
  cache_.reset();
  Close();
}

// Passing a name, though an empty one, makes this a file sound at first; ReadBody switches it to
// memory once samples have arrived.
ChunkObject* SoundChunk::Create() { return new (std::nothrow) SoundChunk(""); }

// Uses the C allocator because GrowMemory resizes the buffer with realloc and FreeSamples releases
// it with free. A request for zero samples allocates one, so that null can only mean failure.
SoundChunk::SampleBuffer SoundChunk::NewSampleBuffer(size_t n, bool zeroed) {
  void* p = zeroed ? std::calloc(n == 0 ? 1 : n, sizeof(int16_t)) : std::malloc((n == 0 ? 1 : n) * sizeof(int16_t));
  return SampleBuffer(static_cast<int16_t*>(p));
}

bool SoundChunk::GrowMemory(int64_t bytes, int64_t keep) {
  // The result is above `bytes` even on an exact multiple: 999999 gives 1000000, while 1000000
  // gives 2000000.
  const int64_t capacity = (bytes / kMemoryStep + 1) * kMemoryStep;
  // `keep` cannot exceed either buffer, and is 0 when there is no old one; the clearing below
  // relies on that.
  keep = std::clamp<int64_t>(memory_ ? keep : 0, 0, std::min(capacity, memoryCapacity_));
  // A first buffer comes zeroed from the allocator, which for a step this large hands out
  // fresh pages without writing them; a buffer that grows does so in place where the
  // allocator can (large buffers move by remapping, not by copying), so that a long sound
  // does not cost a copy of itself every step, and only its new part is cleared.
  const bool fresh = memory_ == nullptr;
  void* grown = fresh ? std::calloc(static_cast<size_t>(capacity), 1)
                      : std::realloc(memory_.get(), static_cast<size_t>(capacity));
  // A failed realloc leaves the old block valid and memory_ still owns it, so the sound stays as
  // it was.
  if (grown == nullptr) return false;
  // realloc has already disposed of the old block. Without this release, reset would free it a
  // second time.
  memory_.release();
  memory_.reset(static_cast<int16_t*>(grown));
  if (!fresh) std::memset(reinterpret_cast<char*>(grown) + keep, 0, static_cast<size_t>(capacity - keep));
  memoryCapacity_ = capacity;
  return true;
}

// Takes the rate and channel count from the sound, so both must be set before this call. An
// unknown extension or a failed setup returns before the file already open is touched.
SoundResult SoundChunk::OpenForWrite() {
  const int format = FileFormatFor(fileName_);
  lastWritten_ = -1;
  if (format == 0) return SoundResult::kUnknownFormat;  // a file of no known format would receive no samples
  AudioFileSetup* setup = AudioFileNewSetup();
  if (setup == nullptr) return SoundResult::kNoMemory;
  AudioFileInitSampleFormat(setup, kAudioFileTrack, kSampleTwosComplement, 16);
  AudioFileInitByteOrder(setup, kAudioFileTrack, kAudioFileBigEndian);
  AudioFileInitRate(setup, kAudioFileTrack, static_cast<double>(sampleRate_));
  AudioFileInitChannels(setup, kAudioFileTrack, channels_);
  AudioFileInitFileFormat(setup, format);
  // Closed before the open below, so that a sound reopened under the same name finishes its old
  // file first. The window is emptied because its frames belonged to that file.
  if (file_ != nullptr) AudioFileClose(file_);
  ForgetWindow();
  // The plus sign asks for reading as well: MixSamples reads back samples it has written before
  // adding to them.
  file_ = AudioFileOpen(fileName_, "wb+", setup);
  AudioFileFreeSetup(setup);
  // Matches the setup above. The width of 16 sends ReadFrames16 down its direct path.
  sampleFormat_ = kSampleTwosComplement;
  sampleWidth_ = 16;
  return file_ == nullptr ? SoundResult::kCannotOpen : SoundResult::kOk;
}

SoundResult SoundChunk::OpenForRead(int loadIntoMemory) {
  // Inputs are only read: a file opened for writing could be changed by a stray write.
  AudioFileHandle* file = AudioFileOpen(fileName_, "rb", nullptr);
  // The new file is opened and checked before the old one is closed, so a failure up to that point
  // leaves the sound unchanged.
  if (file == nullptr) return SoundResult::kCannotOpen;
  const int channels = AudioFileGetChannels(file, kAudioFileTrack);
  const int64_t samples = static_cast<int64_t>(AudioFileGetFrameCount(file, kAudioFileTrack)) * channels;
  // channels_ has 16 bits and sampleCount_ has 32, so larger values could not be stored. At least
  // one channel is needed because the count is divided by it below.
  if (channels < 1 || channels > INT16_MAX || samples > INT32_MAX) {
    AudioFileClose(file);
    return SoundResult::kCannotOpen;
  }
  if (file_ != nullptr) AudioFileClose(file_);
  ForgetWindow();
  file_ = file;
  // The window reads no further than the file really holds, so that only a read of the
  // caller's meets (and reports) a file shorter than its header says.
  const int64_t bytesPerFrame = audiofile::FileBytesPerFrame(file_);
  const int64_t length = audiofile::FileLength(file_->file);
  // With data from byte 44 in a file of 1044 bytes and 2 bytes per frame, this gives 500 frames. A
  // result of 0 keeps the window empty, and reads then go straight to the file.
  storedFrames_ = bytesPerFrame > 0 && length > file_->dataOffset
                      ? static_cast<int32_t>(std::min<int64_t>((length - file_->dataOffset) / bytesPerFrame, INT32_MAX))
                      : 0;
  AudioFileGetSampleFormat(file_, kAudioFileTrack, &sampleFormat_, &sampleWidth_);
  sampleRate_ = static_cast<int32_t>(AudioFileGetRate(file_, kAudioFileTrack));
  channels_ = static_cast<int16_t>(channels);
  sampleCount_ = static_cast<int32_t>(samples);
  lastWritten_ = sampleCount_ - 1;
  // Writes to a file sound would reach the input file; a sound loaded into memory takes
  // them in memory.
  writable_ = loadIntoMemory ? 1 : 0;
  if (!loadIntoMemory) return SoundResult::kOk;

  // GetSoundData reads the file only while memory_ is null, so the old buffer goes first and the
  // new one stays in a local until it is filled.
  memory_.reset();
  memoryCapacity_ = 0;
  // Zeroed, so that whatever a short file does not deliver is silence.
  SampleBuffer loaded = NewSampleBuffer(static_cast<size_t>(sampleCount_), true);
  if (!loaded) return SoundResult::kNoMemory;
  int16_t* buffer = loaded.get();
  // A file read counts frames: 88200 samples in two channels are asked for as 44100.
  GetSoundData(&buffer, sampleCount_ / channels_, 0, kCopy);
  memory_ = std::move(loaded);
  memoryCapacity_ = 2 * static_cast<int64_t>(sampleCount_);
  storage_ = kInMemory;
  return SoundResult::kOk;
}

// The handle is forgotten even when closing fails, so it is never closed twice and a second call
// returns kOk. Samples in memory and the counts stay.
SoundResult SoundChunk::Close() {
  if (file_ == nullptr) return SoundResult::kOk;
  const int result = AudioFileClose(file_);
  file_ = nullptr;
  ForgetWindow();
  return result == 0 ? SoundResult::kOk : SoundResult::kCannotClose;
}

// Empties the sound and makes it writable again, but keeps its name, rate, channels and storage
// kind. lastWritten_ becomes -1 so that the next position to write is 0.
SoundResult SoundChunk::Reset() {
  Close();
  memory_.reset();
  memoryCapacity_ = 0;
  sampleCount_ = 0;
  lastWritten_ = -1;
  writable_ = 1;
  return SoundResult::kOk;
}

// A sound that is not writable ignores the samples and still reports kOk. A file sound writes at
// the file's current frame, without seeking as WriteSamples16 does.
SoundResult SoundChunk::AppendSamples16(const int16_t* data, int n) {
  if (!writable_ || n <= 0) return SoundResult::kOk;
  if (storage_ == kInFile) {
    if (file_ == nullptr) return SoundResult::kNoFile;
    AudioFileWriteFrames(file_, kAudioFileTrack, data, n / std::max<int>(channels_, 1));
    sampleCount_ += n;
    return SoundResult::kOk;
  }
  // Bytes, worked out in 64 bits because twice a large sample count does not fit in 32.
  const int64_t needed = 2 * (static_cast<int64_t>(sampleCount_) + n);
  // With no buffer yet the sound starts here, so its count is set to n and not added to.
  if (memory_ == nullptr) {
    if (!GrowMemory(2 * static_cast<int64_t>(n), 0)) return SoundResult::kNoMemory;
    std::memcpy(memory_.get(), data, 2 * static_cast<size_t>(n));
    sampleCount_ = n;
    return SoundResult::kOk;
  }
  if (needed > memoryCapacity_ && !GrowMemory(needed, memoryCapacity_)) return SoundResult::kNoMemory;
  std::memcpy(memory_.get() + sampleCount_, data, 2 * static_cast<size_t>(n));
  sampleCount_ += n;
  return SoundResult::kOk;
}

SoundResult SoundChunk::AppendSamplesFloat(const float* data, int n) { return AppendConverted(*this, data, n); }

SoundResult SoundChunk::AppendSamplesDouble(const double* data, int n) { return AppendConverted(*this, data, n); }

// Overwrites or extends the sound from `position`. It leaves lastWritten_ alone: MixSamples and
// CopyTo move it themselves once their samples are written.
SoundResult SoundChunk::WriteSamples16(const int16_t* data, int n, int position) {
  if (!writable_) return SoundResult::kOk;
  // Samples before the start of the sound have nowhere to go.
  if (position < 0) {
    // Subtracting a negative position moves the pointer forward: for position -3 and n 10, the
    // last 7 samples go to position 0.
    data -= position;
    n += position;
    position = 0;
  }
  if (n <= 0) return SoundResult::kOk;
  const int channels = std::max<int>(channels_, 1);
  // The library seeks by frame, so sample position 10 of a two-channel sound is frame 5.
  if (file_ != nullptr) AudioFileSeekFrame(file_, kAudioFileTrack, position / channels);
  const int64_t end = static_cast<int64_t>(position) + n;
  if (storage_ == kInFile) {
    if (file_ == nullptr) return SoundResult::kNoFile;
    AudioFileWriteFrames(file_, kAudioFileTrack, data, n / channels);
    // Overwriting inside the sound must not shorten it, hence the larger of the two ends.
    sampleCount_ = static_cast<int32_t>(std::max<int64_t>(sampleCount_, end));
    return SoundResult::kOk;
  }
  if (memory_ == nullptr) {
    // The new buffer is zeroed, so positions before the first write read as silence.
    if (!GrowMemory(2 * end, 0)) return SoundResult::kNoMemory;
    sampleCount_ = static_cast<int32_t>(end);
  } else if (2 * end > memoryCapacity_) {
    // The sound is longer only once its buffer holds the new samples.
    const int64_t count = std::max<int64_t>(sampleCount_, end);
    if (!GrowMemory(2 * count, memoryCapacity_)) return SoundResult::kNoMemory;
    sampleCount_ = static_cast<int32_t>(count);
  } else {
    sampleCount_ = static_cast<int32_t>(std::max<int64_t>(sampleCount_, end));
  }
  std::memcpy(memory_.get() + position, data, 2 * static_cast<size_t>(n));
  return SoundResult::kOk;
}

// Returns the number of frames read, -1 with no file open, or 0 when none are asked for. The
// buffer needs room for n times the channel count.
int SoundChunk::ReadFrames16(int16_t* buffer, int n) {
  if (file_ == nullptr || n <= 0) return file_ == nullptr ? -1 : 0;
  const int channels = std::max<int>(channels_, 1);
  if (sampleWidth_ > 8 && sampleWidth_ <= 16) return AudioFileReadFrames(file_, kAudioFileTrack, buffer, n);
  // Other widths arrive as bytes (up to 8 bits) or 32-bit values (17..32 bits, floats for
  // float files); each sample keeps its most significant 16 bits.
  const size_t samples = static_cast<size_t>(n) * static_cast<size_t>(channels);
  const size_t frameBytes = static_cast<size_t>(AudioFileGetFrameSize(file_, kAudioFileTrack, 1));
  std::vector<uint8_t> raw(static_cast<size_t>(n) * frameBytes);
  const int frames = AudioFileReadFrames(file_, kAudioFileTrack, raw.data(), n);
  if (frames < 0) return frames;
  const size_t got = static_cast<size_t>(frames) * static_cast<size_t>(channels);
  for (size_t i = 0; i < got; ++i) {
    if (sampleWidth_ <= 8) {
      // Scales a signed byte to the full range: 100 becomes 25600 and -128 becomes -32768.
      buffer[i] = static_cast<int16_t>(static_cast<int8_t>(raw[i]) * 256);
    } else if (sampleFormat_ == kSampleFloat) {
      float v;
      // Copied byte by byte because the raw bytes need not be aligned for a float, nor may they be
      // read through a float pointer.
      std::memcpy(&v, &raw[4 * i], 4);
      // Full scale is 1.0: 0.5 becomes 16384, while 1.0 becomes 32768 and is limited to 32767.
      buffer[i] = ToSample(v * 32768.0f);
    } else {
      int32_t v;
      std::memcpy(&v, &raw[4 * i], 4);
      // Up to 24 bits the value sits in the low bits, so 0x123456 gives 0x1234; wider values fill
      // all 32, so 0x12345678 gives 0x1234 as well.
      buffer[i] = static_cast<int16_t>(sampleWidth_ <= 24 ? v >> 8 : v >> 16);
    }
  }
  std::fill(buffer + got, buffer + samples, 0);
  return frames;
}

// Splits a request into the part inside the sound and the zeros around it, calling GetSoundData
// again for the inside part. Only ranges wholly inside go on to ReadFileFrames.
SoundResult SoundChunk::GetFileSoundData(int16_t* buffer, int count, int start) {
  if (start >= 0 && static_cast<int64_t>(start) + count > sampleCount_) {
    if (start < sampleCount_) {
      // In a one-channel sound of 100 samples, a read of 20 from 90 gets 10 samples and then 10
      // zeros.
      const int inside = sampleCount_ - start;
      std::fill(buffer + inside, buffer + count, 0);
      GetSoundData(&buffer, inside, start, kCopy);
    } else {
      std::fill(buffer, buffer + count, 0);
    }
    return SoundResult::kOk;
  }
  if (start >= 0) {
    if (file_ == nullptr) return SoundResult::kNoSamples;
    return ReadFileFrames(buffer, count, start);
  }
  // A read of 20 from -5 gives 5 zeros and then 15 samples from position 0. That second read may
  // itself run past the end, which the branch above then handles.
  const int before = -start;
  std::fill(buffer, buffer + std::min(before, count), 0);
  if (before >= count) return SoundResult::kOk;
  if (file_ == nullptr) return SoundResult::kNoSamples;
  int16_t* rest = buffer + before;
  return GetSoundData(&rest, count - before, 0, kCopy);
}

// Works in frames, as the window does. An empty window holds no read of one frame or more.
bool SoundChunk::WindowHolds(int start, int count) const {
  return start >= windowStart_ && static_cast<int64_t>(start) + count <= static_cast<int64_t>(windowStart_) + windowFrames_;
}

void SoundChunk::FillWindow(int start, int count) {
  // Emptied first, so that each early return below leaves a window that holds nothing and the
  // caller falls back to the file.
  windowFrames_ = 0;
  if (window_ == nullptr) window_.reset(new (std::nothrow) int16_t[kWindowSamples]);
  if (window_ == nullptr) return;
  // The analysis reads windows of several lengths about one time, moving forward: the
  // window starts a little before the read that fills it.
  const int capacity = kWindowSamples / SamplesPerUnit();
  // With a capacity of 32768, a read of 1000 from 10000 starts the window at 5904, which is 4096
  // earlier. A read of 32768 from 40000 must start it at 40000, or its end would not fit; the
  // third term ensures that.
  const int first = std::max({0, start - capacity / 8, start + count - capacity});
  const auto last = static_cast<int>(std::min<int64_t>(
      {static_cast<int64_t>(first) + capacity, sampleCount_ / SamplesPerUnit(), storedFrames_}));
  if (last <= first) return;
  AudioFileSeekFrame(file_, kAudioFileTrack, first);
  const int got = ReadFrames16(window_.get(), last - first);
  // A shorter read than asked for still counts: the window then covers just the frames that came.
  if (got <= 0) return;
  windowStart_ = first;
  windowFrames_ = got;
}

SoundResult SoundChunk::ReadFileFrames(int16_t* buffer, int count, int start) {
  // Only a sound that is never written keeps a window: nothing can change its file.
  const bool windowed = !writable_ && count <= kWindowSamples / SamplesPerUnit();
  if (windowed && !WindowHolds(start, count)) FillWindow(start, count);
  // Tested again because filling can fail or stop short of the end of this read.
  if (windowed && WindowHolds(start, count)) {
    const size_t unit = static_cast<size_t>(SamplesPerUnit());
    std::memcpy(buffer, window_.get() + static_cast<size_t>(start - windowStart_) * unit,
                static_cast<size_t>(count) * unit * sizeof(int16_t));
    return SoundResult::kOk;
  }
  // Longer reads, and reads the window cannot serve (the end of a file shorter than its
  // header said, a failing library), go to the file.
  AudioFileSeekFrame(file_, kAudioFileTrack, start);
  const int frames = ReadFrames16(buffer, count);
  if (frames < 0) {
    EngineLog log;
    EngineLogPrintf(&log, "GetSoundData: error");
    return SoundResult::kNoSamples;
  }
  // The file holds fewer samples than its header said: the sound shrinks to them.
  if (frames < count && start + frames < sampleCount_) sampleCount_ = start + frames;
  return SoundResult::kOk;
}

// Borrowing returns a pointer into memory_, which holds only until the buffer grows or is
// replaced. Where borrowing is not possible, the samples are copied into *samples, so that must be
// null or a buffer large enough for the request.
SoundResult SoundChunk::GetSoundData(int16_t** samples, int count, int start, uint8_t mode) {
  if (samples == nullptr || count <= 0) return SoundResult::kOk;
  const bool inside = start >= 0 && static_cast<int64_t>(start) + count <= sampleCount_;
  // kAllocate also ends here for a range inside memory, with kOk and no new buffer. Callers must
  // therefore free only what came with kNewBuffer, or with kNoSamples after an allocation.
  if (memory_ != nullptr && inside && mode != kCopy) {
    *samples = memory_.get() + start;
    return SoundResult::kOk;
  }
  SoundResult result = SoundResult::kOk;
  if (mode == kAllocate) {
    // A file sound delivers `count` whole frames, so the buffer is larger by the channel count. It
    // comes from new[] to match FreeSoundData.
    const size_t n = static_cast<size_t>(count) * static_cast<size_t>(memory_ ? 1 : SamplesPerUnit());
    *samples = new (std::nothrow) int16_t[n];
    if (*samples == nullptr) return SoundResult::kNoSamples;
    result = SoundResult::kNewBuffer;
  }
  int16_t* out = *samples;
  if (out == nullptr) return SoundResult::kNoSamples;
  if (memory_ == nullptr) {
    const SoundResult fileResult = GetFileSoundData(out, count, start);
    // A file failure replaces kNewBuffer, but a buffer allocated above still passes to the caller.
    return fileResult != SoundResult::kOk ? fileResult : result;
  }
  // Samples below 0 and from sampleCount on read as zeros.
  const int64_t first = start, last = static_cast<int64_t>(start) + count;
  // With 100 samples, a read of 120 from -5 copies 0 to 100: 5 zeros, 100 samples, then 15 zeros.
  const int64_t copyFrom = std::max<int64_t>(first, 0), copyTo = std::min<int64_t>(last, sampleCount_);
  if (copyFrom > first) std::fill(out, out + std::min<int64_t>(copyFrom - first, count), 0);
  if (copyTo > copyFrom) std::memcpy(out + (copyFrom - first), memory_.get() + copyFrom, 2 * static_cast<size_t>(copyTo - copyFrom));
  // The larger bound matters when nothing is copied: a read of 10 from 200 in a sound of 100 gives
  // 0 here, so the whole output is cleared.
  const int64_t zerosFrom = std::max(copyTo, copyFrom) - first;
  if (zerosFrom < count) std::fill(out + zerosFrom, out + count, 0);
  return result;
}

// Works in three steps: zeros up to `position`, sums where samples already exist, plain writes
// beyond them. With lastWritten_ at 99, mixing 50 samples at 80 adds 20, writes 30 from 100 and
// leaves lastWritten_ at 149.
SoundResult SoundChunk::MixSamples(const int16_t* data, int n, int position) {
  if (!writable_ || n <= 0 || cache_ == nullptr) return SoundResult::kOk;
  // A file sound of several channels reads frames into the cache.
  const int chunk = kTransferSamples / SamplesPerUnit();
  if (position > lastWritten_ + 1) {
    std::fill(cache_.get(), cache_.get() + kTransferSamples, 0);
    while (lastWritten_ + 1 < position) {
      const int m = std::min(chunk, position - (lastWritten_ + 1));
      const SoundResult written = WriteSamples16(cache_.get(), m, lastWritten_ + 1);
      if (written != SoundResult::kOk) return written;
      // Moved only after the write succeeded, so a failure leaves it at the last sample really
      // written.
      lastWritten_ += m;
    }
    sampleCount_ = lastWritten_ + 1;
  }
  int mixed = 0;
  if (lastWritten_ >= position) {
    // Also covers a negative position: at -5 in an empty sound, k is 5, WriteSamples16 drops those
    // five, and the rest starts at 0.
    const int k = static_cast<int>(std::min<int64_t>(static_cast<int64_t>(lastWritten_) - position + 1, n));
    for (int done = 0; done < k;) {
      const int m = std::min(chunk, k - done);
      int16_t* existing = cache_.get();
      // Copies into the cache even for a memory sound, so the sums are made apart from the buffer
      // that WriteSamples16 then copies them to.
      GetSoundData(&existing, m, position + done, kCopy);
      for (int i = 0; i < m; ++i) existing[i] = Saturate(int32_t(existing[i]) + data[done + i]);
      const SoundResult written = WriteSamples16(existing, m, position + done);
      if (written != SoundResult::kOk) return written;
      done += m;
    }
    mixed = k;
  }
  if (static_cast<int64_t>(position) + n > static_cast<int64_t>(lastWritten_) + 1) {
    // Needs no chunks, since it writes straight from the caller's data without using the cache.
    const SoundResult written = WriteSamples16(data + mixed, n - mixed, lastWritten_ + 1);
    if (written != SoundResult::kOk) return written;
    lastWritten_ += n - mixed;
    sampleCount_ = lastWritten_ + 1;
  }
  return SoundResult::kOk;
}

// ReadBody expects exactly this order: 4 bytes of rate, 2 of channels, 4 of sample count, then the
// samples.
ChunkResult SoundChunk::WriteBody(ChunkStream& stream) {
  if (!stream.IsOpen()) return ChunkResult::kNoFile;
  stream.WriteInt32(sampleRate_);
  stream.WriteInt16(channels_);
  stream.WriteInt32(sampleCount_);
  if (cache_ == nullptr) return ChunkResult::kNoMemory;
  // File sounds of several channels move whole frames: `unit` samples per position.
  const int unit = SamplesPerUnit();
  // Both are in units: a two-channel file sound of 1000 samples takes 500 positions, at most 65536
  // of them per pass, which just fills the cache.
  const int total = sampleCount_ / unit, chunk = kTransferSamples / unit;
  for (int done = 0; done < total; done += chunk) {
    const int m = std::min(chunk, total - done);
    int16_t* samples = cache_.get();
    GetSoundData(&samples, m, done, kCopy);
    stream.WriteArray16(samples, static_cast<size_t>(m) * static_cast<size_t>(unit));
  }
  return ChunkResult::kOk;
}

ChunkResult SoundChunk::ReadBody(ChunkStream& stream) {
  if (!stream.IsOpen()) return ChunkResult::kNoFile;
  // Resetting first means a malformed body leaves an empty sound, not a mixture of old and new
  // samples.
  Reset();
  int32_t rate = 0, count = 0;
  int16_t channels = 0;
  if (stream.ReadInt32(rate) != 4 || stream.ReadInt16(channels) != 2 || stream.ReadInt32(count) != 4)
    return ChunkResult::kMalformedBody;
  sampleRate_ = rate;
  channels_ = channels;
  if (count < 1) return ChunkResult::kOk;
  // The count can promise no more samples than the chunk holds.
  if (2 * static_cast<int64_t>(count) > stream.Remaining()) return ChunkResult::kMalformedBody;
  // Not zeroed, because the buffer is either filled completely or dropped. The sound takes it over
  // only after a full read.
  SampleBuffer samples = NewSampleBuffer(static_cast<size_t>(count), false);
  if (!samples) return ChunkResult::kMalformedBody;
  if (stream.ReadArray16(samples.get(), static_cast<size_t>(count)) != 2 * static_cast<int64_t>(count))
    return ChunkResult::kMalformedBody;
  storage_ = kInMemory;
  memory_ = std::move(samples);
  memoryCapacity_ = 2 * static_cast<int64_t>(count);
  sampleCount_ = count;
  lastWritten_ = count - 1;
  // A loaded sound ignores appends, writes and mixes until Reset or an OpenForRead into memory
  // makes it writable; CopyTo gives a copy that can be changed.
  writable_ = 0;
  return ChunkResult::kOk;
}

void SoundChunk::CopyTo(SoundChunk* destination) {
  // Copying onto itself has to stop here, as the Reset below would discard the very samples to be
  // copied.
  if (destination == nullptr || destination == this || cache_ == nullptr) return;
  destination->Reset();
  destination->sampleRate_ = sampleRate_;
  destination->channels_ = channels_;
  destination->writable_ = 1;
  destination->fileName_[0] = 0;
  destination->storage_ = kInMemory;
  const int unit = SamplesPerUnit();
  const int total = sampleCount_ / unit, chunk = kTransferSamples / unit;
  for (int done = 0; done < total; done += chunk) {
    const int m = std::min(chunk, total - done);
    int16_t* samples = cache_.get();
    GetSoundData(&samples, m, done, kCopy);
    // Reads count in units but writes in samples, so both length and position are multiplied:
    // frame 65536 of a two-channel file lands at sample 131072.
    destination->WriteSamples16(samples, m * unit, done * unit);
  }
  // Set last because the writes above moved only the count. An empty source ends with 0 and -1,
  // the same state Reset gives.
  destination->sampleCount_ = sampleCount_;
  destination->lastWritten_ = sampleCount_ - 1;
}
