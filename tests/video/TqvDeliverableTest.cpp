// The TQV deliverables driven through the video test host: registration, parameters,
// the effect object's interface and reference counts, and the per-frame cycle.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/video/VideoTestSupport.h"
#include "video/host/EffectInterfaces.h"

namespace {

using videohost::FrameLayout;
using videohost::HostFrame;
using videotest::OpenEffect;
using videotest::Plugin;
using videotest::RequestAt;

// Holds only what differs from one parameter to the next. The type and the step of 1.0 are the
// same for each row and stand in the test, and the display range is expected to equal min and max.
struct ParameterRow {
  int32_t id;
  std::string name;
  double defaultValue;
  double min;
  double max;
};

// One row drives the whole suite for one deliverable. The parameters must stand in the order in
// which the effect declares them, because the parameter test compares the two lists index by
// index.
struct DeliverableRow {
  std::string file;
  std::string name;
  std::string category;
  std::string classId;
  std::vector<ParameterRow> parameters;
  int64_t strikeFrame;  // a frame in which the effect draws
};

// The rows are built on the first call, so the list is complete whenever the suite is instantiated
// from it, whatever order static objects are initialised in.
const std::vector<DeliverableRow>& Deliverables() {
  static const std::vector<DeliverableRow> rows = {
      {"TQVLightning",
       "Lightning",
       "Tellimar Studio Pack 1",
       "{5AA3741C-AFF5-4B5C-8B9F-3141690D18E5}",
       {{0, "TQVLightning X", 50, 0, 100},
        {1, "TQVLightning Y", 50, 0, 100},
        {2, "TQVLightning Color", 66, 0, 100},
        {3, "TQVLightning Randomness", 50, 0, 100},
        {4, "TQVLightning Duration", 100, 0, 100}},
       10},
      {"TQVLaser",
       "Laser",
       "Tellimar Studio Pack 2",
       "{E58F8211-C5D2-49CE-B193-C76E08D68060}",
       {{0, "TQVLaser X", 50, 0, 100},
        {1, "TQVLaser Y", 50, 0, 100},
        {2, "TQVLaser Angle", 0, 0, 360},
        {3, "TQVLaser Length", 50, 0, 100},
        {4, "TQVLaser Color", 0, 0, 100},
        {5, "TQVLaser Duration", 100, 0, 100}},
       2},
  };
  return rows;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DeliverableRow. Without it a failing case would be shown as raw bytes.
void PrintTo(const DeliverableRow& row, std::ostream* os) { *os << row.file; }

class TqvDeliverable : public ::testing::TestWithParam<DeliverableRow> {};

// The result becomes the last part of the test's name. GoogleTest wants such names unique and made
// of letters, digits and underscores, so a new row's file name has to meet that too.
std::string RowName(const ::testing::TestParamInfo<DeliverableRow>& info) { return info.param.file; }

TEST_P(TqvDeliverable, RegistersOneEffectWithItsNameCategoryClassIdAndVersion) {
  const DeliverableRow& row = GetParam();
  const videohost::RegistrationResult r = Plugin(row.file).Register();
  EXPECT_EQ(r.status, video::kOk);
  ASSERT_EQ(r.effects.size(), 1u);
  const videohost::EffectRecord& e = r.effects[0];
  EXPECT_EQ(e.name, row.name);
  EXPECT_EQ(e.category, row.category);
  EXPECT_EQ(video::ToString(e.classId), row.classId);
  EXPECT_EQ(e.version, "1.0");
  EXPECT_EQ(e.number, 1.0);
  EXPECT_EQ(e.pairFirst, 1);
  EXPECT_EQ(e.pairSecond, 4);
  EXPECT_EQ(e.integer, 0);
  EXPECT_FALSE(e.hasKind);
  // In this order, and nothing else: the family never asks for the descriptor extension.
  EXPECT_EQ(r.calls, (std::vector<std::string>{"SetCategory", "SetName", "SetClassId", "SetVersion", "SetNumber",
                                               "SetIntegerPair", "SetInteger"}));
  EXPECT_EQ(r.foreignDescriptors, 0);
  // Both counts are read after registration has returned: each reference it took on the registry
  // or the descriptor must have been given back by then.
  EXPECT_EQ(r.registryReferences, 0);
  EXPECT_EQ(r.descriptorReferences, 0);
}

TEST_P(TqvDeliverable, RegistrationReturnsTheRegistrysStatus) {
  // The registry is told to answer 7, and that value must come back unchanged. The effect is still
  // recorded once, so the refusal comes after the descriptor was filled in and handed over.
  const videohost::RegistrationResult r = Plugin(GetParam().file).Register(7);
  EXPECT_EQ(r.status, 7);
  EXPECT_EQ(r.effects.size(), 1u);
}

TEST_P(TqvDeliverable, DeclaresEveryParameterAsANumberWithItsRangeAndDefault) {
  const DeliverableRow& row = GetParam();
  auto session = OpenEffect(row.file);
  const auto& declared = session->Parameters().Declared();
  // This has to be an ASSERT: the loop below indexes both lists with the same i, and a shorter row
  // list would be read past its end.
  ASSERT_EQ(declared.size(), row.parameters.size());
  for (size_t i = 0; i < declared.size(); ++i) {
    const videohost::ParameterInfo& p = declared[i]->Info();
    const ParameterRow& want = row.parameters[i];
    SCOPED_TRACE(want.name);
    EXPECT_EQ(p.type, video::kNumberParameter);
    EXPECT_EQ(p.id, want.id);
    EXPECT_EQ(p.name, want.name);
    EXPECT_EQ(p.step, 1.0);
    EXPECT_EQ(p.min, want.min);
    EXPECT_EQ(p.max, want.max);
    EXPECT_EQ(p.displayMin, want.min);
    EXPECT_EQ(p.displayMax, want.max);
    // A default of 0, as for TQVLaser Angle, could equal a field nobody wrote. The two flags show
    // that the value and the default were each set explicitly.
    EXPECT_TRUE(p.valueSet);
    EXPECT_TRUE(p.defaultSet);
    EXPECT_EQ(p.value, want.defaultValue);
    EXPECT_EQ(p.defaultValue, want.defaultValue);
  }
  EXPECT_TRUE(session->Unreleased().empty()) << ::testing::PrintToString(session->Unreleased());
}

TEST_P(TqvDeliverable, DefineParametersSucceedsEvenWhenTheHostRefusesEveryParameter) {
  const videohost::VideoPlugin& plugin = Plugin(GetParam().file);
  // The session is built by hand instead of through OpenEffect, because the refusal has to be in
  // place before the parameters are declared.
  videohost::EffectSession session(plugin, plugin.Register().effects[0].classId);
  session.Parameters().RefuseCreation(5);
  EXPECT_EQ(session.DefineParameters(), video::kOk);
  EXPECT_TRUE(session.Parameters().Declared().empty());
  EXPECT_TRUE(session.Unreleased().empty());
  // Without a list or factory nothing is declared either.
  EXPECT_EQ(session.Effect()->DefineParameters(nullptr, nullptr), video::kOk);
}

TEST_P(TqvDeliverable, AnswersBothEffectIdentifiersAndRefusesOthersWithNull) {
  const videohost::VideoPlugin& plugin = Plugin(GetParam().file);
  // The class id is not checked: any identifier creates the file's effect.
  video::IEffect* effect = plugin.CreateEffect(video::MakeGuid("{00000000-1111-2222-3333-444444444444}"));
  ASSERT_NE(effect, nullptr);
  // A new object starts with a count of 0, not 1: the first successful QueryInterface takes the
  // first reference. The count then runs 1, 2, 3 and back through 2 and 1 to 0, where the object
  // deletes itself, so nothing may touch it after the last Release.
  EXPECT_EQ(effect->GetRefCount(), 0);

  void* first = nullptr;
  EXPECT_EQ(effect->QueryInterface(video::IEffect::kIid, &first), video::kOk);
  EXPECT_EQ(first, effect);
  EXPECT_EQ(effect->GetRefCount(), 1);
  void* second = nullptr;
  EXPECT_EQ(effect->QueryInterface(video::IEffect::kIidAlternate, &second), video::kOk);
  EXPECT_EQ(second, effect);
  EXPECT_EQ(effect->GetRefCount(), 2);

  const video::Guid refused[] = {video::IEffectCapabilities::kIid, video::IFrameFormat::kIid,
                                 video::MakeGuid("{00000000-0000-0000-C000-000000000046}")};
  for (const video::Guid& iid : refused) {
    // The pointer starts out non-null, so the check for null passes only if the effect itself
    // clears it on refusal.
    void* out = effect;
    EXPECT_EQ(effect->QueryInterface(iid, &out), video::kNoInterface);
    EXPECT_EQ(out, nullptr);
  }
  // The three refused queries must not have taken a reference; otherwise the releases below would
  // stop short of 0 and leak the object.
  EXPECT_EQ(effect->GetRefCount(), 2);

  EXPECT_EQ(effect->AddRef(), 3);
  EXPECT_EQ(effect->Release(), 2);
  EXPECT_EQ(effect->Release(), 1);
  EXPECT_EQ(effect->Release(), 0);  // deleted here; the sanitizer build checks it is not leaked
}

TEST_P(TqvDeliverable, KeepsAlphaAndSizesItsWorkBlockFromTheFrameSize) {
  auto session = OpenEffect(GetParam().file);
  video::IEffectWithMemory* effect = session->EffectWithMemory();
  EXPECT_EQ(effect->KeepsAlpha(), 1);
  // This is 8 bytes per pixel plus one mebibyte: 2,764,800 + 1,048,576 = 3,813,376. MemoryTotal is
  // exactly twice that, which is where the 7,626,752 below comes from. For a single pixel the same
  // rule gives 2 x (8 + 1,048,576).
  EXPECT_EQ(effect->MemoryNeeded(720, 480), 8 * 720 * 480 + 1048576);
  EXPECT_EQ(effect->MemoryTotal(720, 480), 7626752);  // 2 x 2,764,800 + 2,097,152
  EXPECT_EQ(effect->MemoryTotal(1, 1), 16 + 2097152);
  // Sizes whose block cannot be counted in 32 bits saturate instead of wrapping.
  EXPECT_EQ(effect->MemoryTotal(65536, 65536), std::numeric_limits<int32_t>::max());
}

TEST_P(TqvDeliverable, BeginWithoutAnInputFrameFailsAndAllocatesNothing) {
  auto session = OpenEffect(GetParam().file);
  // Warm up the host's own records so that only the effect's allocations show.
  auto frame = videotest::SolidFrame(64, 48, 0xFF000000u);
  session->Render(frame.get(), RequestAt(GetParam().strikeFrame));
  session->Begin(nullptr, RequestAt(0));
  session->End();

  const size_t before = videotest::HeapInUse();
  // The missing input is reported before the host is asked for an output, hence the empty call
  // list below and the empty output holder after End.
  EXPECT_EQ(session->Begin(nullptr, RequestAt(0)), video::kNoInputFrame);
  EXPECT_EQ(videotest::HeapInUse(), before);
  EXPECT_TRUE(session->RenderHost().Calls().empty());
  EXPECT_EQ(session->End(), video::kOk);
  EXPECT_EQ(session->OutputHolder().Frame(), nullptr);
  EXPECT_TRUE(session->Unreleased().empty());

  // The next frame renders as usual.
  videohost::RenderResult result = session->Render(frame.get(), RequestAt(0));
  EXPECT_EQ(result.begin, video::kOk);
  ASSERT_TRUE(result.output);
}

TEST_P(TqvDeliverable, OneWorkBlockServesEveryFrameOfASizeAndGoesWithTheLastEffect) {
  OpenEffect(GetParam().file).reset();  // loads the deliverable and the host's records
  const size_t baseline = videotest::HeapInUse();
  {
    auto session = OpenEffect(GetParam().file);
    auto frame = videotest::PatternFrame(320, 240);
    const size_t opened = videotest::HeapInUse();
    // The output is freed at once, so that the growth measured next holds what the effect itself
    // keeps and not the host's frame.
    session->Render(frame.get(), RequestAt(GetParam().strikeFrame)).output.reset();
    const size_t kept = videotest::HeapInUse() - opened;
    // For 320 x 240 this is 16 x 76,800 + 2,097,152 = 3,325,952 bytes.
    const size_t block = size_t(session->EffectWithMemory()->MemoryTotal(320, 240));
    EXPECT_GE(kept, block);  // the first frame's block stays for the next frame

    // Later frames of that size take nothing more than the host's output frame (the
    // effect reads the input frame and draws into the output frame, so no alpha plane is
    // kept), and give all of it back.
    const size_t before = videotest::HeapInUse();
    // The three steps are called one by one instead of through Render, so that the heap can be
    // read between Begin and End, while the output frame is alive.
    ASSERT_EQ(session->Begin(frame.get(), RequestAt(GetParam().strikeFrame)), video::kOk);
    const size_t during = videotest::HeapInUse();
    ASSERT_EQ(session->RenderStep(), video::kOk);
    ASSERT_EQ(session->End(), video::kOk);
    session->TakeOutput().reset();
    EXPECT_LT(during - before, block);
    EXPECT_GE(during - before, size_t(320 * 240 * 4));
    // The output frame takes 307,200 bytes. An extra plane of one byte per pixel would add 76,800
    // and reach this limit of 384,000, so the check fails if such a plane is allocated in Begin.
    EXPECT_LT(during - before, size_t(320 * 240 * 4) + 320 * 240);
    EXPECT_EQ(videotest::HeapInUse(), before);

    // A larger frame replaces the kept block by a larger one.
    auto large = videotest::PatternFrame(640, 480);
    session->Render(large.get(), RequestAt(GetParam().strikeFrame)).output.reset();
    EXPECT_GE(videotest::HeapInUse() - opened, size_t(session->EffectWithMemory()->MemoryTotal(640, 480)));
    // The block for 640 x 480 is 7,012,352 bytes, and the new input frame of 1,228,800 is counted
    // too. Both fit under the limit of 10,338,304, but they would not if the old block of
    // 3,325,952 were kept beside the new one.
    EXPECT_LT(videotest::HeapInUse() - opened, size_t(session->EffectWithMemory()->MemoryTotal(640, 480)) + block);
  }
  // The kept block (megabytes) went with the object; a few bytes of the host's own may differ.
  EXPECT_LE(videotest::HeapInUse(), baseline + 4096);
}

TEST_P(TqvDeliverable, PrepareOutputIsAskedForAnOutputOfTheInputsFormat) {
  auto session = OpenEffect(GetParam().file);
  // Width and height are odd and differ, so swapped or rounded dimensions would show in the
  // output's size below.
  auto frame = videotest::PatternFrame(33, 17);
  videohost::RenderResult result = session->Render(frame.get(), RequestAt(0));
  ASSERT_EQ(session->RenderHost().Calls().size(), 1u);
  const videohost::PrepareOutputCall& call = session->RenderHost().Calls()[0];
  EXPECT_EQ(video::ToString(call.purpose), "{85935AD3-4D52-4B64-B3CB-1E43BFF0B411}");
  EXPECT_TRUE(call.outputIsHosts);
  EXPECT_TRUE(call.formatIsHosts);
  EXPECT_EQ(call.optionC, 0);
  EXPECT_EQ(call.first, 512);
  EXPECT_EQ(call.second, 64);
  ASSERT_TRUE(result.output);
  EXPECT_EQ(result.output->Width(), 33);
  EXPECT_EQ(result.output->Height(), 17);
  // Each reference taken on the frames' pixels during the cycle has to be returned by the time End
  // is done, on the input as well as on the output.
  EXPECT_EQ(frame->OutstandingReferences(), 0);
  EXPECT_EQ(result.output->OutstandingReferences(), 0);
  EXPECT_TRUE(session->Unreleased().empty()) << ::testing::PrintToString(session->Unreleased());
}

TEST_P(TqvDeliverable, BeginPassesOnTheStatusOfPrepareOutputAndEndStillWritesTheFrame) {
  auto session = OpenEffect(GetParam().file);
  auto frame = videotest::PatternFrame(16, 8);
  videohost::RenderRequest request = RequestAt(100);  // after every strike: the output is the input
  request.prepareAnswer = 9;
  videohost::RenderResult result = session->Render(frame.get(), request);
  EXPECT_EQ(result.begin, 9);
  // The render step did not run after the failed Begin, so the picture compared below cannot have
  // come from it. That is why a frame without a strike is used: the expected output is then simply
  // the input.
  EXPECT_FALSE(result.rendered);
  EXPECT_EQ(result.end, video::kOk);
  ASSERT_TRUE(result.output);
  EXPECT_TRUE(videotest::SamePicture(*result.output, *frame));
}

TEST_P(TqvDeliverable, KeepsTheInputsAlphaByteForByte) {
  auto session = OpenEffect(GetParam().file);
  auto frame = videotest::PatternFrame(200, 120);
  videohost::RenderResult result = session->Render(frame.get(), RequestAt(GetParam().strikeFrame));
  ASSERT_EQ(result.render, video::kOk);
  ASSERT_TRUE(result.output);
  int changedColour = 0;
  for (int32_t y = 0; y < 120; ++y)
    for (int32_t x = 0; x < 200; ++x) {
      // The top byte is compared exactly, since alpha is meant to be carried over and not
      // computed. The assertion stops at the first wrong pixel instead of reporting up to 24,000.
      ASSERT_EQ(result.output->PixelAt(x, y) >> 24, frame->PixelAt(x, y) >> 24) << x << "," << y;
      if ((result.output->PixelAt(x, y) & 0xFFFFFF) != (frame->PixelAt(x, y) & 0xFFFFFF)) ++changedColour;
    }
  // Without this an effect that draws nothing would pass the alpha check trivially. More than
  // 12,000 of the 24,000 pixels must have changed colour.
  EXPECT_GT(changedColour, 200 * 120 / 2);  // the strike frame flashes the whole picture
}

TEST_P(TqvDeliverable, ResetBetweenBeginAndEndDropsTheSavedAlpha) {
  auto session = OpenEffect(GetParam().file);
  auto frame = videotest::PatternFrame(40, 30);
  ASSERT_EQ(session->Begin(frame.get(), RequestAt(GetParam().strikeFrame)), video::kOk);
  // Reset comes in the middle of a frame and must leave the cycle usable: the render step and End
  // still succeed. Only the alpha differs from the undisturbed case in
  // KeepsTheInputsAlphaByteForByte, being 255 everywhere instead of the input's.
  EXPECT_EQ(session->Effect()->Reset(), video::kOk);
  ASSERT_EQ(session->RenderStep(), video::kOk);
  ASSERT_EQ(session->End(), video::kOk);
  // The strike lights every pixel opaque, and no saved alpha comes back over it. (The
  // sanitizer build also checks the dropped plane was freed.)
  auto output = session->TakeOutput();
  ASSERT_TRUE(output);
  for (int32_t y = 0; y < 30; ++y)
    for (int32_t x = 0; x < 40; ++x) ASSERT_EQ(output->PixelAt(x, y) >> 24, 0xFFu) << x << "," << y;
}

// One pairing of input and output memory layouts. The two sides vary independently, so mixed
// directions and unequal paddings are covered, and code that used one frame's row step for the
// other would fail.
struct Orientation {
  bool inputBottomUp;
  int32_t inputPadding;
  bool outputBottomUp;
  int32_t outputPadding;
};

TEST_P(TqvDeliverable, BottomUpAndTopDownFramesGiveTheSamePicture) {
  auto session = OpenEffect(GetParam().file);
  auto reference = videotest::PatternFrame(97, 61);
  // The reference and each variant are rendered on a fresh thread, so both start from the same
  // per-thread state and can differ only through the layout.
  videohost::RenderResult plain =
      videotest::RenderOnFreshThread(*session, reference.get(), RequestAt(GetParam().strikeFrame));
  ASSERT_TRUE(plain.output);

  const Orientation cases[] = {{true, 0, true, 0}, {true, 0, false, 0}, {false, 0, true, 0},
                               {false, 12, false, 4}, {true, 4, true, 8}, {false, 8, true, 12}};
  for (const Orientation& c : cases) {
    SCOPED_TRACE(::testing::Message() << "input bottom-up " << c.inputBottomUp << " padding " << c.inputPadding
                                      << ", output bottom-up " << c.outputBottomUp << " padding "
                                      << c.outputPadding);
    auto input = reference->CopyAs(FrameLayout{0, 0, c.inputPadding, c.inputBottomUp, 32});
    videohost::RenderRequest request = RequestAt(GetParam().strikeFrame);
    // Width and height 0 leave the size to the input frame; only padding, row direction and depth
    // are prescribed.
    request.outputLayout = FrameLayout{0, 0, c.outputPadding, c.outputBottomUp, 32};
    videohost::RenderResult result = videotest::RenderOnFreshThread(*session, input.get(), request);
    ASSERT_TRUE(result.output);
    EXPECT_TRUE(videotest::SamePicture(*result.output, *plain.output));
    // An equal picture does not rule out stray writes, so the bytes between the rows are checked
    // as well, on the output and on the input, which the effect may only read.
    EXPECT_TRUE(result.output->PaddingIntact());
    EXPECT_TRUE(input->PaddingIntact());
  }
}

TEST_P(TqvDeliverable, RendersEverySizeFromOnePixelToFullHd) {
  auto session = OpenEffect(GetParam().file);
  // One session renders the sizes in growing order, so the kept work block has to be replaced
  // along the way. 1 x 1 is the smallest case for any neighbour access, and 719 puts an odd width
  // next to the even 720.
  const std::pair<int32_t, int32_t> sizes[] = {{1, 1}, {2, 2}, {719, 480}, {720, 480}, {1920, 1080}};
  for (const auto& [w, h] : sizes) {
    for (int64_t frame : {int64_t{0}, GetParam().strikeFrame, int64_t{12}, int64_t{299}}) {
      SCOPED_TRACE(::testing::Message() << w << "x" << h << " frame " << frame);
      // The last argument alternates with width and frame number: 719 with frame 0 gives true, 720
      // with frame 0 gives false.
      auto input = videotest::PatternFrame(w, h, (w + frame) % 2 == 1);
      videohost::RenderResult result = session->Render(input.get(), RequestAt(frame));
      EXPECT_EQ(result.begin, video::kOk);
      EXPECT_EQ(result.render, video::kOk);
      EXPECT_EQ(result.end, video::kOk);
      ASSERT_TRUE(result.output);
      EXPECT_EQ(result.output->Width(), w);
      EXPECT_EQ(result.output->Height(), h);
    }
  }
}

TEST_P(TqvDeliverable, RefusesFramesThatAreNot32BitsPerPixel) {
  auto session = OpenEffect(GetParam().file);
  for (int32_t bits : {8, 24, 48}) {
    SCOPED_TRACE(bits);
    HostFrame input(FrameLayout{40, 30, 0, false, bits});
    EXPECT_NE(session->Begin(&input, RequestAt(GetParam().strikeFrame)), video::kOk);
    // A wrong input depth is known before anything is requested, so the host must not have been
    // asked for an output. In the second half the output's depth shows only once the host has
    // prepared it, so there the refusal comes later.
    EXPECT_TRUE(session->RenderHost().Calls().empty());
    EXPECT_EQ(session->End(), video::kOk);

    // A host that prepares an output of another depth gets nothing written into it.
    auto good = videotest::PatternFrame(40, 30);
    videohost::RenderRequest request = RequestAt(GetParam().strikeFrame);
    request.outputLayout = FrameLayout{0, 0, 3, false, bits};
    EXPECT_NE(session->Begin(good.get(), request), video::kOk);
    EXPECT_EQ(session->End(), video::kOk);
    std::unique_ptr<HostFrame> output = session->TakeOutput();
    ASSERT_TRUE(output);
    EXPECT_TRUE(output->PaddingIntact());
    // Bytes of picture per row: 40 for 8 bits, 120 for 24 and 240 for 48. The output starts out
    // all zero, so any other byte was written by the effect.
    const int32_t rowBytes = 40 * bits / 8;
    for (int32_t y = 0; y < 30; ++y)
      for (int32_t i = 0; i < rowBytes; ++i) ASSERT_EQ(output->PictureRow(y)[i], 0) << y << "," << i;
  }
}

TEST_P(TqvDeliverable, EndWithoutBeginWritesNothing) {
  auto session = OpenEffect(GetParam().file);
  EXPECT_EQ(session->End(), video::kOk);
  auto frame = videotest::PatternFrame(8, 8);
  session->Render(frame.get(), RequestAt(GetParam().strikeFrame));
  // A second End after the frame ended finds nothing left to write.
  session->OutputHolder().Own(std::make_unique<HostFrame>(FrameLayout{8, 8, 0, false, 32}));
  EXPECT_EQ(session->End(), video::kOk);
  EXPECT_TRUE(videotest::SamePicture(*session->OutputHolder().Frame(), HostFrame(FrameLayout{8, 8, 0, false, 32})));
}

TEST_P(TqvDeliverable, ParameterValuesAreLimitedToTheirDeclaredRange) {
  const DeliverableRow& row = GetParam();
  auto frame = videotest::PatternFrame(160, 120);
  for (const ParameterRow& p : row.parameters) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // For TQVLaser Angle, 510 must act as 360 and -75 as 0. NaN fails every comparison, so plain
    // min and max tests could let it through; it has to count as 0, which lies within each range
    // listed here.
    const std::pair<double, double> cases[] = {
        {p.max + 150.0, p.max}, {p.min - 75.0, p.min}, {nan, 0.0}, {std::numeric_limits<double>::infinity(), p.max}};
    for (const auto& [given, limit] : cases) {
      SCOPED_TRACE(::testing::Message() << p.name << " = " << given);
      // Both effects are new for each case, so only the parameter under test departs from its
      // default and no earlier value carries over.
      auto outOfRange = OpenEffect(row.file);
      auto atLimit = OpenEffect(row.file);
      outOfRange->SetParameter(p.id, given);
      atLimit->SetParameter(p.id, limit);
      auto a = videotest::RenderOnFreshThread(*outOfRange, frame.get(), RequestAt(row.strikeFrame));
      auto b = videotest::RenderOnFreshThread(*atLimit, frame.get(), RequestAt(row.strikeFrame));
      ASSERT_TRUE(a.output && b.output);
      EXPECT_TRUE(videotest::SamePicture(*a.output, *b.output));
    }
  }
}

// Each TEST_P above runs once per row, under names such as
// Deliverables/TqvDeliverable.EndWithoutBeginWritesNothing/TQVLaser. A row added to the table
// therefore enters all of them.
INSTANTIATE_TEST_SUITE_P(Deliverables, TqvDeliverable, ::testing::ValuesIn(Deliverables()), RowName);

}  // namespace
