/*
 * Reads and writes sampled audio in AIFF, AIFF-C, WAVE and .snd files through one handle. Opening
 * for writing fills the handle from a setup; opening for reading recognises the format by its
 * first bytes, lets that format's header reader fill the handle, then checks the result. Frame
 * calls go to a codec, a format's writer or the PCM routines, which convert between file and
 * caller layouts. The handle's current frame and data offset decide where PCM transfers take
 * place. Closing completes a created file and frees the handle, so it must be the last call.
 */
#include "voice/model/AudioFile.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

#include "voice/model/AudioFileFormats.h"
#include "voice/model/AudioFileIo.h"

// Byte order 502 names the caller's buffers in this machine's order.
static_assert(std::endian::native == std::endian::little, "the host byte order 502 is little-endian");

using namespace audiofile;

namespace {

// A range test, so it depends on the format constants running from AIFF-C to WAVE without
// strangers in between.
bool IsKnownFormat(int format) { return format >= kFileFormatAiffC && format <= kFileFormatWave; }

// What the PCM reader and writer need to know of one sample.
struct SampleLayout {
  int fileBytes;    // bytes in the file
  int bufferBytes;  // bytes in the caller's buffer
  // XOR mask that turns unsigned samples into signed ones and back; 0 when the file data needs no
  // such change.
  uint32_t signBit;
  bool swapFile;    // file order differs from this machine's
  bool swapBuffer;  // caller's order differs from this machine's
};

// Rounds the sample width up to whole bytes, so 12-bit samples occupy two. It returns false when
// the width and format have no layout here, and the callers then transfer nothing.
bool LayoutFor(const AudioFileHandle* h, SampleLayout& s) {
  const int w = h->sampleWidth;
  const bool unsignedData = h->sampleFormat == kSampleUnsigned;
  if (w >= 1 && w <= 8) {
    s = {1, 1, unsignedData ? 0x80u : 0u, false, false};
  } else if (w <= 16) {
    s = {2, 2, unsignedData ? 0x8000u : 0u, false, false};
  } else if (w <= 24) {
    // Reading widens these samples by copying the sign bit upwards, which only makes sense for
    // two's complement.
    if (h->sampleFormat != kSampleTwosComplement) return false;
    s = {3, 4, 0, false, false};
  } else if (w <= 32) {
    // Float samples of this width come here too; with no sign bit to flip, their bits pass
    // unchanged apart from byte order.
    s = {4, 4, unsignedData ? 0x80000000u : 0u, false, false};
  } else {
    return false;
  }
  // The host is little-endian, as asserted above, so "differs" means big-endian. That is why these
  // flags can be passed straight to LoadSample and StoreSample as their bigEndian argument.
  s.swapFile = h->fileByteOrder != kAudioFileHostOrder;
  s.swapBuffer = h->virtualByteOrder != kAudioFileHostOrder;
  return true;
}

// Samples that move between file and buffer byte for byte.
bool IsVerbatim(const SampleLayout& s) {
  // Equal swap flags mean both sides use the same order, even if it is not the host's, so
  // big-endian 16-bit data can go straight into a big-endian buffer. 24-bit data never qualifies,
  // being three bytes in the file and four in the buffer.
  return s.fileBytes == s.bufferBytes && s.signBit == 0 && s.swapFile == s.swapBuffer;
}

// The bytes 12 34 (hex) load as 0x1234 big-endian and 0x3412 little-endian. Unused upper bits stay
// zero, so the caller must extend the sign itself.
uint32_t LoadSample(const uint8_t* p, int bytes, bool bigEndian) {
  uint32_t v = 0;
  if (bigEndian) {
    for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
  } else {
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
  }
  return v;
}

// Writes only the lowest bytes of v and drops the rest, which is how a four-byte buffer sample
// shrinks to three bytes in the file.
void StoreSample(uint8_t* p, int bytes, bool bigEndian, uint32_t v) {
  if (bigEndian) {
    for (int i = bytes - 1; i >= 0; --i, v >>= 8) p[i] = static_cast<uint8_t>(v);
  } else {
    for (int i = 0; i < bytes; ++i, v >>= 8) p[i] = static_cast<uint8_t>(v);
  }
}

// Samples move through a small stack buffer so that one fread or fwrite serves many.
constexpr int kPcmBlockSamples = 4096;

// Frame positions and counts are held as int; saturating keeps an oversized one from wrapping to a
// negative number.
int ClampToInt(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int>(v); }

// Stops at the first failing test, and the comma operator reports that test's error before
// yielding false.
bool SetupIsCreatable(const AudioFileSetup* s) {
  if (!IsKnownFormat(s->fileFormat)) return AudioFileReportError(AudioFileError::kBadFileFormat), false;
  if (s->channels < 1) return AudioFileReportError(AudioFileError::kBadChannels), false;
  if (s->sampleWidth < 1 || s->sampleWidth > 32) return AudioFileReportError(AudioFileError::kBadSampleWidth), false;
  if (s->sampleFormat < kSampleTwosComplement || s->sampleFormat > kSampleDouble)
    return AudioFileReportError(AudioFileError::kBadSampleFormat), false;
  // The finiteness test is needed for NaN, which would pass the comparison with zero.
  if (!std::isfinite(s->rate) || s->rate <= 0.0) return AudioFileReportError(AudioFileError::kBadRate), false;
  if (s->codec != nullptr && s->fileFormat != kFileFormatNext)
    return AudioFileReportError(AudioFileError::kUnsupportedCodec), false;
  return true;
}

// Returns a new handle that AudioFileClose must free, or null with an error reported. Setup checks
// come before fopen, because opening in a "w" mode would already have emptied an existing file.
AudioFileHandle* CreateFile(const char* path, const char* mode, const AudioFileSetup* setup) {
  if (setup == nullptr) {
    AudioFileReportError(AudioFileError::kBadSetup);
    return nullptr;
  }
  if (!SetupIsCreatable(setup)) return nullptr;
  AudioFileHandle* h = new (std::nothrow) AudioFileHandle;
  if (h == nullptr) {
    AudioFileReportError(AudioFileError::kNoHandleMemory);
    return nullptr;
  }
  h->created = true;
  h->fileFormat = setup->fileFormat;
  h->channels = setup->channels;
  h->sampleWidth = setup->sampleWidth;
  h->sampleFormat = setup->sampleFormat;
  h->rate = setup->rate;
  h->hasAesData = setup->hasAesData;
  std::memcpy(h->aesData, setup->aesData, sizeof h->aesData);
  h->codec = setup->codec;
  h->miscs = setup->miscs;
  h->fileByteOrder = h->fileFormat == kFileFormatWave ? kAudioFileLittleEndian : kAudioFileBigEndian;
  // 8-bit WAVE data is unsigned, as the format defines it; callers still see signed bytes.
  if (h->fileFormat == kFileFormatWave && h->sampleWidth <= 8) h->sampleFormat = kSampleUnsigned;
  // Zero means that no .snd encoding fits the chosen samples. It is asked once the handle holds
  // its format, but before the file is touched.
  if (h->fileFormat == kFileFormatNext && NextEncodingFor(h) == 0) {
    AudioFileReportError(AudioFileError::kBadSampleFormat);
    delete h;
    return nullptr;
  }
  h->file = fopen(path, mode);
  if (h->file == nullptr) {
    AudioFileReportError(AudioFileError::kOpenFailed);
    delete h;
    return nullptr;
  }
  // Both AIFF kinds store two's complement whatever the setup asks for. Only they take over
  // markers, loops and instruments, which must be in the handle before the header is written.
  if (h->fileFormat == kFileFormatAiff || h->fileFormat == kFileFormatAiffC) {
    h->sampleFormat = kSampleTwosComplement;
    h->markers = setup->markers;
    h->loops = setup->loops;
    h->instruments = setup->instruments;
    if (WriteAiffHeader(h) != 0) {
      fclose(h->file);
      delete h;
      return nullptr;
    }
  }
  return h;
}

// A parsed file is usable when its samples can be divided into frames and located.
bool IsUsable(AudioFileHandle* h) {
  // Checked first because the frame size computed below is a divisor, and a zero channel count or
  // width would make it zero.
  if (h->channels < 1 || h->sampleWidth < 1 || h->sampleWidth > 32) return false;
  if (h->sampleFormat < kSampleTwosComplement || h->sampleFormat > kSampleDouble) return false;
  if (h->dataOffset <= 0) return false;
  if (!std::isfinite(h->rate) || h->rate <= 0.0) return false;
  const int64_t length = FileLength(h->file);
  if (length < 0 || h->dataOffset > length) return false;
  // Counts are bounded by the bytes the file really holds.
  if (h->dataSize < 0 || h->dataSize > length - h->dataOffset) h->dataSize = length - h->dataOffset;
  const int64_t framesHeld = h->dataSize / FileBytesPerFrame(h);
  if (h->frameCount < 0 || h->frameCount > framesHeld) h->frameCount = ClampToInt(framesHeld);
  return true;
}

// Each failure path closes the file and deletes any handle already made, so the caller receives
// either a usable handle or null.
AudioFileHandle* OpenExisting(const char* path, const char* mode) {
  FILE* f = fopen(path, mode);
  if (f == nullptr) {
    AudioFileReportError(AudioFileError::kOpenFailed);
    return nullptr;
  }
  AudioFileHandle* h = new (std::nothrow) AudioFileHandle;
  if (h == nullptr) {
    fclose(f);
    AudioFileReportError(AudioFileError::kNoHandleMemory);
    return nullptr;
  }
  h->file = f;
  uint8_t probe[12];
  // Twelve bytes cover the outer tag, the size and the form type. A shorter file is refused as an
  // unknown format; otherwise the rewind lets the header readers start from the beginning.
  const bool probed = ReadExact(f, probe, sizeof probe);
  rewind(f);
  if (probed && IsTag(probe, "FORM") && (IsTag(probe + 8, "AIFC") || IsTag(probe + 8, "AIFF"))) {
    h->fileFormat = IsTag(probe + 8, "AIFC") ? kFileFormatAiffC : kFileFormatAiff;
    // The format's usual values go in before the header reader runs, so that the reader can still
    // replace them.
    h->sampleFormat = kSampleTwosComplement;
    h->fileByteOrder = kAudioFileBigEndian;
    ReadAiffHeader(h);
  } else if (probed && IsTag(probe, "RIFF") && IsTag(probe + 8, "WAVE")) {
    h->fileFormat = kFileFormatWave;
    h->sampleFormat = kSampleTwosComplement;
    h->fileByteOrder = kAudioFileLittleEndian;
    ReadWaveHeader(h);
  } else if (probed && IsTag(probe, ".snd")) {
    h->fileFormat = kFileFormatNext;
    h->fileByteOrder = kAudioFileBigEndian;
    ReadNextHeader(h);
  } else {
    AudioFileReportError(AudioFileError::kBadFileFormat);
    fclose(f);
    delete h;
    return nullptr;
  }
  if (!IsUsable(h)) {
    AudioFileReportError(AudioFileError::kBadHeader);
    fclose(f);
    delete h;
    return nullptr;
  }
  return h;
}

}  // namespace

