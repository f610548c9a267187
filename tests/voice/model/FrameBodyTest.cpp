// The "FRM2" body: byte for byte against an independent writer (Python's struct, from the
// layout table), write-read-write identity with every content, the one-byte codec, the
// older "FRM " body, the Part's sizes and edge cases, and bodies whose counts are damaged.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "tests/voice/VoiceTestSupport.h"
#include "voice/model/AnalysisFrame.h"
#include "voice/model/FrameCompactCodec.h"
#include "voice/base/ChunkTypeRegistry.h"

namespace {

using FC = FrameContent;
using voice_test::ChunkBytes;
using voice_test::File;
using voice_test::FileWith;

// Reads the text two digits at a time, so "0aff" gives the bytes 10 and 255. An odd last
// character, such as a newline after the digits, is left out, and a pair that doesn't start with a
// hex digit makes stoi throw.
std::vector<uint8_t> Hex(const std::string& text) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < text.size(); i += 2) bytes.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
  return bytes;
}

// Gets the expected bytes from the script rather than from the code under test, so a layout
// mistake shared by Write and Read still shows. It needs python3 at this fixed path. Empty output
// becomes an empty vector, which the caller has to check for.
std::vector<uint8_t> PythonSample(bool compact) {
  const std::string command = "/usr/bin/python3 " + std::string(SUITE_SOURCE_DIR) +
                              "/tests/oracles/voice_model_oracle.py frm2-sample " + (compact ? "1" : "0");
  return Hex(voice_test::Run(command));
}

// The frame the Python writer describes (tests/oracles/voice_model_oracle.py).
void BuildSample(AnalysisFrame& f, bool compact) {
  // The mask chooses which contents AllocContent creates and the counts give their array sizes.
  // The allocation must come first, because the lines after it write through the blocks and slots
  // it makes. Any value changed here must be changed in the Python writer too.
  FrameContentSizes s;
  const FrameContentMask mask = FC::Peaks | FC::Residual | FC::Waveform | FC::Pitch | FC::PitchNormalised |
                                FC::PeakLevel | FC::ResidualLevel | FC::WaveformLevel | FC::FeatureBlock |
                                FC::TripleBlock | FC::VoiceTypeWeights | FC::CodeIndices | FC::WindowType |
                                FC::WindowLength | FC::Resonances0 | FC::Excitation0 | FC::ArrayA | FC::ArrayPair |
                                FC::ArrayB | FC::VoiceFeatures;
  s.maskLow = LowWord(mask);
  s.maskHigh = HighWord(mask);
  s.peakCount = 3;
  s.residualCount = 4;
  s.waveformCount = 3;
  s.codeCount = 5;
  s.arrayACount = 2;
  s.arrayPairCount = 1;
  s.arrayBCount = 3;
  s.resonanceCount[0] = 2;
  s.excitationCount[0] = 1;
  ASSERT_EQ(f.AllocContent(s, 1), ChunkResult::kOk);
  // The compact bits are added after the allocation, so both variants hold the same values in
  // memory and differ only in the form the write is asked for.
  if (compact) f.contentMask |= FC::CompactPeaks | FC::CompactResidual;
  f.frameWord = 7;
  f.time = 1.5;
  // The one-byte frequency form spans 0 to 2 above its second argument. Counted from their array
  // index, these peaks lie 1, 1.02 and 0.9 above, so all three fit. The magnitude 10000 below has
  // a code of its own, 255.
  f.peakFrequencies = {1.0f, 2.02f, 2.9f};
  f.peakMagnitudes = {-3.5f, 10000.0f, -60.25f};
  f.peakPhases = {0.5f, -1.0f, 3.0f};
  f.residualMagnitudes = {-20.0f, -40.0f, -55.5f, -99.0f};
  f.residualPhases = {0.25f, -0.5f, 1.5f, -3.0f};
  f.waveform = {100, -200, 300};
  f.pitch = 220.0f;
  f.pitchNormalisedValue = 0.75f;
  f.peakLevel = -12.0f;
  f.residualLevel = -30.0f;
  f.waveformLevel = 512.0f;
  f.featureBlock->setMask = (1u << 0) | (1u << 10) | (1u << 14) | (1u << 15);
  for (int32_t n = 1; n <= 137; ++n) f.featureBlock->Value(n) = static_cast<float>(n);
  // Gives the slot a value that can't be mistaken for its neighbours. The round trip test expects
  // 0 here after a read, so 999 turning up would mean that the slot had been stored.
  f.featureBlock->Value(132) = 999.0f;  // never stored
  for (int32_t k = 0; k < 13; ++k) (*f.voiceFeatures)[k] = 0.5f * k;
  for (int32_t k = 0; k < 93; ++k) f.tripleBlock->first[k] = static_cast<float>(k);
  for (int32_t k = 0; k < 19; ++k) {
    f.tripleBlock->second[k] = -static_cast<float>(k);
    f.tripleBlock->third[k] = 2.0f * k;
  }
  for (int32_t k = 0; k < 7; ++k) {
    f.voiceTypeWeights->weights[k] = static_cast<float>(0.1 * k);
    f.voiceTypeWeights->bytes[k] = static_cast<uint8_t>(k + 1);
  }
  f.arrayA = {1.25f, 2.5f};
  f.arrayPairFirst = {9.0f};
  f.arrayPairSecond = {-9.0f};
  for (uint32_t k = 0; k < 24; ++k) (*f.arrayPairBlock)[k] = k;
  f.arrayPairWordA = 0xDEADBEEF;
  f.arrayPairWordB = 42;
  f.arrayB = {7.0f, 8.0f, 9.0f};
  f.codeIndices = {0, -1, 3, 2, 1};
  f.windowType = 11;
  f.windowLength = 1024;
  f.resonances[0][0]->Set(500.0, -6.0, 80.0);
  f.resonances[0][1]->Set(1500.0, -12.0, 120.0);
  f.excitationGain[0] = -8.0f;
  f.excitationSlopeDepth[0] = 45.0f;
  f.excitationSlope[0] = -0.0005f;
  f.excitationResonance[0][0]->Set(250.0, -3.0, 60.0);
}

