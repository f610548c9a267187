// The voice plug-in's bitmap editor: nine category buttons that act as one radio group, a
// variation and a gain slider over a 380 x 260 background, and an area that opens an
// information picture. It writes the plug-in's three parameters through
// setParameterAutomated, inside a begin and an end of edit for each gesture of the user
// (a category click then asks the host to update its display), and follows the plug-in's
// changes through setParameter.
//
// Threads: open, close, idle and the controls run on the host's UI thread; setParameter and
// SelectCategory may come from any thread the host changes parameters on (GuiEditor).
// Allocates on construction (the background) and at open (frame, controls, bitmaps).
#pragma once

#include <array>
#include <cstdint>

#include "platform/gui/CControl.h"
#include "platform/gui/GuiEditor.h"
#include "voice/plugin/VoiceEditorLayout.h"

class AudioEffect;
class CBitmap;

class VoiceEditor : public GuiEditor, public CControlListener {
 public:
  enum Tag : int32_t { kVariationTag = 9, kGainTag = 10, kSplashTag = 11 };

  explicit VoiceEditor(AudioEffect* effect);
  ~VoiceEditor() override;

  // Builds the frame in `parent` (null: offscreen only); false, and still closed, when the
  // frame, a control or a bitmap cannot be made.
  bool open(void* parent) override;
  void close() override;
  void setParameter(int32_t index, float value) override;
  void valueChanged(CDrawContext* context, CControl* control) override;
  void controlBeginEdit(CControl* control) override;
  void controlEndEdit(CControl* control) override;

  void ClearCategoryButtons();
  void SelectCategory(int32_t index);

  // Text-field conversions (input, output) for fields this layout does not show.
  static void ValidateSemitones(char* input, char* output);
  static void ValidateUpTo500(char* input, char* output);
  static void ValidateNoteLetter(char* input, char* output);

 private:
  // The slot of a bitmap id; loaded when empty. False when it cannot be loaded.
  bool Load(int32_t id);
  CBitmap* Bitmap(int32_t id);
  void ReleaseBitmap(int32_t id);
  CFrame* BuildFrame(void* parent);
  void SetControlValue(int32_t tag, float value);
  // The plug-in parameter a control writes; -1 for one that writes none.
  static int32_t ParameterOf(int32_t tag);

  static constexpr int32_t kFirstId = 1001;
  static constexpr int32_t kLastId = 1111;
  std::array<CBitmap*, kLastId - kFirstId + 1> bitmaps_{};  // by id; empty slots null

  // The controls of the open frame (owned by the frame), by tag.
  std::array<CControl*, voice_editor_layout::kCategoryCount + 3> controls_{};
};
