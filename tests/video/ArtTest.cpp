// The five art-family effects (Pastel Sketch, LineDrawing, Metallic, ColorBalance, Color
// Cycle) driven through the video test host: registration and parameters, the values
// each effect must give worked out here from its definition, whole pictures against the
// independent numpy working in tests/oracles/art_pixel_oracle.py, and frames of either
// depth, row order and stride.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/video/VideoTestSupport.h"

namespace {

using videohost::FrameLayout;
using videohost::HostFrame;
using videotest::RequestAt;

using Settings = std::vector<std::pair<int32_t, double>>;

// File names as the test host opens them; the names the effects register under differ and are in
// kRegistrations.
constexpr const char* kArtFiles[] = {"QuarlithPastelPaint", "QuarlithLineDrawing", "QuarlithMetal",
                                     "QuarlithColorCorrect", "QuarlithColorCycle"};

// Packs one pixel with alpha in the top byte and blue in the lowest: Pixel(205, 127, 50) is
// 0xFFCD7F32. Nothing is masked, so each argument must be 0 to 255; a larger one would spill into
// the channel above it.
uint32_t Pixel(uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha = 255) {
  return alpha << 24 | red << 16 | green << 8 | blue;
}
uint32_t Grey(uint32_t level, uint32_t alpha = 255) { return Pixel(level, level, level, alpha); }

// Sets the parameters in list order, then renders one frame. A refused parameter is a non-fatal
// failure that names its id, so the render still takes place and the caller gets its result.
videohost::RenderResult RenderWith(videohost::EffectSession& session, HostFrame& input, const Settings& settings,
                                   videohost::RenderRequest request = RequestAt(0)) {
  for (const auto& [id, value] : settings) EXPECT_TRUE(session.SetParameter(id, value)) << id;
  return session.Render(&input, request);
}

// Renders one frame with a newly opened effect, so settings from an earlier call cannot reach it.
// The status checks are non-fatal and the frame may be null, which is why callers assert the
// returned pointer before they read pixels. The frame is moved out of the result and outlives the
// session, which closes on return.
std::unique_ptr<HostFrame> RenderOutput(const std::string& file, HostFrame& input, const Settings& settings = {},
                                        videohost::RenderRequest request = RequestAt(0)) {
  auto session = videotest::OpenEffect(file);
  videohost::RenderResult result = RenderWith(*session, input, settings, request);
  EXPECT_EQ(result.begin, video::kOk);
  EXPECT_EQ(result.render, video::kOk);
  EXPECT_TRUE(session->Unreleased().empty()) << ::testing::PrintToString(session->Unreleased());
  return std::move(result.output);
}

std::unique_ptr<HostFrame> Frame(int32_t w, int32_t h, uint32_t fill = 0xFF000000u, bool bottomUp = false,
                                 int32_t padding = 0, int32_t bits = 32) {
  auto frame = std::make_unique<HostFrame>(FrameLayout{w, h, padding, bottomUp, bits});
  frame->Fill(fill);
  return frame;
}

// Random pictures made of a few flat patches with noise and some hard dots: edges and
// flat parts both occur at every density.
std::unique_ptr<HostFrame> PhotoLikeFrame(int32_t w, int32_t h, uint32_t seed, bool bottomUp = false,
                                          int32_t padding = 0, int32_t bits = 32) {
  auto frame = Frame(w, h, 0, bottomUp, padding, bits);
  // The standard fixes the numbers mt19937 gives for a seed, and the code below reduces them with
  // plain remainders instead of a library distribution, whose results may differ between
  // implementations. The same seed and size therefore give the same picture everywhere. Adding,
  // removing or reordering a draw changes every test picture.
  std::mt19937 random(seed);
  uint32_t patches[4];
  for (uint32_t& p : patches) p = static_cast<uint32_t>(random());
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      // x * 3 / w is 0, 1 or 2 and y * 2 / h is 0 or 1, so the picture has six cells. The upper
      // ones use patches 0, 1, 2 and the lower ones 2, 3 and 4 & 3 = 0.
      const uint32_t p = patches[((x * 3 / w) + 2 * (y * 2 / h)) & 3];
      // Alpha is random for each pixel, so an effect that drops, averages or overwrites it shows
      // up in a comparison.
      uint32_t out = random() & 0xFF000000u;
      for (int shift = 0; shift < 24; shift += 8) {
        // Adds -4 to +4 to the channel. The remainder is made signed before 4 is taken off, so it
        // can go below zero; the clamp then keeps the channel in its byte: 2 - 4 = -2 becomes 0,
        // and 254 + 4 = 258 becomes 255.
        const int32_t noisy = static_cast<int32_t>(p >> shift & 0xFF) + static_cast<int32_t>(random() % 9) - 4;
        out |= static_cast<uint32_t>(std::clamp(noisy, 0, 255)) << shift;
      }
      // About one pixel in 23 gets an unrelated colour but keeps its alpha; these are the hard
      // dots.
      if (random() % 23 == 0) out = (out & 0xFF000000u) | (random() & 0xFFFFFF);
      frame->SetPixel(x, y, out);
    }
  return frame;
}

// The picture the numpy working `command` expects from `input` with `args`; null when
// the working fails.
std::unique_ptr<HostFrame> Oracle(const std::string& command, const HostFrame& input,
                                  const std::vector<double>& args) {
  // The process id keeps test programs that run side by side apart. Calls with the same command in
  // one process use the same two names in turn, which works because both files are removed before
  // the function returns.
  const std::string stem = ::testing::TempDir() + "art_oracle_" + std::to_string(::getpid()) + "_" + command;
  {
    // The inner block closes the file, and so flushes it, before the script is started. Pixels go
    // out by picture row from the top, four bytes each in the machine's byte order, so the input's
    // stride and row order do not reach the script.
    std::ofstream file(stem + ".in", std::ios::binary);
    for (int32_t y = 0; y < input.Height(); ++y)
      for (int32_t x = 0; x < input.Width(); ++x) {
        const uint32_t p = input.PixelAt(x, y);
        file.write(reinterpret_cast<const char*>(&p), 4);
      }
  }
  std::ostringstream line;
  line << "/usr/bin/python3 " << SUITE_SOURCE_DIR << "/tests/oracles/art_pixel_oracle.py " << command << " "
       << input.Width() << " " << input.Height() << " " << stem << ".in " << stem << ".out";
  // The stream prints six significant digits, enough for the whole numbers used here. An argument
  // with more digits would reach the script rounded, and both sides would then work from different
  // values.
  for (double a : args) line << " " << a;
  std::string printed;
  if (FILE* pipe = ::popen(line.str().c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) printed += buffer;
    ::pclose(pipe);
  }
  std::unique_ptr<HostFrame> expected;
  // Success is judged by the printed text alone, which must begin with "ok". If Python does not
  // start or the script stops early, the result stays null and the caller's assertion fails, so a
  // broken oracle cannot pass for a match.
  if (printed.rfind("ok", 0) == 0) {
    expected = Frame(input.Width(), input.Height(), 0);
    std::ifstream file(stem + ".out", std::ios::binary);
    for (int32_t y = 0; y < input.Height(); ++y)
      for (int32_t x = 0; x < input.Width(); ++x) {
        uint32_t p = 0;
        file.read(reinterpret_cast<char*>(&p), 4);
        expected->SetPixel(x, y, p);
      }
  }
  // Both files go on the failure path too.
  std::remove((stem + ".in").c_str());
  std::remove((stem + ".out").c_str());
  return expected;
}

