// The distortion, mask, colour-key, threshold, softening and gradient TQV deliverables
// through the video test host: each one's registration, parameter table, alpha and
// memory answers; and every one rendering without fault at sizes from one pixel to 4K,
// in both row orders, at its parameters' limits, with the host's odd aspects and times.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <tuple>
#include <string>
#include <vector>

#include "tests/video/VideoTestSupport.h"
#include "video/host/EffectInterfaces.h"

namespace {

using videohost::FrameLayout;
using videotest::OpenEffect;
using videotest::Plugin;
using videotest::RequestAt;

struct Parameter {
  int32_t id;
  std::string name;
  double defaultValue;
};

struct EffectRow {
  std::string file;
  std::string name;
  std::string category;
  std::string classId;
  std::vector<Parameter> parameters;
  bool keepsAlpha;
  int32_t memoryNeeded720x480;
};

constexpr int32_t kDefaultMemory = 8 * 720 * 480 + 1048576;
constexpr int32_t kFixedMemory = 5242880;
const char kPack1[] = "Tellimar Studio Pack 1";
const char kPack2[] = "Tellimar Studio Pack 2";

std::vector<Parameter> SizeXY(const std::string& prefix) {
  return {{0, prefix + " Size", 50}, {1, prefix + " X", 50}, {2, prefix + " Y", 50}};
}

const std::vector<EffectRow>& Rows() {
  static const std::vector<EffectRow> rows = {
      {"TQVZoom", "Zoom", kPack1, "{88726BD7-5976-4083-ABE5-792F633B2CEF}", SizeXY("TQVZoom"), false,
       kDefaultMemory},
      {"TQVTunnel", "Tunnel", kPack1, "{662D8491-896E-4CE2-B863-450CC867216F}", SizeXY("TQVTunnel"), false,
       kDefaultMemory},
      {"TQVFunhouse", "Funhouse", kPack1, "{F4062445-0165-45D6-8C38-B48E45CC502F}", SizeXY("TQVFunhouse"), false,
       kDefaultMemory},
      {"TQVSpins", "Spins", kPack2, "{F5DD3806-F0B5-434F-BEDD-0635D12EF6FE}", SizeXY("TQVSpins"), false,
       kDefaultMemory},
      {"TQVHeat", "Heat", kPack1, "{22233962-EC55-4D25-BAD5-2EEAF11148E4}",
       {{0, "TQVHeat Height", 100}, {1, "TQVHeat Intensity", 50}}, false, kDefaultMemory},
      {"TQVCrosseyed", "Crosseyed", kPack2, "{99CC7AC0-6D7B-4C9F-8251-5C612A972EC3}",
       {{0, "TQVCrosseyed_Param0", 50}, {1, "TQVCrosseyed_Param1", 50}}, false, kDefaultMemory},
      {"TQV16x9", "16x9", kPack1, "{DD6C00AF-67EB-4180-A53D-80E9354959BF}", {}, false, kDefaultMemory},
      {"TQVScope", "Scope", kPack2, "{72B94FE2-D5A6-45F4-8E7E-C637E1182887}",
       {{0, "TQVScope Radius", 50}, {1, "TQVScope Displacement", 50}, {2, "TQVScope Sharpness", 50}}, true,
       kDefaultMemory},
      {"TQVSpotlight", "Spotlight", kPack2, "{581E6DA1-55F4-401A-8054-CCC517DB582F}", SizeXY("TQVSpotlight"), true,
       kDefaultMemory},
      {"TQVDreamBorder", "DreamBorder", kPack2, "{638C9380-C23D-41FE-9407-38A693AB79B6}",
       {{0, "TQVDreamBorder_Param0", 50}, {1, "TQVDreamBorder_Param1", 50}}, true, kDefaultMemory},
      {"TQVOneColor", "OneColor", kPack1, "{13433561-EAD3-443C-B1B4-5F0B1B006082}",
       {{0, "TQVOneColor Size", 50}, {1, "TQVOneColor X", 50}, {2, "TQVOneColor Y", 50}, {3, "TQVOneColor Blend", 50}},
       true, kDefaultMemory},
      {"TQVSparkleByColor", "SparkleByColor", kPack2, "{2AA13FE7-B654-4901-8C39-170D8C7FE0F7}",
       {{0, "TQVSparkleByColor Red", 50},
        {1, "TQVSparkleByColor Green", 50},
        {2, "TQVSparkleByColor Blue", 50},
        {3, "TQVSparkleByColor Blend", 50}},
       true, kFixedMemory},
      {"TQVGlint", "Glint", kPack1, "{28546AC9-A02F-4EDE-B489-C9BDA4087474}",
       {{0, "TQVGlint Size", 50}, {1, "TQVGlint X", 50}, {2, "TQVGlint Y", 50}, {3, "TQVGlint Duration", 25}}, true,
       kDefaultMemory},
      {"TQVExtremeContrast", "Extreme Contrast", kPack2, "{91D03F34-9F19-4817-905C-852EF7442C0D}",
       {{0, "Black Limit", 50}, {1, "Blend", 50}}, true, kDefaultMemory},
      {"TQVEdgeDetector", "EdgeDetector", kPack2, "{9A38D127-6B75-445A-B420-11E8B0E53B44}",
       {{0, "TQVEdgeDetector Param0", 50}, {1, "TQVEdgeDetector Param1", 50}, {2, "TQVEdgeDetector Param2", 0}},
       true, kDefaultMemory},
      {"TQVMedian", "Median", kPack1, "{914D9C04-E731-48E1-BF67-A55712A508C7}", {{0, "TQVMedian Size", 50}}, true,
       kDefaultMemory},
      {"TQVPixelFixer", "PixelFixer", kPack1, "{03FBB570-50A2-43E7-A669-D3540AD01BBB}",
       {{0, "TQVPixelFixer Size", 50},
        {1, "TQVPixelFixer X", 50},
        {2, "TQVPixelFixer Y", 50},
        {3, "TQVPixelFixer Guide", 0}},
       true, kDefaultMemory},
      {"TQVWitnessProtection", "WitnessProtection", kPack1, "{D49108C4-00B8-46DA-B906-0C29F5B590CA}",
       SizeXY("TQVWitnessProtection"), true, kDefaultMemory},
      {"TQVExtremeColor", "ExtremeColor", kPack2, "{EA46AF2A-2419-40B4-8EF5-6059D38B24DE}",
       {{0, "TQVExtremeColor Red", 50},
        {1, "TQVExtremeColor Green", 50},
        {2, "TQVExtremeColor Blue", 50},
        {3, "TQVExtremeColor Smoothness", 50},
        {4, "TQVExtremeColor Blend", 50}},
       true, kDefaultMemory},
      {"TQVExtremeBlackAndWhite", "Extreme Black and White", kPack2, "{1C7F518F-C33F-4568-BF85-D7084981018B}",
       {{0, "TQVExtremeBlackAndWhite White", 50},
        {1, "TQVExtremeBlackAndWhite Smoothness", 50},
        {2, "TQVExtremeBlackAndWhite Blend", 0}},
       true, kDefaultMemory},
      {"TQVSoftFocus", "SoftFocus", kPack1, "{B9DF406A-36FD-4B9E-89EB-97B01457CDAA}",
       {{0, "TQVSoftFocus Blur", 50}, {1, "TQVSoftFocus Blend", 50}}, true, kDefaultMemory},
      {"TQVSunset", "Sunset", kPack2, "{DCFC9138-C5C7-444F-8EBC-AFA2266E4E04}", SizeXY("TQVSunset"), true,
       kFixedMemory},
      {"TQVMoonlight", "Moonlight", kPack1, "{976AC1D6-26F5-4BC1-9E80-AD895ECB7EEC}", SizeXY("TQVMoonlight"), true,
       kDefaultMemory},
  };
  return rows;
}

void PrintTo(const EffectRow& row, std::ostream* os) { *os << row.file; }
std::string RowName(const ::testing::TestParamInfo<EffectRow>& info) { return info.param.file; }

class TqvEffect : public ::testing::TestWithParam<EffectRow> {};

TEST_P(TqvEffect, RegistersItsNameCategoryAndClassId) {
  const EffectRow& row = GetParam();
  const videohost::RegistrationResult r = Plugin(row.file).Register();
  EXPECT_EQ(r.status, video::kOk);
  ASSERT_EQ(r.effects.size(), 1u);
  EXPECT_EQ(r.effects[0].name, row.name);
  EXPECT_EQ(r.effects[0].category, row.category);
  EXPECT_EQ(video::ToString(r.effects[0].classId), row.classId);
  EXPECT_EQ(r.effects[0].version, "1.0");
  EXPECT_FALSE(r.effects[0].hasKind);
}

TEST_P(TqvEffect, DeclaresItsParametersInIdOrderWithRangeAndDefault) {
  const EffectRow& row = GetParam();
  auto session = OpenEffect(row.file);
  const auto& declared = session->Parameters().Declared();
  ASSERT_EQ(declared.size(), row.parameters.size());
  for (size_t i = 0; i < declared.size(); ++i) {
    const videohost::ParameterInfo& p = declared[i]->Info();
    const Parameter& want = row.parameters[i];
    SCOPED_TRACE(want.name);
    EXPECT_EQ(p.type, video::kNumberParameter);
    EXPECT_EQ(p.id, want.id);
    EXPECT_EQ(p.name, want.name);
    EXPECT_EQ(p.step, 1.0);
    EXPECT_EQ(p.min, 0.0);
    EXPECT_EQ(p.max, 100.0);
    EXPECT_EQ(p.displayMin, 0.0);
    EXPECT_EQ(p.displayMax, 100.0);
    EXPECT_EQ(p.value, want.defaultValue);
    EXPECT_EQ(p.defaultValue, want.defaultValue);
  }
  EXPECT_TRUE(session->Unreleased().empty()) << ::testing::PrintToString(session->Unreleased());
}

TEST_P(TqvEffect, AnswersKeepsAlphaAndMemoryAsItsTableRowSays) {
  const EffectRow& row = GetParam();
  auto session = OpenEffect(row.file);
  video::IEffectWithMemory* effect = session->EffectWithMemory();
  EXPECT_EQ(effect->KeepsAlpha(), row.keepsAlpha ? 1 : 0);
  EXPECT_EQ(effect->MemoryNeeded(720, 480), row.memoryNeeded720x480);
  EXPECT_EQ(effect->MemoryTotal(720, 480), int64_t{row.memoryNeeded720x480} + 8 * 720 * 480 + 1048576);
}

// Every parameter at 0, at its default, or at 100.
enum class Setting { kMinimum, kDefault, kMaximum };

void Apply(videohost::EffectSession& session, const EffectRow& row, Setting setting) {
  for (const Parameter& p : row.parameters)
    session.SetParameter(p.id, setting == Setting::kMinimum   ? 0.0
                               : setting == Setting::kMaximum ? 100.0
                                                              : p.defaultValue);
}

void ExpectRendered(const videohost::RenderResult& result, int32_t width, int32_t height) {
  EXPECT_EQ(result.begin, video::kOk);
  EXPECT_EQ(result.render, video::kOk);
  EXPECT_EQ(result.end, video::kOk);
  ASSERT_TRUE(result.output);
  EXPECT_EQ(result.output->Width(), width);
  EXPECT_EQ(result.output->Height(), height);
}

// Inputs are made once and shared by every effect: they are only read.
const videohost::HostFrame& SharedPattern(int32_t width, int32_t height, bool bottomUp) {
  static std::map<std::tuple<int32_t, int32_t, bool>, std::unique_ptr<videohost::HostFrame>> made;
  auto& slot = made[{width, height, bottomUp}];
  if (!slot) slot = videotest::PatternFrame(width, height, bottomUp);
  return *slot;
}

TEST_P(TqvEffect, RendersEverySizeInBothRowOrdersAtItsParameterLimits) {
  const EffectRow& row = GetParam();
  auto session = OpenEffect(row.file);
  const std::pair<int32_t, int32_t> small[] = {{1, 1}, {2, 2}, {7, 5}, {171, 128}, {720, 480}, {721, 577},
                                               {1025, 769}};
  // Each size in both row orders: input bottom-up into a top-down output and the reverse,
  // the order turning from one setting to the next.
  bool bottomUp = false;
  for (const auto& [w, h] : small)
    for (Setting setting : {Setting::kMinimum, Setting::kDefault, Setting::kMaximum}) {
      SCOPED_TRACE(::testing::Message() << w << "x" << h << " setting " << int(setting) << " bottom-up "
                                        << bottomUp);
      Apply(*session, row, setting);
      videohost::HostFrame& input = const_cast<videohost::HostFrame&>(SharedPattern(w, h, bottomUp));
      videohost::RenderRequest request = RequestAt(7);
      request.outputLayout.bottomUp = !bottomUp;
      ExpectRendered(session->Render(&input, request), w, h);
      bottomUp = !bottomUp;
    }
  // The two largest at the defaults, one row order each.
  Apply(*session, row, Setting::kDefault);
  for (const auto& [w, h, up] : {std::tuple{1920, 1080, false}, std::tuple{4096, 2160, true}}) {
    SCOPED_TRACE(::testing::Message() << w << "x" << h);
    videohost::HostFrame& input = const_cast<videohost::HostFrame&>(SharedPattern(w, h, up));
    ExpectRendered(session->Render(&input, RequestAt(7)), w, h);
  }
}

TEST_P(TqvEffect, RendersWithUnusableAspectsAndExtremeTimes) {
  const EffectRow& row = GetParam();
  auto session = OpenEffect(row.file);
  auto input = videotest::PatternFrame(97, 61);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const video::FormatRecord formats[] = {{0, 0, 0, 0, 0}, {0, 10, 10, 5, 0}, {0, 0, 0, 720, 0}, {0, 0, 0, 0, 480}};
  for (double aspect : {0.0, nan, 0.05, 20.0})
    for (const video::FormatRecord& format : formats) {
      SCOPED_TRACE(::testing::Message() << "aspect " << aspect << " format " << format.right << "x" << format.bottom);
      videohost::RenderRequest request = RequestAt(3);
      request.pixelAspect = aspect;
      request.format = format;
      ExpectRendered(session->Render(input.get(), request), 97, 61);
    }
  const int64_t seconds[] = {-1, 1000000000000};
  for (int64_t s : seconds) {
    SCOPED_TRACE(::testing::Message() << "time " << s << " s");
    videohost::RenderRequest request = RequestAt(0);
    request.current = video::TimeRecord{s, 1, 1};
    request.frameRate = video::TimeRecord{s * 30, 30, 1};
    ExpectRendered(session->Render(input.get(), request), 97, 61);
  }
}

INSTANTIATE_TEST_SUITE_P(Deliverables, TqvEffect, ::testing::ValuesIn(Rows()), RowName);

}  // namespace