// Returns the whole chunk, with its 8-byte header, as the stream wrote it. The stream mask limits
// what this write stores. The frame is not const, so callers that go on using it also check that
// its mask and shapes are unchanged.
std::vector<uint8_t> Write(AnalysisFrame& f, uint64_t streamMask = ChunkStream::kDefaultContentMask) {
  File file(std::tmpfile());
  ChunkStream stream(file.get(), 0);
  stream.contentMask = streamMask;
  f.Write(stream);
  return voice_test::FileBytes(file.get());
}

// Reports the stream position even when the read fails, which lets the tests for damaged bodies
// check where the stream was left. The bytes start at position 0, so after a chunk that fills the
// file the position equals the size of the input.
ChunkResult Read(AnalysisFrame& f, const std::vector<uint8_t>& bytes, int64_t* end = nullptr) {
  File file = FileWith(bytes);
  ChunkStream stream(file.get(), 0);
  const ChunkResult result = f.Read(stream);
  if (end != nullptr) *end = stream.GetPosition();
  return result;
}

TEST(FrameBody, IsWhatAWriterFromTheLayoutTableWrites) {
  for (bool compact : {false, true}) {
    AnalysisFrame f;
    BuildSample(f, compact);
    const std::vector<uint8_t> expected = PythonSample(compact);
    // Stops at once if the script gave nothing, instead of reporting a long mismatch against an
    // empty vector.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(Write(f), expected) << (compact ? "compact" : "full");
  }
}

