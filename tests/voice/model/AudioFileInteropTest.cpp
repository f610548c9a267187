// Files of the library read by independent tools (soxi, sndfile-info, sox), and files of
// sox read by the library: formats, rates, channels, frame counts and every sample.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "tests/voice/model/SoundTestSupport.h"

using namespace soundtest;

namespace {

// Succeeds when all three programs are found, as the && chain returns a failing status at the
// first one missing.
bool ToolsPresent() {
  return testsupport::Run("command -v sox >/dev/null && command -v soxi >/dev/null && "
                          "command -v sndfile-info >/dev/null") == 0;
}

// A macro and not a function, because GTEST_SKIP returns from the function it stands in; inside a
// helper it would leave the helper and the test would run on. It has to come before any use of the
// tools.
#define REQUIRE_TOOLS() \
  if (!ToolsPresent()) GTEST_SKIP() << "sox, soxi or sndfile-info is not installed (scripts/install-deps.sh)"

// Error output is discarded, so a file soxi cannot read gives an empty string, which then fails
// the comparison with the expected field.
std::string Soxi(const std::string& option, const std::string& path) {
  return Trim(Capture("soxi " + option + " " + Quote(path) + " 2>/dev/null"));
}

// "Key : value" lines of sndfile-info's summary.
std::map<std::string, std::string> SndfileInfo(const std::string& path) {
  std::map<std::string, std::string> fields;
  std::istringstream in(Capture("sndfile-info " + Quote(path) + " 2>&1"));
  std::string line;
  while (std::getline(in, line)) {
    // The search finds the blank next to the colon, so padding before it stays in the key and is
    // stripped below: "Channels    : 2" becomes "Channels" and "2". Lines without the separator
    // are skipped, and a repeated key keeps its last value.
    const size_t colon = line.find(" : ");
    if (colon == std::string::npos) continue;
    std::string key = line.substr(0, colon);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    fields[key] = line.substr(colon + 3);
  }
  return fields;
}

// The file's samples as sox decodes them, as little-endian signed integers of a width.
std::vector<int32_t> SoxDecode(const std::string& path, int width, const std::string& rawPath) {
  // -D turns off sox's dithering, which could otherwise change samples and spoil an exact
  // comparison.
  const std::string cmd = "sox -D " + Quote(path) + " -t raw -e signed-integer -b " + std::to_string(width) +
                          " -L " + Quote(rawPath) + " 2>/dev/null";
  // Failure is reported as an empty result, so a caller comparing two decodes has to make sure the
  // reference is not empty.
  if (testsupport::Run(cmd) != 0) return {};
  return WidenRaw(ReadBytes(rawPath), width);
}

// The width is that of the samples given to the writer. For u-law that is 16, though the file
// stores 8-bit codes, which is why the tests treat muLaw separately when checking the bit depth.
struct OurFile {
  const char* name;
  int format;
  int width;
  bool muLaw;
  const char* soxType;
  const char* soxEncoding;
  const char* sndfileFormat;  // libsndfile's major | minor format code
};

const OurFile kOurFiles[] = {
    {"w8.wav", kFileFormatWave, 8, false, "wav", "Unsigned Integer PCM", "0x00010005"},
    {"w16.wav", kFileFormatWave, 16, false, "wav", "Signed Integer PCM", "0x00010002"},
    {"w24.wav", kFileFormatWave, 24, false, "wav", "Signed Integer PCM", "0x00010003"},
    {"w32.wav", kFileFormatWave, 32, false, "wav", "Signed Integer PCM", "0x00010004"},
    {"a16.aiff", kFileFormatAiff, 16, false, "aiff", "Signed Integer PCM", "0x00020002"},
    {"a24.aiff", kFileFormatAiff, 24, false, "aiff", "Signed Integer PCM", "0x00020003"},
    {"c16.aifc", kFileFormatAiffC, 16, false, "aifc", "Signed Integer PCM", "0x00020002"},
    {"c24.aifc", kFileFormatAiffC, 24, false, "aifc", "Signed Integer PCM", "0x00020003"},
    {"n16.au", kFileFormatNext, 16, false, "au", "Signed Integer PCM", "0x00030002"},
    {"mu.au", kFileFormatNext, 16, true, "au", "u-law", "0x00030010"},
};

TEST(OurFilesInOtherTools, FormatRateChannelsFramesAndEverySample) {
  REQUIRE_TOOLS();
  testsupport::TempFolder dir;
  // The odd number gives mono 8-bit and 24-bit files an odd count of data bytes (1001 * 3 = 3003),
  // which covers the padding that WAV and AIFF chunks need to reach an even length.
  const int frames = 1001;
  for (const OurFile& f : kOurFiles) {
    for (int channels : {1, 2}) {
      SCOPED_TRACE(std::string(f.name) + " channels " + std::to_string(channels));
      const std::string path = dir / (std::to_string(channels) + f.name);
      // Mono and stereo use different rates, so a rate that is fixed or carried over from the
      // previous file is noticed.
      const int rate = channels == 1 ? 22050 : 48000;
      // The seed comes from width and channels, for example 162 for 16-bit stereo, so a failing
      // case can be repeated with the same samples.
      const auto samples = RandomSampleBuffer(f.width, frames * channels, unsigned(f.width * 10 + channels));
      ASSERT_TRUE(WriteSoundFile(path, f.format, channels, f.width, rate, samples.data(), frames,
                                 f.muLaw ? &kMuLawCodec : nullptr));

      EXPECT_EQ(Soxi("-t", path), f.soxType);
      EXPECT_EQ(Soxi("-r", path), std::to_string(rate));
      EXPECT_EQ(Soxi("-c", path), std::to_string(channels));
      EXPECT_EQ(Soxi("-s", path), std::to_string(frames));
      EXPECT_EQ(Soxi("-b", path), std::to_string(f.muLaw ? 8 : f.width));
      EXPECT_EQ(Soxi("-e", path), f.soxEncoding);

      auto info = SndfileInfo(path);
      // Operator[] yields an empty string for a field sndfile-info did not print, so a missing
      // line fails the comparison instead of throwing.
      EXPECT_EQ(info["Sample Rate"], std::to_string(rate));
      EXPECT_EQ(info["Frames"], std::to_string(frames));
      EXPECT_EQ(info["Channels"], std::to_string(channels));
      EXPECT_EQ(info["Format"], f.sndfileFormat);

      // u-law codes expand to 16-bit linear values, so they are decoded at 16 bits; PCM is decoded
      // at its own width to keep every bit comparable.
      const std::vector<int32_t> decoded = SoxDecode(path, f.muLaw ? 16 : f.width, dir / "out.raw");
      if (!f.muLaw) {
        EXPECT_EQ(decoded, Widen(samples, f.width));
        continue;
      }
      // u-law: sox decodes the codes we wrote as our decoder does (the codec itself is
      // checked against sox's, code by code, in the G.711 tests).
      int readChannels = 0, format = 0;
      AudioFileHandle* h = AudioFileOpen(path.c_str(), "rb", nullptr);
      ASSERT_NE(h, nullptr);
      std::vector<int16_t> back(size_t(frames * channels));
      EXPECT_EQ(AudioFileReadFrames(h, kAudioFileTrack, back.data(), frames), frames);
      readChannels = AudioFileGetChannels(h, kAudioFileTrack);
      format = AudioFileGetFileFormat(h, nullptr);
      AudioFileClose(h);
      EXPECT_EQ(readChannels, channels);
      EXPECT_EQ(format, kFileFormatNext);
      EXPECT_EQ(decoded, std::vector<int32_t>(back.begin(), back.end()));
      EXPECT_EQ(decoded.size(), size_t(frames * channels));
    }
  }
}

TEST(OurFilesInOtherTools, AiffRatesFrom8000To192000) {
  REQUIRE_TOOLS();
  testsupport::TempFolder dir;
  const std::vector<int16_t> samples(64, 100);
  // AIFF stores its rate as an 80-bit extended float, so the list exercises that conversion over a
  // wide range of exponents. The rates are whole numbers a double holds exactly, which allows the
  // strict comparison below.
  for (int rate : {8000, 11025, 16000, 22050, 32000, 44100, 48000, 64000, 88200, 96000, 176400, 192000}) {
    const std::string path = dir / "r.aiff";
    ASSERT_TRUE(WriteSoundFile(path, kFileFormatAiff, 1, 16, rate, samples.data(), 64));
    EXPECT_EQ(Soxi("-r", path), std::to_string(rate));
    AudioFileHandle* h = AudioFileOpen(path.c_str(), "rb", nullptr);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(AudioFileGetRate(h, kAudioFileTrack), double(rate));
    AudioFileClose(h);
  }
}

struct SoxFile {
  const char* name;
  const char* soxOptions;  // output options of `sox -n ... synth`
  int width;               // of the samples as the library hands them over
  int expectedFormat;
};

// For samples wider than 16 bits sox's "wav" type writes an extensible header, while "wavpcm" asks
// for the plain PCM one. The u-law row expects a width of 16, as the library hands those samples
// over already expanded.
const SoxFile kSoxFiles[] = {
    {"s8.wav", "-b 8 -t wavpcm", 8, kFileFormatWave},
    {"s16.wav", "-b 16 -t wav", 16, kFileFormatWave},
    {"s24.wav", "-b 24 -t wavpcm", 24, kFileFormatWave},
    {"s8.aiff", "-b 8 -t aiff", 8, kFileFormatAiff},
    {"s16.aiff", "-b 16 -t aiff", 16, kFileFormatAiff},
    {"s24.aiff", "-b 24 -t aiff", 24, kFileFormatAiff},
    {"s16.aifc", "-b 16 -t aifc", 16, kFileFormatAiffC},
    {"s24.aifc", "-b 24 -t aifc", 24, kFileFormatAiffC},
    {"mu.au", "-e mu-law -t au", 16, kFileFormatNext},
    {"s16.au", "-b 16 -e signed-integer -t au", 16, kFileFormatNext},
    {"s8.au", "-b 8 -e signed-integer -t au", 8, kFileFormatNext},
};

// Returns an empty vector when opening fails or fewer frames arrive than the header announces. If
// the open fails, channels and format keep the caller's values.
std::vector<int32_t> ReadAllWithLibrary(const std::string& path, int width, int& channels, int& format) {
  AudioFileHandle* h = AudioFileOpen(path.c_str(), "rb", nullptr);
  if (h == nullptr) return {};
  channels = AudioFileGetChannels(h, kAudioFileTrack);
  format = AudioFileGetFileFormat(h, nullptr);
  const int frames = AudioFileGetFrameCount(h, kAudioFileTrack);
  // 24-bit samples are handed over in four-byte units, so both 24 and 32 bits map to 4. A 24-bit
  // stereo file of 2205 frames needs 2205 * 2 * 4 = 17640 bytes.
  const int bytes = width <= 8 ? 1 : width <= 16 ? 2 : 4;
  std::vector<uint8_t> buffer(size_t(frames) * size_t(channels) * size_t(bytes));
  const int read = AudioFileReadFrames(h, kAudioFileTrack, buffer.data(), frames);
  AudioFileClose(h);
  if (read != frames) return {};
  return Widen(buffer, width);
}

void MakeSoxFile(const std::string& path, const std::string& options, int channels) {
  // -R keeps the noise the same from run to run and -D turns off dithering. 0.05 seconds at 44100
  // is 2205 frames.
  const std::string cmd = "sox -R -D -n -r 44100 -c " + std::to_string(channels) + " " + options + " " + Quote(path) +
                          " synth 0.05 whitenoise vol 0.9 2>/dev/null";
  // A failure here leaves this helper but not the test that called it, so the checks after the
  // call still run.
  ASSERT_EQ(testsupport::Run(cmd), 0) << cmd;
}

TEST(OtherToolsFilesInOurs, EverySampleEqualsSoxsRawDecode) {
  REQUIRE_TOOLS();
  testsupport::TempFolder dir;
  for (const SoxFile& f : kSoxFiles) {
    for (int channels : {1, 2}) {
      SCOPED_TRACE(std::string(f.name) + " channels " + std::to_string(channels));
      const std::string path = dir / f.name;
      MakeSoxFile(path, f.soxOptions, channels);
      int readChannels = 0, format = 0;
      const std::vector<int32_t> ours = ReadAllWithLibrary(path, f.width, readChannels, format);
      const std::vector<int32_t> reference = SoxDecode(path, f.width, dir / "ref.raw");
      // Both readers return an empty vector on failure, and two empty vectors are equal. Without
      // this line a case in which neither could read the file would pass.
      ASSERT_FALSE(reference.empty());
      EXPECT_EQ(readChannels, channels);
      EXPECT_EQ(format, f.expectedFormat);
      EXPECT_EQ(ours.size(), reference.size());
      EXPECT_EQ(ours, reference);
    }
  }
}

// sox writes no "sowt" files; this one is sox's "NONE" file with its compression type and
// sample bytes swapped, and sox reads it back as the same sound.
TEST(OtherToolsFilesInOurs, LittleEndianAiffCIsReadAsSuch) {
  REQUIRE_TOOLS();
  testsupport::TempFolder dir;
  MakeSoxFile(dir / "none.aifc", "-b 16 -t aifc", 2);
  auto b = ReadBytes(dir / "none.aifc");
  const size_t comm = FindChunk(b, "COMM", true);
  const size_t ssnd = FindChunk(b, "SSND", true);
  ASSERT_NE(comm, std::string::npos);
  ASSERT_NE(ssnd, std::string::npos);
  // The compression type sits 26 bytes into the COMM chunk: 8 bytes of chunk header, then channels
  // (2), frame count (4), sample size (2) and rate (10).
  ASSERT_EQ(std::string(b.begin() + long(comm) + 26, b.begin() + long(comm) + 30), "NONE");
  std::memcpy(&b[comm + 26], "sowt", 4);
  // Sample data starts 16 bytes into SSND, after the 8-byte chunk header and the offset and block
  // size fields of 4 bytes each. The chunk size leaves out the header, so the end is 8 plus that
  // size.
  const size_t data = ssnd + 16, end = ssnd + 8 + U32BE(b, ssnd + 4);
  // Swaps whole 16-bit samples; the i + 1 test keeps the last swap inside the chunk.
  for (size_t i = data; i + 1 < end; i += 2) std::swap(b[i], b[i + 1]);
  WriteBytes(dir / "sowt.aifc", b);

  const std::vector<int32_t> reference = SoxDecode(dir / "none.aifc", 16, dir / "ref.raw");
  // sox judges the edited file first, so a mistake in the patching stops the test here and is not
  // blamed on the library's reader.
  ASSERT_EQ(SoxDecode(dir / "sowt.aifc", 16, dir / "sowt.raw"), reference);
  int channels = 0, format = 0;
  EXPECT_EQ(ReadAllWithLibrary(dir / "sowt.aifc", 16, channels, format), reference);
  EXPECT_EQ(channels, 2);
}

// AIFF-C data other than uncompressed PCM would decode as noise: sox's float files, and
// sox's PCM file relabelled as u-law (sox writes no u-law AIFF-C).
TEST(OtherToolsFilesInOurs, CompressedAiffCIsRefused) {
  REQUIRE_TOOLS();
  testsupport::TempFolder dir;
  MakeSoxFile(dir / "fl32.aifc", "-e floating-point -b 32 -t aifc", 1);
  MakeSoxFile(dir / "fl64.aifc", "-e floating-point -b 64 -t aifc", 1);
  MakeSoxFile(dir / "ulaw.aifc", "-b 16 -t aifc", 1);
  auto b = ReadBytes(dir / "ulaw.aifc");
  const size_t comm = FindChunk(b, "COMM", true);
  ASSERT_NE(comm, std::string::npos);
  // Changes the label alone and leaves the PCM data as it was, so a refusal has to come from the
  // declared compression type.
  std::memcpy(&b[comm + 26], "ulaw", 4);
  WriteBytes(dir / "ulaw.aifc", b);
  for (const char* name : {"fl32.aifc", "fl64.aifc", "ulaw.aifc"}) {
    // Created anew for each file, so errors recorded for one name cannot satisfy the checks for
    // the next.
    ErrorRecorder errors;
    AudioFileHandle* h = AudioFileOpen((dir / name).c_str(), "rb", nullptr);
    EXPECT_EQ(h, nullptr) << name;
    if (h != nullptr) AudioFileClose(h);
    // Two errors are expected for a single refused file: the one naming the codec and the one for
    // the header as a whole.
    EXPECT_TRUE(errors.Saw(AudioFileError::kUnsupportedCodec)) << name;
    EXPECT_TRUE(errors.Saw(AudioFileError::kBadHeader)) << name;
  }
}

TEST(OtherToolsFilesInOurs, FilesAreUnchangedByOpeningReadingAndClosing) {
  REQUIRE_TOOLS();
  testsupport::TempFolder dir;
  for (const SoxFile& f : kSoxFiles) {
    const std::string path = dir / f.name;
    MakeSoxFile(path, f.soxOptions, 2);
    const auto before = ReadBytes(path);
    // "rb+" opens the file for updating, where closing could rewrite the header. Opening, reading
    // and closing without a write must leave every byte in place in both modes.
    for (const char* mode : {"rb", "rb+"}) {
      AudioFileHandle* h = AudioFileOpen(path.c_str(), mode, nullptr);
      ASSERT_NE(h, nullptr) << f.name;
      // Four bytes per sample is the widest unit the library hands over for these files, so a
      // buffer of int32_t is large enough for the 8-bit and 16-bit ones too. The factor 2 is the
      // channel count passed to MakeSoxFile.
      std::vector<int32_t> buffer(size_t(AudioFileGetFrameCount(h, kAudioFileTrack)) * 2);
      AudioFileReadFrames(h, kAudioFileTrack, buffer.data(), AudioFileGetFrameCount(h, kAudioFileTrack));
      EXPECT_EQ(AudioFileClose(h), 0);
      EXPECT_EQ(ReadBytes(path), before) << f.name << " " << mode;
    }
  }
}

}  // namespace
