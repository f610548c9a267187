// AIFF and AIFF-C: the chunk walk of a file opened for reading, the header of a new
// file, its sample frames and its finishing on close. Numbers are big-endian; AIFF-C
// data is uncompressed big-endian ("NONE", "twos") or little-endian ("sowt").
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "voice/model/AudioFileFormats.h"
#include "voice/model/AudioFileIo.h"

using namespace audiofile;

namespace {

// Sizes of the COMM fields PutComm writes: 2 + 4 + 2 + 10 = 18 bytes, and for AIFF-C another 4 for
// the compression tag and 16 for its counted name (count byte, 14 characters, pad), 38 in all.
// Changing kNoCompressionName changes the second sum.
constexpr uint32_t kCommSizeAiff = 18;
constexpr uint32_t kCommSizeAiffC = 38;
constexpr uint32_t kInstSize = 20;
constexpr uint32_t kAesSize = 24;
constexpr uint32_t kSsndFieldsSize = 8;  // offset and block size
constexpr char kNoCompressionName[] = "not compressed";

struct MiscTag {
  int type;
  const char* tag;
};
constexpr MiscTag kMiscTags[] = {{kMiscCopyright, "(c) "}, {kMiscAuthor, "AUTH"},     {kMiscName, "NAME"},
                                 {kMiscAnnotation, "ANNO"}, {kMiscApplication, "APPL"}, {kMiscMidi, "MIDI"}};

const char* MiscTagFor(uint32_t type) {
  for (const MiscTag& m : kMiscTags) {
    if (static_cast<uint32_t>(m.type) == type) return m.tag;
  }
  return nullptr;
}

// 0 means no match; the chunk walk tests the result as a condition, so such a chunk is stepped
// over.
int MiscTypeFor(const uint8_t* tag) {
  for (const MiscTag& m : kMiscTags) {
    if (IsTag(tag, m.tag)) return m.type;
  }
  return 0;
}

bool IsAiffC(const AudioFileHandle* h) { return h->fileFormat == kFileFormatAiffC; }

// A counted string: count byte, characters, and a pad byte when the count is even.
void PutCountedString(ByteWriter& w, const std::string& text) {
  // The count has to fit one byte, so longer text is cut to 255 characters.
  const size_t n = std::min<size_t>(text.size(), 255);
  w.U8(static_cast<uint8_t>(n));
  w.Bytes(text.data(), n);
  // Count byte and characters together must be even in length: 14 characters make 15 bytes, and
  // the pad brings them to 16.
  if (n % 2 == 0) w.U8(0);
}

void PutComm(ByteWriter& w, const AudioFileHandle* h) {
  w.Tag("COMM");
  w.U32BE(IsAiffC(h) ? kCommSizeAiffC : kCommSizeAiff);
  w.U16BE(static_cast<uint16_t>(h->channels));
  w.U32BE(static_cast<uint32_t>(h->frameCount));
  w.U16BE(static_cast<uint16_t>(h->sampleWidth));
  uint8_t rate[10];
  DoubleToExtended(h->rate, rate);
  w.Bytes(rate, sizeof rate);
  if (IsAiffC(h)) {
    w.Tag("NONE");
    PutCountedString(w, kNoCompressionName);
  }
}

// FVER (AIFF-C), COMM and AESD: what the header holds from offset 12 on and rewrites on close.
void PutFormatChunks(ByteWriter& w, const AudioFileHandle* h) {
  // CloseAiff writes these chunks again over the ones at offset 12, so their total length must not
  // change in between: if fileFormat or hasAesData changed after the header was written, the
  // rewrite would no longer end where MARK begins.
  if (IsAiffC(h)) {
    w.Tag("FVER");
    w.U32BE(4);
    w.U32BE(kAiffCVersionStamp);
  }
  PutComm(w, h);
  if (h->hasAesData) {
    w.Tag("AESD");
    w.U32BE(kAesSize);
    w.Bytes(h->aesData, kAesSize);
  }
}

// Writes the loop with this id, the last one if several share it. When there is none, both markers
// are written as 0.
void PutLoop(ByteWriter& w, const AudioFileHandle* h, uint32_t id) {
  AudioFileLoop loop{};
  loop.startMarker = loop.endMarker = 0;
  for (const AudioFileLoop& l : h->loops) {
    if (l.id == id) loop = l;
  }
  w.U16BE(loop.mode);
  w.U16BE(loop.startMarker);
  w.U16BE(loop.endMarker);
}

// Reads up to the end of one chunk: every read checks that its bytes lie inside it.
class ChunkReader {
 public:
  ChunkReader(FILE* f, int64_t end) : file(f), end(end) {}
  // Takes the position from the file itself, so successive reads and skips need no counter here. A
  // request that would cross the end fails before anything is read; one that stops exactly at the
  // end passes.
  bool Bytes(void* out, size_t n) {
    const int64_t here = TellPosition(file);
    if (here < 0 || here + static_cast<int64_t>(n) > end) return false;
    return ReadExact(file, out, n);
  }
  bool U16(uint16_t& v) {
    uint8_t b[2];
    if (!Bytes(b, 2)) return false;
    v = LoadU16BE(b);
    return true;
  }
  bool U32(uint32_t& v) {
    uint8_t b[4];
    if (!Bytes(b, 4)) return false;
    v = LoadU32BE(b);
    return true;
  }
  bool Skip(size_t n) {
    const int64_t here = TellPosition(file);
    return here >= 0 && here + static_cast<int64_t>(n) <= end && SeekTo(file, here + static_cast<int64_t>(n));
  }