TEST(FrameBody, AFrameWithEveryContentSurvivesWriteReadWrite) {
  for (bool compact : {false, true}) {
    AnalysisFrame f;
    BuildSample(f, compact);
    // A second allocation adds to the frame that BuildSample filled. The contents already there
    // must survive it: the feature value 11 and the voice type byte 7 checked below come from the
    // first allocation.
    FrameContentSizes s;
    const FrameContentMask more = FC::SpectralShape | FC::ResidualShape | FC::AlignmentCurve | FC::Resonances1 |
                                  FC::Excitation1 | FC::ResidualEnvelope0 | FC::ResidualEnvelope1 |
                                  FC::WideRangeEnvelope;
    s.maskLow = LowWord(more);
    s.maskHigh = HighWord(more);
    // 25 is the most resonances a channel keeps on reading, so this fills channel 1 to its limit.
    s.resonanceCount[1] = 25;
    s.excitationCount[1] = 1;
    ASSERT_EQ(f.AllocContent(s, 1), ChunkResult::kOk);
    // The cents bit has to be set for this test. Without it the reader would turn the pitch from
    // Hz into cents and add the bit itself, and neither the masks nor the bytes would match.
    f.contentMask |= FC::PitchInCents | FC::SpreadResidual;
    f.pitch = -1200.0f;
    f.spectralShape->SetValue(0.25, -40.0f);
    f.residualShape->SetValue(Envelope::kWholeEnvelope, -70.0f);
    f.alignmentCurve->Configure(EnvelopeMode::PointArray, EnvelopeValueType::Float, EnvelopeInterpolation::Linear, 0, 1,
                                0, 2, false, false);
    f.alignmentCurve->SetValue(0.5, 0.25f);
    f.wideRangeEnvelope->SetValue(0.5, 123.0f);
    f.residualEnvelope[1]->SetValue(0.3, -7.0f);
    for (int32_t i = 0; i < 25; ++i) f.resonances[1][i]->Set(100.0 * (i + 1), -i, 30.0 + i);
    const FrameContentMask unused = (1ull << 3) | (1ull << 15);  // inside the known mask, naming nothing
    // Fails when a known content bit is neither allocated above nor listed as unused, so a newly
    // added content can't go untested here.
    ASSERT_EQ((f.contentMask | unused) & FC::Known, FC::Known);

    const std::vector<uint8_t> first = Write(f);
    AnalysisFrame g;
    int64_t end = 0;
    ASSERT_EQ(Read(g, first, &end), ChunkResult::kOk);
    EXPECT_EQ(end, static_cast<int64_t>(first.size()));
    EXPECT_EQ(g.contentMask, f.contentMask);
    // The compact form loses precision on the first write, so the test compares bytes, not values:
    // a decoded value must encode to the same byte again. The sizes are compared first, which
    // keeps the index below in range for both vectors.
    const std::vector<uint8_t> second = Write(g);
    ASSERT_EQ(second.size(), first.size());
    for (size_t k = 0; k < first.size(); ++k) ASSERT_EQ(second[k], first[k]) << "byte " << k << (compact ? " compact" : " full");
    EXPECT_EQ(g.resonanceCount[1], 25);
    EXPECT_EQ(g.resonances[1][24]->centreFrequency, 2500.0);
    EXPECT_EQ(g.featureBlock->Value(11), 11.0f);
    EXPECT_EQ(g.featureBlock->Value(132), 0.0f);
    EXPECT_EQ(g.voiceTypeWeights->bytes[6], 7);
    EXPECT_EQ(g.arrayPairWordA, 0xDEADBEEFu);
    // The compact write quantised the shapes for the write only.
    EXPECT_EQ(f.spectralShape->GetQuantisation(), EnvelopeQuantisation::Unquantised);
    EXPECT_EQ(f.residualShape->GetQuantisation(), EnvelopeQuantisation::Unquantised);
    if (compact) {
      // The compact form stores the shape in coarse steps, so the value may be off by up to 400 /
      // 255, about 1.57. The full form must return it exactly.
      EXPECT_NEAR(g.spectralShape->GetValue(0.25), -40.0, 400.0 / 255);
    } else {
      EXPECT_EQ(g.spectralShape->GetValue(0.25), -40.0);
      EXPECT_EQ(g.peakPhases[1], -1.0f);
    }
  }
}