// Pixels whose colour bytes (and alpha when `withAlpha`) differ.
int CountDifferences(const HostFrame& got, const HostFrame& want, bool withAlpha = true) {
  // Different sizes give -1, which fails a comparison with 0 just as differing pixels do and also
  // keeps PixelAt within both frames.
  if (got.Width() != want.Width() || got.Height() != want.Height()) return -1;
  const uint32_t mask = withAlpha ? 0xFFFFFFFFu : 0xFFFFFFu;
  int wrong = 0;
  for (int32_t y = 0; y < got.Height(); ++y)
    for (int32_t x = 0; x < got.Width(); ++x) wrong += (got.PixelAt(x, y) & mask) != (want.PixelAt(x, y) & mask);
  return wrong;
}

// --- Registration and the effect object -----------------------------------------------

struct RegistrationRow {
  const char* file;
  const char* name;
  const char* classId;
  bool setsInteger;
  int32_t kind;
};

// The rows also record a difference that the stored values cannot show: the integer reads 0 for
// all five effects, whether or not SetInteger was called. setsInteger therefore decides what the
// list of calls must contain.
const RegistrationRow kRegistrations[] = {
    {"QuarlithPastelPaint", "Pastel Sketch", "{6AD2EF9E-BC15-4F13-B9E8-0A49EFA7F497}", true, 1},
    {"QuarlithLineDrawing", "LineDrawing", "{5AB24452-0031-407A-9DB1-A7DD7257785A}", true, 1},
    {"QuarlithMetal", "Metallic", "{D3653343-A440-4612-A035-3CE2C5746741}", true, 2},
    {"QuarlithColorCorrect", "ColorBalance", "{E04C9807-0B95-4B29-A58D-7FB8A6A6002C}", false, 1},
    {"QuarlithColorCycle", "Color Cycle", "{07ACDE95-A1D5-499D-B5EF-CA729C8B7629}", false, 1},
};

TEST(ArtFamily, RegistersOneEffectInTheFamilysOrderWithoutNumberOrTouch) {
  for (const RegistrationRow& row : kRegistrations) {
    SCOPED_TRACE(row.file);
    const videohost::RegistrationResult registration = videotest::Plugin(row.file).Register();
    EXPECT_EQ(registration.status, video::kOk);
    ASSERT_EQ(registration.effects.size(), 1u);
    const videohost::EffectRecord& effect = registration.effects[0];
    EXPECT_EQ(effect.category, "Quarlith");
    EXPECT_EQ(effect.name, row.name);
    EXPECT_EQ(video::ToString(effect.classId), row.classId);
    EXPECT_EQ(effect.version, "1.0");
    EXPECT_EQ(effect.integer, 0);
    ASSERT_TRUE(effect.hasKind);
    EXPECT_EQ(effect.kind[0], row.kind);
    EXPECT_EQ(effect.kind[1], 0);
    EXPECT_EQ(effect.kind[2], 0);
    EXPECT_EQ(effect.pairFirst, 1);
    EXPECT_EQ(effect.pairSecond, 4);
    // The complete sequence is compared, so an extra, missing or moved call fails. SetInteger,
    // where an effect makes it, comes between the version and the query for the descriptor
    // extension.
    std::vector<std::string> calls = {"SetCategory", "SetName", "SetClassId", "SetVersion"};
    if (row.setsInteger) calls.push_back("SetInteger");
    calls.insert(calls.end(), {"QueryInterface {BA0DE517-F4EC-4FD0-A3CE-55CE943059ED}", "SetKind", "SetIntegerPair"});
    EXPECT_EQ(registration.calls, calls);
    // Whatever registration acquired from the host must have been released by the time it returns.
    EXPECT_EQ(registration.descriptorReferences, 0);
    EXPECT_EQ(registration.registryReferences, 0);

    // A host without the descriptor extension: no kind, the rest as before; the registry's
    // refusal is passed on.
    const videohost::RegistrationResult plain = videotest::Plugin(row.file).Register(7, true);
    // The status is the very 7 passed to Register, and the effect is still recorded although the
    // registry refused.
    EXPECT_EQ(plain.status, 7);
    ASSERT_EQ(plain.effects.size(), 1u);
    EXPECT_FALSE(plain.effects[0].hasKind);
    EXPECT_EQ(plain.descriptorReferences, 0);
  }
}

// One expected declaration. Default and limits are doubles for both types, so whole-number
// parameters fit the same table.
struct ParameterRow {
  int32_t id;
  const char* name;
  video::ParameterType type;
  double defaultValue, min, max;
};

constexpr video::ParameterType kInt = video::kIntegerParameter;
constexpr video::ParameterType kNum = video::kNumberParameter;

// Rows stand in declaration order, because the test pairs them with the declared parameters by
// position. The ids are also the ones that the Settings lists in this file use: Density is 4 in
// Pastel Sketch but 7 in LineDrawing.
const std::pair<const char*, std::vector<ParameterRow>> kParameterTables[] = {
    {"QuarlithPastelPaint",
     {{1, "PaperRed", kInt, 205, 0, 255},
      {2, "PaperGreen", kInt, 127, 0, 255},
      {3, "PaperBlue", kInt, 50, 0, 255},
      {4, "Density", kNum, 66, 0, 100},
      {5, "Blend", kNum, 0, 0, 100}}},
    {"QuarlithLineDrawing",
     {{1, "PaperRed", kInt, 205, 0, 255},
      {2, "PaperGreen", kInt, 127, 0, 255},
      {3, "PaperBlue", kInt, 50, 0, 255},
      {4, "PenRed", kInt, 205, 0, 255},
      {5, "PenGreen", kInt, 127, 0, 255},
      {6, "PenBlue", kInt, 50, 0, 255},
      {7, "Density", kNum, 66, 0, 100}}},
    {"QuarlithMetal",
     {{1, "Red", kInt, 205, 0, 255},
      {2, "Green", kInt, 127, 0, 255},
      {3, "Blue", kInt, 50, 0, 255},
      {4, "Shine", kNum, 66, 0, 100},
      {5, "Complexity", kNum, 32, 0, 100},
      {6, "Offset", kNum, 32, 0, 100},
      {7, "Metal", kNum, 50, 0, 100},
      {8, "Picture", kNum, 50, 0, 100}}},
    {"QuarlithColorCorrect",
     {{1, "Red", kInt, 205, 0, 255},
      {2, "Green", kInt, 127, 0, 255},
      {3, "Blue", kInt, 50, 0, 255},
      {4, "Boost", kNum, 0, -100, 100},
      {5, "Adjust Red", kNum, 0, -100, 100},
      {6, "Adjust GREEN", kNum, 0, -100, 100},
      {7, "Adjust Blue", kNum, 0, -100, 100}}},
    {"QuarlithColorCycle",
     {{1, "Rate", kNum, 50, 0, 100}, {2, "Offset", kNum, 0, 0, 100}, {3, "Threshold", kNum, 50, 0, 100}}},
};

TEST(ArtFamily, DeclaresEachEffectsParametersInOrderWithStepOneAndTheDisplayedRangeTheRange) {
  for (const auto& [file, rows] : kParameterTables) {
    SCOPED_TRACE(file);
    auto session = videotest::OpenEffect(file);
    const auto& declared = session->Parameters().Declared();
    // Fatal, because the loop indexes the declared list by the table's length.
    ASSERT_EQ(declared.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
      const videohost::ParameterInfo& info = declared[i]->Info();
      SCOPED_TRACE(rows[i].name);
      EXPECT_EQ(info.id, rows[i].id);
      EXPECT_EQ(info.name, rows[i].name);
      EXPECT_EQ(info.type, rows[i].type);
      EXPECT_EQ(info.defaultValue, rows[i].defaultValue);
      // No parameter has been set yet, so the current value must already be the default.
      EXPECT_EQ(info.value, rows[i].defaultValue);
      EXPECT_TRUE(info.hasRange);
      EXPECT_EQ(info.step, 1.0);
      EXPECT_EQ(info.min, rows[i].min);
      EXPECT_EQ(info.max, rows[i].max);
      EXPECT_EQ(info.displayMin, rows[i].min);
      EXPECT_EQ(info.displayMax, rows[i].max);
    }
    EXPECT_TRUE(session->Parameters().Unreleased().empty());
  }
}

