// Every video deliverable of the suite rendered over a grid of frames: sizes from one
// pixel to 4096 x 2160, both row orders, rows padded to strides that are not multiples
// of four, 24-bit frames for every family but TQV, parameters at their minimum,
// default and maximum, and the start, middle and end of a clip, each family with its
// source clip or neighbour frames. Each case renders twice, each time on a new thread
// (whose random generator starts alike) into an output filled with a different
// sentinel: every pixel must come out the same both times, which shows it was written
// and that the render repeats byte for byte (a deliverable that refuses the frames'
// depth must fail the render and leave every pixel as it was); the row padding of every
// frame and every byte of the input and source frames must stay as they were. The sanitizer build
// checks every access and every allocation on top.
//
// The covering grid (run by default) renders every size, order, depth, setting and clip
// position at least once across the deliverables, and everything at the small sizes;
// the full grid renders every case for every deliverable and is meant for the release
// build: ctest --test-dir build/release -L video-sweep-full.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "hosts/video/HostSources.h"
#include "tests/video/SuiteTable.h"
#include "tests/video/VideoTestSupport.h"
#include "video/host/EffectInterfaces.h"

namespace {

using videohost::FrameLayout;
using videohost::HostFrame;
using videotest::DeliverableRow;
using videotest::Family;

enum class Setting { kMinimum, kDefault, kMaximum };
const char* const kSettingNames[] = {"minimum", "default", "maximum"};

struct Size {
  int32_t width, height;
};
const Size kSmallSizes[] = {{1, 1}, {3, 1}, {1, 3}, {7, 5}};
const Size kMediumSizes[] = {{171, 128}, {641, 361}, {720, 480}, {721, 577}, {1023, 767}, {1025, 769}};
const Size kLargeSizes[] = {{1920, 1080}, {4096, 2160}};  // parameters at their defaults only

constexpr int32_t kClipFrames = 30;
const int64_t kClipPositions[] = {0, kClipFrames / 2, kClipFrames - 1};
// Row padding in bytes: strides of 32-bit frames that are not multiples of four.
constexpr int32_t kInputPadding = 3;
constexpr int32_t kOutputPadding = 5;
// What the output is filled with before each of the two renders.
constexpr uint32_t kSentinels[2] = {0xC3A55A3Cu, 0x3C5AA5C3u};

struct SweepCase {
  Size size;
  int32_t bits;
  bool inputBottomUp;  // the output is stored in the other order
  Setting setting;
  int64_t frame;
};

std::string Describe(const SweepCase& c) {
  return std::to_string(c.size.width) + "x" + std::to_string(c.size.height) + "x" + std::to_string(c.bits) +
         (c.inputBottomUp ? ", input bottom-up, output top-down" : ", input top-down, output bottom-up") +
         ", parameters at " + kSettingNames[int(c.setting)] + ", clip frame " + std::to_string(c.frame);
}

// Families driven with 24-bit frames: those that address pixels by the frame's own depth,
// and the adapter, whose library takes 32-bit frames only and which must refuse them.
bool DrivenWith24Bit(const DeliverableRow& row) { return row.family != Family::kTqv; }

// A deliverable that refuses the frames' depth fails the render as the adapter does when
// its library cannot take a frame (6144), without a pixel written.
constexpr video::Status kAdapterRenderPassFailed = 6144;
bool RefusesDepth(const DeliverableRow& row, int32_t bits) {
  return bits == 24 && videotest::Refuses24BitFrames(row.deliverable);
}

// The bytes of each pixel that every render writes. DeFlicker brightens the colour bytes
// and leaves a 32-bit pixel's fourth byte alone.
int32_t WrittenBytes(const DeliverableRow& row, int32_t bits) {
  if (bits == 24 || row.deliverable == "BrellinDeFlicker") return 3;
  return 4;
}

// The cases every deliverable renders in the full grid.
std::vector<SweepCase> FullGrid(const DeliverableRow& row) {
  std::vector<SweepCase> cases;
  std::vector<int32_t> depths = {32};
  if (DrivenWith24Bit(row)) depths.push_back(24);
  for (int32_t bits : depths)
    for (bool bottomUp : {false, true})
      for (int64_t frame : kClipPositions) {
        for (const Size* sizes : {kSmallSizes, kMediumSizes}) {
          const size_t count = sizes == kSmallSizes ? std::size(kSmallSizes) : std::size(kMediumSizes);
          for (size_t i = 0; i < count; ++i)
            for (Setting setting : {Setting::kMinimum, Setting::kDefault, Setting::kMaximum})
              cases.push_back({sizes[i], bits, bottomUp, setting, frame});
        }
        for (const Size& size : kLargeSizes) cases.push_back({size, bits, bottomUp, Setting::kDefault, frame});
      }
  return cases;
}

// The cases deliverable number `index` of the table renders in the covering grid: every
// small case (clip positions taking turns), one medium size whose size, setting, order
// and clip position turn from one deliverable to the next, and for a few deliverables one
// large size. Across the table every case of the full grid's kinds comes up.
std::vector<SweepCase> CoveringGrid(const DeliverableRow& row, size_t index) {
  std::vector<SweepCase> cases;
  std::vector<int32_t> depths = {32};
  if (DrivenWith24Bit(row)) depths.push_back(24);
  size_t turn = index;
  for (int32_t bits : depths) {
    for (const Size& size : kSmallSizes)
      for (bool bottomUp : {false, true})
        for (Setting setting : {Setting::kMinimum, Setting::kDefault, Setting::kMaximum})
          cases.push_back({size, bits, bottomUp, setting, kClipPositions[turn++ % 3]});
    const size_t k = index + (bits == 24 ? 3 : 0);
    const size_t round = k / std::size(kMediumSizes);
    cases.push_back({kMediumSizes[k % std::size(kMediumSizes)], bits, round % 2 == 1, Setting(round % 3),
                     kClipPositions[k % 3]});
  }
  // Large frames for a few deliverables of each family, in both orders and both depths
  // between them.
  const std::string& name = row.deliverable;
  if (name == "TQVSoftFocus") cases.push_back({kLargeSizes[1], 32, false, Setting::kDefault, kClipPositions[1]});
  if (name == "TQVSpins") cases.push_back({kLargeSizes[0], 32, true, Setting::kDefault, kClipPositions[2]});
  if (name == "BrellinFancyFrame") cases.push_back({kLargeSizes[0], 24, false, Setting::kDefault, kClipPositions[0]});
  if (name == "QuarlithFlashStrobe") cases.push_back({kLargeSizes[1], 24, true, Setting::kDefault, kClipPositions[1]});
  if (name == "QuarlithMetal") cases.push_back({kLargeSizes[0], 32, false, Setting::kDefault, kClipPositions[2]});
  if (name == "QuarlithLineDrawing") cases.push_back({kLargeSizes[1], 24, false, Setting::kDefault, kClipPositions[0]});
  if (name == "BrellinDeFlicker") cases.push_back({kLargeSizes[0], 32, true, Setting::kDefault, kClipPositions[1]});
  if (name == "QuarlithTrailStrobe") cases.push_back({kLargeSizes[0], 32, false, Setting::kDefault, kClipPositions[2]});
  if (name == "vextralumarel") {
    cases.push_back({kLargeSizes[1], 32, true, Setting::kDefault, kClipPositions[2]});
    cases.push_back({kLargeSizes[1], 24, false, Setting::kDefault, kClipPositions[1]});
  }
  return cases;
}

// A picture that differs from pixel to pixel and from one clip frame to the next.
std::unique_ptr<HostFrame> ClipPicture(const FrameLayout& layout, int32_t index) {
  auto frame = std::make_unique<HostFrame>(layout);
  const int32_t bytes = layout.bitsPerPixel / 8;
  const uint32_t v = static_cast<uint32_t>(index);
  for (int32_t y = 0; y < layout.height; ++y) {
    uint8_t* p = frame->PictureRow(y);
    for (int32_t x = 0; x < layout.width; ++x, p += bytes) {
      const uint32_t pixel = (((uint32_t(x) * 7 + uint32_t(y) * 13 + v) & 0xFF) << 24) |
                             (((uint32_t(x) * 3 ^ (29 * v)) & 0xFF) << 16) |
                             (((uint32_t(y) * 5 + 11 * v) & 0xFF) << 8) | ((uint32_t(x + y) + 37 * v) & 0xFF);
      std::memcpy(p, &pixel, static_cast<size_t>(bytes));
    }
  }
  return frame;
}

size_t RowBytes(const HostFrame& frame) {
  return static_cast<size_t>(frame.Width()) * static_cast<size_t>(frame.Layout().bitsPerPixel / 8);
}

std::unique_ptr<HostFrame> Copy(const HostFrame& frame) {
  auto copy = std::make_unique<HostFrame>(frame.Layout());
  for (int32_t y = 0; y < frame.Height(); ++y) std::memcpy(copy->PictureRow(y), frame.PictureRow(y), RowBytes(frame));
  return copy;
}

// Same layout, same picture bytes, and both paddings intact.
bool SameFrameBytes(const HostFrame& a, const HostFrame& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height() || a.Stride() != b.Stride()) return false;
  for (int32_t y = 0; y < a.Height(); ++y)
    if (std::memcmp(a.PictureRow(y), b.PictureRow(y), RowBytes(a)) != 0) return false;
  return a.PaddingIntact() && b.PaddingIntact();
}

