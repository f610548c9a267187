// WAVE: the chunk walk of a file opened for reading, the 44-byte header written with the
// first frames, and the size patches on close. Numbers are little-endian. 8-bit data is
// unsigned, as the format defines it; wider data is two's complement.
#include <algorithm>

#include "voice/model/AudioFileFormats.h"
#include "voice/model/AudioFileIo.h"

using namespace audiofile;

namespace {

constexpr uint16_t kWaveFormatPcm = 1;
constexpr uint32_t kFmtSize = 16;
constexpr int64_t kWaveHeaderSize = 44;

}  // namespace

void ReadWaveHeader(AudioFileHandle* h) {
  FILE* f = h->file;
  const int64_t length = FileLength(f);
  uint8_t head[12];
  if (!SeekTo(f, 0) || !ReadExact(f, head, sizeof head)) return;
  const int64_t riffEnd = std::min<int64_t>(8 + static_cast<int64_t>(LoadU32LE(head + 4)), length);
  int64_t pos = 12;
  while (pos + 8 <= riffEnd) {
    uint8_t header[8];
    if (!SeekTo(f, pos) || !ReadExact(f, header, sizeof header)) break;
    const uint32_t size = LoadU32LE(header + 4);
    const int64_t body = pos + 8;
    const int64_t end = body + size;
    if (IsTag(header, "fmt ")) {
      uint8_t b[kFmtSize];
      if (size < kFmtSize || end > length || !ReadExact(f, b, sizeof b)) break;
      const uint16_t tag = LoadU16LE(b);
      h->channels = LoadU16LE(b + 2);
      h->rate = LoadU32LE(b + 4);
      // Only plain PCM has a sample width we can read.
      h->sampleWidth = tag == kWaveFormatPcm ? LoadU16LE(b + 14) : 0;
      h->sampleFormat = h->sampleWidth <= 8 ? kSampleUnsigned : kSampleTwosComplement;
    } else if (IsTag(header, "data")) {
      // The samples can be located only once their format is known.
      if (h->sampleWidth > 0 && h->channels > 0) {
        h->dataOffset = body;
        h->dataSize = size;
        h->frameCount = static_cast<int32_t>(
            std::min<int64_t>(h->dataSize / FileBytesPerFrame(h), INT32_MAX));
      }
    }
    pos = end + (end & 1);
  }
}

// The RIFF header of a new file, written before its first frame (or at its close when no
// frame came); the sizes are brought up to date at the close.
int WriteWaveHeader(AudioFileHandle* h) {
  const uint32_t bytesPerSecondBase = static_cast<uint32_t>(h->sampleWidth / 8 * h->channels);
  ByteWriter w;
  w.Tag("RIFF");
  w.U32LE(0);
  w.Tag("WAVE");
  w.Tag("fmt ");
  w.U32LE(kFmtSize);
  w.U16LE(kWaveFormatPcm);
  w.U16LE(static_cast<uint16_t>(h->channels));
  w.U32LE(static_cast<uint32_t>(h->rate));
  w.U32LE(static_cast<uint32_t>(bytesPerSecondBase * h->rate));
  w.U16LE(static_cast<uint16_t>(bytesPerSecondBase));
  w.U16LE(static_cast<uint16_t>(h->sampleWidth));
  w.Tag("data");
  w.U32LE(static_cast<uint32_t>(h->frameCount * FileBytesPerFrame(h)));
  if (!SeekTo(h->file, 0) || !w.WriteTo(h->file)) {
    AudioFileReportError(AudioFileError::kWriteFailed);
    return 6;
  }
  h->dataOffset = kWaveHeaderSize;
  return 0;
}

int WriteWaveFrames(AudioFileHandle* h, int /*track*/, const void* buffer, int frames) {
  if (h->dataOffset == 0 && WriteWaveHeader(h) != 0) return 0;
  return PcmWriteFrames(h, buffer, frames);
}

int CloseWave(AudioFileHandle* h) {
  // A file closed before its first frame still gets its header: a sound of no frames.
  if (h->dataOffset == 0 && WriteWaveHeader(h) != 0) return 6;
  const int64_t dataBytes = FileBytesPerFrame(h) * h->frameCount;
  if (!PadOddChunk(h, dataBytes)) return 6;
  const int64_t length = FileLength(h->file);
  ByteWriter data, riff;
  data.U32LE(static_cast<uint32_t>(dataBytes));
  riff.U32LE(static_cast<uint32_t>(length - 8));
  if (length < 8 || !SeekTo(h->file, h->dataOffset - 4) || !data.WriteTo(h->file) || !SeekTo(h->file, 4) ||
      !riff.WriteTo(h->file) || fflush(h->file) != 0) {
    AudioFileReportError(AudioFileError::kWriteFailed);
    return 6;
  }
  return 0;
}
