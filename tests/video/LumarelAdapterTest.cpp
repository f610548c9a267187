// The Lumarel adapter (vextralumarel) driven through the video test host with the
// stand-in support library, checked against the stand-in's log of every call: what it
// registers, what it hands the library per frame, its fields and inputs, its failures
// without a usable library, how its renders meet a settings dialog, and how objects
// share the library.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "tests/video/LumarelTestSupport.h"
#include "tests/video/VideoTestSupport.h"

namespace {

using namespace lumareltest;
using videohost::HostFrame;

constexpr video::Guid kSingle = video::MakeGuid("{7F2BA0A9-2C12-4A43-B000-684929B96356}");
constexpr video::Guid kDouble = video::MakeGuid("{284DFC5A-C93C-4064-941E-880C6452A021}");
constexpr uint32_t kColourBits = 0x00FFFFFF;

class LumarelAdapter : public LumarelTest {};

double Number(const std::string& line, const std::string& key) { return std::stod(standin::Field(line, key)); }

// The picture the stand-in renders: input 0 with its colours inverted, alpha kept.
void ExpectInverted(const HostFrame& output, const HostFrame& input) {
  ASSERT_EQ(output.Width(), input.Width());
  ASSERT_EQ(output.Height(), input.Height());
  for (int32_t y = 0; y < input.Height(); ++y)
    for (int32_t x = 0; x < input.Width(); ++x)
      ASSERT_EQ(output.PixelAt(x, y), input.PixelAt(x, y) ^ kColourBits) << x << "," << y;
}

TEST_F(LumarelAdapter, RegistersTwoEffectsAroundClearAndStopsAfterARefusal) {
  const videohost::RegistrationResult both = Adapter().Register();
  EXPECT_EQ(both.status, video::kOk);
  ASSERT_EQ(both.effects.size(), 2u);
  const video::Guid ids[2] = {kSingle, kDouble};
  for (int i = 0; i < 2; ++i) {
    const videohost::EffectRecord& effect = both.effects[i];
    EXPECT_EQ(effect.name, "Lumarel");
    EXPECT_EQ(effect.category, "Vextra");
    EXPECT_EQ(effect.version, "1.0");
    EXPECT_EQ(effect.classId, ids[i]);
    EXPECT_EQ(effect.pairFirst, i + 1);
    EXPECT_EQ(effect.pairSecond, 13);
    EXPECT_TRUE(effect.hasKind);
    EXPECT_EQ(effect.kind[0], 1);
  }
  const std::string ext = "QueryInterface {BA0DE517-F4EC-4FD0-A3CE-55CE943059ED}";
  const std::vector<std::string> one = {"SetCategory", "SetName", "SetClassId", "SetVersion", ext, "SetKind",
                                        "SetIntegerPair"};
  std::vector<std::string> expected = one;
  expected.push_back("Clear");
  expected.insert(expected.end(), one.begin(), one.end());
  EXPECT_EQ(both.calls, expected);
  EXPECT_EQ(both.registryReferences, 0);
  EXPECT_EQ(both.descriptorReferences, 0);

  const videohost::RegistrationResult refused = Adapter().Register(5);
  EXPECT_EQ(refused.status, 5);
  EXPECT_EQ(refused.effects.size(), 1u);
  EXPECT_EQ(refused.calls, one);

  // Unknown class ids, the TQV family's among them, create nothing.
  EXPECT_EQ(Adapter().CreateEffect(video::MakeGuid("{5AA3741C-AFF5-4B5C-8B9F-3141690D18E5}")), nullptr);
  EXPECT_EQ(Adapter().CreateEffect(video::Guid{}), nullptr);
}

TEST_F(LumarelAdapter, AnswersItsInterfacesAndDeclaresCustomAsFourZeroBytes) {
  auto session = OpenAdapter(Adapter(), true);
  void* out = nullptr;
  ASSERT_EQ(session->Effect()->QueryInterface(video::IEffect::kIidAlternate, &out), video::kOk);
  EXPECT_EQ(out, session->Effect());
  static_cast<video::IEffect*>(out)->Release();
  ASSERT_EQ(session->Effect()->QueryInterface(video::ISettingsDialog::kIid, &out), video::kOk);
  EXPECT_EQ(static_cast<video::ISettingsDialog*>(out)->GetRefCount(), 2);
  static_cast<video::ISettingsDialog*>(out)->Release();
  ASSERT_EQ(session->Effect()->QueryInterface(video::ISettingsDialog2::kIid, &out), video::kOk);
  EXPECT_EQ(static_cast<video::ISettingsDialog2*>(out)->GetRefCount(), 2);
  static_cast<video::ISettingsDialog2*>(out)->Release();
  EXPECT_EQ(session->Effect()->GetRefCount(), 1);
  EXPECT_EQ(session->Effect()->QueryInterface(video::IEffectCapabilities::kIid, &out), video::kNoInterface);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(session->Effect()->Reset(), video::kOk);
  ASSERT_EQ(session->Parameters().Declared().size(), 1u);
  const videohost::ParameterInfo& custom = session->Parameters().Declared()[0]->Info();
  EXPECT_EQ(custom.type, video::kDataParameter);
  EXPECT_EQ(custom.name, "Custom");
  EXPECT_EQ(custom.id, 0);
  EXPECT_EQ(custom.data, std::vector<uint8_t>(4, 0));
  EXPECT_EQ(custom.defaultData, std::vector<uint8_t>(4, 0));
  EXPECT_TRUE(session->Unreleased().empty());
}

// No library, one refused for its version, one without an entry: the object still
// exists, Reset and Render fail, and the user is told in one line.
TEST_F(LumarelAdapter, WithoutAUsableLibraryResetAndRenderFailAndTheUserIsToldOnce) {
  const std::string variants[] = {"", StandInVersion3(), StandInWithoutEntry()};
  for (const std::string& library : variants) {
    SCOPED_TRACE(library.empty() ? "no registry value" : library);
    UseSupportLibrary(library);
    standin::Reset();
    auto plugin = FreshAdapter("missing");
    testing::internal::CaptureStderr();
    {
      auto session = OpenAdapter(*plugin, true);
      EXPECT_EQ(session->Effect()->Reset(), 4864);
      auto input = videotest::PatternFrame(16, 12);
      const videohost::RenderResult result = session->Render(input.get(), videotest::RequestAt(3));
      EXPECT_EQ(result.begin, video::kOk);
      EXPECT_EQ(result.render, 6144);
      EXPECT_EQ(result.end, video::kOk);
    }
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_EQ(told,
              "Lumarel Plug-in: Cannot load Lumarel support-library. Please install the new lumarel plug-ins.\n");
    for (const std::string& entry : EntryNames()) EXPECT_EQ(entry, "Lum_Version");
  }
}

TEST_F(LumarelAdapter, RendersThroughTheLibraryWithTheTopRowAndASignedStride) {
  auto session = OpenAdapter(Adapter(), true);
  std::unique_ptr<HostFrame> input;
  for (const bool bottomUp : {false, true}) {
    SCOPED_TRACE(bottomUp ? "bottom-up" : "top-down");
    standin::Reset();
    input = videotest::PatternFrame(40, 30, bottomUp, 12);
    videohost::RenderRequest request = videotest::RequestAt(30, 300);
    request.outputLayout = {0, 0, 4, bottomUp, 32};
    videohost::RenderResult result = session->Render(input.get(), request);
    ASSERT_EQ(result.begin, video::kOk);
    ASSERT_EQ(result.render, video::kOk);
    ExpectInverted(*result.output, *input);

    const std::vector<std::string> order = {"Lum_ObtainFx", "Lum_BeginRenderFxDef", "Lum_SetRenderFxOutput",
                                            "Lum_SetRenderFxInput", "Lum_SetRenderFxInfo", "Lum_RenderFx",
                                            "Lum_ReleaseFx"};
    EXPECT_EQ(EntryNames(), order);
    const std::string in = standin::CallsOf("Lum_SetRenderFxInput").at(0);
    EXPECT_EQ(standin::Field(in, "index"), "0");
    EXPECT_EQ(standin::Field(in, "format"), "3");  // the host's 32-bit code 8
    EXPECT_EQ(standin::Field(in, "pixels"), Address(input->PictureRow(0)));
    EXPECT_EQ(standin::Field(in, "stride"), std::to_string(bottomUp ? -input->Stride() : input->Stride()));
    EXPECT_EQ(standin::Field(in, "width"), "40");
    EXPECT_EQ(standin::Field(in, "height"), "30");
    const std::string out = standin::CallsOf("Lum_SetRenderFxOutput").at(0);
    EXPECT_EQ(standin::Field(out, "pixels"), Address(result.output->PictureRow(0)));
    EXPECT_EQ(standin::Field(out, "stride"),
              std::to_string(bottomUp ? -result.output->Stride() : result.output->Stride()));
    const std::string info = standin::CallsOf("Lum_SetRenderFxInfo").at(0);
    EXPECT_EQ(Number(info, "framesPerSecond"), 30.0);
    EXPECT_DOUBLE_EQ(Number(info, "position"), 0.1);  // 1 s of a 10 s clip
    EXPECT_EQ(Number(info, "one"), 1.0);
    EXPECT_EQ(standin::Field(info, "fieldFlags"), "0");
  }
  EXPECT_EQ(session->Unreleased(), std::vector<std::string>{});
}

// The library takes 32-bit frames only. A render whose input (either one of the two-input
// effect) or output is 24-bit fails with 6144 before any call into the library, and leaves
// every frame as it was; the rows are padded to 32-bit length, so a library that took such
// a frame for 32-bit would write into the padding rather than past the buffer.
TEST_F(LumarelAdapter, FramesOtherThan32BitFailTheRenderWithoutACallIntoTheLibrary) {
  struct Case {
    const char* name;
    bool singleInput;
    int32_t firstBits, secondBits, outputBits;
    video::Status render;
  };
  const Case cases[] = {
      {"24-bit input and output", true, 24, 0, 24, 6144},
      {"24-bit input, 32-bit output", true, 24, 0, 32, 6144},
      {"32-bit input, 24-bit output", true, 32, 0, 24, 6144},
      {"two inputs, the second 24-bit", false, 32, 24, 32, 6144},
      {"two inputs, the first 24-bit", false, 24, 32, 32, 6144},
      {"32-bit frames throughout", false, 32, 32, 32, video::kOk},
  };
  constexpr int32_t kWidth = 23, kHeight = 7;
  auto frameOf = [](int32_t bits, bool bottomUp) {
    const int32_t padding = bits == 32 ? 3 : kWidth + 3;
    return videotest::PatternFrame(kWidth, kHeight, bottomUp)->CopyAs({0, 0, padding, bottomUp, bits});
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto session = OpenAdapter(Adapter(), c.singleInput);
    standin::Reset();
    auto first = frameOf(c.firstBits, false);
    const auto firstBefore = first->CopyAs(first->Layout());
    std::unique_ptr<HostFrame> second, secondBefore;
    videohost::RenderRequest request = videotest::RequestAt(5);
    request.outputLayout = {0, 0, c.outputBits == 32 ? 5 : kWidth + 5, true, c.outputBits};
    if (!c.singleInput) {
      second = frameOf(c.secondBits, true);
      secondBefore = second->CopyAs(second->Layout());
      request.secondInput = second.get();
    }
    const videohost::RenderResult result = session->Render(first.get(), request);
    EXPECT_EQ(result.begin, video::kOk);
    EXPECT_EQ(result.render, c.render);
    EXPECT_EQ(result.end, video::kOk);
    ASSERT_TRUE(result.output);
    EXPECT_TRUE(result.output->PaddingIntact()) << "output row padding written";
    EXPECT_TRUE(videotest::SamePicture(*first, *firstBefore) && first->PaddingIntact()) << "first input written";
    if (second) {
      EXPECT_TRUE(videotest::SamePicture(*second, *secondBefore) && second->PaddingIntact()) << "second input written";
    }
    if (c.render == video::kOk) {
      ExpectInverted(*result.output, *second);
      continue;
    }
    // The frame's settings and its release reach the library; nothing of the pass does.
    EXPECT_EQ(EntryNames(), (std::vector<std::string>{"Lum_ObtainFx", "Lum_ReleaseFx"}));
    const HostFrame blank(result.output->Layout());
    EXPECT_TRUE(videotest::SamePicture(*result.output, blank)) << "a refused output was written";
  }
}

// Positions and rates from the host's records, zero-length clips and zero denominators included.
TEST_F(LumarelAdapter, ThePositionIsTheShareOfTheClipAndZeroDenominatorsReadAsOne) {
  struct Case {
    video::TimeRecord duration, rate;
    double fps, position;
  };
  // Frame 45 of a clip that starts at timeline frame 0: now - start = 1.5 s.
  const Case cases[] = {
      {{90, 30, 1}, {0, 30, 1}, 30.0, 0.5},
      {{0, 30, 1}, {0, 30, 1}, 30.0, 1.5 / 0.001},  // a clip of length 0
      {{6, 0, 0}, {0, 25, 0}, 25.0, 0.25},           // 6/1 s long; 25/1 frames per second
      {{6, 2, 1}, {0, 0, 0}, 0.0, 0.5},
  };
  auto session = OpenAdapter(Adapter(), true);
  auto input = videotest::PatternFrame(8, 6);
  for (const Case& c : cases) {
    standin::Reset();
    videohost::RenderRequest request = videotest::RequestAt(45);
    request.duration = c.duration;
    request.frameRate = c.rate;
    request.fieldMode = 2;
    input->SetInterlaced(1, 0);
    ASSERT_EQ(session->Render(input.get(), request).render, video::kOk);
    const std::vector<std::string> infos = standin::CallsOf("Lum_SetRenderFxInfo");
    ASSERT_EQ(infos.size(), 2u);
    EXPECT_EQ(Number(infos[0], "framesPerSecond"), c.fps);
    EXPECT_DOUBLE_EQ(Number(infos[0], "position"), c.position);
    EXPECT_TRUE(std::isfinite(Number(infos[1], "position")));
  }
}

TEST_F(LumarelAdapter, TheTwoInputEffectHandsTheSecondInputFirst) {
  auto session = OpenAdapter(Adapter(), false);
  auto first = videotest::SolidFrame(24, 16, 0xFF102030);
  auto second = videotest::PatternFrame(24, 16, true, 8);
  videohost::RenderRequest request = videotest::RequestAt(2);
  request.secondInput = second.get();
  videohost::RenderResult result = session->Render(first.get(), request);
  ASSERT_EQ(result.render, video::kOk);
  ExpectInverted(*result.output, *second);
  const std::vector<std::string> inputs = standin::CallsOf("Lum_SetRenderFxInput");
  ASSERT_EQ(inputs.size(), 2u);
  EXPECT_EQ(standin::Field(inputs[0], "index"), "0");
  EXPECT_EQ(standin::Field(inputs[0], "pixels"), Address(second->PictureRow(0)));
  EXPECT_EQ(standin::Field(inputs[0], "stride"), std::to_string(-second->Stride()));
  EXPECT_EQ(standin::Field(inputs[1], "index"), "1");
  EXPECT_EQ(standin::Field(inputs[1], "pixels"), Address(first->PictureRow(0)));
  EXPECT_TRUE(session->Unreleased().empty());
}

TEST_F(LumarelAdapter, FieldModesChooseThePassesAndTheirFlags) {
  struct Case {
    int32_t interlaced, fieldOrder, mode;
    std::vector<int> flags;
    video::Status render;
  };
  const Case cases[] = {
      {0, 0, 2, {0}, video::kOk},     {1, 0, 0, {4}, video::kOk},     {1, 1, 1, {8}, video::kOk},
      {1, 0, 2, {4, 8}, video::kOk},  {1, 1, 2, {8, 4}, video::kOk},  {1, 0, 3, {}, 6144},
      {1, 0, -1, {}, 6144},
  };
  auto session = OpenAdapter(Adapter(), true);
  std::unique_ptr<HostFrame> input;
  for (const Case& c : cases) {
    SCOPED_TRACE("interlaced " + std::to_string(c.interlaced) + " order " + std::to_string(c.fieldOrder) +
                 " mode " + std::to_string(c.mode));
    standin::Reset();
    input = videotest::PatternFrame(10, 8);
    input->SetInterlaced(c.interlaced, c.fieldOrder);
    videohost::RenderRequest request = videotest::RequestAt(60, 300);
    request.fieldMode = c.mode;
    const videohost::RenderResult result = session->Render(input.get(), request);
    EXPECT_EQ(result.render, c.render);
    const std::vector<std::string> infos = standin::CallsOf("Lum_SetRenderFxInfo");
    ASSERT_EQ(infos.size(), c.flags.size());
    for (size_t i = 0; i < infos.size(); ++i)
      EXPECT_EQ(standin::Field(infos[i], "fieldFlags"), std::to_string(c.flags[i]));
    if (infos.size() == 2) {
      // The second field half a frame (1/60 s) later, of a 10 s clip.
      EXPECT_DOUBLE_EQ(Number(infos[0], "position"), 0.2);
      EXPECT_DOUBLE_EQ(Number(infos[1], "position"), (2.0 + 1.0 / 60.0) / 10.0);
      EXPECT_EQ(standin::CallsOf("Lum_RenderFx").size(), 2u);
    }
  }
}

TEST_F(LumarelAdapter, CustomsFourZeroBytesReachTheLibraryUntilSettingsAreStored) {
  auto session = OpenAdapter(Adapter(), true);
  auto input = videotest::PatternFrame(8, 6);
  for (int frame = 0; frame < 2; ++frame) {
    ASSERT_EQ(session->Render(input.get(), videotest::RequestAt(frame)).render, video::kOk);
    EXPECT_EQ(standin::ObtainedSettings(), std::vector<uint8_t>(4, 0));
  }
  standin::DialogScript script;
  script.turns = {{}, {standin::ChangeSettings({9, 8, 7}), standin::Notify(1)}};
  standin::SetDialogScript(script);
  videohost::SettingsRequest settings;
  settings.clips.push_back(StillClip(*input));
  ASSERT_TRUE(session->ShowSettings(settings).shown);
  ASSERT_EQ(session->Render(input.get(), videotest::RequestAt(2)).render, video::kOk);
  EXPECT_EQ(standin::ObtainedSettings(), (std::vector<uint8_t>{9, 8, 7}));
  EXPECT_EQ(standin::Field(standin::CallsOf("Lum_ObtainFx").back(), "bytes"), "090807");
}

TEST_F(LumarelAdapter, ObjectsShareOneLoadAndAThirdAfterBothAreGoneLoadsAgain) {
  const int loads = standin::LoadCount();
  const int unloads = standin::UnloadCount();
  auto a = OpenAdapter(Adapter(), true);
  auto b = OpenAdapter(Adapter(), false);
  EXPECT_EQ(standin::LoadCount(), loads + 1);
  a.reset();
  EXPECT_EQ(standin::UnloadCount(), unloads);
  auto input = videotest::PatternFrame(8, 6);
  EXPECT_EQ(b->Render(input.get(), videotest::RequestAt(0)).render, video::kOk);
  b.reset();
  EXPECT_EQ(standin::UnloadCount(), unloads + 1);
  EXPECT_EQ(standin::CallsOf("Lum_NewFx").size(), standin::CallsOf("Lum_FreeFx").size());
  auto c = OpenAdapter(Adapter(), true);
  EXPECT_EQ(standin::LoadCount(), loads + 2);
  EXPECT_EQ(c->Render(input.get(), videotest::RequestAt(0)).render, video::kOk);
}

// A render waits for the lock a settings dialog holds: past one 2 s wait and on until the
// dialog lets go; but while the dialog is inside LocateFrame, asking the host for a
// preview frame, the render gives up after that first wait. End likewise: it skips
// releasing the frame's library state when it cannot have the lock.
TEST_F(LumarelAdapter, RendersWaitForTheDialogAndGiveUpWhileItLocatesAFrame) {
  using Clock = std::chrono::steady_clock;
  auto seconds = [](Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); };
  auto dialog = OpenAdapter(Adapter(), true);
  auto ending = OpenAdapter(Adapter(), true);
  auto beginning = OpenAdapter(Adapter(), true);
  auto input = videotest::PatternFrame(8, 6);
  videohost::SettingsRequest settings;
  settings.clips.push_back(StillClip(*input));

