// Every video deliverable the build lists, driven as a careless host would drive it: Begin,
// Render and End out of order, or ended with another output frame; null input records,
// holders, frames, hosts, contexts and timings; frames (input, source and neighbour frames
// alike, or the output) that report a size of 0, a negative size, a size whose bytes
// overflow 32 bits, a negative stride, a stride shorter than a row, no pixels or another
// depth, and real 24-bit frames where the effects take 32-bit frames only; a frame rate
// of 0 and times at the ends of the 64-bit range; and the memory a frame of any size
// needs, asked of the family that answers it. Nothing may crash, and nothing may be read
// or written outside the frames' real buffers (the sanitizer build checks every access;
// the frames' row padding must stay as it was). A frame the effect cannot use is refused
// with a status, not rendered. Deliverables come from the build's manifest and their
// effects from their own registration, so one added later is driven without a new line
// here. The frames are tiny: about a second in all.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hosts/video/HostSources.h"
#include "tests/video/SuiteTable.h"
#include "tests/video/VideoTestSupport.h"
#include "video/host/EffectInterfaces.h"

namespace {

using videohost::EffectSession;
using videohost::FrameLayout;
using videohost::HostFrame;
using video::Status;

constexpr int32_t kClipFrames = 10;
constexpr int64_t kFrame = 4;
// Small frames with padded rows, the output stored in the other row order.
const FrameLayout kInputLayout{5, 3, 3, false, 32};
const FrameLayout kOutputLayout{5, 3, 5, true, 32};
constexpr int32_t kRowBytes = 5 * 4;

// What a frame reports instead of its layout: the cases of frames no effect can use.
struct FrameCase {
  const char* name;
  HostFrame::Report report;
};

HostFrame::Report Size(int32_t width, int32_t height, int32_t stride) {
  HostFrame::Report report;
  report.width = width;
  report.height = height;
  report.stride = stride;
  return report;
}
HostFrame::Report Stride(int32_t stride) {
  HostFrame::Report report;
  report.stride = stride;
  return report;
}
HostFrame::Report Depth(int32_t bits) {
  HostFrame::Report report;
  report.bitsPerPixel = bits;
  return report;
}
HostFrame::Report NoPixels() {
  HostFrame::Report report;
  report.noPixels = true;
  return report;
}

const FrameCase kUnusableFrames[] = {
    {"width 0", Size(0, 3, kRowBytes)},
    {"height 0", Size(5, 0, kRowBytes)},
    {"size 0 x 0 and stride 0", Size(0, 0, 0)},
    {"negative width", Size(-5, 3, kRowBytes)},
    {"negative height", Size(5, -3, kRowBytes)},
    // Sizes whose byte counts do not fit 32 bits: each must be refused before anything
    // is allocated for it or read from it.
    {"65536 x 65536", Size(65536, 65536, 65536 * 4)},
    {"46341 x 46341", Size(46341, 46341, 46341 * 4)},
    {"1 x 2^31-1", Size(1, INT32_MAX, 4)},
    {"2^29 x 1", Size(1 << 29, 1, INT32_MAX)},
    {"stride overflowing with the height", Size(5, 1 << 20, 1 << 12)},
    {"negative stride", Stride(-kRowBytes)},
    {"negative stride of the most negative value", Stride(INT32_MIN)},
    {"stride 0", Stride(0)},
    {"stride one byte short of a row", Stride(kRowBytes - 1)},
    {"stride one pixel short of a row", Stride(kRowBytes - 4)},
    {"no pixels", NoPixels()},
    {"0 bits per pixel", Depth(0)},
    {"8 bits per pixel", Depth(8)},
    {"16 bits per pixel", Depth(16)},
    {"64 bits per pixel", Depth(64)},
};

// One effect of a deliverable, opened with its parameters declared, a source clip and
// neighbour frames attached (for the effects that take them), an input frame and, for
// an effect of two inputs, a second one.
class Harness {
 public:
  Harness(const std::string& deliverable, const video::Guid& classId, bool twoInputs) {
    session_ = std::make_unique<EffectSession>(videotest::Plugin(deliverable), classId);
    session_->DefineParameters();
    clip_ = {kClipFrames, [this](int32_t index) {
               auto frame = videohost::IndexedClipFrame(kInputLayout, index);
               frame->Misreport(sourceReport);
               return frame;
             }};
    takesSource_ = session_->AttachSource(clip_, kInputLayout, true) == video::kOk;
    int32_t before = 0, after = 0;
    session_->AttachNeighbours(clip_, &before, &after);
    input_ = videotest::PatternFrame(kInputLayout.width, kInputLayout.height, false, kInputLayout.rowPadding);
    request_ = videotest::RequestAt(kFrame, kClipFrames);
    request_.outputLayout = kOutputLayout;
    if (twoInputs) {
      second_ = videotest::PatternFrame(kInputLayout.width, kInputLayout.height, true, kInputLayout.rowPadding);
      request_.secondInput = second_.get();
    }
  }