 private:
  FILE* file;
  int64_t end;
};

// Fills the sound format from the 18 bytes common to both kinds of file. If they can't be read,
// the handle keeps the values it had.
void ReadComm(AudioFileHandle* h, ChunkReader& r, uint32_t size) {
  uint8_t b[18];
  if (!r.Bytes(b, sizeof b)) {
    AudioFileReportError(AudioFileError::kBadCommonChunk);
    return;
  }
  h->channels = LoadU16BE(b);
  const uint32_t frames = LoadU32BE(b + 2);
  // The file's count is unsigned 32-bit and the handle's is signed, so larger counts are held at
  // INT32_MAX instead of turning negative.
  h->frameCount = frames > INT32_MAX ? INT32_MAX : static_cast<int32_t>(frames);
  h->sampleWidth = LoadU16BE(b + 6);
  h->rate = ExtendedToDouble(b + 8);
  // Infinity, NaN, zero and negative rates are reported and stored as 0.0; parsing goes on, so the
  // byte order below is still picked up.
  if (!std::isfinite(h->rate) || h->rate <= 0.0) {
    AudioFileReportError(AudioFileError::kBadRate);
    h->rate = 0.0;
  }
  uint8_t compression[4];
  // The compression tag ends at byte 22 (18 + 4). Plain AIFF, or a COMM too short for the tag,
  // leaves the byte order as it was.
  if (!IsAiffC(h) || size < 22 || !r.Bytes(compression, 4)) return;
  if (IsTag(compression, "NONE") || IsTag(compression, "twos")) {
    h->fileByteOrder = kAudioFileBigEndian;
  } else if (IsTag(compression, "sowt")) {
    h->fileByteOrder = kAudioFileLittleEndian;
  } else {
    AudioFileReportError(AudioFileError::kUnsupportedCodec);
    h->sampleFormat = 0;  // compressed data is not read as PCM
  }
}

// The 20 bytes are six single-byte fields, a 2-byte gain and two loops of 6 bytes each. Loops from
// an earlier INST are replaced, not added to.
void ReadInst(AudioFileHandle* h, ChunkReader& r) {
  uint8_t b[kInstSize];
  if (!r.Bytes(b, sizeof b)) return;
  AudioFileInstrument inst;
  inst.baseNote = static_cast<int8_t>(b[0]);
  inst.detune = static_cast<int8_t>(b[1]);
  inst.lowNote = static_cast<int8_t>(b[2]);
  inst.highNote = static_cast<int8_t>(b[3]);
  inst.lowVelocity = static_cast<int8_t>(b[4]);
  inst.highVelocity = static_cast<int8_t>(b[5]);
  inst.gain = LoadU16BE(b + 6);
  h->instruments.assign(1, inst);
  h->loops.clear();
  for (uint32_t id = 1; id <= 2; ++id) {
    // Loop 1 starts at byte 8 and loop 2 at byte 14, ending at 20.
    const uint8_t* p = b + 8 + 6 * (id - 1);
    AudioFileLoop loop;
    loop.id = id;
    loop.mode = LoadU16BE(p);
    loop.startMarker = LoadU16BE(p + 2);
    loop.endMarker = LoadU16BE(p + 4);
    h->loops.push_back(loop);
  }
}

void ReadMark(AudioFileHandle* h, ChunkReader& r) {
  uint16_t count = 0;
  if (!r.U16(count)) return;
  h->markers.clear();
  // Each marker takes at least 8 bytes, so a count beyond the chunk stops at its end.
  for (uint16_t i = 0; i < count; ++i) {
    AudioFileMarker m;
    uint8_t length = 0;
    char name[256];
    // A one-byte length is at most 255, so the name fits its 256-byte buffer. A marker cut short
    // by the chunk's end is dropped along with those after it.
    if (!r.U16(m.id) || !r.U32(m.position) || !r.Bytes(&length, 1) || !r.Bytes(name, length)) break;
    m.name.assign(name, length);
    h->markers.push_back(std::move(m));
    // Skips the counted string's pad. The marker is stored already, so a last one without its pad
    // is still kept.
    if (length % 2 == 0 && !r.Skip(1)) break;
  }
}

void ReadSsnd(AudioFileHandle* h, ChunkReader& r, int64_t body, uint32_t size) {
  uint32_t offset = 0, blockSize = 0;
  if (!r.U32(offset) || !r.U32(blockSize)) return;
  // The samples start after the two fields plus the stored offset: with the body at 54 and an
  // offset of 0, at 62.
  h->dataOffset = body + kSsndFieldsSize + offset;
  // Worked out in 64 bits, so an offset larger than the chunk gives a negative size, which becomes
  // 0, and not a huge wrapped one.
  h->dataSize = static_cast<int64_t>(size) - offset - kSsndFieldsSize;
  if (h->dataSize < 0) h->dataSize = 0;
}

}  // namespace

