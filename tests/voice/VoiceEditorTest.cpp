// The voice editor on its own: its controls' values, which bitmaps an open loads, what a
// failed open leaves, the resume road and the text-field conversions.
#include "voice/plugin/VoiceEditor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "platform/gui/CFrame.h"
#include "platform/vst2/EditorHostCalls.h"
#include "tests/voice/FakeHost.h"
#include "voice/engine/VoiceProcessor.h"
#include "voice/plugin/MelkoraBitmaps.h"
#include "voice/plugin/VoicePlugin.h"

namespace {

// The module's bitmaps, counting how often each is looked up, and optionally lacking one.
class CountingBitmaps : public BitmapResources {
 public:
  explicit CountingBitmaps(int32_t missing = 0) : missing_(missing) {}
  // The count goes up before the missing id is refused, so a failed lookup is counted as well. The
  // map is mutable because the interface makes this method const.
  const BitmapResource* Find(int32_t id) const override {
    ++loads[id];
    return id == missing_ ? nullptr : MelkoraBitmaps().Find(id);
  }
  mutable std::map<int32_t, int> loads;

 private:
  int32_t missing_;
};

// The open frame of an editor (GuiEditor keeps it to itself and its kin).
struct FrameOf : VoiceEditor {
  // Naming getFrame through FrameOf satisfies the access rule, while the member pointer keeps the
  // type of the base that declares the method. It can therefore be applied to a plain VoiceEditor
  // without casting the object to FrameOf.
  static CFrame* Get(VoiceEditor* editor) { return (editor->*(&FrameOf::getFrame))(); }
};

// Gives the first view with this tag, or null when the editor is closed or has no such control.
// The tests dereference the result directly, so they call it for a known tag on an open editor.
CControl* Control(VoiceEditor* editor, int32_t tag) {
  CFrame* frame = FrameOf::Get(editor);
  if (frame == nullptr) return nullptr;
  for (CControl* control : frame->views())
    if (control->getTag() == tag) return control;
  return nullptr;
}

// Tags 0 to 8 are the category buttons, and only a value of exactly 1.0 counts as lit. Every
// button is dereferenced, so the editor must be open.
std::vector<int32_t> LitButtons(VoiceEditor* editor) {
  std::vector<int32_t> lit;
  for (int32_t tag = 0; tag < 9; ++tag)
    if (Control(editor, tag)->getValue() == 1.0f) lit.push_back(tag);
  return lit;
}

class VoiceEditorTest : public ::testing::Test {
 protected:
  // The bitmaps must be in place before the plug-in is built, because its construction already
  // looks up the background. The host state is shared by the tests and is reset first, so nothing
  // carries over from the one before.
  void SetUp() override {
    voice_test::HostState() = voice_test::FakeHostState{};
    platform::gui::SetModuleBitmaps(&bitmaps);
    plugin = std::make_unique<VoicePlugin>(voice_test::FakeHost);
    // This raw pointer is good only for the present plug-in. A test that rebuilds the plug-in has
    // to fetch it again before using it.
    editor = dynamic_cast<VoiceEditor*>(plugin->getEditor());
    ASSERT_NE(editor, nullptr);
  }
  // The plug-in goes first, while the bitmaps it was built with are still registered. The module
  // pointer is then cleared because it refers to a member of this fixture, which is about to be
  // destroyed.
  void TearDown() override {
    plugin.reset();
    platform::gui::SetModuleBitmaps(nullptr);
  }
  intptr_t Dispatch(int32_t opcode, intptr_t value = 0, void* ptr = nullptr, int32_t index = 0) {
    return plugin->dispatcher(opcode, index, value, ptr, 0.0f);
  }
  // Presses and releases at one point, and both calls must be answered with 1. A failed ASSERT
  // here leaves only this helper; the calling test runs on.
  void Click(int32_t x, int32_t y) {
    EditorPoint point{x, y};
    ASSERT_EQ(Dispatch(effVendorSpecific, kEditorMouseDown, &point, kEditorHostCall), 1);
    ASSERT_EQ(Dispatch(effVendorSpecific, kEditorMouseUp, &point, kEditorHostCall), 1);
  }