  // A frame begun and rendered before the dialog opens, ended while it locates a frame.
  const videohost::RenderRequest request = videotest::RequestAt(0);
  ASSERT_EQ(ending->Begin(input.get(), request), video::kOk);
  ASSERT_EQ(ending->RenderStep(), video::kOk);
  standin::Reset();
  std::promise<void> inside;
  std::shared_future<void> renderersDone;
  std::promise<void> bothDone;
  renderersDone = bothDone.get_future().share();
  dialog->DialogSite().duringLocate = [&] {
    inside.set_value();
    renderersDone.wait_for(std::chrono::seconds(8));
  };
  double endTook = 0, beginTook = 0;
  video::Status endStatus = -1, beginStatus = -1;
  std::thread renders([&] {
    inside.get_future().wait();
    auto endTask = std::async(std::launch::async, [&] {
      const auto start = Clock::now();
      endStatus = ending->End();
      endTook = seconds(start);
    });
    const auto start = Clock::now();
    beginStatus = beginning->Begin(input.get(), request);
    beginTook = seconds(start);
    endTask.wait();
    bothDone.set_value();
  });
  EXPECT_TRUE(dialog->ShowSettings(settings).shown);
  renders.join();
  EXPECT_EQ(beginStatus, 4096);
  EXPECT_GE(beginTook, 2.0);
  EXPECT_LT(beginTook, 4.0);
  EXPECT_EQ(endStatus, video::kOk);
  EXPECT_GE(endTook, 2.0);
  EXPECT_LT(endTook, 4.0);
  EXPECT_TRUE(standin::CallsOf("Lum_ReleaseFx").empty());
  EXPECT_TRUE(standin::CallsOf("Lum_ObtainFx").empty());
  // The failed Begin left nothing for End to release, so End does not wait.
  auto start = Clock::now();
  EXPECT_EQ(beginning->End(), video::kOk);
  EXPECT_LT(seconds(start), 0.5);