// Packs a sign bit, a 15-bit exponent biased by 16383 and a 64-bit mantissa with an explicit
// leading bit, big-endian. For 44100, frexp gives e = 16, so the exponent is 16398 (0x400E) and
// the mantissa starts 0xAC44: bytes 40 0E AC 44, then zeros.
void DoubleToExtended(double value, uint8_t bytes[10]) {
  std::memset(bytes, 0, 10);
  const bool negative = std::signbit(value);
  value = std::fabs(value);
  int exponent = 0;
  uint64_t mantissa = 0;
  if (std::isnan(value)) {
    exponent = 0x7FFF;
    mantissa = 0xC000000000000000ull;
  } else if (std::isinf(value)) {
    exponent = 0x7FFF;
    mantissa = 0x8000000000000000ull;
  } else if (value != 0.0) {
    int e = 0;
    const double m = std::frexp(value, &e);  // value = m * 2^e, 0.5 <= m < 1
    exponent = e - 1 + 16383;
    // With m below 1 the product fits 64 bits, and with m at least 0.5 the top bit, the explicit
    // leading one, is set.
    mantissa = static_cast<uint64_t>(std::ldexp(m, 64));
    if (exponent <= 0) {  // below the normal range: stored as zero
      exponent = 0;
      mantissa = 0;
    }
  }
  bytes[0] = static_cast<uint8_t>((negative ? 0x80 : 0) | ((exponent >> 8) & 0x7F));
  bytes[1] = static_cast<uint8_t>(exponent);
  for (int i = 0; i < 8; ++i) bytes[2 + i] = static_cast<uint8_t>(mantissa >> (56 - 8 * i));
}