TEST(FrameBody, CompactFormsFollowTheCodecTable) {
  // Without the relative flag, bytes 0 to 254 run from -100 to 0: -50 gives 127, and 127 * 100 /
  // 254 - 100 is -50 again. With it they run from -100 to 100. Byte 255 is kept for 10000 in both.
  // The value 5, above the range of the first form, gives 0 and so reads back as -100.
  const struct {
    float value;
    bool relative;
    uint8_t byte;
    float back;
  } magnitudes[] = {{-100.0f, false, 0, -100.0f},  {0.0f, false, 254, 0.0f},          {100.0f, true, 254, 100.0f},
                    {10000.0f, false, 255, 10000.0f}, {10000.0f, true, 255, 10000.0f}, {5.0f, false, 0, -100.0f},
                    {-50.0f, false, 127, 127 * 50.0f / 127 - 100},  {-100.5f, true, 0, -100.0f}};
  for (const auto& c : magnitudes) {
    EXPECT_EQ(EncodeCompactMagnitude(c.value, c.relative), c.byte) << c.value;
    EXPECT_NEAR(DecodeCompactMagnitude(c.byte, c.relative), c.back, 1e-4) << c.value;
  }
  // A negative phase is first brought up by one turn: -pi/2 becomes 3 pi/2, three quarters of a
  // turn, and 0.75 * 255 = 191.25 is cut to 191. Decoding doesn't undo the turn, so the phase
  // comes back as about 4.71.
  EXPECT_EQ(EncodeCompactPhase(static_cast<float>(-std::numbers::pi / 2)), 191);
  EXPECT_FLOAT_EQ(DecodeCompactPhase(191), static_cast<float>(191 * 2 * std::numbers::pi / 255));
  EXPECT_EQ(EncodeCompactPhase(0.0f), 0);
  // The byte holds the distance above the second argument in steps of 2 / 255. For 4.5 and 3 that
  // is 1.5 * 127.5 = 191.25, cut to 191, which reads back as about 4.498.
  EXPECT_EQ(EncodeCompactFrequency(3.0f, 3), 0);
  EXPECT_EQ(EncodeCompactFrequency(4.5f, 3), 191);
  EXPECT_FLOAT_EQ(DecodeCompactFrequency(191, 3), 3.0f + 191 * 2.0f / 255);
  // Values outside the form keep the low 8 bits of their truncation, and never overflow.
  EXPECT_EQ(EncodeCompactFrequency(5.0f, 0), static_cast<uint8_t>(637 & 0xFF));
  // -1 * 127.5 = -127.5 is cut toward zero to -127, whose low 8 bits are 129. A float too large
  // for an integer, or not a number, gives 0, since converting it directly would be undefined.
  EXPECT_EQ(EncodeCompactFrequency(-1.0f, 0), static_cast<uint8_t>(-127 & 0xFF));
  EXPECT_EQ(EncodeCompactFrequency(1e30f, 0), 0);
  EXPECT_EQ(EncodeCompactFrequency(std::nanf(""), 0), 0);
}

TEST(FrameBody, ThreePeaksWithoutPitchAreStoredInFullForm) {
  AnalysisFrame f;
  ASSERT_EQ(f.AllocPeaks(3, LowWord(FC::Peaks | FC::CompactPeaks), 0, 1), ChunkResult::kOk);
  const std::vector<uint8_t> bytes = Write(f);
  // Header, word, time, mask, count and three arrays of three floats.
  EXPECT_EQ(bytes.size(), 8u + 4 + 8 + 8 + 4 + 3 * 12);
  // The low mask word lies after the 8-byte header, the 4-byte word and the 8-byte time. The
  // stored mask must drop the compact bit as well, or a reader would take the full floats for
  // one-byte codes.
  uint32_t storedLow = 0;
  std::memcpy(&storedLow, bytes.data() + 20, 4);
  EXPECT_EQ(storedLow, LowWord(FC::Peaks));
}

