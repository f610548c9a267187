// The Lumarel support library binding, driven against the stand-in libraries: finding,
// checking, counting and unloading the library, the render lock, the missing-library
// report, and the records and dialog script that cross the forwarders.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "tests/video/LumarelLibrarySupport.h"

namespace {

namespace lum = video::lumarel;
namespace standin = lumarelstandin;
using lumareltest::kStandIn;
using lumareltest::kStandInMissingEntry;
using lumareltest::kStandInVersion3;
using lumareltest::LumarelLibrary;
using Clock = std::chrono::steady_clock;

// --- Loading, counting, unloading -------------------------------------------------------

TEST_F(LumarelLibrary, TwoObjectsShareOneLoadAndAThirdAfterBothLoadsAgain) {
  Configure(kStandIn);
  ASSERT_TRUE(lum::LoadSupportLibrary());
  ASSERT_TRUE(lum::LoadSupportLibrary());
  EXPECT_EQ(standin::LoadCount(), 1);
  EXPECT_EQ(standin::CallsOf("Lum_Version").size(), 1u);
  EXPECT_NE(lum::SupportLibraryModule(), nullptr);

  lum::UnloadSupportLibrary();
  EXPECT_EQ(standin::UnloadCount(), 0) << "one reference is still held";
  EXPECT_NE(lum::SupportLibraryModule(), nullptr);
  lum::UnloadSupportLibrary();
  EXPECT_EQ(standin::UnloadCount(), 1);
  EXPECT_EQ(lum::SupportLibraryModule(), nullptr);
  EXPECT_EQ(lum::Lum_NewFx(), nullptr) << "the table is cleared with the unload";

  ASSERT_TRUE(lum::LoadSupportLibrary());
  EXPECT_EQ(standin::LoadCount(), 2);
  lum::UnloadSupportLibrary();
  lum::UnloadSupportLibrary();  // one too many: ignored
  EXPECT_EQ(standin::UnloadCount(), 2);
}

struct RefusedCase {
  const char* name;
  std::string value;   // the registry value; empty: the key without the value
  int loads;           // times the stand-in was loaded (and unloaded again)
};

class RefusedLibrary : public LumarelLibrary, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedLibrary, IsNotKeptAndTheForwardersAnswerTheirDefaults) {
  const RefusedCase& c = GetParam();
  if (c.value.empty())
    ConfigureKeyOnly();
  else
    Configure(c.value);
  EXPECT_FALSE(lum::LoadSupportLibrary());
  EXPECT_EQ(lum::SupportLibraryModule(), nullptr);
  EXPECT_EQ(standin::LoadCount(), c.loads);
  EXPECT_EQ(standin::UnloadCount(), c.loads);

  EXPECT_EQ(lum::Lum_NewFx(), nullptr);
  EXPECT_EQ(lum::Lum_NewGui(), nullptr);
  EXPECT_EQ(lum::Lum_BeginRenderFxDef(nullptr), 0);
  EXPECT_EQ(lum::Lum_RenderFx(nullptr), 0);
  EXPECT_EQ(lum::Lum_GetGuiFx(nullptr, nullptr, 64000), -1);
  EXPECT_EQ(lum::Lum_DlgTmplateGui2(nullptr, 1), nullptr);
  EXPECT_EQ(lum::Lum_DlgProc(nullptr, nullptr, 0x0110, 0, 0), 0);
  EXPECT_TRUE(standin::CallsOf("Lum_NewFx").empty());

  // The store entries, given handles and buffers as a caller would: their defaults, and
  // the buffers left alone.
  int handle = 0;
  uint8_t bytes[8] = {0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB};
  char name[8] = "unset";
  EXPECT_EQ(lum::Lum_DlgTmplateGui(&handle), nullptr);
  EXPECT_EQ(lum::Lum_GetNumOfStoreFx(&handle), -1);
  EXPECT_EQ(lum::Lum_GetStoreFx(&handle, 0, bytes, sizeof bytes), -1);
  EXPECT_EQ(lum::Lum_GetStoreFxName(&handle, 0, name, sizeof name), 0);
  EXPECT_EQ(lum::Lum_SetStoreFxType(&handle, 1), 0);
  EXPECT_EQ(lum::Lum_ObtainFxByNameA(&handle, "Warm"), 0);
  EXPECT_EQ(bytes[0], 0xAB);
  EXPECT_STREQ(name, "unset");
  for (const std::string& line : standin::Calls()) EXPECT_EQ(line.substr(0, line.find(' ')), "Lum_Version");