// The reverse of DoubleToExtended. A mantissa beyond a double's precision is rounded, and an
// exponent beyond its range gives infinity, which ReadComm refuses as a rate.
double ExtendedToDouble(const uint8_t bytes[10]) {
  const bool negative = (bytes[0] & 0x80) != 0;
  const int exponent = (bytes[0] & 0x7F) << 8 | bytes[1];
  uint64_t mantissa = 0;
  for (int i = 0; i < 8; ++i) mantissa = mantissa << 8 | bytes[2 + i];
  double value;
  if (exponent == 0x7FFF) {
    // The shift drops the explicit leading bit, so infinity is recognised whether or not that bit
    // is set.
    value = (mantissa << 1) == 0 ? HUGE_VAL : std::nan("");
  } else {
    // The mantissa is taken as an integer with 63 fraction bits, hence the extra 63: for 44100 the
    // power is 16398 - 16383 - 63 = -48, which undoes the 48 zero bits below 0xAC44.
    value = std::ldexp(static_cast<double>(mantissa), exponent - 16383 - 63);
  }
  return negative ? -value : value;
}

// Walks the chunks and passes each known one to its reader. The form type is checked but not
// stored: ReadComm goes by h->fileFormat, which must be set beforehand.
void ReadAiffHeader(AudioFileHandle* h) {
  FILE* f = h->file;
  const int64_t length = FileLength(f);
  uint8_t head[12];
  if (!SeekTo(f, 0) || !ReadExact(f, head, sizeof head) || !IsTag(head, "FORM") ||
      !(IsTag(head + 8, "AIFF") || IsTag(head + 8, "AIFC"))) {
    AudioFileReportError(AudioFileError::kBadChunkHeader);
    return;
  }
  // The walk ends at the form's end or the file's, whichever comes first, and at the
  // first chunk header that cannot be read whole.
  const int64_t formEnd = std::min<int64_t>(8 + static_cast<int64_t>(LoadU32BE(head + 4)), length);
  bool sawComm = false;
  int64_t pos = 12;
  while (pos + 8 <= formEnd) {
    uint8_t header[8];
    if (!SeekTo(f, pos) || !ReadExact(f, header, sizeof header)) break;
    const uint32_t size = LoadU32BE(header + 4);
    const int64_t body = pos + 8;
    const int64_t end = body + size;
    // A chunk may claim more bytes than the file has, so its reader is bounded by the file's
    // length too.
    ChunkReader r(f, std::min(end, length));
    if (IsTag(header, "COMM")) {
      ReadComm(h, r, size);
      sawComm = true;
    } else if (IsTag(header, "FVER")) {
      uint32_t version = 0;
      r.U32(version);
    } else if (IsTag(header, "INST")) {
      ReadInst(h, r);
    } else if (IsTag(header, "MARK")) {
      ReadMark(h, r);
    } else if (IsTag(header, "AESD")) {
      if (r.Bytes(h->aesData, kAesSize)) h->hasAesData = true;
    } else if (IsTag(header, "SSND")) {
      ReadSsnd(h, r, body, size);
    } else if (const int type = MiscTypeFor(header)) {
      AudioFileMisc misc;
      misc.id = static_cast<uint32_t>(h->miscs.size() + 1);
      misc.type = static_cast<uint32_t>(type);
      misc.size = size;
      // The contents are not read here; their size and position are recorded.
      misc.filePosition = static_cast<uint32_t>(body);
      h->miscs.push_back(misc);
    }
    // Chunks start at even offsets: a body at 20 of 5 bytes ends at 25, and the next header is at
    // 26. Going by the stored size, with a seek before each header, lets a reader stop anywhere in
    // its chunk.
    pos = end + (end & 1);
  }
  if (!sawComm) AudioFileReportError(AudioFileError::kBadCommonChunk);
}

