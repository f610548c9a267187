// The sound-file library on its own: the layouts it writes, what it reads back, its
// errors, setups, instruments, loops and markers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/voice/model/SoundTestSupport.h"
#include "voice/model/AudioFileFormats.h"
#include "voice/model/G711.h"
#include "voice/model/ParamValueList.h"

using namespace soundtest;

namespace {

// The argument n counts samples, not frames, so a stereo caller passes twice its frame count.
// Neighbouring values differ, which makes a sample that is shifted, dropped or swapped show up in
// a comparison. Ramp(2000) runs from -1000 to 999.
std::vector<int16_t> Ramp(int n, int step = 1) {
  std::vector<int16_t> v(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) v[static_cast<size_t>(i)] = static_cast<int16_t>(i * step - 1000);
  return v;
}

TEST(AiffLayout, StereoFileOf1000FramesHasFormSizeLengthMinus8AndSsnd4008) {
  testsupport::TempFolder dir;
  const auto samples = Ramp(2000);
  ASSERT_TRUE(WriteSoundFile(dir / "a.aiff", kFileFormatAiff, 2, 16, 44100, samples.data(), 1000));
  const auto b = ReadBytes(dir / "a.aiff");
  // The form size leaves out the 4-byte form id and the size word itself, hence the 8.
  EXPECT_EQ(U32BE(b, 4), b.size() - 8);
  // Chunk offsets in these tests point at the chunk id, so the size word is at +4 and the body
  // begins at +8.
  const size_t comm = FindChunk(b, "COMM", true);
  ASSERT_NE(comm, std::string::npos);
  // The 18 bytes are 2 for channels, 4 for the frame count, 2 for the sample width and 10 for the
  // rate as an extended float.
  EXPECT_EQ(U32BE(b, comm + 4), 18u);
  EXPECT_EQ(U16BE(b, comm + 8), 2);
  EXPECT_EQ(U32BE(b, comm + 10), 1000u);
  EXPECT_EQ(U16BE(b, comm + 14), 16);
  const size_t ssnd = FindChunk(b, "SSND", true);
  ASSERT_NE(ssnd, std::string::npos);
  // 1000 frames x 2 channels x 2 bytes make 4000, and the two 4-byte words ahead of the samples
  // bring the chunk to 4008.
  EXPECT_EQ(U32BE(b, ssnd + 4), 4008u);
  // Samples are big-endian after the offset and block-size words.
  EXPECT_EQ(int16_t(U16BE(b, ssnd + 16)), samples[0]);
  // Checking the last of the 2000 samples as well as the first shows that the data is contiguous,
  // 2 bytes per sample, to its end.
  EXPECT_EQ(int16_t(U16BE(b, ssnd + 16 + 2 * 1999)), samples[1999]);
}

// The rate is stored as an 80-bit float: 2 bytes of sign and exponent, then a 64-bit mantissa
// whose leading 1 is written out. The test fixes the exact bytes for one rate, then demands
// lossless round trips for many.
TEST(AiffLayout, RateIsAnExtendedFloat) {
  uint8_t bytes[10];
  DoubleToExtended(44100.0, bytes);
  // 44100 is 0xAC44, whose top bit stands for 2^15. The exponent is therefore 16383 + 15 = 0x400E,
  // and the mantissa starts with AC 44 because its top bit is already set.
  const uint8_t expected[10] = {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(bytes, expected, 10));
  EXPECT_EQ(ExtendedToDouble(expected), 44100.0);
  // Exact equality is fair even for 12345.678, since the 64-bit mantissa has room for all 53
  // significant bits of a double.
  for (double rate : {8000.0, 11025.0, 16000.0, 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0,
                      192000.0, 0.5, 12345.678}) {
    DoubleToExtended(rate, bytes);
    EXPECT_EQ(ExtendedToDouble(bytes), rate) << rate;
  }
  // An exponent of all ones with nothing set below the leading mantissa bit encodes infinity.
  const uint8_t infinity[10] = {0x7F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_TRUE(std::isinf(ExtendedToDouble(infinity)));
}

TEST(AiffLayout, MarkerNamesAreCountedStringsPaddedToEvenLength) {
  testsupport::TempFolder dir;
  AudioFileSetup* setup = AudioFileNewSetup();
  const int ids[2] = {7, 9};
  AudioFileInitMarkIds(setup, kAudioFileTrack, ids, 2);
  // Names are attached by marker id, not by index, so InitMarkIds has to come first to create ids
  // 7 and 9.
  AudioFileInitMarkName(setup, kAudioFileTrack, 7, "ab");
  AudioFileInitMarkName(setup, kAudioFileTrack, 9, "abc");
  AudioFileHandle* h = AudioFileOpen((dir / "m.aiff").c_str(), "wb+", setup);
  // The setup is freed while the handle is still in use, so the handle must not depend on the
  // setup's memory after the open.
  AudioFileFreeSetup(setup);
  ASSERT_NE(h, nullptr);
  // The MARK bytes expected below still hold position 0 for id 9. The test thus pins that a
  // position set on the open handle does not show in the written chunk.
  AudioFileSetMarkPosition(h, kAudioFileTrack, 9, 3);
  const auto samples = Ramp(8);
  // The setup keeps its default of 2 channels, so the 8 samples are 4 frames.
  AudioFileWriteFrames(h, kAudioFileTrack, samples.data(), 4);
  ASSERT_EQ(AudioFileClose(h), 0);

  const auto b = ReadBytes(dir / "m.aiff");
  const size_t mark = FindChunk(b, "MARK", true);
  ASSERT_NE(mark, std::string::npos);
  // count, then id 7 pos 0 "ab" + pad, then id 9 pos 0 "abc": 2 + (6 + 4) + (6 + 4)
  EXPECT_EQ(U32BE(b, mark + 4), 22u);
  // The body starts 8 bytes into the chunk and ends at 30, which gives the 22 bytes of the chunk
  // size.
  const std::vector<uint8_t> body(b.begin() + long(mark) + 8, b.begin() + long(mark) + 30);
  // The count byte takes part in the padding rule. "ab" takes 1 + 2 = 3 bytes and gets a zero,
  // while "abc" takes 1 + 3 = 4 and gets none.
  const std::vector<uint8_t> expected = {0, 2, 0, 7, 0, 0, 0, 0, 2, 'a', 'b', 0, 0, 9, 0, 0, 0, 0, 3, 'a', 'b', 'c'};
  EXPECT_EQ(body, expected);

  h = AudioFileOpen((dir / "m.aiff").c_str(), "rb", nullptr);
  ASSERT_NE(h, nullptr);
  int read[2] = {};
  // The return value is the number of markers, and the ids are stored through the array, which
  // must have room for all of them.
  EXPECT_EQ(AudioFileGetMarkIds(h, kAudioFileTrack, read), 2);
  EXPECT_EQ(read[1], 9);
  EXPECT_STREQ(AudioFileGetMarkName(h, kAudioFileTrack, 7), "ab");
  EXPECT_STREQ(AudioFileGetMarkName(h, kAudioFileTrack, 9), "abc");
  AudioFileClose(h);
}

TEST(AiffLayout, EightChannelAiffCHasComm38WithNoCompression) {
  testsupport::TempFolder dir;
  const auto samples = Ramp(80);
  ASSERT_TRUE(WriteSoundFile(dir / "c.aifc", kFileFormatAiffC, 8, 16, 48000, samples.data(), 10));
  const auto b = ReadBytes(dir / "c.aifc");
  EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 12), "AIFC");
  const size_t fver = FindChunk(b, "FVER", true);
  // FVER is the first chunk: the form id, the form size and the form type fill bytes 0 to 11.
  ASSERT_EQ(fver, 12u);
  EXPECT_EQ(U32BE(b, fver + 8), kAiffCVersionStamp);
  const size_t comm = FindChunk(b, "COMM", true);
  ASSERT_NE(comm, std::string::npos);
  // The 38 bytes are the 18 of a plain AIFF COMM, 4 for the compression type, and 16 for its
  // counted name: 1 count byte, 14 characters and 1 pad byte.
  EXPECT_EQ(U32BE(b, comm + 4), 38u);
  EXPECT_EQ(std::string(b.begin() + long(comm) + 26, b.begin() + long(comm) + 30), "NONE");
  EXPECT_EQ(b[comm + 30], 14);
  EXPECT_EQ(std::string(b.begin() + long(comm) + 31, b.begin() + long(comm) + 45), "not compressed");
  // The count byte and 14 characters make 15, an odd number, so a zero follows to keep the chunk
  // even.
  EXPECT_EQ(b[comm + 45], 0);
}