  // A failed attempt is not repeated, even once the library is there.
  Configure(kStandIn);
  EXPECT_FALSE(lum::LoadSupportLibrary());
  EXPECT_EQ(standin::LoadCount(), c.loads);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedLibrary,
    ::testing::Values(RefusedCase{"Version3", kStandInVersion3, 1},
                      RefusedCase{"EntryMissing", kStandInMissingEntry, 1},
                      RefusedCase{"NoSuchFile", kStandIn + ".absent", 0},
                      RefusedCase{"NoValue", "", 0}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

TEST_F(LumarelLibrary, NoKeyAtAllIsRefused) {
  EXPECT_FALSE(lum::LoadSupportLibrary());
  EXPECT_EQ(standin::LoadCount(), 0);
}

// The system loader would find these names by its own search; the binding must not.
TEST_F(LumarelLibrary, RelativeAndBareNamesAreNeverSearched) {
  const std::filesystem::path file(kStandIn);
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(file.parent_path());
  const std::string bare = file.filename().string();

  // The oracle: the system loader finds "./name" from here, and the bare name through this
  // program's run path, which holds the stand-in's folder (unless a sanitizer's loader
  // hook stands between, as ThreadSanitizer's does).
  void* relative = dlopen(("./" + bare).c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(relative, nullptr);
  dlclose(relative);
  if (void* searched = dlopen(bare.c_str(), RTLD_NOW | RTLD_LOCAL))
    dlclose(searched);
  else
    std::printf("note: the system loader does not find \"%s\" by its search here\n", bare.c_str());
  standin::Reset();

  for (const std::string& name : {"./" + bare, bare}) {
    lum::ResetSupportLibraryForTests();
    Configure(name);
    EXPECT_FALSE(lum::LoadSupportLibrary()) << name;
  }
  std::filesystem::current_path(previous);
  EXPECT_EQ(standin::LoadCount(), 0);
}

// The path must fit a 1023-byte buffer with its NUL; a longer value is refused, not cut.
TEST_F(LumarelLibrary, APathFillingTheBufferLoadsAndOneByteMoreIsRefused) {
  struct Case {
    size_t length;
    bool loads;
  };
  for (const Case& c : {Case{1022, true}, Case{1023, false}, Case{1500, false}}) {
    SCOPED_TRACE(c.length);
    lum::ResetSupportLibraryForTests();
    standin::Reset();
    // Repeated separators name the same file, so every length names the stand-in.
    ASSERT_LT(kStandIn.size(), c.length);
    Configure(std::string(c.length - kStandIn.size(), '/') + kStandIn);
    EXPECT_EQ(lum::LoadSupportLibrary(), c.loads);
    EXPECT_EQ(standin::LoadCount(), c.loads ? 1 : 0);
    if (c.loads) lum::UnloadSupportLibrary();
  }
}

// --- The missing-library report ---------------------------------------------------------

TEST_F(LumarelLibrary, TheMissingLibraryIsReportedOnceOnOneLine) {
  ::testing::internal::CaptureStderr();
  for (int object = 0; object < 3; ++object) {
    EXPECT_FALSE(lum::LoadSupportLibrary());
    lum::ReportMissingLibrary();
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Lumarel Plug-in: Cannot load Lumarel support-library. Please install the new lumarel plug-ins.\n");
}

// --- The render lock --------------------------------------------------------------------

// Holds SupportLibraryLock on another thread until released.
class LockHolder {
 public:
  LockHolder() {
    thread_ = std::thread([this] {
      std::lock_guard<std::recursive_timed_mutex> hold(lum::SupportLibraryLock());
      held_.set_value();
      release_.get_future().wait();
    });
    held_.get_future().wait();
  }
  ~LockHolder() {
    Release();
    thread_.join();
  }
  void Release() {
    if (!released_) release_.set_value();
    released_ = true;
  }

 private:
  std::promise<void> held_, release_;
  bool released_ = false;
  std::thread thread_;
};

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

TEST_F(LumarelLibrary, ARenderWaitsPastTheFirstTwoSecondsForTheLock) {
  LockHolder holder;
  const auto start = Clock::now();
  auto releaser = std::async(std::launch::async, [&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(2400));
    holder.Release();
  });
  ASSERT_TRUE(lum::AcquireForRender());
  const double waited = SecondsSince(start);
  lum::SupportLibraryLock().unlock();
  releaser.wait();
  EXPECT_GE(waited, 2.4);
  EXPECT_LT(waited, 4.0);
}

TEST_F(LumarelLibrary, ARenderGivesUpAfterOneWaitWhileThePreviewIsBusy) {
  LockHolder holder;
  lum::PreviewBusy() = true;
  const auto start = Clock::now();
  EXPECT_FALSE(lum::AcquireForRender());
  const double waited = SecondsSince(start);
  lum::PreviewBusy() = false;
  EXPECT_GE(waited, 2.0);
  EXPECT_LT(waited, 4.0);
}

TEST_F(LumarelLibrary, TheThreadHoldingTheLockTakesItAgainAtOnce) {
  std::lock_guard<std::recursive_timed_mutex> dialog(lum::SupportLibraryLock());
  const auto start = Clock::now();
  ASSERT_TRUE(lum::AcquireForRender());
  ASSERT_TRUE(lum::AcquireForPreview());
  lum::SupportLibraryLock().unlock();
  lum::SupportLibraryLock().unlock();
  EXPECT_LT(SecondsSince(start), 1.0);
}

// --- Loads and unloads from many threads ------------------------------------------------

// Effect objects made and destroyed on eight host threads at once, each rendering while it
// lives: every handle made is freed, and loads and unloads pair up.
TEST_F(LumarelLibrary, EightThreadsLoadingAndUnloadingKeepTheCountsPaired) {
  Configure(kStandIn);
  constexpr int kThreads = 8, kObjects = 25;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kObjects; ++i) {
        if (!lum::LoadSupportLibrary()) {
          ++failures;
          continue;
        }
        void* fx = lum::Lum_NewFx();
        if (fx == nullptr) ++failures;
        if (lum::AcquireForRender()) {
          if (lum::Lum_BeginRenderFxDef(fx) == 0) ++failures;
          lum::SupportLibraryLock().unlock();
        } else {
          ++failures;
        }
        lum::Lum_FreeFx(fx);
        lum::UnloadSupportLibrary();
      }
    });
  for (std::thread& t : threads) t.join();

  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(lum::SupportLibraryModule(), nullptr);
  EXPECT_GE(standin::LoadCount(), 1);
  EXPECT_EQ(standin::LoadCount(), standin::UnloadCount());
  EXPECT_EQ(standin::CallsOf("Lum_NewFx").size(), size_t{kThreads * kObjects});
  EXPECT_EQ(standin::CallsOf("Lum_FreeFx").size(), size_t{kThreads * kObjects});
  EXPECT_EQ(standin::CallsOf("Lum_Version").size(), size_t(standin::LoadCount()));
}

