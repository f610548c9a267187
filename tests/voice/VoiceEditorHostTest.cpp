// Melkora's editor driven through our VST 2 host: opened offscreen with the host recording
// every automation call, clicked and dragged, and its picture checked against the bitmap
// files the build drew; then opened in a window of a virtual X display.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "hosts/vst2/VstHost.h"
#include "platform/gui/x11/X11HostWindow.h"
#include "tests/voice/EditorBitmapOracle.h"
#include "tests/voice/MelkoraInHost.h"

namespace {

using voice_test::BitmapFile;
using voice_test::ReadEditorBitmap;

struct Rect {
  int left, top, right, bottom;
};

// The layout the editor must show: button rectangles and bitmaps by tag, the sliders.
constexpr Rect kButtons[9] = {{285, 25, 349, 38},   {20, 65, 60, 135},   {85, 65, 125, 135},
                              {150, 65, 190, 135},  {215, 65, 255, 135}, {20, 165, 60, 235},
                              {85, 165, 125, 235},  {150, 165, 190, 235}, {215, 165, 255, 235}};
constexpr int kButtonBitmaps[9] = {1104, 1002, 1001, 1003, 1004, 1005, 1006, 1007, 1008};
constexpr int kVariationX = 280, kGainX = 330, kSliderTop = 65;
constexpr int kHandleMin = 65, kHandleMax = 121, kHandleSize = 13;

// Row of a slider handle's top edge: the value grows upward.
int HandleTop(float value) { return static_cast<int>(std::lround(kHandleMax - value * (kHandleMax - kHandleMin))); }
// Pointer row that puts the handle's middle at `value`.
int PointerRow(float value) { return static_cast<int>(std::lround(kHandleMax - value * (kHandleMax - kHandleMin))) + kHandleSize / 2; }

// Count of pixels in the picture's block at (x, y) that differ from the bitmap's block at (sx, sy).
int Mismatches(const vsthost::Plugin::Picture& picture, int x, int y, const BitmapFile& bitmap, int sx, int sy, int w,
               int h) {
  int wrong = 0;
  for (int dy = 0; dy < h; ++dy)
    for (int dx = 0; dx < w; ++dx) wrong += picture.at(x + dx, y + dy) != bitmap.at(sx + dx, sy + dy);
  return wrong;
}

class MelkoraEditor : public voice_test::MelkoraInHost {
 protected:
  // Which buttons show their lit half, -1 for a button that shows neither half.
  std::vector<int> LitButtons(const vsthost::Plugin::Picture& picture) {
    std::vector<int> lit;
    for (int tag = 0; tag < 9; ++tag) {
      const BitmapFile bitmap = ReadEditorBitmap(kButtonBitmaps[tag]);
      const Rect r = kButtons[tag];
      const int w = r.right - r.left, h = r.bottom - r.top;
      EXPECT_EQ(bitmap.width, w) << tag;
      EXPECT_EQ(bitmap.height, 2 * h) << tag;
      const bool off = Mismatches(picture, r.left, r.top, bitmap, 0, 0, w, h) == 0;
      const bool on = Mismatches(picture, r.left, r.top, bitmap, 0, h, w, h) == 0;
      if (on) lit.push_back(tag);
      if (!on && !off) lit.push_back(-1);
    }
    return lit;
  }

  // The slider shows its groove with the handle's top edge at `top`.
  void ExpectSlider(const vsthost::Plugin::Picture& picture, int x, int grooveId, int handleId, int top) {
    const BitmapFile groove = ReadEditorBitmap(grooveId), handle = ReadEditorBitmap(handleId);
    ASSERT_EQ(groove.width, 13);
    ASSERT_EQ(groove.height, 70);
    ASSERT_EQ(handle.width, kHandleSize);
    ASSERT_EQ(handle.height, kHandleSize);
    EXPECT_EQ(Mismatches(picture, x, top, handle, 0, 0, kHandleSize, kHandleSize), 0) << "handle at row " << top;
    EXPECT_EQ(Mismatches(picture, x, kSliderTop, groove, 0, 0, 13, top - kSliderTop), 0) << "groove above";
    const int below = top + kHandleSize - kSliderTop;
    EXPECT_EQ(Mismatches(picture, x, top + kHandleSize, groove, 0, below, 13, 70 - below), 0) << "groove below";
  }