TEST(FrameBody, APitchInHzReadsAsCents) {
  for (float hz : {220.0f, 0.0f}) {
    AnalysisFrame f;
    f.contentMask = FC::Pitch;
    f.pitch = hz;
    AnalysisFrame g;
    ASSERT_EQ(Read(g, Write(f)), ChunkResult::kOk);
    EXPECT_TRUE(g.HasAll(FC::Pitch | FC::PitchInCents));
    if (hz > 0) {
      // Cents count from 440 Hz: 1200 * log2(220 / 440) = -1200. Zero Hz has no logarithm, so it
      // reads as the lowest finite float.
      EXPECT_NEAR(g.pitch, -1200.0f, 1e-3);
    } else {
      EXPECT_EQ(g.pitch, -3.4028235e38f);
    }
  }
}

TEST(FrameBody, ResidualMagnitudesWithoutPhasesStayInFullForm) {
  AnalysisFrame f;
  ASSERT_EQ(f.AllocResidual(5, LowWord(FC::ResidualMagnitudes | FC::CompactResidual), 0, 1), ChunkResult::kOk);
  f.residualMagnitudes = {-1.5f, -2.5f, -3.5f, -4.5f, -5.5f};
  const std::vector<uint8_t> bytes = Write(f);
  // The header, then 20 bytes of word, time and mask, the count and five whole floats make 52
  // bytes. The magnitudes must therefore come back exactly, although the compact bit was asked
  // for.
  EXPECT_EQ(bytes.size(), 8u + 20 + 4 + 5 * 4);
  AnalysisFrame g;
  ASSERT_EQ(Read(g, bytes), ChunkResult::kOk);
  EXPECT_EQ(g.residualMagnitudes, f.residualMagnitudes);
}

TEST(FrameBody, TheStreamMaskLeavesContentsOut) {
  AnalysisFrame f;
  BuildSample(f, false);
  const std::vector<uint8_t> bytes = Write(f, ChunkStream::kDefaultContentMask & ~FC::FeatureBlock);
  // The stream mask applies to the written copy only, and the frame keeps its block. The stored
  // mask must leave the bit out too, because a reader that expected the block would take other
  // contents for it.
  EXPECT_TRUE(f.Has(FC::FeatureBlock));
  AnalysisFrame g;
  ASSERT_EQ(Read(g, bytes), ChunkResult::kOk);
  EXPECT_FALSE(g.Has(FC::FeatureBlock));
  EXPECT_EQ(g.featureBlock, nullptr);
  EXPECT_EQ(g.windowLength, 1024u);
}

TEST(FrameBody, AnOlderFrameChunkReadsAsFrm2) {
  // "FRM ": word, time, a 32-bit mask (pitch and window length), pitch, window length.
  std::vector<uint8_t> body;
  auto put = [&](const void* p, size_t n) { body.insert(body.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n); };
  const uint32_t word = 3;
  const double time = 0.25;
  // The cents bit keeps 700 as it is; without it the reader would convert the value from Hz.
  const uint32_t mask = LowWord(FC::Pitch | FC::PitchInCents | FC::WindowLength);
  const float pitch = 700.0f;
  const uint32_t length = 2048;
  put(&word, 4);
  put(&time, 8);
  put(&mask, 4);
  put(&pitch, 4);
  put(&length, 4);
  std::vector<uint8_t> chunk = {'F', 'R', 'M', ' '};
  // The stored size counts the 8 header bytes as well: 24 bytes of body give 32.
  const uint32_t size = static_cast<uint32_t>(8 + body.size());
  chunk.insert(chunk.end(), reinterpret_cast<const uint8_t*>(&size), reinterpret_cast<const uint8_t*>(&size) + 4);
  chunk.insert(chunk.end(), body.begin(), body.end());

  // The registry must know the older code and make the same class for it. After the read the frame
  // carries the newer type code.
  std::unique_ptr<ChunkObject> made(ChunkTypeRegistry::Library().Create(MakeChunkType("FRM ")));
  auto* g = dynamic_cast<AnalysisFrame*>(made.get());
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(Read(*g, chunk), ChunkResult::kOk);
  EXPECT_EQ(g->GetTypeCode(), MakeChunkType("FRM2"));
  // The older mask has only 32 bits, so the upper half must be cleared rather than filled from the
  // bytes that follow, which here are the pitch.
  EXPECT_EQ(HighWord(g->contentMask), 0u);
  EXPECT_EQ(g->pitch, 700.0f);
  EXPECT_EQ(g->windowLength, 2048u);
  EXPECT_EQ(g->time, 0.25);
}

