// Damaged and hostile files: each gives null or an error, never a crash, a hang or a
// count larger than the file holds.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "tests/voice/model/SoundTestSupport.h"

using namespace soundtest;

namespace {

// Patches four bytes in place with the top byte first: encoding 27 at offset 12 becomes 00 00 00
// 1B. The index is unchecked and the vector never grows, so at + 3 must lie inside the file.
void PutU32BE(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}
// The same patch with the lowest byte first, as WAVE stores its numbers: 0xFFFFFFF8 becomes F8 FF
// FF FF.
void PutU32LE(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}
void PutU16LE(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}

// Builds the undamaged file that the damage offsets below rely on: two channels of 16 bits, so a
// frame is 4 bytes. With 100 frames the ramp ends at 199 * 37 = 7363, within int16_t. Each call
// with the same folder overwrites the same "good" file.
std::vector<uint8_t> GoodFile(const testsupport::TempFolder& dir, int format, int frames = 100) {
  std::vector<int16_t> samples(size_t(frames) * 2);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = int16_t(i * 37);
  const std::string path = dir / "good";
  EXPECT_TRUE(WriteSoundFile(path, format, 2, 16, 8000, samples.data(), frames));
  return ReadBytes(path);
}

// The defaults describe a refused file: not opened, with no frames claimed or read.
struct Outcome {
  bool opened = false;
  int frames = 0;
  int framesRead = 0;
  Errors codes;
};

// Opens, reads everything it claims to hold in pieces, seeks about, closes.
Outcome Exercise(const std::string& path) {
  Outcome o;
  // The recorder has to exist before the open, because a refused file returns no handle and its
  // codes are then the only evidence of the cause.
  ErrorRecorder errors;
  AudioFileHandle* h = AudioFileOpen(path.c_str(), "rb", nullptr);
  if (h != nullptr) {
    o.opened = true;
    o.frames = AudioFileGetFrameCount(h, kAudioFileTrack);
    const int channels = AudioFileGetChannels(h, kAudioFileTrack);
    // Room for one piece of 64 frames, one int32_t per channel and frame. The loop and the read
    // after the seek must not ask for more.
    std::vector<int32_t> buffer(size_t(channels) * 64);
    // 100 frames are asked for as 64 and then 36, after which left is -28 and the loop ends. A
    // claim of 0 frames skips it.
    for (int left = o.frames; left > 0; left -= 64) o.framesRead += AudioFileReadFrames(h, kAudioFileTrack, buffer.data(), std::min(left, 64));
    // The seek follows a read to the end, so it goes backwards. From the middle of a 100-frame
    // file only 50 frames remain, so the next read asks past the end. Its result is left out of
    // framesRead, which stays comparable with frames.
    AudioFileSeekFrame(h, kAudioFileTrack, o.frames / 2);
    AudioFileReadFrames(h, kAudioFileTrack, buffer.data(), 64);
    AudioFileClose(h);
  }
  // Taken after the close, so errors from the reads, the seek and the close count as well as those
  // from the open.
  o.codes = errors.codes();
  return o;
}

struct Case {
  const char* name;
  int format;
  std::function<void(std::vector<uint8_t>&)> damage;
  bool mayOpen;  // a damaged file that still makes sense may open, bounded by its bytes
};

TEST(MalformedFiles, RefusedOrBoundedNeverACrashOrHang) {
  testsupport::TempFolder dir;
  // Each damage function edits the bytes of a fresh GoodFile, so its offsets hold for that
  // writer's header layout only. In the WAVE cases, for example, offset 22 is the channel count,
  // 34 the sample width and 40 the data size. A change to the header layout would move the damage
  // to other fields.
  const Case cases[] = {
      {"wave truncated in the data", kFileFormatWave, [](auto& b) { b.resize(b.size() / 2); }, true},
      {"wave truncated in the header", kFileFormatWave, [](auto& b) { b.resize(30); }, false},
      {"wave with 0 channels", kFileFormatWave, [](auto& b) { PutU16LE(b, 22, 0); }, false},
      {"wave with data before fmt", kFileFormatWave,
       [](auto& b) {
         // The fmt chunk takes bytes 12 to 35 and the data chunk starts at 36. Both are copied out
         // before the resize to 12 discards them, then put back in the opposite order.
         std::vector<uint8_t> data(b.begin() + 36, b.end());
         std::vector<uint8_t> fmt(b.begin() + 12, b.begin() + 36);
         b.resize(12);
         b.insert(b.end(), data.begin(), data.end());
         b.insert(b.end(), fmt.begin(), fmt.end());
       },
       false},
      {"wave with format tag 0xFFFE", kFileFormatWave, [](auto& b) { PutU16LE(b, 20, 0xFFFE); }, false},
      {"wave with format tag 3", kFileFormatWave, [](auto& b) { PutU16LE(b, 20, 3); }, false},
      {"wave with a fmt size of 0xFFFFFFF8", kFileFormatWave, [](auto& b) { PutU32LE(b, 16, 0xFFFFFFF8u); }, false},
      {"wave with a data size of 0xFFFFFFF8", kFileFormatWave, [](auto& b) { PutU32LE(b, 40, 0xFFFFFFF8u); }, true},
      {"wave with a RIFF size of 0xFFFFFFFF", kFileFormatWave, [](auto& b) { PutU32LE(b, 4, 0xFFFFFFFFu); }, true},
      {"wave with rate 0", kFileFormatWave, [](auto& b) { PutU32LE(b, 24, 0); }, false},
      {"wave with width 0", kFileFormatWave, [](auto& b) { PutU16LE(b, 34, 0); }, false},
      {"wave with width 40", kFileFormatWave, [](auto& b) { PutU16LE(b, 34, 40); }, false},
      {"next with encoding 27", kFileFormatNext, [](auto& b) { PutU32BE(b, 12, 27); }, false},
      {"next with encoding 0", kFileFormatNext, [](auto& b) { PutU32BE(b, 12, 0); }, false},
      {"next with 0 channels", kFileFormatNext, [](auto& b) { PutU32BE(b, 20, 0); }, false},
      {"next with 0x80000000 channels", kFileFormatNext, [](auto& b) { PutU32BE(b, 20, 0x80000000u); }, false},
      {"next with offset 4", kFileFormatNext, [](auto& b) { PutU32BE(b, 4, 4); }, false},
      {"next with offset past the end", kFileFormatNext, [](auto& b) { PutU32BE(b, 4, 0x7FFFFFFFu); }, false},
      {"next with size 0xFFFFFFFF", kFileFormatNext, [](auto& b) { PutU32BE(b, 8, 0xFFFFFFFFu); }, true},
      {"next with a size past the file", kFileFormatNext, [](auto& b) { PutU32BE(b, 8, 0x7FFFFFF0u); }, true},
      {"next truncated", kFileFormatNext, [](auto& b) { b.resize(20); }, false},
      {"aiff without COMM", kFileFormatAiff, [](auto& b) { std::memcpy(&b[12], "XXXX", 4); }, false},
      {"aiff with rate 0", kFileFormatAiff, [](auto& b) { std::fill(b.begin() + 28, b.begin() + 38, 0); }, false},
      {"aiff with infinite rate", kFileFormatAiff,
       [](auto& b) {
         // An 80-bit extended number with all exponent bits set, the integer bit 0x80 set and a
         // zero fraction is infinity.
         const uint8_t inf[10] = {0x7F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0};
         std::memcpy(&b[28], inf, 10);
       },
       false},
      {"aiff with NaN rate", kFileFormatAiff,
       [](auto& b) {
         // One more bit, 0xC0 in place of 0x80, makes the fraction nonzero and the number a NaN.
         const uint8_t nan[10] = {0x7F, 0xFF, 0xC0, 0, 0, 0, 0, 0, 0, 0};
         std::memcpy(&b[28], nan, 10);
       },
       false},
      {"aiff with 0 channels", kFileFormatAiff, [](auto& b) { b[20] = b[21] = 0; }, false},
      {"aiff with a COMM size of 0xFFFFFFF8", kFileFormatAiff, [](auto& b) { PutU32BE(b, 16, 0xFFFFFFF8u); }, false},
      {"aiff with a huge frame count", kFileFormatAiff, [](auto& b) { PutU32BE(b, 22, 0xFFFFFFF0u); }, true},
      {"aiff with a MARK count of 65535", kFileFormatAiff, [](auto& b) { b[46] = b[47] = 0xFF; }, true},
      {"aiff with a form size of 0", kFileFormatAiff, [](auto& b) { PutU32BE(b, 4, 0); }, false},
      {"aiff truncated", kFileFormatAiff, [](auto& b) { b.resize(b.size() - 150); }, true},
      {"under 12 bytes", kFileFormatWave, [](auto& b) { b.resize(11); }, false},
      {"empty", kFileFormatWave, [](auto& b) { b.clear(); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto bytes = GoodFile(dir, c.format);
    c.damage(bytes);
    const std::string path = dir / "damaged";
    WriteBytes(path, bytes);
    // The clock covers the open, all reads, the seek and the close, so a loop driven by a huge
    // claimed count shows up as time.
    const auto start = std::chrono::steady_clock::now();
    const Outcome o = Exercise(path);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    // The check goes one way: where mayOpen is true, both opening and refusing pass, and only the
    // limits below apply.
    if (!c.mayOpen) {
      EXPECT_FALSE(o.opened);
    }
    if (!o.opened) {
      EXPECT_FALSE(o.codes.empty()) << "refused without a report";
    }
    // Nothing can claim more frames than the file's bytes hold.
    EXPECT_LE(int64_t(o.frames) * 4, int64_t(bytes.size()));
    // Reads may fall short of the claimed count but must not add up to more.
    EXPECT_LE(o.framesRead, o.frames);
  }
}

// The codes are compared as a whole list, so their order matters and an extra report fails the
// test. For the AIFF files the particular cause comes first and the general bad header after it.
TEST(MalformedFiles, RefusalsNameTheirCause) {
  testsupport::TempFolder dir;
  auto b = GoodFile(dir, kFileFormatAiff);
  std::memcpy(&b[12], "XXXX", 4);
  WriteBytes(dir / "nocomm.aiff", b);
  EXPECT_EQ(Exercise(dir / "nocomm.aiff").codes, (Errors{AudioFileError::kBadCommonChunk, AudioFileError::kBadHeader}));

  // Starts again from a good file, so that the rate is the only damage and the missing COMM cannot
  // be the cause.
  b = GoodFile(dir, kFileFormatAiff);
  std::fill(b.begin() + 28, b.begin() + 38, 0);
  WriteBytes(dir / "rate0.aiff", b);
  EXPECT_EQ(Exercise(dir / "rate0.aiff").codes, (Errors{AudioFileError::kBadRate, AudioFileError::kBadHeader}));

  // A WAVE file with 0 channels reports the bad header alone, without a more particular code
  // before it.
  b = GoodFile(dir, kFileFormatWave);
  PutU16LE(b, 22, 0);
  WriteBytes(dir / "c0.wav", b);
  EXPECT_EQ(Exercise(dir / "c0.wav").codes, (Errors{AudioFileError::kBadHeader}));
}

TEST(MalformedFiles, UnknownNextSizeMeansToTheEndOfTheFile) {
  testsupport::TempFolder dir;
  auto b = GoodFile(dir, kFileFormatNext, 100);
  // Offset 8 holds the data size. With all bits set, the frame count has to come from the bytes
  // that follow the header: 400 / 4 = 100.
  PutU32BE(b, 8, 0xFFFFFFFFu);
  WriteBytes(dir / "u.au", b);
  const Outcome o = Exercise(dir / "u.au");
  EXPECT_TRUE(o.opened);
  EXPECT_EQ(o.frames, 100);
  EXPECT_EQ(o.framesRead, 100);
}

TEST(MalformedFiles, TruncatedWaveReadsWhatIsThere) {
  testsupport::TempFolder dir;
  auto b = GoodFile(dir, kFileFormatWave, 100);
  // The header still claims 400 data bytes, but 206 - 44 = 162 are left. 162 / 4 rounds down to
  // 40, so the half frame is not counted.
  b.resize(44 + 40 * 4 + 2);  // 40 whole frames and half of one
  WriteBytes(dir / "t.wav", b);
  const Outcome o = Exercise(dir / "t.wav");
  EXPECT_TRUE(o.opened);
  EXPECT_EQ(o.frames, 40);
}

}  // namespace
