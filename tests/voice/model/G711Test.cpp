// The G.711 conversions against sox's, code by code and sample by sample.
#include <gtest/gtest.h>

#include "tests/voice/model/SoundTestSupport.h"
#include "voice/model/G711.h"

using namespace soundtest;

namespace {

bool SoxPresent() { return testsupport::Run("command -v sox >/dev/null") == 0; }

// Runs raw data through sox: input and output types are sox format options.
std::vector<uint8_t> SoxConvert(const testsupport::TempFolder& dir, const std::vector<uint8_t>& input,
                                const std::string& inputType, const std::string& outputType) {
  WriteBytes(dir / "in.raw", input);
  const std::string cmd = "sox -D -t raw -r 8000 -c 1 " + inputType + " " + Quote(dir / "in.raw") + " -t raw " +
                          outputType + " " + Quote(dir / "out.raw") + " 2>/dev/null";
  if (testsupport::Run(cmd) != 0) return {};
  return ReadBytes(dir / "out.raw");
}

std::vector<uint8_t> AllCodes() {
  std::vector<uint8_t> codes(256);
  for (int i = 0; i < 256; ++i) codes[size_t(i)] = uint8_t(i);
  return codes;
}

std::vector<uint8_t> AllSamples() {
  std::vector<uint8_t> raw;
  for (int x = -32768; x <= 32767; ++x) {
    raw.push_back(uint8_t(x & 0xFF));
    raw.push_back(uint8_t((x >> 8) & 0xFF));
  }
  return raw;
}

TEST(G711, ReferenceValues) {
  EXPECT_EQ(MuLawToLinear(0xFF), 0);
  EXPECT_EQ(MuLawToLinear(0x00), -32124);
  EXPECT_EQ(MuLawToLinear(0x80), 32124);
  EXPECT_EQ(LinearToMuLaw(0), 0xFF);
  EXPECT_EQ(LinearToMuLaw(32767), 0x80);
  EXPECT_EQ(LinearToMuLaw(-32768), 0x00);
  EXPECT_EQ(ALawToLinear(0xD5), 8);
  EXPECT_EQ(ALawToLinear(0x55), -8);
  EXPECT_EQ(LinearToALaw(0), 0xD5);
}

TEST(G711, EveryMuLawDecodeEqualsSoxs) {
  if (!SoxPresent()) GTEST_SKIP() << "sox is not installed";
  testsupport::TempFolder dir;
  const auto decoded = WidenRaw(SoxConvert(dir, AllCodes(), "-e mu-law -b 8", "-e signed-integer -b 16 -L"), 16);
  ASSERT_EQ(decoded.size(), 256u);
  for (int code = 0; code < 256; ++code) EXPECT_EQ(MuLawToLinear(uint8_t(code)), decoded[size_t(code)]) << code;
}

TEST(G711, EveryALawDecodeEqualsSoxs) {
  if (!SoxPresent()) GTEST_SKIP() << "sox is not installed";
  testsupport::TempFolder dir;
  const auto decoded = WidenRaw(SoxConvert(dir, AllCodes(), "-e a-law -b 8", "-e signed-integer -b 16 -L"), 16);
  ASSERT_EQ(decoded.size(), 256u);
  for (int code = 0; code < 256; ++code) EXPECT_EQ(ALawToLinear(uint8_t(code)), decoded[size_t(code)]) << code;
}

// sox first rounds a 16-bit sample to the law's own resolution (14 bits for u-law, 13 for
// A-law) and then encodes it; our encoders take the 16-bit sample as it is. On the grid of
// the law's resolution both are the same quantiser, so every one of the 65,536 sox codes is
// our code of the sample rounded as sox rounds it.
int16_t RoundToGrid(int x, int bits) {
  const int step = 1 << bits;
  const int rounded = ((x + step / 2) >> bits) << bits;
  return int16_t(std::min(rounded, 32767 & ~(step - 1)));
}

TEST(G711, EveryMuLawEncodeEqualsSoxsOnItsGrid) {
  if (!SoxPresent()) GTEST_SKIP() << "sox is not installed";
  testsupport::TempFolder dir;
  const auto codes = SoxConvert(dir, AllSamples(), "-e signed-integer -b 16 -L", "-e mu-law -b 8");
  ASSERT_EQ(codes.size(), 65536u);
  int exact = 0;
  for (int x = -32768; x <= 32767; ++x) {
    const uint8_t sox = codes[size_t(x + 32768)];
    ASSERT_EQ(LinearToMuLaw(RoundToGrid(x, 2)), sox) << x;
    if (LinearToMuLaw(int16_t(x)) == sox) ++exact;
  }
  EXPECT_GT(exact, 65000);
}

TEST(G711, EveryALawEncodeEqualsSoxsOnItsGrid) {
  if (!SoxPresent()) GTEST_SKIP() << "sox is not installed";
  testsupport::TempFolder dir;
  const auto codes = SoxConvert(dir, AllSamples(), "-e signed-integer -b 16 -L", "-e a-law -b 8");
  ASSERT_EQ(codes.size(), 65536u);
  for (int x = -32768; x <= 32767; ++x) {
    ASSERT_EQ(LinearToALaw(RoundToGrid(x, 3)), codes[size_t(x + 32768)]) << x;
  }
}

TEST(G711, ALawOfTheSmallestNegativeSamplesIsTheSmallestNegativeCode) {
  // The reference form's magnitude -x - 8 would be negative for -1 .. -7.
  for (int x = -7; x <= -1; ++x) EXPECT_EQ(LinearToALaw(int16_t(x)), 0x55) << x;
  EXPECT_EQ(LinearToALaw(-8), 0x55);
  EXPECT_EQ(LinearToALaw(-24), 0x54);
}

TEST(G711, MuLawToALawFollowsTheCorrespondenceOfTheTwoCodecs) {
  for (int u = 0; u < 256; ++u) {
    const uint8_t a = MuLawToALaw(uint8_t(u));
    if (u >= 0x80) {
      EXPECT_EQ(a, LinearToALaw(MuLawToLinear(uint8_t(u)))) << u;
    } else {  // negative codes mirror the positive ones, only the sign bit differs
      EXPECT_EQ(a, MuLawToALaw(uint8_t(u | 0x80)) ^ 0x80) << u;
    }
  }
  EXPECT_EQ(MuLawToALaw(0xFF), 0xD5);
  EXPECT_EQ(MuLawToALaw(0x7F), 0x55);
  EXPECT_EQ(MuLawToALaw(0x80), 0xAA);
  EXPECT_EQ(MuLawToALaw(0x00), 0x2A);
}

}  // namespace