TEST(ArtFamily, AnswersIEffectAndCapabilitiesButNotTheStrobeSourceAndResetChangesNothing) {
  for (const char* file : kArtFiles) {
    SCOPED_TRACE(file);
    auto session = videotest::OpenEffect(file);
    video::IEffect* effect = session->Effect();
    const int32_t count = effect->GetRefCount();
    // Starts as a non-null value, so the null check below proves that the failed query cleared it.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(effect->QueryInterface(video::ISourceAccess::kIid, &out), video::kNoInterface);
    EXPECT_EQ(out, nullptr);
    // A refused query must not leave a reference behind; the successful one below adds exactly
    // one, and Release gives it back.
    EXPECT_EQ(effect->GetRefCount(), count);

    ASSERT_EQ(effect->QueryInterface(video::IEffectCapabilities::kIid, &out), video::kOk);
    auto* capabilities = static_cast<video::IEffectCapabilities*>(out);
    EXPECT_EQ(capabilities->GetRefCount(), count + 1);
    EXPECT_EQ(capabilities->SupportsFeature(video::IEffect::kIid), 0);
    EXPECT_EQ(capabilities->GetOptionCount(3), 0);
    EXPECT_EQ(capabilities->GetOptionValue(3), 0.0);
    EXPECT_EQ(capabilities->GetOptionFlags(3), 0);
    EXPECT_EQ(capabilities->Release(), count);

    ASSERT_EQ(effect->QueryInterface(video::IEffect::kIidAlternate, &out), video::kOk);
    // The alternate id must lead to the same pointer, not to a second object.
    EXPECT_EQ(out, static_cast<void*>(effect));
    EXPECT_EQ(effect->Release(), count);

    // Reset before and between frames: the picture is the same.
    auto input = PhotoLikeFrame(12, 9, 5);
    EXPECT_EQ(effect->Reset(), video::kOk);
    // Both renders use the same input and time, so a difference could come only from the Reset
    // between them or from state kept from the first frame.
    auto first = session->Render(input.get(), RequestAt(3));
    EXPECT_EQ(effect->Reset(), video::kOk);
    auto second = session->Render(input.get(), RequestAt(3));
    ASSERT_TRUE(first.output && second.output);
    EXPECT_TRUE(videotest::SamePicture(*first.output, *second.output));

    // Without an input frame Begin reports it and Render is not called.
    auto none = session->Render(nullptr, RequestAt(0));
    EXPECT_EQ(none.begin, video::kNoInputFrame);
    EXPECT_FALSE(none.rendered);
    EXPECT_TRUE(session->Unreleased().empty()) << ::testing::PrintToString(session->Unreleased());
  }
}

TEST(ArtFamily, BeginPreparesTheOutputFromTheInputsFormatLeavingItsOptionsUnset) {
  for (const char* file : kArtFiles) {
    SCOPED_TRACE(file);
    auto session = videotest::OpenEffect(file);
    auto input = Frame(10, 7);
    auto result = session->Render(input.get(), RequestAt(0));
    ASSERT_EQ(session->RenderHost().Calls().size(), 1u);
    const auto& call = session->RenderHost().Calls()[0];
    EXPECT_TRUE(call.formatIsHosts);
    EXPECT_EQ(call.first, 512);
    EXPECT_EQ(call.second, 64);
    EXPECT_EQ(video::ToString(call.purpose), "{85935AD3-4D52-4B64-B3CB-1E43BFF0B411}");
    // The host reports -1 for an option nobody has set; the effect must read the input's format
    // without writing to it.
    for (int option = 0; option < 3; ++option) EXPECT_EQ(input->FrameFormat().Option(option), -1);
    EXPECT_EQ(input->OutstandingReferences(), 0);
  }
}

// --- The edge filter (Pastel Sketch, LineDrawing) -----------------------------------------

constexpr int32_t kPenRed = 10, kPenGreen = 20, kPenBlue = 30;
// LineDrawing's default pen has the same colour as its default paper, 205, 127, 50, so tests that
// tell lines from paper by colour have to set another pen.
const Settings kDarkPen = {{4, kPenRed}, {5, kPenGreen}, {6, kPenBlue}};
const uint32_t kPen = Pixel(kPenRed, kPenGreen, kPenBlue);
const uint32_t kPaper = Pixel(205, 127, 50);

// A grey pixel p at (x, y) on black is a sample of the eight pixels whose kernel reaches
// it, columns x-1..x+1 of rows y-2, y, y+2; for each of them the sum of every channel is
// p (weight 1) and the gained response v = (p x gain) >> 8. They become edges when
// 3v >= 400, v >= 134, that is p x gain >= 134 x 256 = 34304. With gain =
// trunc((20 e^3 + 0.3) x 256), e = Density x 0.00999:
//   Density 66: e = 0.65934, gain trunc(6.0327 x 256) = 1544, p >= 34304 / 1544 = 22.2 -> 23
//     (22 x 1544 >> 8 = 132, 23 x 1544 >> 8 = 138);
//   Density 50: e = 0.4995, gain trunc(2.7463 x 256) = 714, p >= 48.04 -> 49
//     (48 x 714 >> 8 = 133, 49 x 714 >> 8 = 136);
//   Density 0: gain trunc(0.3 x 256) = 76, 255 x 76 >> 8 = 75 < 134: never.
// The pixel itself sums to -8p, which limits to 0: never an edge.
struct ThresholdRow {
  double density;
  int32_t firstEdgeLevel;  // 256: none
};
const ThresholdRow kThresholds[] = {{66, 23}, {50, 49}, {0, 256}};

TEST(SketchEdges, AGreyDotOnBlackMakesItsEightKernelNeighboursEdgesFromTheDensitysThreshold) {
  // In a 9 x 11 frame the interior is columns 1 to 7 and rows 2 to 8. The dot at (4, 5) has its
  // kernel neighbours in columns 3 to 5 of rows 3, 5 and 7, all inside, so the border rules play
  // no part.
  const int32_t cx = 4, cy = 5;
  for (const char* file : {"QuarlithLineDrawing", "QuarlithPastelPaint"}) {
    const bool lineDrawing = std::string(file) == "QuarlithLineDrawing";
    for (const ThresholdRow& row : kThresholds) {
      // Tests the last level without an edge, the first with one, and full white. In the row
      // without a threshold the first is 255 and the second, 256, is skipped because it is no byte
      // value.
      for (int32_t level : {row.firstEdgeLevel - 1, row.firstEdgeLevel, 255}) {
        if (level > 255) continue;
        SCOPED_TRACE(::testing::Message() << file << " density " << row.density << " level " << level);
        auto input = Frame(9, 11, Grey(0, 77));
        input->SetPixel(cx, cy, Grey(static_cast<uint32_t>(level), 77));
        Settings settings = lineDrawing ? kDarkPen : Settings{};
        // Added after the pen settings; the two effects number Density differently.
        settings.push_back({lineDrawing ? 7 : 4, row.density});
        auto output = RenderOutput(file, *input, settings);
        ASSERT_TRUE(output);
        const bool edges = level >= row.firstEdgeLevel;
        // Lines: the pen (LineDrawing) or black (Pastel Sketch at Blend 0), opaque.
        const uint32_t line = lineDrawing ? kPen : Pixel(0, 0, 0);
        // Paper pixels keep the input's alpha, here 77, while line pixels are opaque. The
        // comparison below covers all four bytes, so it checks this as well as the colours.
        const uint32_t paper = (kPaper & 0xFFFFFFu) | 77u << 24;
        for (int32_t y = 2; y <= 8; ++y)
          for (int32_t x = 1; x <= 7; ++x) {
            // Row distances of 1 are left out on purpose: the kernel steps over the adjacent rows,
            // so the pixels directly above and below the dot stay paper.
            const bool neighbour = std::abs(x - cx) <= 1 && (y == cy - 2 || y == cy || y == cy + 2) &&
                                   !(x == cx && y == cy);
            EXPECT_EQ(output->PixelAt(x, y), neighbour && edges ? line : paper) << x << "," << y;
          }
      }
    }
  }
}

