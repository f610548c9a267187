// SoundChunk: sounds in memory and in files, padded reads, mixing, conversion, the "SND "
// chunk body and copies. Files are checked with sox and soxi where a tool can say.
#include <gtest/gtest.h>

#include "tests/voice/model/SoundTestSupport.h"
#include "voice/model/SoundChunk.h"
#include "voice/base/ChunkTypeRegistry.h"

using namespace soundtest;

namespace {

// True only when the shell finds both sox and soxi. Tests that depend on them ask this first and
// skip themselves, so a machine without the tools shows skips and not failures.
bool SoxPresent() { return testsupport::Run("command -v sox >/dev/null && command -v soxi >/dev/null") == 0; }

// Samples 1 .. n, so that sample i is i + 1 and zeros stand out.
std::vector<int16_t> Counting(int n) {
  // Beyond 32767 samples the cast wraps: i = 32767 gives -32768 and i = 65535 gives 0. The longer
  // sounds here still compare correctly, because both sides are made by this function, but zeros
  // no longer stand out in them.
  std::vector<int16_t> v(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) v[static_cast<size_t>(i)] = static_cast<int16_t>(i + 1);
  return v;
}

// {{96, 5}, {0, 5}} gives 96 to 100 and then five zeros, which is what ten samples read from index
// 95 of a 100-sample counting sound must be. As 0 marks a run of zeros, no run can count up from
// 0.
std::vector<int16_t> Expected(std::initializer_list<std::pair<int, int>> runs) {
  // Each run: {first value or 0 for zeros, length}; values count up from the first.
  std::vector<int16_t> v;
  for (auto [first, length] : runs)
    for (int i = 0; i < length; ++i) v.push_back(static_cast<int16_t>(first == 0 ? 0 : first + i));
  return v;
}

// Appends, so the sound holds exactly 1 .. n only if it was empty before. A failed ASSERT here
// returns from this helper alone; the calling test goes on with the failure recorded.
void FillMemorySound(SoundChunk& s, int n) {
  const auto samples = Counting(n);
  ASSERT_EQ(s.AppendSamples16(samples.data(), n), SoundResult::kOk);
}

// A mono 16-bit file sound of n counting samples, opened for reading without loading.
void FillFileSound(const testsupport::TempFolder& dir, SoundChunk*& s, int n) {
  // The name is fixed, so tests that need the file's bytes find it at dir / "sound.wav".
  const std::string path = dir / "sound.wav";
  const auto samples = Counting(n);
  ASSERT_TRUE(WriteSoundFile(path, kFileFormatWave, 1, 16, 22050, samples.data(), n));
  // The caller owns this object and has to delete it. It is handed over before the open is
  // checked, so it can be freed even when opening fails.
  s = new SoundChunk(path.c_str());
  // With 0 the samples stay in the file and reads go to it; the loading tests pass 1 to get a
  // memory sound instead.
  ASSERT_EQ(s->OpenForRead(0), SoundResult::kOk);
}

// A sound file made by sox, and sox's own decoding of it as our samples.
struct SoxSound {
  const char* name;
  const char* options;  // sox's format options
  int channels;
  int soxWidth;  // width sox decodes to; our samples are its top 16 bits
};

// Writes `seconds` of white noise at 16 kHz as `sound` into dir and fills reference with
// what sox decodes from it.
void MakeSoxSound(const testsupport::TempFolder& dir, const SoxSound& sound, const char* seconds,
                  std::vector<int32_t>& reference) {
  const std::string path = dir / sound.name;
  // -R makes sox's noise repeatable and -D keeps dither out of the samples. The volume of 0.9
  // leaves the noise some room below full scale.
  ASSERT_EQ(testsupport::Run("sox -R -D -n -r 16000 -c " + std::to_string(sound.channels) + " " + sound.options +
                             " " + Quote(path) + " synth " + seconds + " whitenoise vol 0.9 2>/dev/null"),
            0);
  // Decoded at soxWidth and not straight to 16 bits, so that sox does no rounding or dithering on
  // the way down; the narrowing is done below, in a way the test controls.
  ASSERT_EQ(testsupport::Run("sox " + Quote(path) + " -t raw -e signed-integer -b " + std::to_string(sound.soxWidth) +
                             " -L " + Quote(dir / "ref.raw")),
            0);
  reference = WidenRaw(ReadBytes(dir / "ref.raw"), sound.soxWidth);
  // Brings each width to 16 bits: 24-bit 0x123456 becomes 0x1234, 8-bit -3 becomes -768, and
  // 16-bit is shifted by 0. Low bits are dropped, not rounded. The 8-bit case multiplies because
  // its shift count would be negative.
  for (int32_t& v : reference) v = sound.soxWidth == 8 ? v * 256 : v >> (sound.soxWidth - 16);
}

// A read of ten samples at `start` from a counting sound of 100, and what it must give.
struct PaddingCase {
  int start;
  std::vector<int16_t> expected;
};

// Shared by the memory and file tests, so both kinds of storage are held to the same padding. -4
// and 95 straddle an edge, -20 and 200 lie wholly outside, and 0 and 90 touch the edges without
// crossing: 90 + 10 is exactly 100. The table is static, so the returned reference stays valid.
const std::vector<PaddingCase>& PaddingCases() {
  static const std::vector<PaddingCase> cases = {
      {-4, Expected({{0, 4}, {1, 6}})},
      {95, Expected({{96, 5}, {0, 5}})},
      {200, Expected({{0, 10}})},
      {-20, Expected({{0, 10}})},
      {0, Expected({{1, 10}})},
      {90, Expected({{91, 10}})},
  };
  return cases;
}

TEST(SoundChunkData, MemorySoundIsPaddedWithZerosOutside) {
  SoundChunk s;
  FillMemorySound(s, 100);
  for (const auto& c : PaddingCases()) {
    // -7 is neither padding nor a sample of the sound, so a position the read leaves untouched
    // fails the comparison.
    std::vector<int16_t> out(10, -7);
    int16_t* p = out.data();
    EXPECT_EQ(s.GetSoundData(&p, 10, c.start, SoundChunk::kCopy), SoundResult::kOk) << c.start;
    EXPECT_EQ(out, c.expected) << c.start;
  }
}

TEST(SoundChunkData, FileSoundIsPaddedWithZerosOutside) {
  testsupport::TempFolder dir;
  SoundChunk* s = nullptr;
  FillFileSound(dir, s, 100);
  // Declared after dir, so the sound is destroyed, and its file let go, before the folder object
  // is.
  std::unique_ptr<SoundChunk> owner(s);
  EXPECT_EQ(s->GetStorage(), SoundChunk::kInFile);
  EXPECT_EQ(s->GetSampleCount(), 100);
  for (const auto& c : PaddingCases()) {
    std::vector<int16_t> out(10, -7);
    int16_t* p = out.data();
    EXPECT_EQ(s->GetSoundData(&p, 10, c.start, SoundChunk::kCopy), SoundResult::kOk) << c.start;
    EXPECT_EQ(out, c.expected) << c.start;
  }
}

TEST(SoundChunkData, BorrowingAndAllocatingModes) {
  SoundChunk s;
  FillMemorySound(s, 100);
  int16_t* p = nullptr;
  // The range lies inside the sound, so even the allocating mode points into the sound's own
  // memory and returns kOk. There is nothing to free in that case.
  EXPECT_EQ(s.GetSoundData(&p, 10, 20, SoundChunk::kAllocate), SoundResult::kOk);
  EXPECT_EQ(p, s.GetMemory() + 20);
  p = nullptr;
  EXPECT_EQ(s.GetSoundData(&p, 10, 30, SoundChunk::kBorrow), SoundResult::kOk);
  EXPECT_EQ(p, s.GetMemory() + 30);
  p = nullptr;
  // Samples 95 to 104 run past the end at 100, so no stretch of the sound's memory can serve them.
  // kNewBuffer is the sign that the caller now owns the buffer and must give it to FreeSoundData.
  EXPECT_EQ(s.GetSoundData(&p, 10, 95, SoundChunk::kAllocate), SoundResult::kNewBuffer);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::vector<int16_t>(p, p + 10), Expected({{96, 5}, {0, 5}}));
  SoundChunk::FreeSoundData(p);
  // Borrowing past the end copies into the caller's buffer instead.
  std::vector<int16_t> out(10);
  // Borrowing can fall back to copying, so p has to point at room for the whole read before the
  // call; the pointer coming back unchanged shows that the copy was made.
  p = out.data();
  EXPECT_EQ(s.GetSoundData(&p, 10, 95, SoundChunk::kBorrow), SoundResult::kOk);
  EXPECT_EQ(p, out.data());
  EXPECT_EQ(out, Expected({{96, 5}, {0, 5}}));
}