void FillPixels(HostFrame& frame, uint32_t value) {
  const int32_t bytes = frame.Layout().bitsPerPixel / 8;
  std::vector<uint8_t> row(RowBytes(frame));
  for (size_t i = 0; i < row.size(); i += size_t(bytes)) std::memcpy(&row[i], &value, static_cast<size_t>(bytes));
  for (int32_t y = 0; y < frame.Height(); ++y) std::memcpy(frame.PictureRow(y), row.data(), row.size());
}

// Compares the two renders pixel by pixel over the written bytes; reports the first few
// pixels that kept a sentinel or came out differently.
void ExpectWrittenAlike(const HostFrame& first, const HostFrame& second, int32_t written) {
  const int32_t bytes = first.Layout().bitsPerPixel / 8;
  int64_t unwritten = 0, differing = 0;
  std::string examples;
  for (int32_t y = 0; y < first.Height(); ++y) {
    const uint8_t* a = first.PictureRow(y);
    const uint8_t* b = second.PictureRow(y);
    if (written == bytes && std::memcmp(a, b, RowBytes(first)) == 0) continue;
    for (int32_t x = 0; x < first.Width(); ++x) {
      const uint8_t* pa = a + x * bytes;
      const uint8_t* pb = b + x * bytes;
      if (std::memcmp(pa, pb, static_cast<size_t>(written)) == 0) continue;
      // A byte that kept each run's sentinel was not written; any other difference is
      // a render that did not repeat.
      bool kept = false, differs = false;
      for (int32_t j = 0; j < written; ++j) {
        if (pa[j] == pb[j]) continue;
        const bool sentinel = pa[j] == uint8_t(kSentinels[0] >> (8 * j)) && pb[j] == uint8_t(kSentinels[1] >> (8 * j));
        (sentinel ? kept : differs) = true;
      }
      unwritten += kept;
      differing += differs;
      if (unwritten + differing <= 4)
        examples += " (" + std::to_string(x) + "," + std::to_string(y) + (kept ? " unwritten" : "") +
                    (differs ? " differs" : "") + ")";
    }
  }
  EXPECT_EQ(unwritten, 0) << "output pixels left unwritten;" << examples;
  EXPECT_EQ(differing, 0) << "output pixels that differ between two alike renders;" << examples;
}