namespace audiofile {

// With a codec each sample takes one byte in the file; otherwise the width is rounded up, so a
// 12-bit stereo frame takes four.
int64_t FileBytesPerFrame(const AudioFileHandle* h) {
  if (h->codec != nullptr) return h->channels;
  return static_cast<int64_t>((h->sampleWidth + 7) / 8) * h->channels;
}

// The count only ever grows: with 100 frames, writing 50 from frame 20 leaves 100, while writing
// 50 from frame 80 gives 130.
void GrowFrameCount(AudioFileHandle* h, int64_t first, int64_t written) {
  const int64_t end = first + written;
  if (end > h->frameCount) h->frameCount = ClampToInt(end);
}

// Chunks in these formats must have an even length. The zero byte is added only when the file ends
// exactly where the data does; if anything follows, nothing is added, so a repeated call does not
// pad twice.
bool PadOddChunk(AudioFileHandle* h, int64_t dataBytes) {
  const int64_t end = h->dataOffset + dataBytes;
  if (dataBytes % 2 == 0 || FileLength(h->file) != end) return true;
  if (SeekTo(h->file, end) && fputc(0, h->file) != EOF) return true;
  AudioFileReportError(AudioFileError::kWriteFailed);
  return false;
}

// Returns the number of whole frames delivered, starting at the current frame. Without a codec
// this serves every format.
int PcmReadFrames(AudioFileHandle* h, void* buffer, int frames) {
  if (h->channels < 1) return 0;
  SampleLayout s;
  if (!LayoutFor(h, s)) {
    if (h->sampleWidth <= 32) AudioFileReportError(AudioFileError::kBadSampleFormat);
    return 0;
  }
  const int64_t bytesPerFrame = static_cast<int64_t>(s.fileBytes) * h->channels;
  // The position is computed afresh from the current frame on every call, so it does not matter
  // where earlier header or frame access left the file.
  SeekTo(h->file, h->dataOffset + static_cast<int64_t>(h->currentFrame) * bytesPerFrame);
  h->currentFrame = ClampToInt(static_cast<int64_t>(h->currentFrame) + frames);

  uint8_t* out = static_cast<uint8_t*>(buffer);
  const int64_t wanted = static_cast<int64_t>(frames) * h->channels;
  if (IsVerbatim(s)) {
    const size_t got = fread(out, static_cast<size_t>(s.fileBytes), static_cast<size_t>(wanted), h->file);
    if (static_cast<int64_t>(got) < wanted) AudioFileReportError(AudioFileError::kReadFailed);
    // Samples of an incomplete last frame are not counted: seven stereo samples make three frames.
    return static_cast<int>(static_cast<int64_t>(got) / h->channels);
  }
  // Four bytes are the widest file sample, so a full block always fits.
  uint8_t block[kPcmBlockSamples * 4];
  int64_t done = 0;
  while (done < wanted) {
    const size_t ask = static_cast<size_t>(std::min<int64_t>(kPcmBlockSamples, wanted - done));
    const size_t got = fread(block, static_cast<size_t>(s.fileBytes), ask, h->file);
    for (size_t i = 0; i < got; ++i) {
      uint32_t v = LoadSample(block + i * s.fileBytes, s.fileBytes, s.swapFile);
      if (s.fileBytes == 3 && (v & 0x800000u)) v |= 0xFF000000u;  // sign-extend 24 bits
      // Flipping the top bit moves the unsigned midpoint to zero: 0x80 becomes 0, and 0x00 becomes
      // 0x80, which is -128 as a signed byte.
      v ^= s.signBit;
      StoreSample(out, s.bufferBytes, s.swapBuffer, v);
      out += s.bufferBytes;
    }
    done += static_cast<int64_t>(got);
    if (got < ask) {
      AudioFileReportError(AudioFileError::kReadFailed);
      break;
    }
  }
  return static_cast<int>(done / h->channels);
}

// Mirrors PcmReadFrames, converting in a block of its own so that the caller's buffer stays
// unchanged.
int PcmWriteFrames(AudioFileHandle* h, const void* buffer, int frames) {
  if (h->channels < 1) return 0;
  SampleLayout s;
  if (!LayoutFor(h, s)) {
    AudioFileReportError(AudioFileError::kBadSampleFormat);
    return 0;
  }
  const int64_t bytesPerFrame = static_cast<int64_t>(s.fileBytes) * h->channels;
  if (!SeekTo(h->file, h->dataOffset + static_cast<int64_t>(h->currentFrame) * bytesPerFrame)) {
    AudioFileReportError(AudioFileError::kSeekFailed);
    return 0;
  }
  const int64_t first = h->currentFrame;
  h->currentFrame = ClampToInt(first + frames);

  const uint8_t* in = static_cast<const uint8_t*>(buffer);
  const int64_t wanted = static_cast<int64_t>(frames) * h->channels;
  int64_t done = 0;
  if (IsVerbatim(s)) {
    done = static_cast<int64_t>(fwrite(in, static_cast<size_t>(s.fileBytes), static_cast<size_t>(wanted), h->file));
    if (done < wanted) AudioFileReportError(AudioFileError::kWriteFailed);
  }
  uint8_t block[kPcmBlockSamples * 4];
  // The layout is tested again because a direct write that fell short also leaves samples
  // outstanding, and those must not enter the conversion loop.
  while (done < wanted && !IsVerbatim(s)) {
    const size_t n = static_cast<size_t>(std::min<int64_t>(kPcmBlockSamples, wanted - done));
    for (size_t i = 0; i < n; ++i) {
      // The same XOR as in reading, now towards the file: a signed byte of -1 (0xFF) is stored as
      // 0x7F in unsigned data.
      uint32_t v = LoadSample(in, s.bufferBytes, s.swapBuffer) ^ s.signBit;
      in += s.bufferBytes;
      StoreSample(block + i * s.fileBytes, s.fileBytes, s.swapFile, v);
    }
    const size_t put = fwrite(block, static_cast<size_t>(s.fileBytes), n, h->file);
    done += static_cast<int64_t>(put);
    if (put < n) {
      AudioFileReportError(AudioFileError::kWriteFailed);
      break;
    }
  }
  const int written = static_cast<int>(done / h->channels);
  // Uses the frames really written rather than those asked for, so a failed write does not inflate
  // the count.
  GrowFrameCount(h, first, written);
  return written;
}

}  // namespace audiofile