TEST(SoundChunkData, FileSoundWithoutAFileHasNoSamples) {
  SoundChunk s("never-opened.wav");
  std::vector<int16_t> out(10);
  int16_t* p = out.data();
  // File storage is chosen by hand and nothing is opened, so the sound has a name but no file
  // behind it.
  s.SetStorage(SoundChunk::kInFile);
  const auto samples = Counting(5);
  EXPECT_EQ(s.AppendSamples16(samples.data(), 5), SoundResult::kNoFile);
  EXPECT_EQ(s.WriteSamples16(samples.data(), 5, 0), SoundResult::kNoFile);
  // Samples -20 to -11 are all padding, so this read succeeds without a file, where the writes
  // above could not.
  EXPECT_EQ(s.GetSoundData(&p, 10, -20, SoundChunk::kCopy), SoundResult::kOk);  // wholly before the sound
  EXPECT_EQ(s.GetSampleCount(), 0);
}

TEST(SoundChunkMix, GapIsZeroFilledAndOverlapIsAddedWithLimits) {
  SoundChunk s;
  std::vector<int16_t> hop = Counting(100);
  // Large enough that adding the block to itself passes both limits: 40000 must become 32767 and
  // -40000 must become -32768. The other samples stay small and must double exactly.
  hop[0] = 20000;
  hop[1] = -20000;
  ASSERT_EQ(s.MixSamples(hop.data(), 100, 50), SoundResult::kOk);
  // The last written value is an index, not a count: 50 zeros and 100 samples end at index 149 and
  // make 150 samples.
  EXPECT_EQ(s.GetLastWritten(), 149);
  EXPECT_EQ(s.GetSampleCount(), 150);
  std::vector<int16_t> out(150);
  int16_t* p = out.data();
  s.GetSoundData(&p, 150, 0, SoundChunk::kCopy);
  EXPECT_EQ(std::vector<int16_t>(out.begin(), out.begin() + 50), std::vector<int16_t>(50, 0));
  EXPECT_EQ(std::vector<int16_t>(out.begin() + 50, out.end()), hop);

  ASSERT_EQ(s.MixSamples(hop.data(), 100, 50), SoundResult::kOk);
  s.GetSoundData(&p, 150, 0, SoundChunk::kCopy);
  EXPECT_EQ(out[50], 32767);
  EXPECT_EQ(out[51], -32768);
  for (int i = 2; i < 100; ++i) EXPECT_EQ(out[size_t(50 + i)], 2 * hop[size_t(i)]) << i;
  EXPECT_EQ(s.GetLastWritten(), 149);

  // A hop reaching past the front mixes what overlaps and writes the rest.
  ASSERT_EQ(s.MixSamples(hop.data() + 2, 20, 140), SoundResult::kOk);
  // The sound ended at 149, so samples 140 to 149 of this block are added to what is there and 150
  // to 159 are written as new.
  EXPECT_EQ(s.GetLastWritten(), 159);
  s.GetSoundData(&p, 150, 10, SoundChunk::kCopy);
  // out begins at sample 10, so index 130 is sample 140. It held twice hop[90], which is 182, and
  // gains hop[2], which is 3, giving 185. Sample 159 lay past the old end and is hop[21] alone.
  EXPECT_EQ(out[139 - 10 + 1], int16_t(2 * hop[90] + hop[2]));
  EXPECT_EQ(out[159 - 10], hop[21]);
}