// Builds the odd chunk by hand and puts it before the library's own chunks, so the reader has to
// step over it correctly to find COMM and SSND at all.
TEST(AiffLayout, OddSizedChunkIsPaddedAndSkipped) {
  testsupport::TempFolder dir;
  const auto samples = Ramp(20);
  ASSERT_TRUE(WriteSoundFile(dir / "o.aiff", kFileFormatAiff, 1, 16, 8000, samples.data(), 20));
  auto b = ReadBytes(dir / "o.aiff");
  // Insert an "ANNO" chunk of 3 bytes plus its pad byte right after the form header.
  const std::vector<uint8_t> anno = {'A', 'N', 'N', 'O', 0, 0, 0, 3, 'x', 'y', 'z', 0};
  // Offset 12 is just after the form type, so the annotation becomes the first chunk.
  b.insert(b.begin() + 12, anno.begin(), anno.end());
  // The file grew by 12 bytes, so the form size is worked out again and stored big-endian, highest
  // byte first.
  const uint32_t form = uint32_t(b.size() - 8);
  b[4] = uint8_t(form >> 24), b[5] = uint8_t(form >> 16), b[6] = uint8_t(form >> 8), b[7] = uint8_t(form);
  WriteBytes(dir / "p.aiff", b);
  AudioFileHandle* h = AudioFileOpen((dir / "p.aiff").c_str(), "rb", nullptr);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(h->miscs.size(), 1u);
  EXPECT_EQ(h->miscs[0].type, uint32_t(kMiscAnnotation));
  // The recorded size is the 3 bytes of text and leaves out the pad byte.
  EXPECT_EQ(h->miscs[0].size, 3u);
  // The position is that of the chunk's body, not its header: 12 for the form header plus 8 for
  // the chunk id and size.
  EXPECT_EQ(h->miscs[0].filePosition, 20u);
  std::vector<int16_t> back(20);
  EXPECT_EQ(AudioFileReadFrames(h, kAudioFileTrack, back.data(), 20), 20);
  // Matching samples show that the pad byte was skipped. A reader advancing by 3 bytes would look
  // for the next chunk id one byte too early.
  EXPECT_EQ(back, samples);
  AudioFileClose(h);
}

TEST(AiffLayout, InstrumentAndLoopsRoundTrip) {
  testsupport::TempFolder dir;
  AudioFileSetup* setup = AudioFileNewSetup();
  // The setup goes in untouched, so the instrument, loops and markers read back later come from
  // the defaults of a new setup.
  AudioFileHandle* h = AudioFileOpen((dir / "i.aiff").c_str(), "wb+", setup);
  AudioFileFreeSetup(setup);
  ASSERT_NE(h, nullptr);
  const auto samples = Ramp(4);
  AudioFileWriteFrames(h, kAudioFileTrack, samples.data(), 2);
  AudioFileClose(h);
  h = AudioFileOpen((dir / "i.aiff").c_str(), "rb", nullptr);
  ASSERT_NE(h, nullptr);
  // The default instrument {60, 0, 0, 127, 1, 127, gain 0} with loops 1 (markers 1, 2)
  // and 2 (markers 3, 4).
  EXPECT_EQ(AudioFileGetInstParamLong(h, kAudioFileInstrument, kInstBaseNote), 60);
  EXPECT_EQ(AudioFileGetInstParamLong(h, kAudioFileInstrument, kInstHighNote), 127);
  EXPECT_EQ(AudioFileGetInstParamLong(h, kAudioFileInstrument, kInstLowVelocity), 1);
  // The last argument is the loop id, not an index, and the result is a marker id, not a frame
  // number.
  EXPECT_EQ(AudioFileGetLoopStart(h, 0, 2), 3);
  EXPECT_EQ(AudioFileGetLoopEnd(h, 0, 2), 4);
  // A null array asks for the count alone, which lets a caller size its array before fetching the
  // ids.
  EXPECT_EQ(AudioFileGetMarkIds(h, kAudioFileTrack, nullptr), 4);
  AudioFileClose(h);
}