  // The dialog holds the lock outside LocateFrame (the host is slow to hand over the
  // frame it found) for 2.5 s: the render waits beyond its first 2 s and then goes on.
  // A render during the dialog counts as a change: OK stores the settings.
  standin::Reset();
  dialog->DialogSite().duringLocate = nullptr;
  std::promise<void> fetching;
  dialog->RenderHostForSetUp().duringFetch = [&] {
    fetching.set_value();
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  };
  standin::DialogScript script;
  script.turns = {{}, {standin::Notify(1)}};
  standin::SetDialogScript(script);
  const int32_t storesBefore = dialog->Parameters().Find(0)->Info().dataStores;
  std::thread waiting([&] {
    fetching.get_future().wait();
    const auto begun = Clock::now();
    beginStatus = beginning->Begin(input.get(), request);
    beginTook = seconds(begun);
    beginning->RenderStep();
    beginning->End();
  });
  EXPECT_TRUE(dialog->ShowSettings(settings).shown);
  waiting.join();
  dialog->RenderHostForSetUp().duringFetch = nullptr;
  EXPECT_EQ(beginStatus, video::kOk);
  EXPECT_GE(beginTook, 2.0);
  EXPECT_EQ(standin::CallsOf("Lum_TouchGuiFx").size(), 1u);
  EXPECT_EQ(dialog->Parameters().Find(0)->Info().dataStores, storesBefore + 1);
}

}  // namespace