TEST(SoundChunkMix, HopByHopIntoAFileGivesTheOverlapAddedSound) {
  if (!SoxPresent()) GTEST_SKIP() << "sox is not installed";
  testsupport::TempFolder dir;
  const std::string path = dir / "out.wav";
  const int hop = 256, frame = 512, hops = 40;
  // 256 * 39 + 512 + 300 = 10796 samples. The first 300 are the gap before the first block and
  // must come out as zeros.
  std::vector<int16_t> expected(size_t(hop * (hops - 1) + frame + 300), 0);
  {
    SoundChunk s(path.c_str());
    s.SetSampleRate(22050);
    ASSERT_EQ(s.OpenForWrite(), SoundResult::kOk);
    std::mt19937 rng(5);
    std::vector<int16_t> block(frame);
    for (int h = 0; h < hops; ++h) {
      // Values stay within 15000 either way and at most two blocks cover a sample, so sums stay
      // within 30000 and saturation plays no part here. The fixed seed repeats the same blocks in
      // each run.
      for (int16_t& v : block) v = int16_t(int(rng() % 30001) - 15000);
      const int at = 300 + h * hop;
      ASSERT_EQ(s.MixSamples(block.data(), frame, at), SoundResult::kOk);
      for (int i = 0; i < frame; ++i) {
        const int sum = expected[size_t(at + i)] + block[size_t(i)];
        expected[size_t(at + i)] = int16_t(std::clamp(sum, -32768, 32767));
      }
    }
    EXPECT_EQ(s.GetSampleCount(), int(expected.size()));
    // Closed before sox looks at the file, so the tools see the finished sound.
    EXPECT_EQ(s.Close(), SoundResult::kOk);
  }
  EXPECT_EQ(Trim(Capture("soxi -s " + Quote(path))), std::to_string(expected.size()));
  ASSERT_EQ(testsupport::Run("sox " + Quote(path) + " -t raw -e signed-integer -b 16 -L " + Quote(dir / "o.raw")), 0);
  const auto decoded = WidenRaw(ReadBytes(dir / "o.raw"), 16);
  EXPECT_EQ(decoded, std::vector<int32_t>(expected.begin(), expected.end()));
}