TEST(WaveLayout, MonoFileOf100FramesAt22050) {
  testsupport::TempFolder dir;
  const auto samples = Ramp(100);
  ASSERT_TRUE(WriteSoundFile(dir / "w.wav", kFileFormatWave, 1, 16, 22050, samples.data(), 100));
  const auto b = ReadBytes(dir / "w.wav");
  // The header takes 44 bytes and 100 mono frames of 2 bytes take 200.
  ASSERT_EQ(b.size(), 244u);
  // As in AIFF, the outer size leaves out its own id and size word: 244 - 8 = 236.
  EXPECT_EQ(U32LE(b, 4), 236u);
  // Format tag 1 marks plain PCM.
  EXPECT_EQ(U16LE(b, 20), 1);
  EXPECT_EQ(U32LE(b, 24), 22050u);
  // The byte rate is 22050 frames x 2 bytes per frame. It equals a common sample rate only by
  // coincidence.
  EXPECT_EQ(U32LE(b, 28), 44100u);
  EXPECT_EQ(U16LE(b, 32), 2);
  EXPECT_EQ(U16LE(b, 34), 16);
  EXPECT_EQ(U32LE(b, 40), 200u);
  EXPECT_EQ(int16_t(U16LE(b, 44)), samples[0]);
}

TEST(WaveLayout, EightBitDataIsUnsignedInTheFile) {
  testsupport::TempFolder dir;
  const std::vector<int8_t> samples = {0, -128, 127, -1};
  ASSERT_TRUE(WriteSoundFile(dir / "u.wav", kFileFormatWave, 1, 8, 8000, samples.data(), 4));
  const auto b = ReadBytes(dir / "u.wav");
  // The file value is the signed sample plus 128: 0 becomes 0x80, -128 becomes 0x00, 127 becomes
  // 0xFF and -1 becomes 0x7F.
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 44, b.end()), (std::vector<uint8_t>{0x80, 0x00, 0xFF, 0x7F}));
  AudioFileHandle* h = AudioFileOpen((dir / "u.wav").c_str(), "rb", nullptr);
  ASSERT_NE(h, nullptr);
  int format = 0, width = 0;
  AudioFileGetSampleFormat(h, kAudioFileTrack, &format, &width);
  // The reported format describes the coding in the file. ReadFrames still hands over signed
  // values, as the comparison with the original samples shows.
  EXPECT_EQ(format, kSampleUnsigned);
  EXPECT_EQ(width, 8);
  std::vector<int8_t> back(4);
  EXPECT_EQ(AudioFileReadFrames(h, kAudioFileTrack, back.data(), 4), 4);
  EXPECT_EQ(back, samples);  // 0x80 in the file reads as 0
  AudioFileClose(h);
}

TEST(NextLayout, HeaderHoldsOffset28AndTheDataSizeAfterEveryWrite) {
  testsupport::TempFolder dir;
  AudioFileSetup* setup = AudioFileNewSetup();
  AudioFileInitFileFormat(setup, kFileFormatNext);
  AudioFileHandle* h = AudioFileOpen((dir / "n.snd").c_str(), "wb+", setup);
  AudioFileFreeSetup(setup);
  ASSERT_NE(h, nullptr);
  const auto samples = Ramp(6);
  EXPECT_EQ(AudioFileWriteFrames(h, kAudioFileTrack, samples.data(), 3), 3);
  // The header is examined through a second opening of the file while the handle is still open, so
  // bytes waiting in the stream's buffer must be pushed out first.
  fflush(h->file);
  const auto b = ReadBytes(dir / "n.snd");
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), ".snd");
  // Six 4-byte words take 24 bytes, and 4 more bytes follow before the samples start at 28.
  EXPECT_EQ(U32BE(b, 4), 28u);
  EXPECT_EQ(U32BE(b, 8), 12u);  // 3 frames of 2 channels x 2 bytes
  // Encoding 3 means 16-bit linear samples.
  EXPECT_EQ(U32BE(b, 12), 3u);
  EXPECT_EQ(U32BE(b, 16), 44100u);
  EXPECT_EQ(U32BE(b, 20), 2u);
  EXPECT_EQ(AudioFileClose(h), 0);
}

TEST(NextLayout, StereoMuLawOf1000BytesHas500FramesAndReadsAtOffsetPlusTwicePosition) {
  testsupport::TempFolder dir;
  // The header words, all big-endian, are the magic, data offset 32, data size 0x3E8 = 1000,
  // encoding 1 for mu-law, rate 0x1F40 = 8000 and 2 channels.
  std::vector<uint8_t> b = {'.', 's', 'n', 'd', 0, 0, 0, 32, 0, 0, 0x03, 0xE8, 0, 0, 0, 1, 0, 0, 0x1F, 0x40, 0, 0, 0, 2};
  // The words above fill 24 bytes. Zeros fill the gap up to 32, so a reader that ignores the
  // stored offset would pick up the wrong bytes.
  b.resize(32, 0);
  // The cast keeps the low 8 bits, and as 7 is odd the pattern passes through all 256 byte values
  // before it repeats.
  for (int i = 0; i < 1000; ++i) b.push_back(uint8_t(i * 7));
  WriteBytes(dir / "mu.au", b);
  AudioFileHandle* h = AudioFileOpen((dir / "mu.au").c_str(), "rb", nullptr);
  ASSERT_NE(h, nullptr);
  // Each mu-law sample is one byte, so 1000 bytes over 2 channels make 500 frames.
  EXPECT_EQ(AudioFileGetFrameCount(h, kAudioFileTrack), 500);
  EXPECT_EQ(h->codec, &kMuLawCodec);
  int format = 0, width = 0;
  AudioFileGetSampleFormat(h, kAudioFileTrack, &format, &width);
  // The width is that of the decoded samples, 16 bits, not that of the 8-bit codes in the file.
  EXPECT_EQ(width, 16);
  EXPECT_EQ(AudioFileSeekFrame(h, kAudioFileTrack, 5), 5);
  std::vector<int16_t> out(20);
  EXPECT_EQ(AudioFileReadFrames(h, kAudioFileTrack, out.data(), 10), 10);
  // Frame 5 starts at 32 + 5 x 2 = 42, one byte per channel, and 10 frames give 20 decoded
  // samples.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(out[size_t(i)], MuLawToLinear(b[32 + 10 + size_t(i)])) << i;
  EXPECT_EQ(AudioFileTellFrame(h, kAudioFileTrack), 15);
  AudioFileClose(h);
}