// Opens effect `effectIndex` of the row's deliverable with its parameters declared.
std::unique_ptr<videohost::EffectSession> OpenSession(const DeliverableRow& row, size_t effectIndex) {
  const videohost::VideoPlugin& plugin = videotest::Plugin(row.deliverable);
  video::Guid classId;
  video::ParseGuid(row.effects[effectIndex].classId.c_str(), classId);
  auto session = std::make_unique<videohost::EffectSession>(plugin, classId);
  session->DefineParameters();
  return session;
}

void Apply(videohost::EffectSession& session, Setting setting) {
  for (const videohost::HostParameter* parameter : session.Parameters().Declared()) {
    const videohost::ParameterInfo& info = parameter->Info();
    double low = info.min, high = info.max;
    if (info.type == video::kChoiceParameter) low = 0, high = info.itemCount - 1;
    if (info.type == video::kBoolParameter) low = 0, high = 1;
    if (info.type == video::kDataParameter) continue;  // the adapter's settings keep their default
    session.SetParameter(info.id, setting == Setting::kMinimum   ? low
                                  : setting == Setting::kMaximum ? high
                                                                 : info.defaultValue);
  }
}

// One case for one effect of the deliverable: two renders, then the checks.
void RenderCase(const DeliverableRow& row, size_t effectIndex, const SweepCase& c) {
  SCOPED_TRACE(row.deliverable + " effect " + std::to_string(effectIndex) + ": " + Describe(c));
  const FrameLayout inputLayout{c.size.width, c.size.height, kInputPadding, c.inputBottomUp, c.bits};
  const FrameLayout outputLayout{c.size.width, c.size.height, kOutputPadding, !c.inputBottomUp, c.bits};

  // The clip: three pictures taking turns, lent to the effect and never to be written.
  std::vector<std::unique_ptr<HostFrame>> pictures, originals;
  for (int32_t i = 0; i < 3; ++i) {
    pictures.push_back(ClipPicture(inputLayout, i));
    originals.push_back(Copy(*pictures.back()));
  }
  const videohost::HostClip clip{kClipFrames, nullptr,
                                 [&pictures](int32_t index) { return pictures[size_t(index) % 3].get(); }};

  auto session = OpenSession(row, effectIndex);
  if (row.family == Family::kStrobe) {
    ASSERT_EQ(session->AttachSource(clip, outputLayout, true), video::kOk);
  }
  int32_t before = 0, after = 0;
  if (row.deliverable == "BrellinDeFlicker") {
    ASSERT_EQ(session->AttachNeighbours(clip, &before, &after), video::kOk);
  }
  Apply(*session, c.setting);

  videohost::RenderRequest request = videotest::RequestAt(c.frame, kClipFrames);
  request.outputLayout = outputLayout;
  // The adapter's two-input effect takes the next clip picture as its second input.
  const bool twoInputs = row.family == Family::kAdapter && row.effects[effectIndex].pairFirst == 2;
  const bool refused = RefusesDepth(row, c.bits);
  std::unique_ptr<HostFrame> inputs[2], secondInputs[2], outputs[2];
  for (int run = 0; run < 2; ++run) {
    // A fresh input each time: an effect may leave the host's frame transformed.
    inputs[run] = Copy(*originals[size_t(c.frame % 3)]);
    HostFrame* input = inputs[run].get();
    if (twoInputs) {
      secondInputs[run] = Copy(*originals[size_t(c.frame + 1) % 3]);
      request.secondInput = secondInputs[run].get();
    }
    auto output = std::make_unique<HostFrame>(outputLayout);
    FillPixels(*output, kSentinels[run]);
    const HostFrame* handed = output.get();
    session->Recycle(std::move(output));
    videohost::RenderResult result = videotest::RenderOnFreshThread(*session, input, request);
    EXPECT_EQ(result.begin, video::kOk);
    EXPECT_EQ(result.render, refused ? kAdapterRenderPassFailed : video::kOk);
    EXPECT_EQ(result.end, video::kOk);
    ASSERT_TRUE(result.output);
    ASSERT_EQ(result.output.get(), handed) << "the host's recycled output was not used";
    if (refused) {
      HostFrame filled(outputLayout);
      FillPixels(filled, kSentinels[run]);
      EXPECT_TRUE(SameFrameBytes(*result.output, filled)) << "a refused output was written";
    }
    EXPECT_TRUE(result.output->PaddingIntact()) << "output row padding written";
    EXPECT_TRUE(SameFrameBytes(*input, *originals[size_t(c.frame % 3)])) << "input frame written";
    if (twoInputs) {
      EXPECT_TRUE(SameFrameBytes(*secondInputs[run], *originals[size_t(c.frame + 1) % 3])) << "second input written";
    }
    outputs[run] = std::move(result.output);
  }
  if (!refused) ExpectWrittenAlike(*outputs[0], *outputs[1], WrittenBytes(row, c.bits));
  for (size_t i = 0; i < pictures.size(); ++i)
    EXPECT_TRUE(SameFrameBytes(*pictures[i], *originals[i])) << "source frame " << i << " written";
  EXPECT_TRUE(session->Unreleased().empty()) << ::testing::PrintToString(session->Unreleased());
}

