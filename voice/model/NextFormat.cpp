// NeXT/Sun (".snd"): a header of six big-endian words, then the samples; and the G.711
// u-law codec that NeXT/Sun files of encoding 1 are read and written through.
#include <algorithm>
#include <climits>

#include "voice/model/AudioFileFormats.h"
#include "voice/model/AudioFileIo.h"
#include "voice/model/G711.h"

using namespace audiofile;

namespace {

constexpr uint32_t kNextDataOffset = 28;  // what the writer uses
constexpr int64_t kNextHeaderFields = 24;
constexpr uint32_t kNextUnknownSize = 0xFFFFFFFFu;

enum NextEncoding : uint32_t {
  kEncodingMuLaw = 1,
  kEncodingLinear8 = 2,
  kEncodingLinear16 = 3,
  kEncodingLinear24 = 4,
  kEncodingLinear32 = 5,
  kEncodingFloat = 6,
  kEncodingDouble = 7,
};

// Rewrites the whole header from the handle's current state, so it can be called again whenever
// frameCount has grown. It moves the file position; the u-law functions seek for themselves before
// they transfer samples. Returns 0, 7 for a failed seek or 6 for a failed write.
int WriteNextHeader(AudioFileHandle* h) {
  ByteWriter w;
  w.Tag(".snd");
  w.U32BE(static_cast<uint32_t>(h->dataOffset));
  w.U32BE(static_cast<uint32_t>(h->frameCount * FileBytesPerFrame(h)));
  w.U32BE(NextEncodingFor(h));
  w.U32BE(static_cast<uint32_t>(h->rate));
  w.U32BE(static_cast<uint32_t>(h->channels));
  w.Zeros(kNextDataOffset - kNextHeaderFields);
  if (!SeekTo(h->file, 0)) {
    AudioFileReportError(AudioFileError::kSeekFailed);
    return 7;
  }
  if (!w.WriteTo(h->file)) {
    AudioFileReportError(AudioFileError::kWriteFailed);
    return 6;
  }
  return 0;
}

// Samples of the caller's buffer are in the virtual byte order.
int16_t LoadBufferSample(const uint8_t* p, bool swap) {
  // With swap the first byte is the high one: bytes 12 34 (hex) give 0x1234, without it 0x3412.
  // The cast turns values from 0x8000 up into negative samples.
  return static_cast<int16_t>(swap ? (p[0] << 8 | p[1]) : (p[1] << 8 | p[0]));
}

void StoreBufferSample(uint8_t* p, bool swap, int16_t v) {
  // Made unsigned first, so the shift below moves plain bits for negative samples too.
  const uint16_t u = static_cast<uint16_t>(v);
  p[swap ? 1 : 0] = static_cast<uint8_t>(u);
  p[swap ? 0 : 1] = static_cast<uint8_t>(u >> 8);
}

// Counted in samples of one byte each, so a block may end inside a frame: with 3 channels, 4096
// codes are 1365 frames and one sample. The loops therefore count samples and divide by the
// channels only at the end.
constexpr int kCodecBlock = 4096;

}  // namespace

const AudioFileCodec kMuLawCodec = {kCompressionG711MuLaw, "G.711 u-law", MuLawReadFrames, MuLawWriteFrames};

uint32_t NextEncodingFor(const AudioFileHandle* h) {
  // Tested first, since a u-law handle set up by ReadNextHeader also has 16-bit two's complement
  // samples and would otherwise be written as encoding 3.
  if (h->codec == &kMuLawCodec) return kEncodingMuLaw;
  if (h->sampleFormat == kSampleFloat) return kEncodingFloat;
  if (h->sampleFormat == kSampleDouble) return kEncodingDouble;
  if (h->sampleFormat != kSampleTwosComplement) return 0;
  switch (h->sampleWidth) {
    case 8: return kEncodingLinear8;
    case 16: return kEncodingLinear16;
    case 24: return kEncodingLinear24;
    case 32: return kEncodingLinear32;
  }
  return 0;
}

// Gives its result through the handle alone. A header cut short changes nothing in it, and a data
// offset below 24 returns with only the rate and the channels set.
void ReadNextHeader(AudioFileHandle* h) {
  FILE* f = h->file;
  const int64_t length = FileLength(f);
  uint8_t b[kNextHeaderFields];
  if (!SeekTo(f, 0) || !ReadExact(f, b, sizeof b)) return;
  const uint32_t offset = LoadU32BE(b + 4);
  const uint32_t size = LoadU32BE(b + 8);
  const uint32_t encoding = LoadU32BE(b + 12);
  const uint32_t channels = LoadU32BE(b + 20);
  h->rate = LoadU32BE(b + 16);
  // A count too large for int32_t becomes 0, which also skips the division into frames below.
  h->channels = channels > INT32_MAX ? 0 : static_cast<int32_t>(channels);
  // The data must follow the header's six words.
  if (offset < kNextHeaderFields) return;
  h->dataOffset = offset;
  // An unknown size, or one past the file's end, is what the file holds.
  h->dataSize = size == kNextUnknownSize ? length - offset : size;
  h->sampleFormat = kSampleTwosComplement;
  switch (encoding) {
    case kEncodingMuLaw:
      // This is the width in the caller's buffer; in the file each sample is one code byte, which
      // the codec expands.
      h->sampleWidth = 16;
      h->codec = &kMuLawCodec;
      break;
    case kEncodingLinear8: h->sampleWidth = 8; break;
    case kEncodingLinear16: h->sampleWidth = 16; break;
    case kEncodingLinear24: h->sampleWidth = 24; break;
    case kEncodingLinear32: h->sampleWidth = 32; break;
    case kEncodingFloat:
      h->sampleWidth = 32;
      h->sampleFormat = kSampleFloat;
      break;
    case kEncodingDouble:
      h->sampleWidth = 64;
      h->sampleFormat = kSampleDouble;
      break;
    default:
      // An encoding not listed ends with width and format 0, and no frame count is computed.
      h->sampleWidth = 0;
      h->sampleFormat = 0;
      return;
  }
  if (h->channels > 0) {
    h->frameCount = static_cast<int32_t>(std::min<int64_t>(h->dataSize / FileBytesPerFrame(h), INT32_MAX));
  }
}