TEST(NextLayout, EightBitLinearReadsAsTwosComplement) {
  testsupport::TempFolder dir;
  // Encoding 2 is 8-bit linear. The offset of 24 puts the 3 data bytes straight after the six
  // header words.
  std::vector<uint8_t> b = {'.', 's', 'n', 'd', 0, 0, 0, 24, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0x1F, 0x40, 0, 0, 0, 1,
                            0x80, 0x00, 0x7F};
  WriteBytes(dir / "l8.snd", b);
  AudioFileHandle* h = AudioFileOpen((dir / "l8.snd").c_str(), "rb", nullptr);
  ASSERT_NE(h, nullptr);
  int format = 0, width = 0;
  AudioFileGetSampleFormat(h, kAudioFileTrack, &format, &width);
  EXPECT_EQ(format, kSampleTwosComplement);
  EXPECT_EQ(width, 8);
  int8_t out[3];
  EXPECT_EQ(AudioFileReadFrames(h, kAudioFileTrack, out, 3), 3);
  // The byte 0x80 arrives as -128 with no shift, whereas the same byte in an 8-bit WAVE file reads
  // as 0.
  EXPECT_EQ(out[0], -128);
  EXPECT_EQ(out[2], 127);
  AudioFileClose(h);
}

TEST(Reading, SeekMinusOneReportsThePositionWithoutMoving) {
  testsupport::TempFolder dir;
  const auto samples = Ramp(50);
  ASSERT_TRUE(WriteSoundFile(dir / "s.wav", kFileFormatWave, 1, 16, 8000, samples.data(), 50));
  AudioFileHandle* h = AudioFileOpen((dir / "s.wav").c_str(), "rb", nullptr);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(AudioFileSeekFrame(h, kAudioFileTrack, 20), 20);
  // A position of -1 is a query, not an error.
  EXPECT_EQ(AudioFileSeekFrame(h, kAudioFileTrack, -1), 20);
  int16_t v = 0;
  AudioFileReadFrames(h, kAudioFileTrack, &v, 1);
  // Reading a frame proves the stream itself stayed at 20, not just the number reported.
  EXPECT_EQ(v, samples[20]);
  AudioFileClose(h);
}

TEST(Reading, ShortReadReturnsWhatWasThereReports5AndAdvancesByTheRequest) {
  testsupport::TempFolder dir;
  const auto samples = Ramp(50);
  ASSERT_TRUE(WriteSoundFile(dir / "s.wav", kFileFormatWave, 1, 16, 8000, samples.data(), 50));
  AudioFileHandle* h = AudioFileOpen((dir / "s.wav").c_str(), "rb", nullptr);
  ASSERT_NE(h, nullptr);
  // Of 50 frames, 46 to 49 remain, so a request for 10 can deliver only 4.
  AudioFileSeekFrame(h, kAudioFileTrack, 46);
  ErrorRecorder errors;
  std::vector<int16_t> out(10, 0);
  EXPECT_EQ(AudioFileReadFrames(h, kAudioFileTrack, out.data(), 10), 4);
  EXPECT_EQ(errors.codes(), Errors{AudioFileError::kReadFailed});
  // The position moves by the 10 frames asked for, not the 4 delivered: 46 + 10 = 56, past the
  // end. Callers that go on after a short read must seek back themselves.
  EXPECT_EQ(AudioFileTellFrame(h, kAudioFileTrack), 56);
  EXPECT_EQ(out[3], samples[49]);
  AudioFileClose(h);
}

// The file's byte order and the order in which samples reach the caller are separate settings.
// This reads the same two frames under both virtual orders.
TEST(Reading, VirtualByteOrderChoosesHowSamplesArrive) {
  testsupport::TempFolder dir;
  const std::vector<int16_t> samples = {0x1234, -2};
  ASSERT_TRUE(WriteSoundFile(dir / "v.aiff", kFileFormatAiff, 1, 16, 8000, samples.data(), 2));
  AudioFileHandle* h = AudioFileOpen((dir / "v.aiff").c_str(), "rb", nullptr);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(AudioFileGetByteOrder(h, kAudioFileTrack), kAudioFileBigEndian);
  EXPECT_EQ(AudioFileGetVirtualByteOrder(h, kAudioFileTrack), kAudioFileLittleEndian);
  int16_t out[2];
  AudioFileReadFrames(h, kAudioFileTrack, out, 2);
  // The comparison as a number holds on a little-endian host, where the default virtual order is
  // also the native one.
  EXPECT_EQ(out[0], 0x1234);
  EXPECT_EQ(AudioFileSetVirtualByteOrder(h, kAudioFileTrack, kAudioFileBigEndian), 0);
  // The earlier read moved past both frames, so the test rewinds before reading them in the new
  // order.
  AudioFileSeekFrame(h, kAudioFileTrack, 0);
  uint8_t raw[4];
  AudioFileReadFrames(h, kAudioFileTrack, raw, 2);
  // The destination is bytes here, which shows the big-endian order directly: 0x1234 arrives as 12
  // 34.
  EXPECT_EQ(raw[0], 0x12);
  EXPECT_EQ(raw[1], 0x34);
  {
    ErrorRecorder errors;
    EXPECT_EQ(AudioFileSetVirtualByteOrder(h, 1000, kAudioFileBigEndian), -1);
    EXPECT_EQ(AudioFileSetVirtualByteOrder(h, kAudioFileTrack, 500), -1);
    // A bad track and a bad order have separate codes, and each failing call reports once.
    EXPECT_EQ(errors.codes(), (Errors{AudioFileError::kBadTrackId, AudioFileError::kBadByteOrder}));
  }
  AudioFileClose(h);
}