TEST(SoundChunkFiles, ExtensionChoosesTheFormatWhateverItsCase) {
  if (!SoxPresent()) GTEST_SKIP() << "sox is not installed";
  testsupport::TempFolder dir;
  // A name with no dot is itself taken as the extension: "wav" is accepted and "noextension"
  // refused. "h.wav." ends in a dot, which leaves an empty extension, and is refused too.
  const struct {
    const char* name;
    const char* soxType;  // empty: refused
  } cases[] = {{"a.WAV", "wav"},   {"b.Wave", "wav"}, {"wav", "wav"},  {"c.aiff", "aiff"}, {"d.AIF", "aiff"},
               {"e.au", "au"},     {"f.snd", "au"},   {"g.mp3", ""},   {"noextension", ""}, {"h.wav.", ""}};
  for (const auto& c : cases) {
    const std::string path = dir / c.name;
    SoundChunk s(path.c_str());
    s.SetSampleRate(8000);
    const auto samples = Counting(10);
    const SoundResult result = s.OpenForWrite();
    if (*c.soxType == 0) {
      EXPECT_EQ(result, SoundResult::kUnknownFormat) << c.name;
      // The refusal must come before anything is created on disk.
      EXPECT_FALSE(std::filesystem::exists(path)) << c.name;
      continue;
    }
    ASSERT_EQ(result, SoundResult::kOk) << c.name;
    s.AppendSamples16(samples.data(), 10);
    ASSERT_EQ(s.Close(), SoundResult::kOk);
    EXPECT_EQ(Trim(Capture("soxi -t " + Quote(path))), c.soxType) << c.name;
    EXPECT_EQ(Trim(Capture("soxi -s " + Quote(path))), "10") << c.name;
    EXPECT_EQ(Trim(Capture("soxi -r " + Quote(path))), "8000") << c.name;
  }
  // The extension is a known one, so the failure comes from the missing folder: kCannotOpen, with
  // a single reported error, and not kUnknownFormat.
  SoundChunk missing((dir / "no/such/folder/x.wav").c_str());
  ErrorRecorder errors;
  EXPECT_EQ(missing.OpenForWrite(), SoundResult::kCannotOpen);
  EXPECT_EQ(errors.codes(), Errors{AudioFileError::kOpenFailed});
}