// The setup matters only for modes beginning with "w". A mode such as "r+" opens an existing file,
// but its handle is still refused by AudioFileWriteFrames.
AudioFileHandle* AudioFileOpen(const char* path, const char* mode, AudioFileSetup* setup) {
  // The C run-time here has no text mode: files are always binary.
  if (path == nullptr || mode == nullptr) {
    AudioFileReportError(AudioFileError::kOpenFailed);
    return nullptr;
  }
  if (mode[0] == 'w') return CreateFile(path, mode, setup);
  if (mode[0] != 'r') {
    AudioFileReportError(AudioFileError::kBadAccessMode);
    return nullptr;
  }
  return OpenExisting(path, mode);
}

// Frees any non-null handle even when it returns -1, so the handle must not be used again after a
// failure either.
int AudioFileClose(AudioFileHandle* h) {
  if (h == nullptr) {
    AudioFileReportError(AudioFileError::kBadFileHandle);
    return -1;
  }
  int result = 0;
  if (!IsKnownFormat(h->fileFormat)) {
    AudioFileReportError(AudioFileError::kBadFileHandle);
    result = -1;
  } else if (h->created) {
    // Only created files come here; one opened for reading has no header or padding to complete.
    switch (h->fileFormat) {
      case kFileFormatAiff:
      case kFileFormatAiffC: result = CloseAiff(h); break;
      case kFileFormatWave: result = CloseWave(h); break;
      case kFileFormatNext: result = CloseNext(h); break;
    }
  }
  // The file is closed even after an earlier failure, but then the first error stands. A failure
  // here still matters, since fclose flushes buffered data.
  if (h->file != nullptr && fclose(h->file) != 0 && result == 0) {
    AudioFileReportError(AudioFileError::kCloseFailed);
    result = -1;
  }
  delete h;
  return result;
}