// The kernel reads rows y-2, y and y+2, which have the same parity and so, in this picture, the
// same level. On a white row the eight neighbours give 8 x 255 and the centre takes off 8 x 255,
// which leaves 0; on a black row every term is 0. No Density can raise that to an edge.
TEST(SketchEdges, AlternateBlackAndWhiteRowsGiveNoEdge) {
  auto input = Frame(12, 10);
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 12; ++x) input->SetPixel(x, y, y % 2 ? Grey(255) : Grey(0));
  Settings settings = kDarkPen;
  settings.push_back({7, 100});
  auto output = RenderOutput("QuarlithLineDrawing", *input, settings);
  ASSERT_TRUE(output);
  for (int32_t y = 2; y <= 7; ++y)
    for (int32_t x = 1; x <= 10; ++x) EXPECT_EQ(output->PixelAt(x, y), kPaper) << x << "," << y;
  // The same rows one column apart are edges at the stripes' ends: the filter works here.
  auto columns = Frame(12, 10);
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 12; ++x) columns->SetPixel(x, y, x % 2 ? Grey(255) : Grey(0));
  output = RenderOutput("QuarlithLineDrawing", *columns, settings);
  // Column 4 is black and columns 3 and 5 are white, so six of the eight neighbours add 6 x 255 =
  // 1530 and the black centre takes nothing off.
  EXPECT_EQ(output->PixelAt(4, 4), kPen);
}

// LineDrawing's border: rows 0 and 1 and column 0 in the paper colour; rows H-2, H-1 and
// column W-1 with the paper's blue in all three channels; alpha the paper's average.
// The rows are written first and the columns last, so corners take their column's colour,
// and in frames too small for an interior the later of two writes stands.
uint32_t LineDrawingBorder(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t r, uint32_t g, uint32_t b) {
  // Whole-number division: the default paper gives (205 + 127 + 50) / 3 = 127.
  const uint32_t average = (r + g + b) / 3;
  const uint32_t paper = Pixel(r, g, b, average);
  const uint32_t blue = Pixel(b, b, b, average);
  // The tests run in the reverse order of the writes, so the first match is the write that stands.
  // In a frame one pixel wide the only column is both first and last and comes out blue. In a
  // frame three rows high, row 1 belongs to the top and the bottom pair, and away from the left
  // column it is blue too.
  if (x == w - 1) return blue;
  if (x == 0) return paper;
  if (y == h - 1 || y == h - 2) return blue;
  return paper;
}

TEST(SketchBorder, LineDrawingsBottomRowsAndRightColumnArePaperBlueAndItsTopAndLeftThePaper) {
  auto input = PhotoLikeFrame(13, 9, 11);
  const Settings paper = {{1, 200}, {2, 100}, {3, 40}};
  auto output = RenderOutput("QuarlithLineDrawing", *input, paper);
  ASSERT_TRUE(output);
  // 340 / 3 = 113. The input's alpha is random, so finding 113 all round the border shows that it
  // does not come from the input.
  const uint32_t avg = (200 + 100 + 40) / 3;
  for (int32_t y = 0; y < 9; ++y)
    for (int32_t x = 0; x < 13; ++x) {
      // Leaves out the interior, rows 2 to 6 and columns 1 to 11, whose pixels depend on the edges
      // found in the picture.
      if (y >= 2 && y <= 6 && x >= 1 && x <= 11) continue;
      EXPECT_EQ(output->PixelAt(x, y), LineDrawingBorder(x, y, 13, 9, 200, 100, 40)) << x << "," << y;
    }
  EXPECT_EQ(output->PixelAt(0, 0), Pixel(200, 100, 40, avg));
  EXPECT_EQ(output->PixelAt(12, 0), Pixel(40, 40, 40, avg));   // top-right: the column's
  EXPECT_EQ(output->PixelAt(0, 8), Pixel(200, 100, 40, avg));  // bottom-left: the column's
  EXPECT_EQ(output->PixelAt(5, 8), Pixel(40, 40, 40, avg));
}

TEST(SketchBorder, FramesWithFewerThanFiveRowsOrThreeColumnsAreAllBorder) {
  // An interior needs five rows and three columns at once: 6x4 and 7x2 lack rows, 2x7 lacks a
  // column, 1x1 lacks both, and 3x3 has columns enough but only three rows.
  for (const auto& [w, h] : {std::pair{6, 4}, std::pair{2, 7}, std::pair{1, 1}, std::pair{7, 2}, std::pair{3, 3}}) {
    SCOPED_TRACE(::testing::Message() << w << "x" << h);
    auto input = PhotoLikeFrame(w, h, 3);
    // Strong edges everywhere would show if an interior pixel were drawn.
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) input->SetPixel(x, y, (x + y) % 2 ? Grey(255, 9) : Grey(0, 9));
    // A black pen at full Density, so that a pixel drawn as a line would differ from both border
    // colours.
    auto line = RenderOutput("QuarlithLineDrawing", *input, {{7, 100}, {4, 0}, {5, 0}, {6, 0}});
    auto pastel = RenderOutput("QuarlithPastelPaint", *input, {{4, 100}});
    ASSERT_TRUE(line && pastel);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        EXPECT_EQ(line->PixelAt(x, y), LineDrawingBorder(x, y, w, h, 205, 127, 50)) << x << "," << y;
        // Pastel Sketch keeps the input's alpha 9 in its border, where LineDrawing puts the
        // paper's average.
        EXPECT_EQ(pastel->PixelAt(x, y), Pixel(205, 127, 50, 9)) << x << "," << y;  // Blend 0: the paper
      }
  }
}

// One comparison with the script. `settings` lists only what differs from the defaults, while
// `args` gives the script every value in its own order; a change to one has to be made in the
// other, or the two sides render different settings.
struct SketchCase {
  const char* file;
  const char* command;
  Settings settings;
  std::vector<double> args;
};