  EffectSession& Session() { return *session_; }
  video::IEffect* Effect() { return session_->Effect(); }
  HostFrame* Input() { return input_.get(); }
  videohost::RenderRequest& Request() { return request_; }
  videohost::HostRenderHost& RenderHost() { return session_->RenderHostForSetUp(); }
  video::IFrameHolder* OutputHolder() { return &session_->OutputHolder(); }
  // The effect renders from a source clip rather than from its input frame.
  bool TakesSource() const { return takesSource_; }

  // The input frames, and every frame of the source clip and of the neighbours made from
  // now on, report `report`.
  void MisreportInputs(const HostFrame::Report& report) {
    input_->Misreport(report);
    if (second_) second_->Misreport(report);
    sourceReport = report;
  }

  // Frames of the source clip and of the neighbours report this.
  HostFrame::Report sourceReport;

  // The input frames become real frames of `bits` per pixel with the same picture; the
  // output is prepared at that depth too.
  void UseDepth(int32_t bits) {
    FrameLayout layout = kInputLayout;
    layout.bitsPerPixel = bits;
    input_ = input_->CopyAs(layout);
    if (second_) {
      second_ = second_->CopyAs(FrameLayout{0, 0, layout.rowPadding, true, bits});
      request_.secondInput = second_.get();
    }
    request_.outputLayout.bitsPerPixel = bits;
  }

  // The output frame's picture is as PrepareOutput made it (all bytes 0).
  bool OutputUntouched() {
    const HostFrame* output = session_->OutputHolder().Frame();
    if (output == nullptr) return true;
    const HostFrame blank(output->Layout());
    return videotest::SamePicture(*output, blank);
  }

  // No byte of the real buffers outside the pictures written; the input frames unwritten.
  void ExpectBuffersIntact() {
    EXPECT_TRUE(input_->PaddingIntact()) << "input row padding written";
    if (second_) {
      EXPECT_TRUE(second_->PaddingIntact()) << "second input row padding written";
    }
    HostFrame* output = session_->OutputHolder().Frame();
    if (output != nullptr) {
      EXPECT_TRUE(output->PaddingIntact()) << "output row padding written";
    }
  }