// --- Records and the dialog script across the forwarders ---------------------------------

// A bottom-up 3 x 2 input handed over as its top row and a negative stride comes back
// inverted into a top-down output; the call log shows each record's fields.
TEST_F(LumarelLibrary, RenderRecordsReachTheLibraryWithSignedStrides) {
  Configure(kStandIn);
  ASSERT_TRUE(lum::LoadSupportLibrary());
  void* fx = lum::Lum_NewFx();
  ASSERT_NE(fx, nullptr);

  // Memory rows: bottom picture row first.
  uint32_t input[2][4] = {{0xFF000010, 0xFF000011, 0xFF000012, 0}, {0x80A0B0C0, 0x00000001, 0xFFFFFFFF, 0}};
  uint32_t output[2][3] = {};
  lum::RenderInputRecord in;
  in.index = 0;
  in.format = 5;
  in.pixels = reinterpret_cast<uint8_t*>(input[1]);
  in.stride = -static_cast<intptr_t>(sizeof input[0]);
  in.width = 3;
  in.height = 2;
  lum::RenderOutputRecord out;
  out.format = 5;
  out.pixels = reinterpret_cast<uint8_t*>(output[0]);
  out.stride = sizeof output[0];
  out.width = 3;
  out.height = 2;
  lum::RenderInfoRecord info;
  info.framesPerSecond = 25.0;
  info.position = 0.25;
  info.fieldFlags = 8;

  const uint8_t settings[] = {1, 2, 3, 0xFE};
  EXPECT_EQ(lum::Lum_ObtainFx(fx, settings, 4), 1);
  EXPECT_NE(lum::Lum_BeginRenderFxDef(fx), 0);
  EXPECT_NE(lum::Lum_SetRenderFxOutput(fx, &out), 0);
  EXPECT_NE(lum::Lum_SetRenderFxInput(fx, &in), 0);
  EXPECT_NE(lum::Lum_SetRenderFxInfo(fx, &info), 0);
  EXPECT_NE(lum::Lum_RenderFx(fx), 0);
  lum::Lum_ReleaseFx(fx);

  // Top picture row first: colour bytes inverted, alpha kept.
  const uint32_t expected[2][3] = {{0x805F4F3F, 0x00FFFFFE, 0xFF000000}, {0xFFFFFFEF, 0xFFFFFFEE, 0xFFFFFFED}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(output[y][x], expected[y][x]) << x << "," << y;

  EXPECT_EQ(standin::ObtainedSettings(), std::vector<uint8_t>(settings, settings + 4));
  const auto inputs = standin::CallsOf("Lum_SetRenderFxInput");
  ASSERT_EQ(inputs.size(), 1u);
  EXPECT_EQ(standin::Field(inputs[0], "stride"), "-16");
  EXPECT_EQ(standin::Field(inputs[0], "format"), "5");
  EXPECT_EQ(standin::Field(inputs[0], "height"), "2");
  const auto infos = standin::CallsOf("Lum_SetRenderFxInfo");
  ASSERT_EQ(infos.size(), 1u);
  EXPECT_EQ(standin::Field(infos[0], "position"), "0.25");
  EXPECT_EQ(standin::Field(infos[0], "one"), "1");
  EXPECT_EQ(standin::Field(infos[0], "fieldFlags"), "8");
  EXPECT_EQ(standin::Field(standin::CallsOf("Lum_ObtainFx")[0], "bytes"), "010203fe");

  lum::Lum_FreeFx(fx);
  lum::UnloadSupportLibrary();
}

std::string Address(const void* pointer) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", pointer);
  return text;
}