std::string RowName(const ::testing::TestParamInfo<DeliverableRow>& info) { return info.param.deliverable; }

size_t RowIndex(const DeliverableRow& row) {
  const auto& rows = videotest::SuiteRows();
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].deliverable == row.deliverable) return i;
  return 0;
}

class SuiteSweep : public ::testing::TestWithParam<DeliverableRow> {
 protected:
  void SetUp() override {
    const DeliverableRow& row = GetParam();
    if (videotest::DeliverablePath(row.deliverable).empty())
      GTEST_SKIP() << row.deliverable << " is not in this build's deliverable list yet";
    if (row.family == Family::kAdapter) {
#ifdef LUMAREL_SETTINGS_FILE
      // The adapter finds its library through the settings store; this one names the
      // stand-in built beside the tests.
      setenv("SUITE_SETTINGS_FILE", LUMAREL_SETTINGS_FILE, 1);
#else
      GTEST_SKIP() << "the stand-in for the adapter's library is not in this build";
#endif
    }
  }

  void Sweep(const std::vector<SweepCase>& cases) {
    const DeliverableRow& row = GetParam();
    for (size_t effect = 0; effect < row.effects.size(); ++effect)
      for (const SweepCase& c : cases) {
        RenderCase(row, effect, c);
        if (HasFatalFailure()) return;
      }
  }
};

TEST_P(SuiteSweep, RendersTheCoveringGridIntoEveryPixelAlikeAndInsideItsFrames) {
  Sweep(CoveringGrid(GetParam(), RowIndex(GetParam())));
}

// The whole grid for every deliverable: for the release build (see the top of this file).
TEST_P(SuiteSweep, DISABLED_RendersTheFullGridIntoEveryPixelAlikeAndInsideItsFrames) { Sweep(FullGrid(GetParam())); }

INSTANTIATE_TEST_SUITE_P(Suite, SuiteSweep, ::testing::ValuesIn(videotest::SuiteRows()), RowName);

}  // namespace