// A null handle gives -1, while a missing buffer or a count below one gives 0 without touching the
// file.
int AudioFileReadFrames(AudioFileHandle* h, int /*track*/, void* buffer, int frames) {
  if (h == nullptr) {
    AudioFileReportError(AudioFileError::kBadFileHandle);
    return -1;
  }
  if (buffer == nullptr || frames <= 0) return 0;
  // A codec takes over the whole read, including positioning.
  if (h->codec != nullptr) return h->codec->readFrames(h, kAudioFileTrack, buffer, frames);
  return PcmReadFrames(h, buffer, frames);
}

// Goes through the format's own writer rather than straight to the PCM routine, because the data
// section may not have been placed yet.
int AudioFileWriteFrames(AudioFileHandle* h, int track, const void* buffer, int frames) {
  if (h == nullptr) {
    AudioFileReportError(AudioFileError::kBadFileHandle);
    return -1;
  }
  if (!h->created) {
    AudioFileReportError(AudioFileError::kNotOpenForWriting);
    return -1;
  }
  if (buffer == nullptr || frames <= 0) return 0;
  switch (h->fileFormat) {
    case kFileFormatAiff:
    case kFileFormatAiffC: return WriteAiffFrames(h, track, buffer, frames);
    case kFileFormatNext: return WriteNextFrames(h, track, buffer, frames);
    case kFileFormatWave: return WriteWaveFrames(h, track, buffer, frames);
  }
  return -1;
}