TEST(SketchOracle, WholePicturesMatchTheNumpyWorking) {
  // In the default LineDrawing case pen and paper share one colour, so inside the border only
  // alpha tells a line from the paper. The later cases set other pens and so check the colour as
  // well.
  const SketchCase cases[] = {
      {"QuarlithLineDrawing", "linedrawing", {}, {205, 127, 50, 205, 127, 50, 66}},
      {"QuarlithLineDrawing",
       "linedrawing",
       {{1, 240}, {2, 230}, {3, 200}, {4, 0}, {5, 0}, {6, 90}, {7, 33}},
       {240, 230, 200, 0, 0, 90, 33}},
      {"QuarlithLineDrawing", "linedrawing", {{4, 1}, {5, 2}, {6, 3}, {7, 100}}, {205, 127, 50, 1, 2, 3, 100}},
      {"QuarlithPastelPaint", "pastel", {}, {205, 127, 50, 66, 0}},
      {"QuarlithPastelPaint", "pastel", {{1, 250}, {2, 250}, {3, 235}, {4, 50}, {5, 37}}, {250, 250, 235, 50, 37}},
      {"QuarlithPastelPaint", "pastel", {{4, 17}, {5, 100}}, {205, 127, 50, 17, 100}},
  };
  for (const SketchCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.file << " " << ::testing::PrintToString(c.args));
    auto input = PhotoLikeFrame(23, 17, 42);
    auto expected = Oracle(c.command, *input, c.args);
    // Fatal when the script gives nothing: the test needs Python to run and does not skip itself.
    ASSERT_TRUE(expected);
    auto output = RenderOutput(c.file, *input, c.settings);
    ASSERT_TRUE(output);
    EXPECT_EQ(CountDifferences(*output, *expected), 0);
  }
}

// --- Metallic -----------------------------------------------------------------------------

// The pixel rule in double precision, written out from the effect's definition.
uint32_t MetallicPixel(uint32_t in, double red, double green, double blue, double shine, double complexity,
                       double offset, double metal, double picture) {
  // Turns a setting of 0 to 100 into 0 to 0.999, so even a full setting stays just short of 1:
  // Metal 100 scales by 0.999 and the default 50 by 0.4995.
  const double k = 0.00999;
  shine *= k, complexity *= k, offset *= k, metal *= k, picture *= k;
  // The channels are taken from the lowest byte up, that is blue, green, red, and the colour array
  // follows the same order so that one index serves both.
  const double s[3] = {double(in & 0xFF), double(in >> 8 & 0xFF), double(in >> 16 & 0xFF)};
  const double colour[3] = {blue / 256, green / 256, red / 256};
  // 768 is 3 x 256, so the brightness runs from 0 to 765 / 768 = 0.996.
  const double l = (s[0] + s[1] + s[2]) / 768;
  const double level = (l + 0.5 * (1 + shine * std::sin(6.283 * ((6 * complexity + 1) * l + offset)))) * metal * 256;
  uint32_t out = in & 0xFF000000u;
  for (int j = 0; j < 3; ++j) {
    // The fraction is dropped once, from the sum of picture and sheen; truncating the two parts
    // separately could give one less.
    const double v = std::trunc(s[j] * picture + level * colour[j]);
    out |= static_cast<uint32_t>(std::clamp(v, 0.0, 255.0)) << (8 * j);
  }
  return out;
}

TEST(Metallic, MidGreyWithTheDefaultsGives80_106_133AndKeepsAlpha) {
  // L = 0.5, angle = 6.283 x (2.91808 x 0.5 + 0.31968) = 11.1757, sin = -0.98373,
  // level = (0.5 + 0.5 x (1 - 0.65934 x 0.98373)) x 0.4995 x 256 = 86.398;
  // blue 128 x 0.4995 + 86.398 x 50/256 = 80.81, green 106.8, red 133.1.
  auto input = Frame(5, 3, Grey(128, 61));
  auto output = RenderOutput("QuarlithMetal", *input);
  ASSERT_TRUE(output);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 5; ++x) EXPECT_EQ(output->PixelAt(x, y), Pixel(133, 106, 80, 61));
}

TEST(Metallic, EdgeSettingsFollowThePixelRule) {
  // The numbers after `settings` are the full set of eight values that the settings and defaults
  // add up to. They feed MetallicPixel, so they must be kept in step with the list before them.
  struct Row {
    Settings settings;
    double red, green, blue, shine, complexity, offset, metal, picture;
    uint32_t in;
    uint32_t want;  // 0: as the rule gives
  };
  // The first three rows have results worked out by hand. For Metal 0: 200 x 0.4995 = 99.9 gives
  // 99, 100 x 0.4995 = 49.95 gives 49, and 3 x 0.4995 = 1.4985 gives 1. The last two rows leave
  // the result to the rule.
  const Row rows[] = {
      // Metal 0: the picture scaled by 0.4995 only.
      {{{7, 0}}, 205, 127, 50, 66, 32, 32, 0, 50, Pixel(200, 100, 3), Pixel(99, 49, 1)},
      // Picture 100 with a colour of 0: white gives 255 x 0.999 = 254.
      {{{1, 0}, {2, 0}, {3, 0}, {8, 100}}, 0, 0, 0, 66, 32, 32, 50, 100, Grey(255), Grey(254)},
      // Metal 100 with colours near 255: every channel limited to 255.
      {{{1, 255}, {2, 254}, {3, 250}, {7, 100}}, 255, 254, 250, 66, 32, 32, 100, 50, Grey(200), Grey(255)},
      // Shine 0: level = (L + 0.5) x metal x 256 whatever the angle.
      {{{4, 0}, {5, 77}, {6, 3}}, 205, 127, 50, 0, 77, 3, 50, 50, Pixel(30, 60, 90), 0},
      {{{4, 100}, {5, 100}, {6, 100}, {7, 100}, {8, 0}}, 205, 127, 50, 100, 100, 100, 100, 0, Pixel(1, 2, 250), 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.settings));
    auto input = Frame(3, 2, row.in);
    auto output = RenderOutput("QuarlithMetal", *input, row.settings);
    ASSERT_TRUE(output);
    const uint32_t want = row.want != 0 ? row.want
                                        : MetallicPixel(row.in, row.red, row.green, row.blue, row.shine,
                                                        row.complexity, row.offset, row.metal, row.picture);
    // The picture is one flat colour and the rule looks at one pixel at a time, so the last pixel
    // stands for them all.
    EXPECT_EQ(output->PixelAt(2, 1), want);
  }
  // The rule itself at Shine 0, L = 180 / 768: (0.234375 + 0.5) x 0.4995 x 256 = 93.90.
  EXPECT_EQ(MetallicPixel(Pixel(30, 60, 90), 256, 256, 256, 0, 77, 3, 50, 0) & 0xFF, 93u);
}

TEST(Metallic, WholePicturesMatchTheNumpyWorking) {
  // As in the sketch cases, the second list repeats the defaults that the first leaves out. The
  // second case changes all eight parameters, so two of them swapped in the effect would show.
  const std::pair<Settings, std::vector<double>> cases[] = {
      {{}, {205, 127, 50, 66, 32, 32, 50, 50}},
      {{{1, 20}, {2, 200}, {3, 255}, {4, 90}, {5, 100}, {6, 7}, {7, 80}, {8, 30}}, {20, 200, 255, 90, 100, 7, 80, 30}},
  };
  for (const auto& [settings, args] : cases) {
    auto input = PhotoLikeFrame(19, 13, 8);
    auto expected = Oracle("metallic", *input, args);
    ASSERT_TRUE(expected);
    auto output = RenderOutput("QuarlithMetal", *input, settings);
    ASSERT_TRUE(output);
    EXPECT_EQ(CountDifferences(*output, *expected), 0);
  }
}

// Standard error while `body` runs, through a file.
template <typename Body>
std::string CaptureStandardError(Body body) {
  // The redirection is made on descriptor 2, not on the stream, so it also catches what a loaded
  // library writes through its own means and what other threads write. It holds for the whole
  // process while `body` runs.
  const std::string path = ::testing::TempDir() + "art_stderr_" + std::to_string(::getpid());
  // Text already waiting in the stream belongs to the real standard error and must leave before
  // the switch.
  std::fflush(stderr);
  const int saved = ::dup(2);
  const int file = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
  ::dup2(file, 2);
  ::close(file);
  body();
  // Flushed before the old descriptor returns; text still buffered would otherwise miss the file.
  std::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(path.c_str());
  return text;
}