TEST(FrameBody, WithoutAFileNothingMoves) {
  AnalysisFrame f;
  f.contentMask = FC::Pitch;
  // A stream made without a file. Both calls must return before they change the frame, so its mask
  // is still the same afterwards.
  ChunkStream none;
  EXPECT_EQ(f.WriteBody(none), ChunkResult::kNoFile);
  EXPECT_EQ(f.ReadBody(none), ChunkResult::kNoFile);
  EXPECT_EQ(f.contentMask, FC::Pitch);
}

// A body with given resonance and excitation counts on channel 0, followed by a second
// chunk that must still be found where it lies.
std::vector<uint8_t> ResonanceBody(int32_t resonances, int32_t excitations, int32_t heldResonances, int32_t heldExcitations) {
  std::vector<uint8_t> body;
  // Appends a value in its memory form, so the type of each argument sets the stored width: 0.0
  // takes eight bytes, -5.0f and uint32_t{0} take four. Changing a literal's type would shift
  // everything after it.
  auto put = [&](const auto& v) {
    const auto* p = reinterpret_cast<const uint8_t*>(&v);
    body.insert(body.end(), p, p + sizeof(v));
  };
  put(uint32_t{0});
  put(0.0);
  put(LowWord(FC::Resonances0 | FC::Excitation0));
  put(uint32_t{0});
  // The declared count is separate from the number of entries written below it, which is how the
  // callers build damaged bodies. The chunk size is taken from the bytes really held, so a count
  // that is too large points past the chunk's end.
  put(resonances);
  for (int32_t i = 0; i < heldResonances; ++i) {
    put(100.0 * (i + 1));
    put(-1.0 * i);
    put(50.0);
  }
  put(-5.0f);
  put(40.0f);
  put(-0.001f);
  put(excitations);
  for (int32_t i = 0; i < heldExcitations; ++i) {
    put(77.0 + i);
    put(-2.0);
    put(30.0);
  }
  std::vector<uint8_t> chunk = {'F', 'R', 'M', '2'};
  const uint32_t size = static_cast<uint32_t>(8 + body.size());
  chunk.insert(chunk.end(), reinterpret_cast<const uint8_t*>(&size), reinterpret_cast<const uint8_t*>(&size) + 4);
  chunk.insert(chunk.end(), body.begin(), body.end());
  return chunk;
}

TEST(FrameBody, ResonanceListsKeepTheirSlotsAndSkipTheExcess) {
  AnalysisFrame trailing;
  trailing.contentMask = FC::WindowLength;
  trailing.windowLength = 4321;
  const std::vector<uint8_t> next = Write(trailing);

  // Five resonances and two excitations more than a channel keeps. The first chunk is 840 bytes
  // long, and the stream must stand exactly there after the read.
  std::vector<uint8_t> file = ResonanceBody(30, 3, 30, 3);
  const size_t firstSize = file.size();
  file.insert(file.end(), next.begin(), next.end());
  File f = FileWith(file);
  ChunkStream stream(f.get(), 0);
  AnalysisFrame g;
  ASSERT_EQ(g.Read(stream), ChunkResult::kOk);
  EXPECT_EQ(stream.GetPosition(), static_cast<int64_t>(firstSize));
  EXPECT_EQ(g.resonanceCount[0], 25);
  EXPECT_EQ(g.resonances[0][24]->centreFrequency, 2500.0);
  EXPECT_EQ(g.excitationResonanceCount[0], 1);
  EXPECT_EQ(g.excitationResonance[0][0]->centreFrequency, 77.0);
  // The gain follows the resonance list, so it is right only if the five extra entries of 24 bytes
  // each were passed over.
  EXPECT_EQ(g.excitationGain[0], -5.0f);
  // The excess was skipped: the next chunk reads where it lies.
  AnalysisFrame h;
  ASSERT_EQ(h.Read(stream), ChunkResult::kOk);
  EXPECT_EQ(h.windowLength, 4321u);
}