// Frame -1 is a query that returns the current position and moves nothing; other negative frames
// fail.
int AudioFileSeekFrame(AudioFileHandle* h, int /*track*/, int frame) {
  if (h == nullptr) {
    AudioFileReportError(AudioFileError::kBadFileHandle);
    return -1;
  }
  if (frame == -1) return h->currentFrame;
  if (frame < 0) {
    AudioFileReportError(AudioFileError::kSeekFailed);
    return -1;
  }
  // A file being written has no data section until its first frames: the writers place
  // them, so only the frame position is kept.
  if (h->dataOffset != 0) {
    const int64_t bytesPerFrame = static_cast<int64_t>((h->sampleWidth + 7) / 8) * h->channels;
    if (!SeekTo(h->file, h->dataOffset + static_cast<int64_t>(frame) * bytesPerFrame)) {
      AudioFileReportError(AudioFileError::kSeekFailed);
      return -1;
    }
  }
  // Set only after a successful seek, so a failure keeps the old position.
  h->currentFrame = frame;
  return frame;
}

int AudioFileTellFrame(AudioFileHandle* h, int /*track*/) { return h ? h->currentFrame : -1; }

int AudioFileGetFrameCount(AudioFileHandle* h, int /*track*/) {
  if (h == nullptr) {
    AudioFileReportError(AudioFileError::kBadFileHandle);
    return -1;
  }
  return h->frameCount;
}