std::string DebugLine(double brightness, double shine, double level) {
  char text[160];
  std::snprintf(text, sizeof text, "Level: %f, Shine: %f, Result: %f\n", brightness, shine, level);
  return text;
}

// The sheen of a grey pixel with the default settings.
double DefaultLevel(uint32_t grey) {
  // The same formula as in MetallicPixel with the default Shine, Complexity, Offset and Metal
  // filled in, but stopped at the sheen, before colour, truncation and limits. For a grey the
  // three channel values add up to 3 x grey.
  const double k = 0.00999, shine = 66 * k, complexity = 32 * k, offset = 32 * k, metal = 50 * k;
  const double l = 3.0 * grey / 768;
  return (l + 0.5 * (1 + shine * std::sin(6.283 * ((6 * complexity + 1) * l + offset)))) * metal * 256;
}

// Metallic loaded afresh from a copy of its file: its largest sheen starts at 0, whatever
// other tests in this process did. The copy is removed when this goes.
struct FreshMetallic {
  // Numbers the copies within this process; with the process id it makes each path unique. A new
  // path to a real copy is needed because the loader hands back the library it already has when
  // the same file is opened again, with its static values as they stand.
  static inline int copies = 0;
  std::string copy = ::testing::TempDir() + "QuarlithMetal_" + std::to_string(::getpid()) + "_" +
                     std::to_string(++copies) + ".fex";
  std::unique_ptr<videohost::VideoPlugin> plugin;
  FreshMetallic() {
    std::filesystem::copy_file(videotest::DeliverablePath("QuarlithMetal"), copy,
                               std::filesystem::copy_options::overwrite_existing);
    std::string error;
    plugin = videohost::VideoPlugin::Load(copy, error);
    EXPECT_TRUE(plugin) << error;
  }
  ~FreshMetallic() {
    // The library is released before its file is removed. Sessions run code from that library, so
    // they have to be gone by then.
    plugin.reset();
    std::filesystem::remove(copy);
  }
  // Opens a session on this copy and declares its parameters. The caller must let the session go
  // before this object: one test uses an inner block for that, the other declares its sessions
  // after the plugin, so they are destroyed first.
  std::unique_ptr<videohost::EffectSession> Open() const {
    const auto registration = plugin->Register();
    auto session = std::make_unique<videohost::EffectSession>(*plugin, registration.effects.at(0).classId);
    session->DefineParameters();
    return session;
  }
};

TEST(Metallic, WritesADebugLineOncePerProcessForEachNewLargestSheen) {
  FreshMetallic metallic;
  ASSERT_TRUE(metallic.plugin);
  {
    // Opened in an inner block so that the session closes before the library it comes from is
    // unloaded.
    auto opened = metallic.Open();
    videohost::EffectSession& session = *opened;
    ::setenv("SUITE_DEBUG_OUTPUT", "1", 1);

    // Metal 0: every level is 0, not above the initial largest 0.
    auto grey = Frame(4, 2, Grey(128));
    session.SetParameter(7, 0);
    EXPECT_EQ(CaptureStandardError([&] { session.Render(grey.get(), RequestAt(0)); }), "");

    // Greys 32, 64, 128, 160, 128 in picture order have sheens 41.3, 108.7, 86.4, 176.9,
    // 86.4: a line for each that exceeds all before.
    session.SetParameter(7, 50);
    auto row = Frame(5, 1);
    const uint32_t levels[] = {32, 64, 128, 160, 128};
    for (int32_t x = 0; x < 5; ++x) row->SetPixel(x, 0, Grey(levels[x]));
    std::string expected;
    double largest = 0.0;
    // Replays the effect's rule in picture order. 32 sets 41.3 and 64 raises it to 108.7; the
    // first 128, at 86.4, stays below; 160 raises it to 176.9, and the last 128 is below again.
    // The comparison is strict, so an equal sheen adds no line.
    for (uint32_t g : levels) {
      if (DefaultLevel(g) > largest) {
        largest = DefaultLevel(g);
        // 0.65934 is the default Shine, 66 x 0.00999.
        expected += DebugLine(3.0 * g / 768, 0.65934, largest);
      }
    }
    EXPECT_EQ(CaptureStandardError([&] { session.Render(row.get(), RequestAt(0)); }), expected);
    EXPECT_EQ(std::count(expected.begin(), expected.end(), '\n'), 3);  // 32, 64, 160
    EXPECT_EQ(expected.substr(0, 33), "Level: 0.125000, Shine: 0.659340,");
    // Again: nothing new.
    EXPECT_EQ(CaptureStandardError([&] { session.Render(row.get(), RequestAt(1)); }), "");

    // Switched off: no line, though the largest still moves on.
    ::unsetenv("SUITE_DEBUG_OUTPUT");
    auto white = Frame(2, 2, Grey(255));
    // White at Metal 100 has a sheen of about 466, far above the 176.9 reached so far, so only the
    // missing variable can keep the output empty.
    session.SetParameter(7, 100);
    EXPECT_EQ(CaptureStandardError([&] { session.Render(white.get(), RequestAt(0)); }), "");
  }
}

TEST(Metallic, RendersOnSeveralThreadsAtOnceKeepTheLargestSheenWhole) {
  // Four objects of one library render different greys at once. Every line stands for a
  // sheen that raised the shared largest, so no level is reported twice, and the last
  // largest is the largest sheen of all the pictures.
  FreshMetallic metallic;
  ASSERT_TRUE(metallic.plugin);
  constexpr int kThreads = 4;
  std::vector<std::unique_ptr<videohost::EffectSession>> sessions;
  std::vector<std::unique_ptr<HostFrame>> inputs;
  double largest = 0.0;
  // Each thread gets a session and an input of its own, so the library's largest sheen is what
  // they share. The greys are shifted by 13 from one thread to the next, which gives the threads
  // different pictures and different moments at which they raise it.
  for (int t = 0; t < kThreads; ++t) {
    sessions.push_back(metallic.Open());
    inputs.push_back(Frame(64, 8));
    for (int32_t y = 0; y < 8; ++y)
      for (int32_t x = 0; x < 64; ++x) {
        const uint32_t grey = static_cast<uint32_t>((x * 4 + y * 7 + t * 13) % 256);
        inputs.back()->SetPixel(x, y, Grey(grey));
        // Found here independently of the effect, over all four pictures.
        largest = std::max(largest, DefaultLevel(grey));
      }
  }
  ::setenv("SUITE_DEBUG_OUTPUT", "1", 1);
  const std::string text = CaptureStandardError([&] {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        // The second and third frames repeat the first and hold no larger sheen, so they may add
        // no line; they only keep the threads overlapping for longer.
        for (int frame = 0; frame < 3; ++frame) sessions[t]->Render(inputs[t].get(), RequestAt(frame));
      });
    // Joined inside the captured call, so every line is in the file before standard error is put
    // back.
    for (std::thread& thread : threads) thread.join();
  });
  ::unsetenv("SUITE_DEBUG_OUTPUT");
  std::vector<double> results;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t at = line.find("Result: ");
    ASSERT_NE(at, std::string::npos) << line;
    // "Result: " is eight characters long, so the number starts at `at + 8`. A line broken up by
    // another thread's output would fail the search above or the conversion here.
    results.push_back(std::stod(line.substr(at + 8)));
  }
  ASSERT_FALSE(results.empty());
  std::vector<double> sorted = results;
  // Sorting puts equal results side by side for adjacent_find and makes the check independent of
  // the order in which the threads' lines arrived.
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
  // The lines carry six decimals, so a printed value may be off by half a unit of the last one,
  // 5e-7.
  EXPECT_NEAR(sorted.back(), largest, 5e-7);
}