TEST(FrameBody, DamagedCountsEndTheReadWithoutOverrun) {
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"negative resonances", ResonanceBody(-4, 0, 0, 0)},
      {"resonances past the end", ResonanceBody(1000, 0, 2, 0)},
      {"huge resonances", ResonanceBody(0x7fffffff, 0, 0, 0)},
      {"excitations past the end", ResonanceBody(1, 50, 1, 1)},
      {"negative excitations", ResonanceBody(0, -1, 0, 0)},
  };
  for (const auto& c : cases) {
    AnalysisFrame g;
    int64_t end = 0;
    // The result is not checked, because the rule here is about the state left behind: the stream
    // stands at the chunk's end, the counts stay within their limits, and every counted slot has
    // an object, so a loop over the count meets no null pointer.
    Read(g, c.bytes, &end);
    EXPECT_EQ(end, static_cast<int64_t>(c.bytes.size())) << c.name;
    EXPECT_LE(g.resonanceCount[0], 25) << c.name;
    EXPECT_LE(g.excitationResonanceCount[0], 1) << c.name;
    for (int32_t i = 0; i < g.resonanceCount[0]; ++i) EXPECT_NE(g.resonances[0][i], nullptr) << c.name;
    if (!g.Has(FC::Resonances0)) {
      EXPECT_EQ(g.resonanceCount[0], 0) << c.name;
    }
  }

  // Every counted array with a count beyond the chunk.
  for (FrameContentMask bit : {FC::Peaks, FC::Residual, FC::Waveform, FC::CodeIndices, FC::ArrayA, FC::ArrayPair,
                               FC::ArrayB}) {
    // Word, time, the two mask halves and a count fill the 24 bytes, at offsets 0, 4, 12, 16 and
    // 20. Not one array element follows.
    std::vector<uint8_t> body(24, 0);
    const uint32_t low = LowWord(bit);
    const uint32_t high = HighWord(bit);
    std::memcpy(body.data() + 12, &low, 4);
    std::memcpy(body.data() + 16, &high, 4);
    // Times 4 bytes this is 2147483648, one more than a signed 32-bit integer holds, and times 8
    // it wraps to 0 in 32 bits. A size check done in 32 bits could let it through.
    const int32_t count = 0x20000000;
    std::memcpy(body.data() + 20, &count, 4);
    std::vector<uint8_t> chunk = {'F', 'R', 'M', '2'};
    const uint32_t size = static_cast<uint32_t>(8 + body.size());
    chunk.insert(chunk.end(), reinterpret_cast<const uint8_t*>(&size), reinterpret_cast<const uint8_t*>(&size) + 4);
    chunk.insert(chunk.end(), body.begin(), body.end());
    AnalysisFrame g;
    EXPECT_NE(Read(g, chunk), ChunkResult::kOk) << std::hex << bit;
    // A failed read must not leave a content bit set for an array that was never filled, since
    // other code relies on the mask to tell what is present.
    EXPECT_EQ(g.contentMask & FC::Known, 0u) << std::hex << bit;
    EXPECT_EQ(g.peakCount + g.residualCount + g.waveformCount + g.codeCount + g.arrayACount, 0);
  }
}

}  // namespace