TEST(Reading, FrameSizeByWidth) {
  // The frame size depends on the channels and width, so a bare handle with no file behind it is
  // enough.
  AudioFileHandle h;
  h.channels = 2;
  const struct {
    int width;
    double packed, expanded;
  } cases[] = {{8, 2, 2}, {12, 4, 4}, {16, 4, 4}, {24, 6, 8}, {32, 8, 8}, {64, 16, 16}};
  for (const auto& c : cases) {
    h.sampleWidth = c.width;
    EXPECT_EQ(AudioFileGetFrameSize(&h, kAudioFileTrack, 0), c.packed) << c.width;
    EXPECT_EQ(AudioFileGetFrameSize(&h, kAudioFileTrack, 1), c.expanded) << c.width;
  }
}

TEST(Reading, RiffThatIsNotWaveIsRefused) {
  testsupport::TempFolder dir;
  // The outer id is RIFF but the form type is "AVI ", so a check of the first four bytes alone
  // would accept the file.
  WriteBytes(dir / "x.avi", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I', ' ', 'L', 'I', 'S', 'T'});
  ErrorRecorder errors;
  EXPECT_EQ(AudioFileOpen((dir / "x.avi").c_str(), "rb", nullptr), nullptr);
  EXPECT_EQ(errors.codes(), Errors{AudioFileError::kBadFileFormat});
}

TEST(Writing, RewritingFramesDoesNotGrowTheFile) {
  testsupport::TempFolder dir;
  for (int format : {kFileFormatAiff, kFileFormatWave, kFileFormatNext}) {
    AudioFileSetup* setup = AudioFileNewSetup();
    AudioFileInitFileFormat(setup, format);
    AudioFileInitChannels(setup, kAudioFileTrack, 1);
    // All three formats use the same path. Mode "wb+" empties the file, so nothing carries over
    // from the previous round.
    AudioFileHandle* h = AudioFileOpen((dir / "r").c_str(), "wb+", setup);
    AudioFileFreeSetup(setup);
    ASSERT_NE(h, nullptr);
    const auto samples = Ramp(100);
    EXPECT_EQ(AudioFileWriteFrames(h, kAudioFileTrack, samples.data(), 100), 100);
    AudioFileSeekFrame(h, kAudioFileTrack, 50);
    const std::vector<int16_t> patch(10, 7);
    EXPECT_EQ(AudioFileWriteFrames(h, kAudioFileTrack, patch.data(), 10), 10);
    // The frame count is the furthest frame reached, not the sum of the writes: still 100, not
    // 110.
    EXPECT_EQ(AudioFileGetFrameCount(h, kAudioFileTrack), 100) << format;
    ASSERT_EQ(AudioFileClose(h), 0);
    h = AudioFileOpen((dir / "r").c_str(), "rb", nullptr);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(AudioFileGetFrameCount(h, kAudioFileTrack), 100) << format;
    std::vector<int16_t> back(100);
    AudioFileReadFrames(h, kAudioFileTrack, back.data(), 100);
    // Frames 49 and 60 lie just outside the patch of 50 to 59, so they catch a write that starts
    // early or runs on.
    EXPECT_EQ(back[49], samples[49]);
    EXPECT_EQ(back[50], 7);
    EXPECT_EQ(back[60], samples[60]);
    AudioFileClose(h);
  }
}

TEST(Writing, FirstWriteAfterASeekLeavesTheHeaderWhole) {
  testsupport::TempFolder dir;
  for (int format : {kFileFormatAiff, kFileFormatWave, kFileFormatNext}) {
    AudioFileSetup* setup = AudioFileNewSetup();
    AudioFileInitFileFormat(setup, format);
    AudioFileInitChannels(setup, kAudioFileTrack, 1);
    AudioFileHandle* h = AudioFileOpen((dir / "g").c_str(), "wb+", setup);
    AudioFileFreeSetup(setup);
    ASSERT_NE(h, nullptr);
    const auto samples = Ramp(10);
    // The seek comes before any frame has been written, so the skipped distance must be counted
    // from the start of the sample data, not from the start of the file.
    AudioFileSeekFrame(h, kAudioFileTrack, 5);
    EXPECT_EQ(AudioFileWriteFrames(h, kAudioFileTrack, samples.data(), 10), 10);
    ASSERT_EQ(AudioFileClose(h), 0);
    h = AudioFileOpen((dir / "g").c_str(), "rb", nullptr);
    ASSERT_NE(h, nullptr) << format;
    // Five skipped frames plus ten written ones make 15.
    EXPECT_EQ(AudioFileGetFrameCount(h, kAudioFileTrack), 15) << format;
    // Filling with 99 makes the zero expected in frame 0 meaningful: it must have come from the
    // file, not from the buffer's initial state.
    std::vector<int16_t> back(15, 99);
    AudioFileReadFrames(h, kAudioFileTrack, back.data(), 15);
    EXPECT_EQ(back[0], 0);
    EXPECT_EQ(back[5], samples[0]);
    EXPECT_EQ(back[14], samples[9]);
    AudioFileClose(h);
  }
}

TEST(Writing, BadSetupsAndPathsAreRefusedWithTheirCodes) {
  testsupport::TempFolder dir;
  // Each row spoils one setting, so the code it expects can be traced to that setting. NaN has its
  // own row because it compares false with every number, and a test such as rate <= 0 would let it
  // pass. A 12-bit NeXT file is reported as a bad sample format, not a bad width, since the width
  // is refused only for that format.
  const struct {
    int format, channels, width, sampleFormat;
    double rate;
    AudioFileError code;
  } cases[] = {
      {0, 1, 16, kSampleTwosComplement, 8000, AudioFileError::kBadFileFormat},
      {kFileFormatWave, 0, 16, kSampleTwosComplement, 8000, AudioFileError::kBadChannels},
      {kFileFormatWave, 1, 0, kSampleTwosComplement, 8000, AudioFileError::kBadSampleWidth},
      {kFileFormatWave, 1, 40, kSampleTwosComplement, 8000, AudioFileError::kBadSampleWidth},
      {kFileFormatWave, 1, 16, 405, 8000, AudioFileError::kBadSampleFormat},
      {kFileFormatAiff, 1, 16, kSampleTwosComplement, 0, AudioFileError::kBadRate},
      {kFileFormatAiff, 1, 16, kSampleTwosComplement, std::numeric_limits<double>::quiet_NaN(),
       AudioFileError::kBadRate},
      {kFileFormatNext, 1, 12, kSampleTwosComplement, 8000, AudioFileError::kBadSampleFormat},
  };
  for (const auto& c : cases) {
    AudioFileSetup* setup = AudioFileNewSetup();
    AudioFileInitFileFormat(setup, c.format);
    AudioFileInitChannels(setup, kAudioFileTrack, c.channels);
    AudioFileInitSampleFormat(setup, kAudioFileTrack, c.sampleFormat, c.width);
    AudioFileInitRate(setup, kAudioFileTrack, c.rate);
    ErrorRecorder errors;
    EXPECT_EQ(AudioFileOpen((dir / "bad").c_str(), "wb", setup), nullptr);
    // The list is compared whole, so an open that reported a second error would fail here too.
    EXPECT_EQ(errors.codes(), Errors{c.code});
    AudioFileFreeSetup(setup);
  }
  AudioFileSetup* setup = AudioFileNewSetup();
  ErrorRecorder errors;
  EXPECT_EQ(AudioFileOpen((dir / "missing/folder/x.aiff").c_str(), "wb", setup), nullptr);
  EXPECT_EQ(AudioFileOpen((dir / "absent.aiff").c_str(), "rb", nullptr), nullptr);
  // This file is absent as well, yet the code is the one for the mode: an unsupported mode is
  // reported ahead of a missing file.
  EXPECT_EQ(AudioFileOpen((dir / "absent.aiff").c_str(), "a", nullptr), nullptr);
  EXPECT_EQ(errors.codes(),
            (Errors{AudioFileError::kOpenFailed, AudioFileError::kOpenFailed, AudioFileError::kBadAccessMode}));
  AudioFileFreeSetup(setup);
}

TEST(Writing, WritingToAFileOpenedForReadingIsRefused) {
  testsupport::TempFolder dir;
  const auto samples = Ramp(10);
  ASSERT_TRUE(WriteSoundFile(dir / "in.wav", kFileFormatWave, 1, 16, 8000, samples.data(), 10));
  const auto before = ReadBytes(dir / "in.wav");
  // Mode "rb+" would let the C stream write, but the library counts the handle as opened for
  // reading.
  AudioFileHandle* h = AudioFileOpen((dir / "in.wav").c_str(), "rb+", nullptr);
  ASSERT_NE(h, nullptr);
  ErrorRecorder errors;
  EXPECT_EQ(AudioFileWriteFrames(h, kAudioFileTrack, samples.data(), 10), -1);
  EXPECT_EQ(errors.codes(), Errors{AudioFileError::kNotOpenForWriting});
  EXPECT_EQ(AudioFileClose(h), 0);
  // The comparison follows the close, so it also shows that closing a read handle does not rewrite
  // the header.
  EXPECT_EQ(ReadBytes(dir / "in.wav"), before);
}

// A WAVE or NeXT file closed before its first frame is still a sound file: its header says
// no frames, our reader and sox's soxi read it as an empty sound.
TEST(Closing, FilesClosedWithoutFramesHoldAHeaderOfNoFrames) {
  struct Case {
    const char* name;
    int format;
    // The expected size of the whole file, which is just the header: 44 bytes for WAVE and 28 for
    // NeXT.
    size_t bytes;
  };
  for (const Case& c : {Case{"e.wav", kFileFormatWave, 44}, Case{"e.snd", kFileFormatNext, 28}}) {
    SCOPED_TRACE(c.name);
    testsupport::TempFolder dir;
    const std::string path = dir / c.name;
    AudioFileSetup* setup = AudioFileNewSetup();
    AudioFileInitFileFormat(setup, c.format);
    AudioFileInitChannels(setup, kAudioFileTrack, 1);
    AudioFileHandle* h = AudioFileOpen(path.c_str(), "wb+", setup);
    AudioFileFreeSetup(setup);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(AudioFileClose(h), 0);
    const auto b = ReadBytes(path);
    ASSERT_EQ(b.size(), c.bytes);
    if (c.format == kFileFormatWave) {
      EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
      // The outer size still counts the rest of the header: 44 - 8 = 36. Only the data size is
      // zero.
      EXPECT_EQ(U32LE(b, 4), 36u);
      EXPECT_EQ(U32LE(b, 40), 0u);
    } else {
      EXPECT_EQ(std::string(b.begin(), b.begin() + 4), ".snd");
      EXPECT_EQ(U32BE(b, 4), 28u);
      EXPECT_EQ(U32BE(b, 8), 0u);
    }
    AudioFileHandle* r = AudioFileOpen(path.c_str(), "rb", nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(AudioFileGetFrameCount(r, kAudioFileTrack), 0);
    EXPECT_EQ(AudioFileGetChannels(r, kAudioFileTrack), 1);
    AudioFileClose(r);
    // The outside check runs only where soxi is installed. Elsewhere the library's own reader is
    // the only judge.
    if (testsupport::Run("command -v soxi >/dev/null") == 0) {
      EXPECT_EQ(Trim(Capture("soxi -s " + Quote(path) + " 2>/dev/null")), "0");
    }
  }
}

TEST(Closing, NullOrUnknownHandlesReport1AndAreStillFreed) {
  ErrorRecorder errors;
  EXPECT_EQ(AudioFileClose(nullptr), -1);
  // The handle is made with new because the close takes ownership and frees it even when it
  // returns -1. A handle on the stack would not do here.
  AudioFileHandle* h = new AudioFileHandle;
  h->file = tmpfile();
  // Format 0 is not a known file format, which makes the close treat the handle as invalid.
  h->fileFormat = 0;
  EXPECT_EQ(AudioFileClose(h), -1);  // the sanitizer build sees a leak if it is not freed
  EXPECT_EQ(errors.codes(), (Errors{AudioFileError::kBadFileHandle, AudioFileError::kBadFileHandle}));
}

TEST(Errors, EachErrorKeepsItsNumberAndItsTableText) {
  // The number is what a handler receives and a user reads: the names must not move it.
  const struct {
    AudioFileError code;
    int32_t number;
    const char* text;
  } cases[] = {{AudioFileError::kBadFileHandle, 1, "tried to use invalid filehandle"},
               {AudioFileError::kOpenFailed, 3, "Unix open failed"},
               {AudioFileError::kReadFailed, 5, "Unix read failed"},
               {AudioFileError::kWriteFailed, 6, "Unix write failed"},
               {AudioFileError::kBadFileFormat, 13, "unrecognized audio file format"},
               {AudioFileError::kBadLoopId, 21, "bad loop id"},
               {AudioFileError::kUnsupportedCodec, 50, "unsupported codec type"},
               {AudioFileError::kBadByteOrder, 53, "bad file byte order"},
               {AudioFileError::kBadHeader, 62, "failed to parse header"},
               {AudioFileError::kBadChunkHeader, 108, "failed to parse chunk header"},
               {AudioFileError::kBadCommonChunk, 112, "failed to parse COMM chunk"},
               {AudioFileError::kUnknownLoopMode, 116, "unrecognized loop mode (forw, etc)"}};
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<int32_t>(c.code), c.number) << c.text;
    EXPECT_STREQ(AudioFileErrorText(c.code), c.text) << c.number;
  }
  // 2 lies inside the range of known numbers and 117 just above the largest in the table. Unlisted
  // numbers get a fallback text, so a handler can print the result without a null check.
  for (int32_t unknown : {2, 117, 200}) {
    EXPECT_STREQ(AudioFileErrorText(static_cast<AudioFileError>(unknown)), "unknown error") << unknown;
  }
}

