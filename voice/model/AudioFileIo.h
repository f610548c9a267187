// Byte-level helpers of the sound-file library's format readers and writers: 64-bit file
// positions, exact reads that say whether they got every byte, and big- and
// little-endian numbers packed into a byte buffer before one write.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace audiofile {

inline bool SeekTo(FILE* f, int64_t position) {
  return position >= 0 && fseeko(f, static_cast<off_t>(position), SEEK_SET) == 0;
}

inline int64_t TellPosition(FILE* f) { return static_cast<int64_t>(ftello(f)); }

// Length of the file in bytes; the position is left where it was. -1 when unknown.
inline int64_t FileLength(FILE* f) {
  const int64_t here = TellPosition(f);
  if (here < 0 || fseeko(f, 0, SEEK_END) != 0) return -1;
  const int64_t length = TellPosition(f);
  SeekTo(f, here);
  return length;
}

inline bool ReadExact(FILE* f, void* out, size_t n) { return fread(out, 1, n, f) == n; }

inline uint16_t LoadU16BE(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
inline uint16_t LoadU16LE(const uint8_t* p) { return static_cast<uint16_t>(p[1] << 8 | p[0]); }
inline uint32_t LoadU32BE(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}
inline uint32_t LoadU32LE(const uint8_t* p) {
  return static_cast<uint32_t>(p[3]) << 24 | static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
}

inline bool ReadU16BE(FILE* f, uint16_t& v) {
  uint8_t b[2];
  if (!ReadExact(f, b, 2)) return false;
  v = LoadU16BE(b);
  return true;
}
inline bool ReadU32BE(FILE* f, uint32_t& v) {
  uint8_t b[4];
  if (!ReadExact(f, b, 4)) return false;
  v = LoadU32BE(b);
  return true;
}
inline bool ReadU16LE(FILE* f, uint16_t& v) {
  uint8_t b[2];
  if (!ReadExact(f, b, 2)) return false;
  v = LoadU16LE(b);
  return true;
}
inline bool ReadU32LE(FILE* f, uint32_t& v) {
  uint8_t b[4];
  if (!ReadExact(f, b, 4)) return false;
  v = LoadU32LE(b);
  return true;
}

inline bool IsTag(const uint8_t* p, const char* tag) { return std::memcmp(p, tag, 4) == 0; }

// Header bytes gathered before one write.
class ByteWriter {
 public:
  void Tag(const char* t) { bytes.insert(bytes.end(), t, t + 4); }
  void U8(uint8_t v) { bytes.push_back(v); }
  void U16BE(uint16_t v) {
    U8(static_cast<uint8_t>(v >> 8));
    U8(static_cast<uint8_t>(v));
  }
  void U32BE(uint32_t v) {
    U16BE(static_cast<uint16_t>(v >> 16));
    U16BE(static_cast<uint16_t>(v));
  }
  void U16LE(uint16_t v) {
    U8(static_cast<uint8_t>(v));
    U8(static_cast<uint8_t>(v >> 8));
  }
  void U32LE(uint32_t v) {
    U16LE(static_cast<uint16_t>(v));
    U16LE(static_cast<uint16_t>(v >> 16));
  }
  void Bytes(const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    bytes.insert(bytes.end(), b, b + n);
  }
  void Zeros(size_t n) { bytes.insert(bytes.end(), n, 0); }
  size_t Size() const { return bytes.size(); }
  // Overwrites four bytes at an offset already written.
  void PatchU32BE(size_t at, uint32_t v) {
    bytes[at] = static_cast<uint8_t>(v >> 24);
    bytes[at + 1] = static_cast<uint8_t>(v >> 16);
    bytes[at + 2] = static_cast<uint8_t>(v >> 8);
    bytes[at + 3] = static_cast<uint8_t>(v);
  }
  bool WriteTo(FILE* f) const { return bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size(); }

  std::vector<uint8_t> bytes;
};

}  // namespace audiofile