TEST(SoundChunkFiles, LoadingIntoMemoryTakesEverySampleAndLeavesTheFileAlone) {
  if (!SoxPresent()) GTEST_SKIP() << "sox is not installed";
  testsupport::TempFolder dir;
  const SoxSound cases[] = {{"s16.wav", "-b 16", 1, 16},           {"st.aiff", "-b 16", 2, 16},
                            {"s8.wav", "-b 8 -t wavpcm", 1, 8},     {"s24.wav", "-b 24 -t wavpcm", 2, 24},
                            {"s32.wav", "-b 32 -t wavpcm", 1, 32}, {"mu.au", "-e mu-law", 1, 16}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / c.name;
    std::vector<int32_t> reference;
    // An ASSERT that fails inside the helper returns from the helper only; this wrapper stops the
    // test as well, before it compares against an empty reference.
    ASSERT_NO_FATAL_FAILURE(MakeSoxSound(dir, c, "0.1", reference));
    const auto before = ReadBytes(path);
    {
      SoundChunk s(path.c_str());
      ASSERT_EQ(s.OpenForRead(1), SoundResult::kOk);
      EXPECT_EQ(s.GetStorage(), SoundChunk::kInMemory);
      EXPECT_EQ(s.GetChannels(), c.channels);
      EXPECT_EQ(s.GetSampleRate(), 16000);
      EXPECT_TRUE(s.IsWritable());
      EXPECT_NE(s.GetFile(), nullptr);
      // The count covers all channels: 0.1 seconds of stereo at 16 kHz is 1600 frames but 3200
      // samples.
      ASSERT_EQ(size_t(s.GetSampleCount()), reference.size());
      EXPECT_EQ(std::vector<int32_t>(s.GetMemory(), s.GetMemory() + s.GetSampleCount()), reference);
      const auto extra = Counting(10);
      s.MixSamples(extra.data(), 10, 5);  // lands in memory only
    }
    // Compared after the sound's scope has ended, so anything written back while the sound is
    // destroyed would show.
    EXPECT_EQ(ReadBytes(path), before);
  }
}