TEST(Errors, DefaultHandlerWritesOneLineAndANullHandlerSilences) {
  testing::internal::CaptureStderr();
  AudioFileDefaultErrorHandler(5, AudioFileErrorText(AudioFileError::kReadFailed));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Sound file library: error 5: Unix read failed\n");
  // A failure met in use prints its number the same way.
  testing::internal::CaptureStderr();
  // No handler is installed in this test before this call, so the expected line relies on the
  // default handler being in place.
  EXPECT_EQ(AudioFileOpen("/nonexistent/file.wav", "rb", nullptr), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Sound file library: error 3: Unix open failed\n");

  // Setting a handler returns the one it replaces. It is shared by the whole process, so the test
  // keeps it and puts it back at the end.
  AudioFileErrorHandler previous = AudioFileSetErrorHandler(nullptr);
  testing::internal::CaptureStderr();
  EXPECT_EQ(AudioFileOpen("/nonexistent/file.wav", "rb", nullptr), nullptr);
  // Silencing affects only the message. The call still signals failure through its -1.
  EXPECT_EQ(AudioFileGetFrameCount(nullptr, kAudioFileTrack), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  AudioFileSetErrorHandler(previous);
}

TEST(Setup, DefaultsOfANewSetup) {
  AudioFileSetup* s = AudioFileNewSetup();
  EXPECT_EQ(s->fileFormat, kFileFormatAiff);
  EXPECT_EQ(s->channels, 2);
  EXPECT_EQ(s->sampleWidth, 16);
  EXPECT_EQ(s->sampleFormat, kSampleTwosComplement);
  EXPECT_EQ(s->byteOrder, kAudioFileLittleEndian);
  EXPECT_EQ(s->rate, 44100.0);
  ASSERT_EQ(s->loops.size(), 2u);
  EXPECT_EQ(s->loops[1].startMarker, 3);
  // Markers 3 and 4 belong to the second loop, the one the default instrument names as its release
  // loop.
  EXPECT_EQ(s->loops[1].endMarker, 4);
  ASSERT_EQ(s->markers.size(), 4u);
  EXPECT_EQ(s->markers[3].id, 4);
  ASSERT_EQ(s->instruments.size(), 1u);
  EXPECT_EQ(s->instruments[0].id, uint32_t(kAudioFileInstrument));
  EXPECT_EQ(s->instruments[0].releaseLoopId, 2u);
  const int ids[3] = {5, 6, 7};
  AudioFileInitInstIds(s, ids, 3);
  // The new ids replace the list instead of adding to it: the default instrument is gone and 3
  // remain, not 4.
  EXPECT_EQ(s->instruments.size(), 3u);
  EXPECT_EQ(s->instruments[2].id, 7u);
  AudioFileInitInstIds(s, ids, 0);
  // A count of 0 leaves the list as it was, so it cannot be used to clear the instruments.
  EXPECT_EQ(s->instruments.size(), 3u);
  AudioFileFreeSetup(s);
}

TEST(Instruments, ParameterRangesAndReadBack) {
  AudioFileHandle h;
  h.instruments.assign(1, AudioFileInstrument{});
  // Each row gives the value set, the result and what reads back. A refused value leaves the
  // default, so base note 128 reads back 60. Accepted values may still be narrowed: detune keeps a
  // signed 8-bit number, so 200 becomes 200 - 256 = -56, and gain an unsigned 16-bit one, so -1
  // becomes 65535.
  const struct {
    int param;
    long value;
    int result;
    long readBack;
  } cases[] = {
      {kInstBaseNote, 0, 0, 0},          {kInstBaseNote, 127, 0, 127},      {kInstBaseNote, 128, -1, 60},
      {kInstLowNote, -1, -1, 0},         {kInstLowVelocity, 0, -1, 1},      {kInstHighVelocity, 1, 0, 1},
      {kInstSustainLoopId, 0, -1, 1},    {kInstReleaseLoopId, 9, 0, 9},     {kInstDetune, -50, 0, -50},
      {kInstDetune, 200, 0, -56},        {kInstGain, -1, 0, 65535},         {310, 1, -1, 0},
  };
  for (const auto& c : cases) {
    // Each row starts from a fresh instrument, so a refused value is compared with the default and
    // not with what an earlier row stored.
    h.instruments[0] = AudioFileInstrument{};
    ErrorRecorder errors;
    EXPECT_EQ(AudioFileSetInstParamLong(&h, kAudioFileInstrument, c.param, c.value), c.result) << c.param;
    EXPECT_EQ(AudioFileGetInstParamLong(&h, kAudioFileInstrument, c.param), c.readBack) << c.param;
    if (c.result != 0) {
      // The recorder covers both calls, so exactly one code also means that reading back adds no
      // report, even for the unknown parameter 310.
      EXPECT_EQ(errors.codes(), Errors{AudioFileError::kBadInstrumentParamId});
    }
  }
  ErrorRecorder errors;
  EXPECT_EQ(AudioFileSetInstParamLong(&h, 5, kInstBaseNote, 1), -1);
  EXPECT_EQ(errors.codes(), Errors{AudioFileError::kBadInstrumentId});
  // An unknown instrument reads as 0, which is also a legal parameter value, so the result alone
  // does not tell failure from a real zero.
  EXPECT_EQ(AudioFileGetInstParamLong(&h, 5, kInstBaseNote), 0);

  ParamValueList* list = ParamValueList::New(2);
  ASSERT_NE(list, nullptr);
  list->SetParam(0, kInstBaseNote);
  list->SetParam(1, kInstGain);
  long a = 72, b = 300;
  list->SetValue(0, &a);
  list->SetValue(1, &b);
  EXPECT_EQ(AudioFileSetInstParams(&h, kAudioFileInstrument, list, 2), 0);
  // The type is changed to double on purpose: the read that follows has to set it back to integer
  // for the check on entry 0 to hold.
  list->SetValueType(0, ParamValueList::kDouble);
  EXPECT_EQ(AudioFileGetInstParams(&h, kAudioFileInstrument, list, 2), 0);
  long out = 0;
  EXPECT_EQ(list->GetValueType(0), ParamValueList::kInteger);
  list->GetValue(0, &out);
  EXPECT_EQ(out, 72);
  list->GetValue(1, &out);
  // 300 does not fit in 8 bits, so this also shows that gain is not narrowed to a byte.
  EXPECT_EQ(out, 300);
  ParamValueList::Free(list);
  // A list of no entries cannot be made, so callers must handle a null result.
  EXPECT_EQ(ParamValueList::New(0), nullptr);
}

TEST(Loops, UnknownLoopsAndTheirReports) {
  AudioFileHandle h;
  AudioFileLoop loop;
  loop.id = 1;
  loop.startMarker = 1;
  loop.endMarker = 2;
  h.loops.push_back(loop);
  // A loop stores marker ids and the markers hold the frames. Loop 1 starts at marker 1, hence
  // frame 10, and ends at marker 2, hence frame 20 until it is moved.
  h.markers = {{1, 10, ""}, {2, 20, ""}};
  ErrorRecorder errors;
  // The mode is kept as given, even a negative one. Using -2 keeps the value apart from the -1
  // that means failure.
  EXPECT_EQ(AudioFileSetLoopMode(&h, 0, 1, -2), 0);
  EXPECT_EQ(AudioFileGetLoopMode(&h, 0, 1), -2);
  EXPECT_EQ(AudioFileGetLoopStartFrame(&h, 0, 1), 10);
  EXPECT_EQ(AudioFileSetLoopEndFrame(&h, 0, 1, 99), 0);
  EXPECT_EQ(AudioFileGetLoopEndFrame(&h, 0, 1), 99);
  EXPECT_EQ(AudioFileGetLoopTrack(&h, 0, 1), kAudioFileTrack);
  // Checked before the failing calls, so the list compared at the end holds only what they
  // reported.
  EXPECT_TRUE(errors.codes().empty());

  EXPECT_EQ(AudioFileGetLoopMode(&h, 0, 5), -1);    // 21
  EXPECT_EQ(AudioFileSetLoopCount(&h, 0, 5, 1), -1);  // 21
  EXPECT_EQ(AudioFileGetLoopCount(&h, 0, 5), -1);     // silent
  EXPECT_EQ(AudioFileGetLoopStart(&h, 0, 5), -1);     // silent
  EXPECT_EQ(AudioFileSetLoopStartFrame(&h, 0, 5, 1), -1);  // silent
  EXPECT_EQ(AudioFileGetLoopTrack(&h, 0, 5), -1);     // 21
  // Six calls fail but only three report. Comparing the whole list also proves the silent ones
  // stayed silent, so a change in either group breaks this check.
  EXPECT_EQ(errors.codes(),
            (Errors{AudioFileError::kBadLoopId, AudioFileError::kBadLoopId, AudioFileError::kBadLoopId}));
}

TEST(Markers, IdsCompareAsSigned16BitNumbers) {
  AudioFileSetup* s = AudioFileNewSetup();
  // Only the low 16 bits of an id count: 0x10005 is stored as 5.
  const int ids[2] = {0x10005, -1};
  AudioFileInitMarkIds(s, kAudioFileTrack, ids, 2);
  EXPECT_EQ(s->markers[0].id, 5);
  // 0xFFFF read as a signed 16-bit number is -1, so the name goes to the second marker although
  // the caller passed 65535.
  AudioFileInitMarkName(s, kAudioFileTrack, 0xFFFF, "last");
  EXPECT_EQ(s->markers[1].name, "last");
  AudioFileHandle h;
  // Copying the markers into a bare handle tests the lookups without writing a file.
  h.markers = s->markers;
  int out[2];
  AudioFileGetMarkIds(&h, kAudioFileTrack, out);
  EXPECT_EQ(out[1], -1);
  ErrorRecorder errors;
  // Id 6 matches neither marker. The position lookup answers -1 and the name lookup null, and each
  // reports the same code.
  EXPECT_EQ(AudioFileGetMarkPosition(&h, kAudioFileTrack, 6), -1);
  EXPECT_EQ(AudioFileGetMarkName(&h, kAudioFileTrack, 6), nullptr);
  EXPECT_EQ(errors.codes(), (Errors{AudioFileError::kBadMarkerId, AudioFileError::kBadMarkerId}));
  AudioFileFreeSetup(s);
}

}  // namespace