  CountingBitmaps bitmaps;
  std::unique_ptr<VoicePlugin> plugin;
  VoiceEditor* editor = nullptr;
};

TEST_F(VoiceEditorTest, TheConstructorLoadsTheBackgroundAndReportsItsSize) {
  // The whole map is compared, so this also proves that no other bitmap is looked up before the
  // first open.
  EXPECT_EQ(bitmaps.loads, (std::map<int32_t, int>{{1111, 1}}));
  EXPECT_TRUE(plugin->getAeffect()->flags & effFlagsHasEditor);
  ERect* rect = nullptr;
  ASSERT_EQ(Dispatch(effEditGetRect, 0, &rect), 1);
  EXPECT_EQ(rect->top, 0);
  EXPECT_EQ(rect->left, 0);
  EXPECT_EQ(rect->bottom, 260);
  EXPECT_EQ(rect->right, 380);
}

TEST_F(VoiceEditorTest, ASecondOpenLoadsOnlyTheVariationSliderBitmapsAgain) {
  ASSERT_EQ(Dispatch(effEditOpen), 1);
  // Id 1111 stays at 1 because the constructor has already loaded it and the open does not ask for
  // it again.
  std::map<int32_t, int> once{{1111, 1}};
  for (int32_t id : {1104, 1110, 1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 1102, 1103, 1107, 1108}) once[id] = 1;
  EXPECT_EQ(bitmaps.loads, once);
  Dispatch(effEditClose);
  ASSERT_EQ(Dispatch(effEditOpen), 1);
  std::map<int32_t, int> twice = once;
  // All other bitmaps survive the close and keep their count of 1; just these two are looked up
  // anew.
  twice[1102] = 2;
  twice[1103] = 2;
  EXPECT_EQ(bitmaps.loads, twice);
  Dispatch(effEditClose);
}

TEST_F(VoiceEditorTest, SetParameterWhileClosedChangesNothing) {
  // Both calls come before any open. The open that follows must show the plug-in's own values,
  // variation 0 and category 0, with no trace of 0.5 or button 6.
  editor->setParameter(VoiceEditor::kVariationTag, 0.5f);
  editor->SelectCategory(6);
  EXPECT_EQ(plugin->getParameter(1), 0.0f);
  ASSERT_EQ(Dispatch(effEditOpen), 1);
  EXPECT_EQ(Control(editor, VoiceEditor::kVariationTag)->getValue(), 0.0f);
  EXPECT_EQ(LitButtons(editor), std::vector<int32_t>{0});
}

TEST_F(VoiceEditorTest, SlidersTakeTheirValuesAsTheTableSays) {
  ASSERT_EQ(Dispatch(effEditOpen), 1);
  CControl* gain = Control(editor, VoiceEditor::kGainTag);
  CControl* variation = Control(editor, VoiceEditor::kVariationTag);
  EXPECT_EQ(gain->getValue(), 0.8f);  // the program's gain at open
  EXPECT_EQ(gain->getDefaultValue(), 0.8f);
  EXPECT_EQ(variation->getDefaultValue(), 0.0f);
  editor->setParameter(VoiceEditor::kGainTag, 0.8f);
  EXPECT_EQ(gain->getValue(), 0.8f);
  editor->setParameter(VoiceEditor::kGainTag, 0.3f);
  EXPECT_EQ(gain->getValue(), 0.3f);  // no snapping
  struct Case {
    float in, shown;
  };
  // The slider has three positions, and the pairs sit on either side of each step: 0.332 shows 0
  // but 0.333 shows 0.5, and 0.665 shows 0.5 but 0.666 shows 1. These steps are the slider's
  // alone; the plug-in changes variants at 0.5 and 1.0.
  for (const Case c : {Case{0.0f, 0.0f}, Case{0.332f, 0.0f}, Case{0.333f, 0.5f}, Case{0.665f, 0.5f},
                       Case{0.666f, 1.0f}, Case{1.0f, 1.0f}}) {
    editor->setParameter(VoiceEditor::kVariationTag, c.in);
    EXPECT_EQ(variation->getValue(), c.shown) << c.in;
  }
  // Indices the editor has no control for change nothing.
  editor->setParameter(11, 1.0f);
  editor->setParameter(-1, 1.0f);
  editor->setParameter(12, 1.0f);
  EXPECT_EQ(Control(editor, VoiceEditor::kSplashTag)->getValue(), 0.0f);
}

TEST_F(VoiceEditorTest, ClickingButtonThreeLoadsTheFirstHuman2OldPreset) {
  ASSERT_EQ(Dispatch(effEditOpen), 1);
  // The point lies on the button with tag 3. The click reaches the plug-in as category 3 / 8 =
  // 0.375, which loads the preset, and button 0 goes out.
  Click(170, 100);
  EXPECT_EQ(LitButtons(editor), std::vector<int32_t>{3});
  EXPECT_EQ(plugin->getParameter(0), 0.375f);
  ParameterSet& set = plugin->GetProcessor()->parameters;
  // "Human2Old1": transposition 1.25 and lead voice gain 0.8, as its text has them.
  EXPECT_FLOAT_EQ(static_cast<float>(set.GetValue(SetParam::LeadVoice_PitchTransposition, 0.0)), 1.25f);
  EXPECT_FLOAT_EQ(static_cast<float>(set.GetValue(SetParam::LeadVoice_Gain, 0.0)), 0.8f);
}

TEST_F(VoiceEditorTest, OpenLightsTheCurrentCategoryAndResumeLightsItAgain) {
  plugin->setParameter(0, 1.0f);  // "Comic"
  ASSERT_EQ(Dispatch(effEditOpen), 1);
  EXPECT_EQ(LitButtons(editor), std::vector<int32_t>{8});
  // The buttons are put out by hand so that the next check can pass only if resume itself lights
  // button 8.
  editor->ClearCategoryButtons();
  EXPECT_TRUE(LitButtons(editor).empty());
  plugin->resume();
  EXPECT_EQ(LitButtons(editor), std::vector<int32_t>{8});
  // Program 13 has category 0.625, and 0.625 * 8 = 5 is the button expected.
  plugin->setProgram(13);  // "Ogre"
  EXPECT_EQ(LitButtons(editor), std::vector<int32_t>{5});
}

TEST_F(VoiceEditorTest, AnOpenThatLacksABitmapFailsAndThePluginGoesOn) {
  for (int32_t missing : {1107, 1110, 1001}) {
    // The fixture's plug-in is destroyed before the module bitmaps are exchanged, so no plug-in
    // sees the set change under it.
    plugin.reset();
    CountingBitmaps lacking(missing);
    platform::gui::SetModuleBitmaps(&lacking);
    plugin = std::make_unique<VoicePlugin>(voice_test::FakeHost);
    editor = dynamic_cast<VoiceEditor*>(plugin->getEditor());
    ASSERT_NE(editor, nullptr);
    // A failed open must leave nothing half built: it reports 0, keeps no frame, and a request for
    // the picture is refused too.
    EXPECT_EQ(Dispatch(effEditOpen), 0) << missing;
    EXPECT_EQ(FrameOf::Get(editor), nullptr);
    EditorPicture picture{};
    EXPECT_EQ(Dispatch(effVendorSpecific, kEditorPicture, &picture, kEditorHostCall), 0);
    plugin->setParameter(0, 0.5f);  // reaches the closed editor, which ignores it
    plugin->setBlockSize(256);
    plugin->resume();
    // Both inputs share one buffer. The output is not examined; the point is that audio still runs
    // after the failed open.
    std::vector<float> in(256, 0.25f), out1(256), out2(256);
    float* inputs[2] = {in.data(), in.data()};
    float* outputs[2] = {out1.data(), out2.data()};
    plugin->processReplacing(inputs, outputs, 256);
    EXPECT_EQ(plugin->getParameter(0), 0.5f);
    // The plug-in has to go before the local bitmap set does at the end of this pass.
    plugin.reset();
  }
  // The module pointer still refers to the last pass's local set, which no longer exists, so it
  // must be replaced before another plug-in is built.
  platform::gui::SetModuleBitmaps(&bitmaps);
  plugin = std::make_unique<VoicePlugin>(voice_test::FakeHost);
}

TEST_F(VoiceEditorTest, WithoutAnyBitmapsTheEditorKeepsItsSizeAndDoesNotOpen) {
  plugin.reset();
  platform::gui::SetModuleBitmaps(nullptr);
  plugin = std::make_unique<VoicePlugin>(voice_test::FakeHost);
  ERect* rect = nullptr;
  // The size reported is the same 380 by 260 as with the background loaded, so it does not depend
  // on the bitmap being found.
  ASSERT_EQ(Dispatch(effEditGetRect, 0, &rect), 1);
  EXPECT_EQ(rect->right, 380);
  EXPECT_EQ(rect->bottom, 260);
  EXPECT_EQ(Dispatch(effEditOpen), 0);
}

TEST(VoiceEditorConversions, KeepValidTextsAndReplaceTheRest) {
  struct Case {
    void (*convert)(char*, char*);
    const char* in;
    const char* out;
  };
  // Both ends of each range are valid: 12 and -12 stay, 13 and -13 become "0"; 500 stays, 501
  // becomes "0". A rejected note letter becomes "C", and an accepted one keeps its case and its
  // sharp sign.
  const Case cases[] = {
      {VoiceEditor::ValidateSemitones, "-12", "-12"}, {VoiceEditor::ValidateSemitones, "12", "12"},
      {VoiceEditor::ValidateSemitones, "13", "0"},    {VoiceEditor::ValidateSemitones, "-13", "0"},
      {VoiceEditor::ValidateSemitones, "abc", "abc"},  // no number reads as 0, inside the range
      {VoiceEditor::ValidateUpTo500, "0", "0"},       {VoiceEditor::ValidateUpTo500, "500", "500"},
      {VoiceEditor::ValidateUpTo500, "501", "0"},     {VoiceEditor::ValidateUpTo500, "-1", "0"},
      {VoiceEditor::ValidateNoteLetter, "A", "A"},    {VoiceEditor::ValidateNoteLetter, "g#", "g#"},
      {VoiceEditor::ValidateNoteLetter, "H", "C"},    {VoiceEditor::ValidateNoteLetter, "", "C"},
  };
  for (const Case& c : cases) {
    char in[16] = {}, out[16] = {};
    std::strcpy(in, c.in);
    c.convert(in, out);
    EXPECT_STREQ(out, c.out) << c.in;
  }
}

}  // namespace