 private:
  std::unique_ptr<EffectSession> session_;
  videohost::HostClip clip_;
  bool takesSource_ = false;
  std::unique_ptr<HostFrame> input_, second_;
  videohost::RenderRequest request_;
};

struct Step {
  Status begin = video::kOk, render = video::kOk, end = video::kOk;
  bool Refused() const { return begin != video::kOk || render != video::kOk; }
};

// Begin, Render, End, each whatever the one before answered (a careless host).
Step RunAll(Harness& h, HostFrame* input) {
  Step step;
  step.begin = h.Session().Begin(input, h.Request());
  step.render = h.Session().RenderStep();
  step.end = h.Session().End();
  return step;
}

// The orders of calls a host should not make, each from a fresh effect object.
enum class Call { kBegin, kRender, kEnd, kReset };

struct OrderCase {
  const char* name;
  std::vector<Call> calls;
};

constexpr Call B = Call::kBegin, R = Call::kRender, E = Call::kEnd, X = Call::kReset;
const OrderCase kOrderCases[] = {
    {"End without Begin", {E}},
    {"Render without Begin", {R, E}},
    {"Begin twice", {B, B, R, E}},
    {"Render twice and End twice", {B, R, R, E, E}},
    {"Render after End", {B, R, E, R, E}},
    {"a frame never ended, then the next", {B, R, B, R, E}},
    {"Reset between Begin and End", {B, X, R, E}},
};

void RunCalls(Harness& h, const std::vector<Call>& calls) {
  for (Call call : calls) {
    if (call == Call::kBegin) h.Session().Begin(h.Input(), h.Request());
    if (call == Call::kRender) h.Session().RenderStep();
    if (call == Call::kEnd) h.Session().End();
    if (call == Call::kReset) h.Effect()->Reset();
  }
}

// Begin, Render and End straight on the effect with the objects given, no render context
// or timing among them.
void RunRaw(Harness& h, video::IFrameHolder* output, const video::InputsRecord* inputs, video::IRenderHost* host) {
  h.Effect()->Begin(output, inputs, nullptr, 0, host);
  h.Effect()->Render(output, inputs, nullptr, nullptr, host);
  h.Effect()->End(output, 0, 0, 0, 0);
}

// An inputs record of one holder that lends `frame`.
struct OneInput {
  explicit OneInput(HostFrame* frame) { holder.Borrow(frame); }
  videohost::HostFrameHolder holder;
  video::IFrameHolder* holders[1] = {&holder};
  const video::InputsRecord record{1, holders};
};

// Null in every place the host passes an object, each from a fresh effect object.
struct NullCase {
  const char* name;
  std::function<void(Harness&)> run;
};

const NullCase kNullCases[] = {
    {"no inputs record", [](Harness& h) { RunRaw(h, h.OutputHolder(), nullptr, &h.RenderHost()); }},
    {"an inputs record without holders",
     [](Harness& h) {
       const video::InputsRecord inputs{1, nullptr};
       RunRaw(h, h.OutputHolder(), &inputs, &h.RenderHost());
     }},
    {"null holders, and a count of 0 or below",
     [](Harness& h) {
       video::IFrameHolder* holders[2] = {nullptr, nullptr};
       for (int32_t count : {2, 0, -1}) {
         const video::InputsRecord inputs{count, holders};
         RunRaw(h, h.OutputHolder(), &inputs, &h.RenderHost());
       }
     }},
    {"no output holder",
     [](Harness& h) {
       OneInput in(h.Input());
       RunRaw(h, nullptr, &in.record, &h.RenderHost());
     }},
    {"an output holder the host leaves without a frame",
     [](Harness& h) {
       OneInput in(h.Input());
       videohost::HostFrameHolder out;
       RunRaw(h, &out, &in.record, &h.RenderHost());
     }},
    {"no host, render context or timing",
     [](Harness& h) {
       OneInput in(h.Input());
       RunRaw(h, h.OutputHolder(), &in.record, nullptr);
     }},
};

// Times of a host that reports a frame rate of 0, or records of 0 everywhere.
struct TimeCase {
  const char* name;
  std::function<void(videohost::RenderRequest&)> set;
};

const TimeCase kTimeCases[] = {
    {"frame rate 0/0", [](videohost::RenderRequest& r) { r.frameRate = video::TimeRecord{0, 0, 0}; }},
    {"frame rate 30/0", [](videohost::RenderRequest& r) { r.frameRate = video::TimeRecord{120, 30, 0}; }},
    {"frame rate 0/1", [](videohost::RenderRequest& r) { r.frameRate = video::TimeRecord{0, 0, 1}; }},
    {"every time record 0",
     [](videohost::RenderRequest& r) {
       r.frameRate = r.start = r.duration = r.current = video::TimeRecord{0, 0, 0};
     }},
    {"a negative frame rate", [](videohost::RenderRequest& r) { r.frameRate = video::TimeRecord{120, -30, 1}; }},
    {"times at the ends of the 64-bit range",
     [](videohost::RenderRequest& r) {
       r.frameRate = video::TimeRecord{INT64_MIN, -1, -1};
       r.current = video::TimeRecord{INT64_MAX, 1, INT64_MIN};
       r.start = video::TimeRecord{INT64_MIN, 1, 1};
       r.duration = video::TimeRecord{INT64_MAX, INT64_MIN, -1};
       r.frameIndex = INT32_MIN;
     }},
    {"the timing's own clip at 0 frames per second",
     [](videohost::RenderRequest& r) {
       r.timing.fpsNumerator = 0;
       r.timing.fpsDenominator = 0;
     }},
};

class SuiteMisuse : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
#ifdef LUMAREL_SETTINGS_FILE
    // A deliverable that finds an outside library through the settings store finds the
    // stand-in built beside the tests; the store the run was given comes back afterwards.
    if (const char* settings = std::getenv("SUITE_SETTINGS_FILE")) settings_ = settings;
    setenv("SUITE_SETTINGS_FILE", LUMAREL_SETTINGS_FILE, 1);
#endif
    const videohost::RegistrationResult registration = videotest::Plugin(GetParam()).Register();
    ASSERT_FALSE(registration.effects.empty()) << GetParam() << " registers no effect";
    effects_ = registration.effects;
  }

  // Runs `body` once for each effect the deliverable registers, on a fresh harness.
  void ForEachEffect(const std::string& what, const std::function<void(Harness&)>& body) {
    for (size_t i = 0; i < effects_.size(); ++i) {
      SCOPED_TRACE(GetParam() + " effect " + std::to_string(i) + ": " + what);
      Harness h(GetParam(), effects_[i].classId, effects_[i].pairFirst == 2);
      body(h);
      h.ExpectBuffersIntact();
    }
  }

  void TearDown() override {
#ifdef LUMAREL_SETTINGS_FILE
    if (settings_) {
      setenv("SUITE_SETTINGS_FILE", settings_->c_str(), 1);
    } else {
      unsetenv("SUITE_SETTINGS_FILE");
    }
#endif
  }

  std::vector<videohost::EffectRecord> effects_;
  std::optional<std::string> settings_;
};

