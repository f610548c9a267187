// Helpers of the sound-file tests: error recording, file bytes, outside tools, and
// files written through the library.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "tests/support/Deliverables.h"
#include "voice/model/AudioFile.h"

namespace soundtest {

// Records the errors reported while it lives, and silences the default printout.
class ErrorRecorder {
 public:
  ErrorRecorder() {
    Codes().clear();
    previous_ = AudioFileSetErrorHandler(&Record);
  }
  ~ErrorRecorder() { AudioFileSetErrorHandler(previous_); }
  const std::vector<AudioFileError>& codes() const { return Codes(); }
  bool Saw(AudioFileError code) const { return std::find(Codes().begin(), Codes().end(), code) != Codes().end(); }

 private:
  static std::vector<AudioFileError>& Codes() {
    static std::vector<AudioFileError> codes;
    return codes;
  }
  // The handler receives the error's number.
  static void Record(int32_t code, const char*) { Codes().push_back(static_cast<AudioFileError>(code)); }
  AudioFileErrorHandler previous_;
};

using Errors = std::vector<AudioFileError>;

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline uint32_t U32BE(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}
inline uint16_t U16BE(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] << 8 | b[at + 1]); }
inline uint32_t U32LE(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at + 3]) << 24 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 1]) << 8 | b[at];
}
inline uint16_t U16LE(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at + 1] << 8 | b[at]); }

// Offset of the first chunk with this id in a big-endian (IFF) or little-endian (RIFF)
// file, found by walking the chunks from offset 12; npos when absent.
inline size_t FindChunk(const std::vector<uint8_t>& b, const char* id, bool bigEndian) {
  size_t pos = 12;
  while (pos + 8 <= b.size()) {
    if (std::string(b.begin() + long(pos), b.begin() + long(pos) + 4) == id) return pos;
    const uint32_t size = bigEndian ? U32BE(b, pos + 4) : U32LE(b, pos + 4);
    pos += 8 + size + (size & 1);
  }
  return std::string::npos;
}

// Standard output of a command line.
inline std::string Capture(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

inline std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

inline std::string Quote(const std::string& s) { return "'" + s + "'"; }

// Signed samples of a width (bytes 1, 2, 3 or 4 each), as the library hands them over:
// 8-bit as bytes, 16-bit as int16, 24- and 32-bit as int32, in this machine's order.
inline std::vector<uint8_t> RandomSampleBuffer(int width, int samples, unsigned seed) {
  std::mt19937 rng(seed);
  const int bytes = width <= 8 ? 1 : width <= 16 ? 2 : 4;
  std::vector<uint8_t> buffer(size_t(samples) * size_t(bytes));
  for (int i = 0; i < samples; ++i) {
    int64_t v = int64_t(rng()) - 2147483648LL;  // full 32-bit range
    int32_t s = int32_t(v >> (32 - std::min(width, 32)));
    std::memcpy(&buffer[size_t(i) * size_t(bytes)], &s, size_t(bytes));
  }
  return buffer;
}

// Widens a library buffer of a width to 32-bit values.
inline std::vector<int32_t> Widen(const std::vector<uint8_t>& buffer, int width) {
  std::vector<int32_t> out;
  if (width <= 8) {
    for (uint8_t b : buffer) out.push_back(int8_t(b));
  } else if (width <= 16) {
    for (size_t i = 0; i + 1 < buffer.size(); i += 2) out.push_back(int16_t(buffer[i] | buffer[i + 1] << 8));
  } else {
    for (size_t i = 0; i + 3 < buffer.size(); i += 4) {
      int32_t v;
      std::memcpy(&v, &buffer[i], 4);
      out.push_back(v);
    }
  }
  return out;
}

// Little-endian signed raw bytes of a width (as `sox -t raw -e signed -L` writes them),
// widened to 32-bit values.
inline std::vector<int32_t> WidenRaw(const std::vector<uint8_t>& raw, int width) {
  const int bytes = (width + 7) / 8;
  std::vector<int32_t> out;
  for (size_t i = 0; i + size_t(bytes) <= raw.size(); i += size_t(bytes)) {
    uint32_t v = 0;
    for (int k = bytes - 1; k >= 0; --k) v = v << 8 | raw[i + size_t(k)];
    const int shift = 32 - 8 * bytes;
    out.push_back(int32_t(v << shift) >> shift);
  }
  return out;
}

// Writes a new file through the library; false when it could not be made.
inline bool WriteSoundFile(const std::string& path, int format, int channels, int width, double rate,
                           const void* samples, int frames, const AudioFileCodec* codec = nullptr,
                           int sampleFormat = kSampleTwosComplement) {
  AudioFileSetup* setup = AudioFileNewSetup();
  AudioFileInitFileFormat(setup, format);
  AudioFileInitChannels(setup, kAudioFileTrack, channels);
  AudioFileInitSampleFormat(setup, kAudioFileTrack, sampleFormat, width);
  AudioFileInitRate(setup, kAudioFileTrack, rate);
  setup->codec = codec;
  AudioFileHandle* h = AudioFileOpen(path.c_str(), "wb+", setup);
  AudioFileFreeSetup(setup);
  if (h == nullptr) return false;
  const int written = frames > 0 ? AudioFileWriteFrames(h, kAudioFileTrack, samples, frames) : 0;
  return AudioFileClose(h) == 0 && written == frames;
}

}  // namespace soundtest

// Failed expectations show an error by its number.
inline void PrintTo(AudioFileError code, std::ostream* out) { *out << static_cast<int32_t>(code); }