// Builds the whole header in memory and writes it at the start of the file in one go. Returns 0 on
// success and nonzero on failure.
int WriteAiffHeader(AudioFileHandle* h) {
  ByteWriter w;
  w.Tag("FORM");
  // The form's size is not known yet; CloseAiff fills it in.
  w.U32BE(0);
  w.Tag(IsAiffC(h) ? "AIFC" : "AIFF");
  PutFormatChunks(w, h);

  w.Tag("MARK");
  const size_t markSizeAt = w.Size();
  w.U32BE(0);
  w.U16BE(static_cast<uint16_t>(h->markers.size()));
  for (const AudioFileMarker& m : h->markers) {
    w.U16BE(m.id);
    w.U32BE(m.position);
    PutCountedString(w, m.name);
  }
  // The size leaves out its own 4 bytes: with no markers it is 2, the count alone. Each marker is
  // 6 bytes plus an even-length string, so the chunk needs no pad.
  w.PatchU32BE(markSizeAt, static_cast<uint32_t>(w.Size() - markSizeAt - 4));

  w.Tag("INST");
  w.U32BE(kInstSize);
  // The parameter codes must run in the order of the chunk's fields, since the loop writes one
  // byte for each.
  for (int param = kInstBaseNote; param <= kInstHighVelocity; ++param)
    w.U8(static_cast<uint8_t>(AudioFileGetInstParamLong(h, kAudioFileInstrument, param)));
  w.U16BE(static_cast<uint16_t>(AudioFileGetInstParamLong(h, kAudioFileInstrument, kInstGain)));
  PutLoop(w, h, 1);
  PutLoop(w, h, 2);

  for (AudioFileMisc& misc : h->miscs) {
    const char* tag = MiscTagFor(misc.type);
    if (tag == nullptr) continue;
    w.Tag(tag);
    w.U32BE(misc.size);
    // The buffer goes to file offset 0, so an offset in it is also the file position. The zeros
    // reserve room for the contents, with a pad byte after an odd size that the stored size leaves
    // out.
    misc.filePosition = static_cast<uint32_t>(w.Size());
    w.Zeros(misc.size + (misc.size & 1));
  }
  if (!SeekTo(h->file, 0) || !w.WriteTo(h->file)) {
    AudioFileReportError(AudioFileError::kWriteFailed);
    return 6;
  }
  return 0;
}

int WriteAiffFrames(AudioFileHandle* h, int /*track*/, const void* buffer, int frames) {
  // A dataOffset of 0 means no SSND chunk has been started, so the first call appends its header;
  // later calls go straight to the frames.
  if (h->dataOffset == 0) {
    // The sound data follows the header, wherever the caller has positioned the frames.
    ByteWriter w;
    w.Tag("SSND");
    // Size, offset and block size; CloseAiff overwrites the size.
    w.U32BE(0);
    w.U32BE(0);
    w.U32BE(0);
    if (fseeko(h->file, 0, SEEK_END) != 0 || !w.WriteTo(h->file)) {
      AudioFileReportError(AudioFileError::kWriteFailed);
      return 0;
    }
    h->dataOffset = TellPosition(h->file);
  }
  return PcmWriteFrames(h, buffer, frames);
}

int CloseAiff(AudioFileHandle* h) {
  if (h->dataOffset == 0) return 0;
  // Padding comes before the length is measured, so the form's size counts the pad byte while the
  // SSND size does not.
  if (!PadOddChunk(h, FileBytesPerFrame(h) * h->frameCount)) return 6;
  const int64_t length = FileLength(h->file);
  ByteWriter form, ssnd, format;
  form.U32BE(static_cast<uint32_t>(length - 8));
  // The size covers the offset and block size fields as well: 1000 frames of 4 bytes give 4008.
  ssnd.U32BE(static_cast<uint32_t>(FileBytesPerFrame(h) * h->frameCount + kSsndFieldsSize));
  PutFormatChunks(format, h);
  // The SSND size field lies 12 bytes before the samples, ahead of the offset and block size. The
  // format chunks are written again so that COMM carries the final frame count.
  if (length < 8 || !SeekTo(h->file, 4) || !form.WriteTo(h->file) || !SeekTo(h->file, h->dataOffset - 12) ||
      !ssnd.WriteTo(h->file) || !SeekTo(h->file, 12) || !format.WriteTo(h->file) || fflush(h->file) != 0) {
    AudioFileReportError(AudioFileError::kWriteFailed);
    return 6;
  }
  return 0;
}