TEST_P(SuiteMisuse, CallsOutOfOrderNeitherCrashNorReachOutsideTheFrames) {
  for (const OrderCase& c : kOrderCases) ForEachEffect(c.name, [&c](Harness& h) { RunCalls(h, c.calls); });
}

TEST_P(SuiteMisuse, NullObjectsInEveryPlaceNeitherCrashNorReachOutsideTheFrames) {
  for (const NullCase& c : kNullCases) ForEachEffect(c.name, c.run);
  // The host's own input holder without a frame: an effect that renders its input refuses.
  ForEachEffect("an input holder without a frame", [](Harness& h) {
    const Step step = RunAll(h, nullptr);
    if (!h.TakesSource()) {
      EXPECT_EQ(step.begin, video::kNoInputFrame);
    }
  });
}

TEST_P(SuiteMisuse, InputAndSourceFramesItCannotUseAreRefused) {
  for (const FrameCase& c : kUnusableFrames)
    ForEachEffect(std::string("input and source frames: ") + c.name, [&c](Harness& h) {
      h.MisreportInputs(c.report);
      const Step step = RunAll(h, h.Input());
      // An effect that reads its input's pixels itself refuses; one that renders from a
      // source clip, or hands the input to the host to copy, may go on without them.
      if (!h.TakesSource() && h.Input()->CopyModes().empty()) {
        EXPECT_TRUE(step.Refused());
      }
    });
}

TEST_P(SuiteMisuse, OutputFramesItCannotUseAreRefused) {
  for (const FrameCase& c : kUnusableFrames)
    ForEachEffect(std::string("output frame: ") + c.name, [&c](Harness& h) {
      h.RenderHost().onPrepare = [&c](HostFrame& frame) { frame.Misreport(c.report); };
      const Step step = RunAll(h, h.Input());
      // An effect that only hands the output to the host to copy into (which this host
      // refuses for such a frame) may answer 0; then no pixel of it may have changed.
      if (!step.Refused()) {
        EXPECT_TRUE(h.OutputUntouched()) << "an output frame not refused was written";
      }
    });
}