// A file sound serves reads from a window of its samples: whatever order the reads come in,
// wherever they fall about the window (overlapping, backwards, across its end, longer than
// it, past the sound), they give what sox decodes from the file.
TEST(SoundChunkFiles, ReadsOfAFileSoundGiveTheFilesSamplesWhereverTheyFall) {
  if (!SoxPresent()) GTEST_SKIP() << "sox is not installed";
  testsupport::TempFolder dir;
  const SoxSound cases[] = {{"s16.wav", "-b 16", 1, 16},
                            {"st.aiff", "-b 16", 2, 16},
                            {"s24.wav", "-b 24 -t wavpcm", 2, 24},
                            {"mu.au", "-e mu-law", 1, 16}};
  // {first frame, frames}, in this order.
  const std::pair<int, int> reads[] = {{0, 128},     {64, 512},    {10, 100},    {30000, 5000}, {29000, 128},
                                       {47990, 20},  {-50, 100},   {1000, 40000}, {20000, 4096}, {47000, 1000},
                                       {16380, 10},  {0, 48000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / c.name;
    std::vector<int32_t> reference;
    ASSERT_NO_FATAL_FAILURE(MakeSoxSound(dir, c, "3", reference));
    ASSERT_EQ(reference.size(), size_t(48000 * c.channels));
    // One sound serves all the reads of a case, so each read meets the window the earlier ones
    // left. A fresh sound for each read would lose what the order of the list tests.
    SoundChunk s(path.c_str());
    ASSERT_EQ(s.OpenForRead(0), SoundResult::kOk);
    for (const auto& [first, frames] : reads) {
      SCOPED_TRACE(first);
      // Padding outside a sound of several channels counts samples as frames: not this test's.
      if (c.channels > 1 && (first < 0 || first + frames > 48000)) continue;
      std::vector<int32_t> expected;
      for (int64_t i = int64_t(first) * c.channels; i < int64_t(first + frames) * c.channels; ++i)
        expected.push_back(i >= 0 && i < int64_t(reference.size()) ? reference[size_t(i)] : 0);
      // GetSoundData takes its length and start in frames, while the buffer holds samples, so a
      // stereo read needs twice as many elements.
      std::vector<int16_t> out(size_t(frames) * size_t(c.channels), -7);
      int16_t* p = out.data();
      ASSERT_EQ(s.GetSoundData(&p, frames, first, SoundChunk::kCopy), SoundResult::kOk);
      EXPECT_EQ(std::vector<int32_t>(out.begin(), out.end()), expected);
    }
  }
}

// A file that ends before its header says holds a shorter sound: reads through the window
// give its samples and zeros after them.
TEST(SoundChunkFiles, AFileShorterThanItsHeaderSaysGivesZerosAfterItsLastSample) {
  testsupport::TempFolder dir;
  SoundChunk* written = nullptr;
  FillFileSound(dir, written, 1000);
  // Closes the file before its bytes are cut short.
  delete written;
  const std::string path = dir / "sound.wav";
  auto bytes = ReadBytes(path);
  // Confirms a 44-byte header and two bytes a sample, on which the cut below relies to remove
  // samples and nothing else.
  ASSERT_EQ(bytes.size(), 44u + 2000u);
  bytes.resize(44 + 2 * 600);  // 600 samples stay; the header still says 1000
  WriteBytes(path, bytes);
  SoundChunk s(path.c_str());
  ASSERT_EQ(s.OpenForRead(0), SoundResult::kOk);
  EXPECT_EQ(s.GetSampleCount(), 600);
  // The first read lies inside the 600 samples, the second crosses their end after 50, and the
  // third steps back inside, where padding left over from the second would show.
  for (const auto& [start, expected] : {std::pair{400, Expected({{401, 100}})}, std::pair{550, Expected({{551, 50}, {0, 50}})},
                                        std::pair{450, Expected({{451, 100}})}}) {
    std::vector<int16_t> out(100, -7);
    int16_t* p = out.data();
    ASSERT_EQ(s.GetSoundData(&p, 100, start, SoundChunk::kCopy), SoundResult::kOk);
    EXPECT_EQ(out, expected) << start;
  }
  EXPECT_EQ(s.GetSampleCount(), 600);
}

TEST(SoundChunkFiles, AFileSoundThatWasOnlyReadTakesNoWrites) {
  testsupport::TempFolder dir;
  SoundChunk* s = nullptr;
  FillFileSound(dir, s, 100);
  std::unique_ptr<SoundChunk> owner(s);
  const auto before = ReadBytes(dir / "sound.wav");
  EXPECT_FALSE(s->IsWritable());
  const auto extra = Counting(10);
  // A sound that takes no writes still answers kOk and drops the samples, so a caller that must
  // know has to ask IsWritable.
  EXPECT_EQ(s->MixSamples(extra.data(), 10, 0), SoundResult::kOk);
  EXPECT_EQ(s->AppendSamples16(extra.data(), 10), SoundResult::kOk);
  owner.reset();
  EXPECT_EQ(ReadBytes(dir / "sound.wav"), before);
}

TEST(SoundChunkFiles, UnreadableFilesFailToOpen) {
  testsupport::TempFolder dir;
  // A RIFF/WAVE opening with no chunks after it: recognisable by type, but with no format or
  // samples to read.
  WriteBytes(dir / "junk.wav", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'});
  ErrorRecorder errors;
  SoundChunk junk((dir / "junk.wav").c_str());
  EXPECT_EQ(junk.OpenForRead(1), SoundResult::kCannotOpen);
  SoundChunk absent((dir / "absent.wav").c_str());
  EXPECT_EQ(absent.OpenForRead(1), SoundResult::kCannotOpen);
  EXPECT_EQ(absent.GetSampleRate(), SoundChunk::kDefaultRate);
}

TEST(SoundChunkConvert, FloatAndDoubleRoundHalfAwayFromZeroAndSaturate) {
  // 2.5 must give 3, which tells this rounding from half-to-even, and -1.5 must give -2. 32767.4
  // rounds down to a value that fits, while 40000 has to be limited.
  const std::vector<double> in = {1.5, -1.5, 0.49, -0.49, 2.5, 40000.0, -40000.0, 32767.4, -32768.4};
  const std::vector<int16_t> expected = {2, -2, 0, 0, 3, 32767, -32768, 32767, -32768};
  SoundChunk f, d;
  const std::vector<float> inFloat(in.begin(), in.end());
  ASSERT_EQ(f.AppendSamplesFloat(inFloat.data(), int(inFloat.size())), SoundResult::kOk);
  ASSERT_EQ(d.AppendSamplesDouble(in.data(), int(in.size())), SoundResult::kOk);
  EXPECT_EQ(std::vector<int16_t>(f.GetMemory(), f.GetMemory() + f.GetSampleCount()), expected);
  EXPECT_EQ(std::vector<int16_t>(d.GetMemory(), d.GetMemory() + d.GetSampleCount()), expected);
}

TEST(SoundChunkConvert, MemoryGrowsInMillionByteSteps) {
  SoundChunk s;
  const std::vector<int16_t> hop(256, 3);
  s.AppendSamples16(hop.data(), 256);
  EXPECT_EQ(s.GetMemoryCapacity(), 1000000);
  const int16_t* first = s.GetMemory();
  for (int i = 1; i < 1953; ++i) s.AppendSamples16(hop.data(), 256);  // 999,936 bytes
  // 1953 blocks of 512 bytes come to 999,936 and fit the first step, so the buffer must not have
  // moved. The next block makes 1,000,448 and forces a second step.
  EXPECT_EQ(s.GetMemory(), first);
  s.AppendSamples16(hop.data(), 256);
  EXPECT_EQ(s.GetMemoryCapacity(), 2000000);
  EXPECT_EQ(s.GetSampleCount(), 1954 * 256);
  EXPECT_EQ(s.GetMemory()[1954 * 256 - 1], 3);
  // Memory past the last sample is already zero after growing.
  EXPECT_EQ(s.GetMemory()[1954 * 256], 0);
  s.WriteSamples16(hop.data(), 256, 2000000);  // well past the end: grows to hold it
  EXPECT_EQ(s.GetSampleCount(), 2000256);
  // 2,000,256 samples need 4,000,512 bytes, which rounds up to five steps. The gap between the old
  // end and the new block reads as zeros.
  EXPECT_EQ(s.GetMemoryCapacity(), 5000000);
  EXPECT_EQ(s.GetMemory()[1999999], 0);
  EXPECT_EQ(s.GetMemory()[2000000], 3);
}

// Chunks go through a stream on a temporary file.
struct ChunkFile {
  FILE* file = tmpfile();
  ~ChunkFile() { fclose(file); }
  // Reads back the whole file, however far it has been written. The flush and the seeks are also
  // what C requires between writing to a stream and reading from it.
  std::vector<uint8_t> Bytes() {
    fflush(file);
    fseek(file, 0, SEEK_END);
    std::vector<uint8_t> b(static_cast<size_t>(ftell(file)));
    fseek(file, 0, SEEK_SET);
    EXPECT_EQ(fread(b.data(), 1, b.size(), file), b.size());
    return b;
  }
};

TEST(SoundChunkBody, ThreeSamplesMakeA24ByteChunk) {
  ChunkFile f;
  SoundChunk s;
  s.SetSampleRate(22050);
  const std::vector<int16_t> samples = {1, -2, 0x1234};
  s.AppendSamples16(samples.data(), 3);
  {
    ChunkStream out(f.file, 0);
    ASSERT_EQ(s.Write(out), ChunkResult::kOk);
    EXPECT_EQ(out.GetPosition(), 24);
  }
  // Numbers are little-endian. The size of 24 counts the whole chunk, its first eight bytes
  // included; the rate 22050 is 0x5622, the sample count sits at offset 14, and the samples start
  // at 18, with -2 stored as FE FF.
  const std::vector<uint8_t> expected = {'S', 'N', 'D', ' ', 24, 0, 0, 0, 0x22, 0x56, 0, 0, 1, 0,
                                         3,   0,   0,   0,   1, 0, 0xFE, 0xFF, 0x34, 0x12};
  EXPECT_EQ(f.Bytes(), expected);

  ChunkStream in(f.file, 0);
  // The registry makes the object that fits the chunk's id without filling it, so Read still has
  // to be called on the same stream. The caller owns the object.
  std::unique_ptr<ChunkObject> read(ChunkTypeRegistry::Library().CreateForNextChunk(in));
  ASSERT_NE(read, nullptr);
  auto* sound = dynamic_cast<SoundChunk*>(read.get());
  ASSERT_NE(sound, nullptr);
  EXPECT_STREQ(sound->GetFileName(), "");
  ASSERT_EQ(sound->Read(in), ChunkResult::kOk);
  EXPECT_EQ(sound->GetSampleRate(), 22050);
  EXPECT_EQ(sound->GetSampleCount(), 3);
  EXPECT_EQ(sound->GetStorage(), SoundChunk::kInMemory);
  EXPECT_FALSE(sound->IsWritable());
  EXPECT_EQ(std::vector<int16_t>(sound->GetMemory(), sound->GetMemory() + 3), samples);
  const auto more = Counting(3);
  EXPECT_EQ(sound->MixSamples(more.data(), 3, 0), SoundResult::kOk);
  EXPECT_EQ(sound->GetMemory()[0], 1);  // read-only until Reset
  sound->Reset();
  EXPECT_TRUE(sound->IsWritable());
}

TEST(SoundChunkBody, EmptyChunkGivesAnEmptyWritableSound) {
  ChunkFile f;
  SoundChunk empty;
  {
    ChunkStream out(f.file, 0);
    empty.Write(out);
  }
  // The 18 bytes that come before the samples, and nothing more.
  EXPECT_EQ(f.Bytes().size(), 18u);
  ChunkStream in(f.file, 0);
  SoundChunk s;
  const auto samples = Counting(4);
  // Gives the sound contents first, to show that Read replaces them and does not append. An empty
  // chunk also leaves the sound writable, unlike one with samples.
  s.AppendSamples16(samples.data(), 4);
  ASSERT_EQ(s.Read(in), ChunkResult::kOk);
  EXPECT_EQ(s.GetSampleCount(), 0);
  EXPECT_TRUE(s.IsWritable());
}

TEST(SoundChunkBody, ACountBeyondTheChunkIsRefused) {
  ChunkFile f;
  SoundChunk s;
  const auto samples = Counting(3);
  s.AppendSamples16(samples.data(), 3);
  {
    ChunkStream out(f.file, 0);
    s.Write(out);
  }
  // 4 is one more than the chunk holds; 0x7FFFFFFF would need almost 4 GB. Both must be refused
  // before a buffer is made, which the null memory below confirms.
  for (uint32_t count : {4u, 0x7FFFFFFFu}) {
    // Overwrites the sample count in place and leaves the chunk's size as it was, so the two
    // disagree.
    fseek(f.file, 14, SEEK_SET);
    fwrite(&count, 4, 1, f.file);
    fflush(f.file);
    ChunkStream in(f.file, 0);
    SoundChunk r;
    EXPECT_NE(r.Read(in), ChunkResult::kOk) << count;
    EXPECT_EQ(r.GetSampleCount(), 0) << count;
    EXPECT_EQ(r.GetMemory(), nullptr) << count;
  }
}

TEST(SoundChunkBody, AFileSoundIsStoredWithItsSamples) {
  testsupport::TempFolder dir;
  SoundChunk* s = nullptr;
  FillFileSound(dir, s, 300);
  std::unique_ptr<SoundChunk> owner(s);
  ChunkFile f;
  {
    ChunkStream out(f.file, 0);
    // The samples are fetched from the sound's file and stored in the chunk, so the sound read
    // back needs no file of its own.
    s->Write(out);
  }
  ChunkStream in(f.file, 0);
  SoundChunk r;
  ASSERT_EQ(r.Read(in), ChunkResult::kOk);
  EXPECT_EQ(r.GetSampleRate(), 22050);
  EXPECT_EQ(std::vector<int16_t>(r.GetMemory(), r.GetMemory() + r.GetSampleCount()), Counting(300));
}

TEST(SoundChunkCopy, CopiesAreWritableInMemorySounds) {
  testsupport::TempFolder dir;
  SoundChunk* fileSound = nullptr;
  FillFileSound(dir, fileSound, 200000);  // more than one transfer chunk
  std::unique_ptr<SoundChunk> owner(fileSound);
  SoundChunk memorySound;
  FillMemorySound(memorySound, 1000);
  for (SoundChunk* source : {fileSound, &memorySound}) {
    // Starts with a name so that the empty name after CopyTo proves the old one was cleared.
    SoundChunk copy("old name");
    source->CopyTo(&copy);
    EXPECT_EQ(copy.GetStorage(), SoundChunk::kInMemory);
    EXPECT_STREQ(copy.GetFileName(), "");
    EXPECT_TRUE(copy.IsWritable());
    EXPECT_EQ(copy.GetSampleRate(), source->GetSampleRate());
    ASSERT_EQ(copy.GetSampleCount(), source->GetSampleCount());
    EXPECT_EQ(std::vector<int16_t>(copy.GetMemory(), copy.GetMemory() + copy.GetSampleCount()),
              Counting(source->GetSampleCount()));
  }
}

TEST(SoundChunkCopy, ResetEmptiesButKeepsStorageAndName) {
  SoundChunk s("x.wav");
  // Keeps the sound in memory despite its name, so no x.wav is needed.
  s.SetStorage(SoundChunk::kInMemory);
  FillMemorySound(s, 10);
  EXPECT_EQ(s.Reset(), SoundResult::kOk);
  EXPECT_EQ(s.GetSampleCount(), 0);
  EXPECT_EQ(s.GetMemory(), nullptr);
  EXPECT_EQ(s.GetMemoryCapacity(), 0);
  // -1 means nothing has been written, as 0 would be the index of a first sample.
  EXPECT_EQ(s.GetLastWritten(), -1);
  EXPECT_EQ(s.GetStorage(), SoundChunk::kInMemory);
  EXPECT_STREQ(s.GetFileName(), "x.wav");
}

}  // namespace