// The store entries reach the library with every argument as given and bring back its
// answers: counts and entries of the type the dialog handle lists, bytes and names only
// where they fit, and an effect given stored settings by name.
TEST_F(LumarelLibrary, StoreEntriesAreForwardedWithTheirArgumentsAndAnswers) {
  Configure(kStandIn);
  ASSERT_TRUE(lum::LoadSupportLibrary());
  standin::SetStore({{"Warm", 0, {1, 2, 3}}, {"Night", 1, {4, 5}}, {"Mist", 0, {6}}});
  void* gui = lum::Lum_NewGui();
  void* fx = lum::Lum_NewFx();
  ASSERT_NE(gui, nullptr);
  ASSERT_NE(fx, nullptr);
  const std::string guiId = standin::Field(standin::CallsOf("Lum_NewGui").at(0), "gui");
  const std::string fxId = standin::Field(standin::CallsOf("Lum_NewFx").at(0), "fx");

  // The stand-in has one template for both of its dialogs.
  EXPECT_NE(lum::Lum_DlgTmplateGui(gui), nullptr);
  EXPECT_EQ(lum::Lum_DlgTmplateGui(gui), lum::Lum_DlgTmplateGui2(gui, 1));
  EXPECT_EQ(standin::Field(standin::CallsOf("Lum_DlgTmplateGui").at(0), "gui"), guiId);

  // Type 0, until set, lists Warm and Mist.
  uint8_t bytes[8] = {};
  char name[8] = {};
  EXPECT_EQ(lum::Lum_GetNumOfStoreFx(gui), 2);
  EXPECT_EQ(lum::Lum_GetStoreFx(gui, 1, bytes, sizeof bytes), 1);
  EXPECT_EQ(bytes[0], 6);
  EXPECT_EQ(lum::Lum_GetStoreFxName(gui, 1, name, sizeof name), 4);
  EXPECT_STREQ(name, "Mist");
  EXPECT_EQ(lum::Lum_GetStoreFx(gui, 0, bytes, 2), -1) << "three bytes in a buffer of two";
  EXPECT_EQ(lum::Lum_GetStoreFxName(gui, 0, name, 4), 0) << "\"Warm\" and its NUL in a buffer of four";
  EXPECT_EQ(lum::Lum_GetStoreFx(gui, 2, bytes, sizeof bytes), -1) << "past the list";
  // Type 1 lists Night alone.
  EXPECT_EQ(lum::Lum_SetStoreFxType(gui, 1), 1);
  EXPECT_EQ(lum::Lum_GetNumOfStoreFx(gui), 1);
  EXPECT_EQ(lum::Lum_GetStoreFx(gui, 0, bytes, sizeof bytes), 2);
  EXPECT_EQ(bytes[0], 4);
  EXPECT_EQ(bytes[1], 5);
  EXPECT_EQ(lum::Lum_GetStoreFxName(gui, 0, name, sizeof name), 5);
  EXPECT_STREQ(name, "Night");
  // By name, whatever the type listed.
  EXPECT_EQ(lum::Lum_ObtainFxByNameA(fx, "Warm"), 1);
  EXPECT_EQ(standin::ObtainedSettings(), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(lum::Lum_ObtainFxByNameA(fx, "Dusk"), 0);

  const auto gets = standin::CallsOf("Lum_GetStoreFx");
  ASSERT_EQ(gets.size(), 4u);
  const std::vector<std::string> getFields[] = {{"1", "8"}, {"0", "2"}, {"2", "8"}, {"0", "8"}};
  for (size_t i = 0; i < gets.size(); ++i) {
    EXPECT_EQ(standin::Field(gets[i], "gui"), guiId);
    EXPECT_EQ(standin::Field(gets[i], "index"), getFields[i][0]) << gets[i];
    EXPECT_EQ(standin::Field(gets[i], "buffer"), Address(bytes)) << gets[i];
    EXPECT_EQ(standin::Field(gets[i], "capacity"), getFields[i][1]) << gets[i];
  }
  const auto names = standin::CallsOf("Lum_GetStoreFxName");
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(standin::Field(names[1], "index"), "0");
  EXPECT_EQ(standin::Field(names[1], "buffer"), Address(name));
  EXPECT_EQ(standin::Field(names[1], "capacity"), "4");
  const auto types = standin::CallsOf("Lum_SetStoreFxType");
  ASSERT_EQ(types.size(), 1u);
  EXPECT_EQ(standin::Field(types[0], "gui"), guiId);
  EXPECT_EQ(standin::Field(types[0], "type"), "1");
  const auto byName = standin::CallsOf("Lum_ObtainFxByNameA");
  ASSERT_EQ(byName.size(), 2u);
  EXPECT_EQ(standin::Field(byName[0], "fx"), fxId);
  EXPECT_EQ(standin::Field(byName[0], "name"), "Warm");
  EXPECT_EQ(standin::Field(byName[1], "name"), "Dusk");
  for (const std::string& line : standin::CallsOf("Lum_GetNumOfStoreFx")) EXPECT_EQ(standin::Field(line, "gui"), guiId);

  lum::Lum_FreeFx(fx);
  lum::Lum_FreeGui(gui);
  lum::UnloadSupportLibrary();
}

// What the notify callback of this test saw and did.
struct CallbackLog {
  std::vector<int32_t> codes;
  void* user = nullptr;
};
CallbackLog gCallbacks;

// Answers a size request with 4 x 3 and fills each requested row with its row number.
int32_t TestNotify(void* gui, int32_t code, lum::PreviewRequest* request) {
  gCallbacks.codes.push_back(code);
  gCallbacks.user = lum::Lum_GetGuiUsrData(gui);
  if (code == lum::kNotifyPreviewSize) {
    request->width = 4;
    request->height = 3;
    return 1;
  }
  if (code == lum::kNotifyPreviewPixels && (request->flags & lum::kRequestPixels)) {
    for (int32_t row = 0; row < request->height; ++row)
      std::memset(request->buffer + row * request->bufferStride, request->firstRow + row, 4 * request->width);
    return 1;
  }
  return 0;
}

TEST_F(LumarelLibrary, TheStandInDialogPlaysItsScriptThroughTheCallback) {
  Configure(kStandIn);
  ASSERT_TRUE(lum::LoadSupportLibrary());
  standin::DialogScript script;
  script.turns = {{standin::Request(lum::kNotifyPreviewSize, lum::kRequestSize | lum::kRequestTime, 0, 0, 0, 0.5)},
                  {standin::Request(lum::kNotifyPreviewPixels, lum::kRequestPixels, 0, 4, 2, 0.5, 1, 20),
                   standin::ChangeSettings({9, 8, 7}), standin::Notify(lum::kNotifyOk)}};
  standin::SetDialogScript(script);
  gCallbacks = {};

  void* gui = lum::Lum_NewGui();
  ASSERT_NE(gui, nullptr);
  int user = 0;
  lum::Lum_SetGuiUsrData(gui, &user);
  EXPECT_EQ(lum::Lum_SetGuiNtCallback(gui, TestNotify), 1);
  EXPECT_NE(lum::Lum_DlgTmplateGui2(gui, 1), nullptr);
  const int32_t generation = lum::Lum_GetGuiFxGernerationID(gui);
  EXPECT_EQ(lum::Lum_GetGuiBoolData(gui, 1), 0);

  lum::Lum_DlgProc(gui, nullptr, 0x0110, 0, 0);
  lum::Lum_DlgProc(gui, nullptr, 0x0111, 1, 0);
  lum::Lum_DlgProc(gui, nullptr, 0x0111, 1, 0);  // past the script: nothing

  EXPECT_EQ(gCallbacks.codes, (std::vector<int32_t>{3, 4, 1}));
  EXPECT_EQ(gCallbacks.user, &user);
  const auto outcomes = standin::RequestOutcomes();
  ASSERT_EQ(outcomes.size(), 2u);
  EXPECT_EQ(outcomes[0].result, 1);
  EXPECT_EQ(outcomes[0].request.width, 4);
  EXPECT_EQ(outcomes[0].request.height, 3);
  // Rows of 16 bytes at a stride of 20: rows 1 and 2 written, the 4 spare bytes untouched.
  ASSERT_EQ(outcomes[1].buffer.size(), 40u);
  for (size_t i = 0; i < 40; ++i)
    EXPECT_EQ(outcomes[1].buffer[i], i % 20 >= 16 ? standin::kUnwrittenByte : 1 + i / 20) << i;

  EXPECT_NE(lum::Lum_GetGuiFxGernerationID(gui), generation);
  EXPECT_EQ(lum::Lum_GetGuiBoolData(gui, 1), 1);
  uint8_t buffer[64000];
  ASSERT_EQ(lum::Lum_GetGuiFx(gui, buffer, sizeof buffer), 3);
  EXPECT_EQ(buffer[0], 9);
  EXPECT_EQ(buffer[2], 7);

  lum::Lum_FreeGui(gui);
  lum::UnloadSupportLibrary();
}

TEST_F(LumarelLibrary, TheStandInCanAnswerMoreSettingsBytesThanTheBufferHolds) {
  Configure(kStandIn);
  ASSERT_TRUE(lum::LoadSupportLibrary());
  standin::DialogScript script;
  script.guiFxAnswer = 70000;
  standin::SetDialogScript(script);
  void* gui = lum::Lum_NewGui();
  uint8_t buffer[16];
  EXPECT_EQ(lum::Lum_GetGuiFx(gui, buffer, sizeof buffer), 70000);
  lum::Lum_FreeGui(gui);
  lum::UnloadSupportLibrary();
}

}  // namespace