int WriteNextFrames(AudioFileHandle* h, int track, const void* buffer, int frames) {
  // An offset of 0 means that no header exists yet. It is written before the samples to reserve
  // their place, and again after them so that its size field follows the new frame count.
  if (h->dataOffset == 0) {
    h->dataOffset = kNextDataOffset;
    if (WriteNextHeader(h) != 0) return 0;
  }
  const int written = h->codec ? h->codec->writeFrames(h, track, buffer, frames) : PcmWriteFrames(h, buffer, frames);
  WriteNextHeader(h);
  return written;
}

int CloseNext(AudioFileHandle* h) {
  // A file closed before its first frame still gets its header: a sound of no frames.
  if (h->dataOffset == 0) h->dataOffset = kNextDataOffset;
  const int result = WriteNextHeader(h);
  // stdio buffers what is written, so an error may show only at the flush.
  if (result == 0 && fflush(h->file) != 0) {
    AudioFileReportError(AudioFileError::kWriteFailed);
    return 6;
  }
  return result;
}

int MuLawReadFrames(AudioFileHandle* h, int /*track*/, void* buffer, int frames) {
  if (h->channels < 1 || h->sampleWidth > 16) return 0;
  // The file holds one byte per sample: with data at 28, frame 100 of a stereo file starts at 28 +
  // 100 * 2 = 228.
  if (!SeekTo(h->file, h->dataOffset + static_cast<int64_t>(h->currentFrame) * h->channels)) {
    AudioFileReportError(AudioFileError::kSeekFailed);
    return 0;
  }
  const bool swap = h->virtualByteOrder != kAudioFileHostOrder;
  uint8_t codes[kCodecBlock];
  uint8_t* out = static_cast<uint8_t*>(buffer);
  const int64_t wanted = static_cast<int64_t>(frames) * h->channels;
  int64_t done = 0;
  while (done < wanted) {
    const size_t ask = static_cast<size_t>(std::min<int64_t>(kCodecBlock, wanted - done));
    const size_t got = fread(codes, 1, ask, h->file);
    for (size_t i = 0; i < got; ++i, out += 2) StoreBufferSample(out, swap, MuLawToLinear(codes[i]));
    done += static_cast<int64_t>(got);
    if (got < ask) {
      AudioFileReportError(AudioFileError::kReadFailed);
      break;
    }
  }
  // Only whole frames count. If a stereo read stops after 5 samples, the result is 2 and the next
  // call seeks back to the start of the incomplete frame.
  const int read = static_cast<int>(done / h->channels);
  h->currentFrame = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(h->currentFrame) + read, INT32_MAX));
  return read;
}

int MuLawWriteFrames(AudioFileHandle* h, int /*track*/, const void* buffer, int frames) {
  if (h->channels < 1 || h->sampleWidth > 16) return 0;
  if (!SeekTo(h->file, h->dataOffset + static_cast<int64_t>(h->currentFrame) * h->channels)) {
    AudioFileReportError(AudioFileError::kSeekFailed);
    return 0;
  }
  const bool swap = h->virtualByteOrder != kAudioFileHostOrder;
  uint8_t codes[kCodecBlock];
  const uint8_t* in = static_cast<const uint8_t*>(buffer);
  const int64_t wanted = static_cast<int64_t>(frames) * h->channels;
  int64_t done = 0;
  while (done < wanted) {
    const size_t n = static_cast<size_t>(std::min<int64_t>(kCodecBlock, wanted - done));
    for (size_t i = 0; i < n; ++i, in += 2) codes[i] = LinearToMuLaw(LoadBufferSample(in, swap));
    const size_t put = fwrite(codes, 1, n, h->file);
    done += static_cast<int64_t>(put);
    if (put < n) {
      AudioFileReportError(AudioFileError::kWriteFailed);
      break;
    }
  }
  // Kept before currentFrame moves, because GrowFrameCount is given the position where this write
  // began.
  const int64_t first = h->currentFrame;
  const int written = static_cast<int>(done / h->channels);
  h->currentFrame = static_cast<int32_t>(std::min<int64_t>(first + written, INT32_MAX));
  GrowFrameCount(h, first, written);
  return written;
}