TEST_P(SuiteMisuse, AFrameRateOfZeroAndTimesAtTheExtremesRenderWithoutFault) {
  for (const TimeCase& c : kTimeCases)
    ForEachEffect(c.name, [&c](Harness& h) {
      c.set(h.Request());
      RunAll(h, h.Input());
    });
}

// A host that ends a frame with another output frame than the one it prepared: larger,
// smaller, and stored in the other row order. Only the pictures may be written.
TEST_P(SuiteMisuse, EndingWithAnotherOutputFrameStaysInsideIt) {
  const FrameLayout others[] = {{9, 7, 2, false, 32}, {2, 2, 1, true, 32}, {5, 3, 0, false, 32}};
  for (const FrameLayout& layout : others)
    ForEachEffect("End with a " + std::to_string(layout.width) + " x " + std::to_string(layout.height) + " frame",
                  [&layout](Harness& h) {
                    h.Session().Begin(h.Input(), h.Request());
                    h.Session().RenderStep();
                    HostFrame other(layout);
                    videohost::HostFrameHolder holder;
                    holder.Borrow(&other);
                    h.Effect()->End(&holder, 0, 0, 0, 0);
                    EXPECT_TRUE(other.PaddingIntact()) << "row padding of the other frame written";
                  });
}

// The family that sets no kind at registration carries MemoryNeeded and MemoryTotal; a
// host may ask them for any size, and they answer a byte count of 0 to 2^31-1, the total
// never below the need.
TEST_P(SuiteMisuse, MemoryAskedForAnySizeIsAByteCountThatFits) {
  const int32_t sizes[] = {0, 1, -1, 5, 46341, 65536, INT32_MAX, INT32_MIN};
  for (size_t i = 0; i < effects_.size(); ++i) {
    if (effects_[i].hasKind) continue;
    SCOPED_TRACE(GetParam() + " effect " + std::to_string(i));
    Harness h(GetParam(), effects_[i].classId, false);
    video::IEffectWithMemory* effect = h.Session().EffectWithMemory();
    for (int32_t width : sizes)
      for (int32_t height : sizes) {
        const int32_t needed = effect->MemoryNeeded(width, height);
        const int32_t total = effect->MemoryTotal(width, height);
        EXPECT_GE(needed, 0) << width << " x " << height;
        EXPECT_GE(total, needed) << width << " x " << height;
      }
  }
}

INSTANTIATE_TEST_SUITE_P(Suite, SuiteMisuse, ::testing::ValuesIn(videotest::ManifestDeliverables("video")),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// The deliverables of the manifest whose effects take 32-bit frames only.
std::vector<std::string> ThirtyTwoBitOnlyDeliverables() {
  std::vector<std::string> names;
  for (const std::string& name : videotest::ManifestDeliverables("video"))
    if (videotest::Refuses24BitFrames(name)) names.push_back(name);
  return names;
}

class SuiteMisuseOf32BitOnly : public SuiteMisuse {};

// Real 24-bit frames, input and output: the render is refused and no byte of any frame is
// written (a library handed such a frame as 32-bit would read and write past the rows).
TEST_P(SuiteMisuseOf32BitOnly, FramesOf24BitsAreRefused) {
  ForEachEffect("24-bit input and output frames", [](Harness& h) {
    h.UseDepth(24);
    const auto before = h.Input()->CopyAs(h.Input()->Layout());
    const Step step = RunAll(h, h.Input());
    EXPECT_TRUE(step.Refused());
    EXPECT_TRUE(h.OutputUntouched()) << "a refused output was written";
    EXPECT_TRUE(videotest::SamePicture(*h.Input(), *before)) << "input written";
  });
}

// A build whose manifest lists none of them runs none.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(SuiteMisuseOf32BitOnly);
INSTANTIATE_TEST_SUITE_P(Suite, SuiteMisuseOf32BitOnly, ::testing::ValuesIn(ThirtyTwoBitOnlyDeliverables()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