  // The host calls the plug-in made from call number `from` on, one word each: "begin 1",
  // "set 1 0.5", "end 1", "display"; any other call by its opcode number.
  std::vector<std::string> CallsSince(size_t from) {
    std::vector<std::string> words;
    const auto& calls = plugin->record().calls;
    for (size_t i = from; i < calls.size(); ++i) {
      const vsthost::Plugin::Call& c = calls[i];
      const std::string index = std::to_string(c.index);
      if (c.opcode == audioMasterBeginEdit)
        words.push_back("begin " + index);
      else if (c.opcode == audioMasterEndEdit)
        words.push_back("end " + index);
      else if (c.opcode == audioMasterAutomate)
        words.push_back("set " + index + " " + testing::PrintToString(c.opt));
      else if (c.opcode == audioMasterUpdateDisplay)
        words.push_back("display");
      else
        words.push_back("opcode " + std::to_string(c.opcode));
    }
    return words;
  }
};

TEST_F(MelkoraEditor, ReportsItsSizeAndOpensOffscreen) {
  EXPECT_TRUE(plugin->HasEditor());
  int w = 0, h = 0;
  ASSERT_TRUE(plugin->EditorSize(&w, &h));
  EXPECT_EQ(w, 380);
  EXPECT_EQ(h, 260);
  ASSERT_TRUE(plugin->OpenEditor(nullptr));
  const auto picture = plugin->EditorPicture();
  EXPECT_EQ(picture.width, 380);
  EXPECT_EQ(picture.height, 260);
  plugin->CloseEditor();
  EXPECT_TRUE(plugin->EditorPicture().pixels.empty());
}

TEST_F(MelkoraEditor, OpensWithTheCurrentCategoryLitAndEveryControlAsItsValueSays) {
  // Category 0.7 is index 5 ("Ogre"); variation 0.5 and gain 0.3 as the host set them.
  plugin->SetParam(0, 0.7f);
  plugin->SetParam(1, 0.5f);
  plugin->SetParam(2, 0.3f);
  ASSERT_TRUE(plugin->OpenEditor(nullptr));
  const auto picture = plugin->EditorPicture();
  EXPECT_EQ(LitButtons(picture), std::vector<int>{5});
  ExpectSlider(picture, kVariationX, 1102, 1103, HandleTop(0.5f));
  ExpectSlider(picture, kGainX, 1107, 1108, HandleTop(0.3f));
  EXPECT_TRUE(plugin->record().automations.empty());
  // The background shows where no control is.
  const BitmapFile background = ReadEditorBitmap(1111);
  EXPECT_EQ(Mismatches(picture, 0, 0, background, 0, 0, 380, 20), 0);
}

TEST_F(MelkoraEditor, ClickingButtonThreeLightsItAloneAndSendsThreeEighths) {
  ASSERT_TRUE(plugin->OpenEditor(nullptr));
  EXPECT_EQ(LitButtons(plugin->EditorPicture()), std::vector<int>{0});
  ASSERT_TRUE(plugin->EditorClick(170, 100));
  ASSERT_EQ(plugin->record().automations.size(), 1u);
  EXPECT_EQ(plugin->record().automations[0].index, 0);
  EXPECT_EQ(plugin->record().automations[0].value, 0.375f);
  EXPECT_EQ(plugin->GetParam(0), 0.375f);
  EXPECT_EQ(plugin->ParamDisplay(0), "Human2Older");
  EXPECT_EQ(LitButtons(plugin->EditorPicture()), std::vector<int>{3});
  // Clicking the lit button again keeps it lit and sends its category once more.
  ASSERT_TRUE(plugin->EditorClick(170, 100));
  EXPECT_EQ(LitButtons(plugin->EditorPicture()), std::vector<int>{3});
  EXPECT_EQ(plugin->record().automations.back().value, 0.375f);
}

TEST_F(MelkoraEditor, TheVariationSliderSnapsToItsThreeStops) {
  ASSERT_TRUE(plugin->OpenEditor(nullptr));
  struct Case {
    float from, to, sent;
  };
  for (const Case c : {Case{0.0f, 0.7f, 1.0f}, Case{1.0f, 0.2f, 0.0f}, Case{0.0f, 0.5f, 0.5f}}) {
    const size_t before = plugin->record().automations.size();
    ASSERT_TRUE(plugin->EditorDrag(286, PointerRow(c.from), 286, PointerRow(c.to)));
    const auto& sent = plugin->record().automations;
    ASSERT_GT(sent.size(), before) << c.to;
    for (size_t i = before; i < sent.size(); ++i) {
      EXPECT_EQ(sent[i].index, 1);
      EXPECT_TRUE(sent[i].value == 0.0f || sent[i].value == 0.5f || sent[i].value == 1.0f) << sent[i].value;
    }
    EXPECT_EQ(sent.back().value, c.sent) << c.to;
    EXPECT_EQ(plugin->GetParam(1), c.sent);
    ExpectSlider(plugin->EditorPicture(), kVariationX, 1102, 1103, HandleTop(c.sent));
  }
}

TEST_F(MelkoraEditor, TheGainSliderSendsItsValueUnsnapped) {
  ASSERT_TRUE(plugin->OpenEditor(nullptr));
  ASSERT_TRUE(plugin->EditorDrag(336, PointerRow(0.8f), 336, PointerRow(0.25f)));
  const float expected = static_cast<float>(kHandleMax - HandleTop(0.25f)) / (kHandleMax - kHandleMin);
  EXPECT_EQ(plugin->record().automations.back().index, 2);
  EXPECT_FLOAT_EQ(plugin->record().automations.back().value, expected);
  EXPECT_FLOAT_EQ(plugin->GetParam(2), expected);
  // A host change reaches the slider exactly.
  plugin->SetParam(2, 0.8f);
  ExpectSlider(plugin->EditorPicture(), kGainX, 1107, 1108, HandleTop(0.8f));
}

TEST_F(MelkoraEditor, EachGestureIsOneEditAndACategoryClickUpdatesTheHostsDisplay) {
  ASSERT_TRUE(plugin->OpenEditor(nullptr));
  plugin->RecordCalls(true);
  using Words = std::vector<std::string>;
  struct Click {
    int x, y;
    Words calls;
  };
  for (const Click& c : {Click{170, 100, {"begin 0", "set 0 0.375", "end 0", "display"}},
                         Click{300, 30, {"begin 0", "set 0 0", "end 0", "display"}},
                         Click{320, 200, {}},  // the information picture opens: no parameter
                         Click{320, 200, {}}}) {
    const size_t from = plugin->record().calls.size();
    ASSERT_TRUE(plugin->EditorClick(c.x, c.y));
    EXPECT_EQ(CallsSince(from), c.calls) << c.x << "," << c.y;
  }
  // A drag: the edit begins at the press and ends at the release, every change between.
  struct Drag {
    int x;
    float from, to;
    std::string parameter;
    size_t changes;
  };
  for (const Drag& d : {Drag{286, 0.0f, 1.0f, "1", 2}, Drag{336, 0.8f, 0.25f, "2", 4}}) {
    const size_t from = plugin->record().calls.size();
    ASSERT_TRUE(plugin->EditorDrag(d.x, PointerRow(d.from), d.x, PointerRow(d.to)));
    const Words calls = CallsSince(from);
    ASSERT_GE(calls.size(), d.changes + 2) << d.x;
    EXPECT_EQ(calls.front(), "begin " + d.parameter);
    for (size_t i = 1; i + 1 < calls.size(); ++i)
      EXPECT_EQ(calls[i].rfind("set " + d.parameter + " ", 0), 0u) << calls[i];
    EXPECT_EQ(calls.back(), "end " + d.parameter);
  }
  // Changes from the host are no gestures of the user.
  const size_t from = plugin->record().calls.size();
  plugin->SetParam(0, 0.5f);
  plugin->SetProgram(3);
  plugin->IdleEditor();
  for (const std::string& call : CallsSince(from)) EXPECT_EQ(call.rfind("begin", 0), std::string::npos) << call;
}

TEST_F(MelkoraEditor, FollowsProgramChangesAndTheSplashPictureOpensAndCloses) {
  ASSERT_TRUE(plugin->OpenEditor(nullptr));
  plugin->SetProgram(12);  // "Human2Child3": category 0.5, variation 1.0
  auto picture = plugin->EditorPicture();
  EXPECT_EQ(LitButtons(picture), std::vector<int>{4});
  ExpectSlider(picture, kVariationX, 1102, 1103, HandleTop(1.0f));
  const BitmapFile splash = ReadEditorBitmap(1110);
  ASSERT_EQ(splash.width, 267);
  ASSERT_EQ(splash.height, 206);
  ASSERT_TRUE(plugin->EditorClick(320, 200));
  EXPECT_EQ(Mismatches(plugin->EditorPicture(), 4, 44, splash, 0, 0, 267, 206), 0);
  // A click on the picture closes it and reaches no control beneath.
  ASSERT_TRUE(plugin->EditorClick(40, 100));
  picture = plugin->EditorPicture();
  EXPECT_GT(Mismatches(picture, 4, 44, splash, 0, 0, 267, 206), 0);
  EXPECT_EQ(LitButtons(picture), std::vector<int>{4});
  EXPECT_TRUE(plugin->record().automations.empty());
}

// ---- in a window of a virtual X display ----

// Xvfb on a free display, for one test; stopped with it.
class VirtualDisplay {
 public:
  VirtualDisplay() {
    if (std::system("command -v Xvfb >/dev/null 2>&1") != 0) return;
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-nolisten", "tcp",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    char buffer[32] = {};
    ssize_t got = 0, n = 0;
    while (got < static_cast<ssize_t>(sizeof buffer) - 1 && (n = read(fds[0], buffer + got, sizeof buffer - 1 - got)) > 0) {
      got += n;
      if (buffer[got - 1] == '\n') break;
    }
    close(fds[0]);
    const size_t digits = std::strspn(buffer, "0123456789");
    if (digits > 0) {
      name_.assign(1, ':');
      name_.append(buffer, digits);
      setenv("DISPLAY", name_.c_str(), 1);
    }
  }
  ~VirtualDisplay() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool running() const { return !name_.empty(); }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

TEST_F(MelkoraEditor, OpensInAnX11WindowAndTakesClicksAndDrags) {
  VirtualDisplay display;
  if (!display.running()) GTEST_SKIP() << "no Xvfb here: the editor's window is not tried";
  auto window = X11HostWindow::Create(400, 300);
  ASSERT_NE(window, nullptr);
  for (int round = 0; round < 100; ++round) {
    ASSERT_TRUE(plugin->OpenEditor(window->handle())) << round;
    plugin->IdleEditor();
    plugin->CloseEditor();
  }
  EXPECT_EQ(window->childCount(), 0);
  ASSERT_TRUE(plugin->OpenEditor(window->handle()));
  int w = 0, h = 0;
  ASSERT_TRUE(window->childSize(&w, &h));
  EXPECT_EQ(w, 380);
  EXPECT_EQ(h, 260);
  plugin->IdleEditor();
  plugin->RecordCalls(true);
  ASSERT_TRUE(window->click(40, 200));  // button 5
  for (int tries = 0; tries < 200 && plugin->GetParam(0) != 0.625f; ++tries) {
    plugin->IdleEditor();
    usleep(5000);
  }
  EXPECT_EQ(plugin->GetParam(0), 0.625f);
  ASSERT_FALSE(plugin->record().automations.empty());
  EXPECT_EQ(plugin->record().automations.back().index, 0);
  EXPECT_EQ(plugin->record().automations.back().value, 0.625f);
  EXPECT_EQ(CallsSince(0), (std::vector<std::string>{"begin 0", "set 0 0.625", "end 0", "display"}));
  EXPECT_EQ(LitButtons(plugin->EditorPicture()), std::vector<int>{5});
  // A drag of the gain slider's handle from the top to the bottom: one edit, ending at 0.
  const size_t from = plugin->record().calls.size();
  ASSERT_TRUE(window->drag(336, PointerRow(1.0f), 336, PointerRow(0.0f), 4));
  for (int tries = 0; tries < 200 && (CallsSince(from).empty() || CallsSince(from).back() != "end 2"); ++tries) {
    plugin->IdleEditor();
    usleep(5000);
  }
  const std::vector<std::string> drag = CallsSince(from);
  ASSERT_GE(drag.size(), 3u);
  EXPECT_EQ(drag.front(), "begin 2");
  EXPECT_EQ(drag[drag.size() - 2], "set 2 0");
  EXPECT_EQ(drag.back(), "end 2");
  plugin->CloseEditor();
  // A parent that is no window: the open fails and the plug-in goes on.
  EXPECT_FALSE(plugin->OpenEditor(reinterpret_cast<void*>(uintptr_t{0x7fffff})));
  EXPECT_EQ(plugin->GetParam(0), 0.625f);
}


TEST_F(MelkoraEditor, AHostThatDestroysItsWindowBeforeClosingTheEditorLivesOn) {
  VirtualDisplay display;
  if (!display.running()) GTEST_SKIP() << "no Xvfb here: the editor's window is not tried";
  // Xlib's default error handler ends the process, so the host's steps run in a child; the
  // editor says nothing either.
  EXPECT_EXIT(
      {
        auto window = X11HostWindow::Create(400, 300);
        if (window == nullptr || !plugin->OpenEditor(window->handle())) std::_Exit(2);
        plugin->IdleEditor();
        window.reset();  // the host's window goes first
        plugin->SetParam(2, 0.3f);
        // A host idles every few milliseconds: the server's answer to a drawing has come by then.
        for (int i = 0; i < 3; ++i) {
          plugin->IdleEditor();
          usleep(20000);
        }
        plugin->CloseEditor();
        std::_Exit(plugin->GetParam(2) == 0.3f ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), ::testing::IsEmpty());
}

}  // namespace