// --- ColorBalance -------------------------------------------------------------------------

TEST(ColorBalance, TheDefaultReferenceBecomesNeutralGrey) {
  // m = (50 + 127 + 205) / 3 = 127.33; gains trunc(m / value x 256): red 159, green 256,
  // blue 651; (205 x 159) >> 8 = 127, (127 x 256) >> 8 = 127, (50 x 651) >> 8 = 127.
  auto input = Frame(3, 3, Pixel(205, 127, 50, 33));
  // White shows what the gains do away from the reference colour: one channel falls, one stays and
  // one runs into the limit.
  input->SetPixel(1, 1, Pixel(255, 255, 255, 34));
  auto output = RenderOutput("QuarlithColorCorrect", *input);
  ASSERT_TRUE(output);
  EXPECT_EQ(output->PixelAt(0, 0), Pixel(127, 127, 127, 33));
  // White: red 255 x 159 >> 8 = 158, green 255, blue limited to 255.
  EXPECT_EQ(output->PixelAt(1, 1), Pixel(158, 255, 255, 34));
}

// At full Boost the blue reference would be about 127.33 + 2 x (50 - 127.33) = -27.3, so the lower
// limit of 1 applies and the gain is as large as this average allows. Only the blue byte is
// compared.
TEST(ColorBalance, BoostHundredRaisesTheBlueGainTo32597) {
  // boost = 2^(1.999999) x 0.5; B1 = m + boost x (50 - m) < 1 -> 1; gain = m x 256 = 32597.33.
  auto input = Frame(4, 1);
  input->SetPixel(0, 0, Pixel(0, 0, 1));
  input->SetPixel(1, 0, Pixel(0, 0, 2));
  input->SetPixel(2, 0, Pixel(0, 0, 0));
  input->SetPixel(3, 0, Pixel(0, 0, 3));
  auto output = RenderOutput("QuarlithColorCorrect", *input, {{4, 100}});
  ASSERT_TRUE(output);
  // 32597 >> 8 = 127, and for the next pixel 65194 >> 8 = 254.
  EXPECT_EQ(output->PixelAt(0, 0) & 0xFF, (1u * 32597) >> 8);
  EXPECT_EQ(output->PixelAt(1, 0) & 0xFF, (2u * 32597) >> 8);
  EXPECT_EQ(output->PixelAt(2, 0) & 0xFF, 0u);
  // 3 x 32597 >> 8 = 381, which must stop at 255 and not wrap round to 125.
  EXPECT_EQ(output->PixelAt(3, 0) & 0xFF, 255u);
}

TEST(ColorBalance, ABlackReferenceTurnsThePictureBlackKeepingAlpha) {
  auto input = PhotoLikeFrame(7, 5, 4);
  // With all three values 0 the average is 0. The lower limit of 1 keeps the division defined, so
  // each gain is 0 / 1 = 0 and every colour becomes 0.
  auto output = RenderOutput("QuarlithColorCorrect", *input, {{1, 0}, {2, 0}, {3, 0}});
  ASSERT_TRUE(output);
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 7; ++x) EXPECT_EQ(output->PixelAt(x, y), input->PixelAt(x, y) & 0xFF000000u);
}

TEST(ColorBalance, WholePicturesMatchTheNumpyWorking) {
  // The second case has a reference channel of 0, a negative Boost and adjustments at both ends of
  // their range, so limits and signs are compared with the script too.
  const std::pair<Settings, std::vector<double>> cases[] = {
      {{}, {205, 127, 50, 0, 0, 0, 0}},
      {{{1, 90}, {2, 0}, {3, 240}, {4, -63}, {5, 100}, {6, -100}, {7, 41}}, {90, 0, 240, -63, 100, -100, 41}},
  };
  for (const auto& [settings, args] : cases) {
    auto input = PhotoLikeFrame(11, 7, 21);
    auto expected = Oracle("colorbalance", *input, args);
    ASSERT_TRUE(expected);
    auto output = RenderOutput("QuarlithColorCorrect", *input, settings);
    ASSERT_TRUE(output);
    EXPECT_EQ(CountDifferences(*output, *expected), 0);
  }
}

// --- Color Cycle --------------------------------------------------------------------------

TEST(ColorCycle, OffsetsSetThePhaseAtTimeZero) {
  // Rate 0, Threshold 0: phase = trunc(Offset x 0.959): 34 -> 32, 67 -> 64, 0 -> 0.
  // Phase 32 puts (green, red, blue) in the blue, green, red bytes; 64 (red, blue, green).
  const uint32_t r = 200, g = 90, b = 17;
  auto input = Frame(3, 4, Pixel(r, g, b, 5));
  struct Row {
    double offset;
    uint32_t want;
  };
  // 34 and 67 are the smallest whole offsets that reach the two phases: 33 x 0.959 = 31.6 still
  // gives 31, and 66 x 0.959 = 63.3 gives 63. At phase 0 the picture comes out unchanged.
  for (const Row& row : {Row{34, Pixel(b, r, g, 5)}, Row{67, Pixel(g, b, r, 5)}, Row{0, Pixel(r, g, b, 5)}}) {
    auto output = RenderOutput("QuarlithColorCycle", *input, {{1, 0}, {3, 0}, {2, row.offset}});
    ASSERT_TRUE(output);
    EXPECT_EQ(output->PixelAt(2, 3), row.want) << row.offset;
  }
}

TEST(ColorCycle, TheDefaultsAdvanceFivePhasesAFrameAndLeaveDarkPixelsAlone) {
  auto input = PhotoLikeFrame(9, 6, 77);
  input->SetPixel(0, 0, Pixel(183, 100, 100));  // sum 383: below the default threshold 384
  input->SetPixel(1, 0, Pixel(184, 100, 100));  // 384: cycles
  auto session = videotest::OpenEffect("QuarlithColorCycle");
  // A cycle has 96 phases. Frame 19 is at phase 95, the last one; frame 20 has gone round to 100 -
  // 96 = 4, and frame 41 to 205 - 2 x 96 = 13. One session renders them all with gaps between, so
  // the phase has to follow from the time and not from a count of frames drawn.
  for (int64_t frame : {0, 1, 7, 19, 20, 41}) {
    SCOPED_TRACE(frame);
    auto expected = Oracle("colorcycle", *input, {50, 0, 50, double(frame)});
    ASSERT_TRUE(expected);
    auto result = session->Render(input.get(), RequestAt(frame));
    ASSERT_TRUE(result.output);
    EXPECT_EQ(CountDifferences(*result.output, *expected), 0);
    // Checked at each of these phases: a pixel below the threshold never takes part.
    EXPECT_EQ(result.output->PixelAt(0, 0), input->PixelAt(0, 0));
  }
  // Frame 7: phase 35, band 32..63 with a = 3: blue byte = (184 x 3) / 32 + (100 x 29) / 32
  // = 17 + 90 (red toward, green from).
  auto frame7 = session->Render(input.get(), RequestAt(7));
  // The two products are divided and truncated one by one: 552 / 32 = 17.25 gives 17 and 2900 / 32
  // = 90.6 gives 90.
  EXPECT_EQ(frame7.output->PixelAt(1, 0) & 0xFF, 17u + 90u);
}