int AudioFileGetChannels(AudioFileHandle* h, int /*track*/) {
  if (h == nullptr) {
    AudioFileReportError(AudioFileError::kBadFileHandle);
    return -1;
  }
  return h->channels;
}

// Either output pointer may be null, and a null handle leaves both outputs untouched.
void AudioFileGetSampleFormat(AudioFileHandle* h, int /*track*/, int* format, int* width) {
  if (h == nullptr) return;
  if (format) *format = h->sampleFormat;
  if (width) *width = h->sampleWidth;
}

double AudioFileGetRate(AudioFileHandle* h, int /*track*/) { return h ? h->rate : -1.0; }

// The version is filled in for AIFF-C alone; for other formats the caller's variable keeps its
// value.
int AudioFileGetFileFormat(AudioFileHandle* h, int* version) {
  if (h == nullptr) return -1;
  if (h->fileFormat == kFileFormatAiffC && version != nullptr) *version = static_cast<int>(kAiffCVersionStamp);
  return h->fileFormat;
}

// For 17 to 24 bits the answer depends on the side meant: a stereo frame takes 6 bytes in the file
// but 8 in the caller's buffer. Pass a nonzero expand3to4 when sizing buffers for PcmReadFrames.
double AudioFileGetFrameSize(AudioFileHandle* h, int /*track*/, int expand3to4) {
  if (h == nullptr) return -1.0;
  const int w = h->sampleWidth;
  const double c = h->channels;
  if (w <= 8) return c;
  if (w <= 16) return 2 * c;
  if (w <= 24) return (expand3to4 ? 4 : 3) * c;
  if (w <= 32) return 4 * c;
  return ((w + 7) / 8) * c;
}

int64_t AudioFileGetDataOffset(AudioFileHandle* h, int /*track*/) { return h ? h->dataOffset : -1; }
int64_t AudioFileGetDataSize(AudioFileHandle* h, int /*track*/) { return h ? h->dataSize : -1; }
int AudioFileGetByteOrder(AudioFileHandle* h, int /*track*/) { return h ? h->fileByteOrder : -1; }
int AudioFileGetVirtualByteOrder(AudioFileHandle* h, int /*track*/) { return h ? h->virtualByteOrder : -1; }

// Changes how the caller's samples are laid out, not the file's own order. PCM transfers work out
// their layout on each call, so it takes effect from the next one.
int AudioFileSetVirtualByteOrder(AudioFileHandle* h, int track, int order) {
  if (h == nullptr) return AudioFileReportError(AudioFileError::kBadFileHandle), -1;
  if (track != kAudioFileTrack) return AudioFileReportError(AudioFileError::kBadTrackId), -1;
  if (order != kAudioFileBigEndian && order != kAudioFileLittleEndian)
    return AudioFileReportError(AudioFileError::kBadByteOrder), -1;
  h->virtualByteOrder = order;
  return 0;
}