TEST(ColorCycle, ATimeBeforeTheClipTakesThePhaseOneCycleOn) {
  // Frame -7 at the default rate: trunc(-7 x 5) = -35, whose remainder -35 stands for
  // phase 61; frame 1 with Offset 59 has phase trunc(5 + 56.581) = 61 too.
  auto input = PhotoLikeFrame(10, 6, 15);
  auto before = RequestAt(0);
  // Only the current time is replaced; the rest of the request stays as for frame 0.
  before.current = video::TimeRecord{-7, 30, 1};
  // Threshold 0 lets the dark pixels cycle too, so the whole picture takes part in the comparison.
  auto early = RenderOutput("QuarlithColorCycle", *input, {{3, 0}}, before);
  auto later = RenderOutput("QuarlithColorCycle", *input, {{3, 0}, {2, 59}}, RequestAt(1));
  ASSERT_TRUE(early && later);
  EXPECT_TRUE(videotest::SamePicture(*early, *later));
  // Without this check an effect that left both pictures alone would pass the comparison above.
  EXPECT_FALSE(videotest::SamePicture(*early, *input));
}

TEST(ColorCycle, ThresholdHundredChangesNoPixel) {
  auto input = PhotoLikeFrame(8, 8, 9);
  // White has the largest possible sum, 765, and must still not cycle. Its alpha of 0 must come
  // through as well.
  input->SetPixel(3, 3, Grey(255, 0));
  // Frame 13 with Offset 50 has phase trunc(65 + 47.95) = 112, that is 16 after one cycle. This is
  // halfway through the first band, so a coloured pixel that did cycle would look different.
  auto output = RenderOutput("QuarlithColorCycle", *input, {{3, 100}, {2, 50}}, RequestAt(13));
  ASSERT_TRUE(output);
  EXPECT_TRUE(videotest::SamePicture(*output, *input));
}

// --- Depths, row orders and strides -------------------------------------------------------

struct EffectCase {
  const char* file;
  Settings settings;
};

// Settings that make each effect do visible work: LineDrawing gets a black pen because its default
// one matches the paper, and Color Cycle a low threshold so that more pixels take part.
const EffectCase kEffectCases[] = {
    {"QuarlithPastelPaint", {{4, 50}, {5, 40}}},
    {"QuarlithLineDrawing", {{4, 0}, {5, 0}, {6, 0}, {7, 40}}},
    {"QuarlithMetal", {}},
    {"QuarlithColorCorrect", {{4, 30}}},
    {"QuarlithColorCycle", {{3, 20}, {2, 40}}},
};

TEST(ArtFrames, TwentyFourBitFramesGiveTheSameColoursStepByTheirOwnSizeAndGetNoAlpha) {
  for (const EffectCase& c : kEffectCases) {
    auto reference = PhotoLikeFrame(17, 11, 31);
    for (int32_t y = 0; y < 11; ++y)
      for (int32_t x = 0; x < 17; ++x) reference->SetPixel(x, y, reference->PixelAt(x, y) | 0xFF000000u);
    auto want = RenderOutput(c.file, *reference, c.settings, RequestAt(5));
    ASSERT_TRUE(want);
    for (const auto& [inBits, outBits] : {std::pair{24, 24}, std::pair{24, 32}, std::pair{32, 24}}) {
      SCOPED_TRACE(::testing::Message() << c.file << " " << inBits << " -> " << outBits);
      // The 24-bit inputs are also bottom-up and all inputs are padded, so a step by the wrong
      // pixel size or stride would shift the picture.
      auto input = Frame(17, 11, 0, inBits == 24, 3, inBits);
      for (int32_t y = 0; y < 11; ++y)
        for (int32_t x = 0; x < 17; ++x) input->SetPixel(x, y, reference->PixelAt(x, y));
      auto request = RequestAt(5);
      request.outputLayout = FrameLayout{0, 0, 5, false, outBits};
      auto output = RenderOutput(c.file, *input, c.settings, request);
      ASSERT_TRUE(output);
      ASSERT_EQ(output->Layout().bitsPerPixel, outBits);
      // Bytes between the rows belong to the host; a row written with four bytes a pixel into a
      // 24-bit frame would run into them.
      EXPECT_TRUE(output->PaddingIntact());
      // Colours as from the 32-bit frame; a 32-bit output of a 24-bit input is opaque
      // where the effect keeps the input's alpha.
      EXPECT_EQ(CountDifferences(*output, *want, outBits == 32), 0);
    }
  }
}

TEST(ArtFrames, OtherDepthsAreRefusedAndNothingIsDrawn) {
  for (const EffectCase& c : kEffectCases) {
    // A wrong depth on the input side, on the output side and on both.
    for (const auto& [inBits, outBits] : {std::pair{16, 32}, std::pair{32, 16}, std::pair{8, 8}}) {
      SCOPED_TRACE(::testing::Message() << c.file << " " << inBits << " -> " << outBits);
      auto input = Frame(9, 7, 0, false, 0, inBits);
      // The frame is top-down, so row 0 is the start of its memory and the fill covers padding
      // too. Copied input would show up as non-zero bytes in the output.
      std::memset(input->PictureRow(0), 0x77, size_t(input->Stride()) * 7);
      auto session = videotest::OpenEffect(c.file);
      auto request = RequestAt(0);
      request.outputLayout = FrameLayout{0, 0, 0, false, outBits};
      auto result = RenderWith(*session, *input, c.settings, request);
      // Begin accepts the frames; the refusal comes from Render, before it writes anything.
      EXPECT_EQ(result.begin, video::kOk);
      EXPECT_EQ(result.render, video::kNoInputFrame);
      ASSERT_TRUE(result.output);
      const uint8_t* bytes = result.output->PictureRow(0);
      // Counts zero bytes over all seven rows with their padding, so one written byte of another
      // value is enough to fail.
      EXPECT_EQ(std::count(bytes, bytes + size_t(result.output->Stride()) * 7, 0), result.output->Stride() * 7);
    }
  }
}

TEST(ArtFrames, BottomUpAndPaddedFramesGiveTheSamePictureByRow) {
  for (const EffectCase& c : kEffectCases) {
    SCOPED_TRACE(c.file);
    auto topDown = PhotoLikeFrame(15, 12, 64);
    auto want = RenderOutput(c.file, *topDown, c.settings, RequestAt(2));
    ASSERT_TRUE(want);
    for (const auto& [bottomUp, padding] : {std::pair{true, 0}, std::pair{false, 12}, std::pair{true, 7}}) {
      auto input = topDown->CopyAs(FrameLayout{0, 0, padding, bottomUp, 32});
      auto request = RequestAt(2);
      // The output always has the opposite row order to the input and four more bytes of padding,
      // so an effect that used one frame's stride or direction for the other would fail.
      request.outputLayout = FrameLayout{0, 0, padding + 4, !bottomUp, 32};
      auto output = RenderOutput(c.file, *input, c.settings, request);
      ASSERT_TRUE(output);
      EXPECT_TRUE(output->PaddingIntact());
      EXPECT_EQ(CountDifferences(*output, *want), 0) << bottomUp << " " << padding;
    }
  }
}

TEST(ArtFrames, AnOutputSmallerThanTheInputIsDrawnWithinItsOwnBounds) {
  for (const EffectCase& c : kEffectCases) {
    SCOPED_TRACE(c.file);
    auto input = PhotoLikeFrame(20, 14, 12);
    auto request = RequestAt(0);
    // The 9 x 6 output is smaller than the 20 x 14 input in both directions. Colours are not
    // compared here; the test is about the size and about the padding, which a loop running to the
    // input's width would overwrite.
    request.outputWidth = 9;
    request.outputHeight = 6;
    request.outputLayout = FrameLayout{0, 0, 2, false, 32};
    auto output = RenderOutput(c.file, *input, c.settings, request);
    ASSERT_TRUE(output);
    EXPECT_EQ(output->Width(), 9);
    EXPECT_TRUE(output->PaddingIntact());
  }
}

}  // namespace
