/*
 * Builds the editor window from bitmaps and controls, and carries values between those controls
 * and the plug-in's three parameters. Opening loads the pictures, builds a frame that owns the
 * controls, and lights the button of the current category; closing deletes the frame and empties
 * the control table. That table is indexed by control tag, and several tags, one for each category
 * button, stand for a single category parameter. User edits arrive in valueChanged, which adjusts
 * the controls before passing the value to the effect as automation.
 */
#include "voice/plugin/VoiceEditor.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/Text.h"
#include "platform/gui/CBitmap.h"
#include "platform/gui/CFrame.h"
#include "platform/gui/COnOffButton.h"
#include "platform/gui/CSplashScreen.h"
#include "platform/gui/CVerticalSlider.h"
#include "platform/vst2/AudioEffect.h"
#include "voice/plugin/VoicePlugin.h"

namespace layout = voice_editor_layout;

namespace {

constexpr int32_t kCategoryParameter = 0;
constexpr int32_t kVariationParameter = 1;
constexpr int32_t kGainParameter = 2;
constexpr float kCategoryStep = 0.125f;
constexpr float kGainDefault = 0.8f;
constexpr int32_t kSliderStyle = CVerticalSlider::kGrowsUpward | CVerticalSlider::kVertical;
// What open loads besides the background and the category buttons.
constexpr int32_t kOpenBitmaps[] = {layout::kSplashBitmap,     layout::kVariationSliderBitmap,
                                    layout::kVariationHandleBitmap, layout::kGainSliderBitmap,
                                    layout::kGainHandleBitmap};

// The three variation stops.
float SnapVariation(float value) {
  if (value < 0.333f) return 0.0f;
  if (value < 0.666f) return 0.5f;
  return 1.0f;
}

}  // namespace

// The layout's size is the fallback; when the background loads, its real size replaces it.
// BuildFrame later makes the frame from this rectangle.
VoiceEditor::VoiceEditor(AudioEffect* effect) : GuiEditor(effect) {
  rect_.top = 0;
  rect_.left = 0;
  rect_.bottom = layout::kEditorHeight;
  rect_.right = layout::kEditorWidth;
  if (Load(layout::kBackgroundBitmap)) {
    const CBitmap* background = Bitmap(layout::kBackgroundBitmap);
    rect_.bottom = static_cast<int16_t>(background->getHeight());
    rect_.right = static_cast<int16_t>(background->getWidth());
  }
}

VoiceEditor::~VoiceEditor() {
  // The frame and its controls go first, since they were handed these bitmaps to draw with.
  close();
  for (CBitmap*& bitmap : bitmaps_)
    if (bitmap) {
      bitmap->forget();
      bitmap = nullptr;
    }
}

// Loads a bitmap once and keeps it in the slot for its id, which must lie in the range that
// bitmaps_ covers. A failed load leaves the slot empty, so a later call tries again.
bool VoiceEditor::Load(int32_t id) {
  CBitmap*& slot = bitmaps_[static_cast<size_t>(id - kFirstId)];
  if (slot) return true;
  CBitmap* bitmap = new (std::nothrow) CBitmap(id);
  if (bitmap == nullptr) return false;
  if (!bitmap->isLoaded()) {
    bitmap->forget();
    return false;
  }
  slot = bitmap;
  return true;
}

CBitmap* VoiceEditor::Bitmap(int32_t id) { return bitmaps_[static_cast<size_t>(id - kFirstId)]; }

void VoiceEditor::ReleaseBitmap(int32_t id) {
  CBitmap*& slot = bitmaps_[static_cast<size_t>(id - kFirstId)];
  if (slot) slot->forget();
  slot = nullptr;
}

// Returns a complete frame or null, never a partly built one. The pictures are loaded before the
// frame is created, so a missing picture ends the attempt without a window. Bitmaps loaded by a
// failed attempt stay in their slots for the next one.
CFrame* VoiceEditor::BuildFrame(void* parent) {
  if (!Load(layout::kBackgroundBitmap)) return nullptr;
  for (int32_t id : layout::kButtonBitmaps)
    if (!Load(id)) return nullptr;
  for (int32_t id : kOpenBitmaps)
    if (!Load(id)) return nullptr;
  CFrame* frame = new (std::nothrow) CFrame(CRect{0, 0, rect_.right, rect_.bottom}, parent);
  if (frame == nullptr) return nullptr;
  if (!frame->isOpen()) {
    delete frame;
    return nullptr;
  }
  frame->setBackground(Bitmap(layout::kBackgroundBitmap));
  controls_ = {};
  // Adds a control to the frame (which owns it from then on); false when it could not be made.
  auto add = [this, frame](CControl* control) {
    if (control == nullptr) return false;
    frame->addView(control);
    // The tag is the index here, so each control needs its own tag within the table's size.
    controls_[static_cast<size_t>(control->getTag())] = control;
    return true;
  };
  CVerticalSlider* variation = new (std::nothrow) CVerticalSlider(
      layout::kVariationSliderRect, this, kVariationTag, layout::kHandleMinPos, layout::kHandleMaxPos,
      Bitmap(layout::kVariationHandleBitmap), Bitmap(layout::kVariationSliderBitmap), CPoint{0, 0}, kSliderStyle);
  // From here on built records whether everything so far succeeded; after the first failure no
  // further control is created.
  bool built = add(variation);
  if (built) {
    variation->setValue(effect_->getParameter(kVariationParameter));
    variation->setDefaultValue(0.0f);
  }
  CVerticalSlider* gain = built ? new (std::nothrow) CVerticalSlider(
                                      layout::kGainSliderRect, this, kGainTag, layout::kHandleMinPos,
                                      layout::kHandleMaxPos, Bitmap(layout::kGainHandleBitmap),
                                      Bitmap(layout::kGainSliderBitmap), CPoint{0, 0}, kSliderStyle)
                                : nullptr;
  built = built && add(gain);
  if (built) {
    gain->setValue(effect_->getParameter(kGainParameter));
    gain->setDefaultValue(kGainDefault);
  }
  for (int32_t tag = 0; built && tag < layout::kCategoryCount; ++tag)
    built = add(new (std::nothrow)
                    COnOffButton(layout::ButtonRect(tag), this, tag, Bitmap(layout::kButtonBitmaps[tag])));
  built = built && add(new (std::nothrow) CSplashScreen(layout::kSplashArea, this, kSplashTag,
                                                        Bitmap(layout::kSplashBitmap), layout::kSplashDisplay));
  if (!built) {
    // Deleting the frame also deletes the controls already added to it, so the table must be
    // emptied to leave no dangling pointers.
    delete frame;
    controls_ = {};
    return nullptr;
  }
  return frame;
}

// An editor that is already open is closed first. The base class is told of the opening only once
// the frame exists, so a failed build leaves nothing to undo there.
bool VoiceEditor::open(void* parent) {
  if (getFrame()) close();
  CFrame* frame = BuildFrame(parent);
  if (frame == nullptr) return false;
  AEffGUIEditor::open(parent);
  // The frame must be set before a category is selected, because setParameter reaches the controls
  // through withFrame.
  setFrame(frame);
  // Light the button of the plug-in's current category.
  SelectCategory(VoicePlugin::CategoryIndex(effect_->getParameter(kCategoryParameter)));
  return true;
}

// Does nothing without a frame, so the destructor can call it after an earlier close. The
// variation slider's two bitmaps are released here and loaded again by the next open; the others
// stay loaded until the editor is destroyed.
void VoiceEditor::close() {
  CFrame* frame = takeFrame();
  if (frame == nullptr) return;
  delete frame;
  controls_ = {};
  ReleaseBitmap(layout::kVariationSliderBitmap);
  ReleaseBitmap(layout::kVariationHandleBitmap);
  AEffGUIEditor::close();
}

void VoiceEditor::SetControlValue(int32_t tag, float value) {
  if (CControl* control = controls_[static_cast<size_t>(tag)]) control->setValue(value);
}

// The index is a control tag, not one of the parameter numbers: 0 up to kCategoryCount - 1 are the
// category buttons. Variation values are snapped to a stop before they reach the slider, while
// gain passes unchanged. Any other index changes no control but still marks the frame dirty.
void VoiceEditor::setParameter(int32_t index, float value) {
  withFrame([&](CFrame& frame) {
    if ((index >= 0 && index < layout::kCategoryCount) || index == kGainTag)
      SetControlValue(index, value);
    else if (index == kVariationTag)
      SetControlValue(index, SnapVariation(value));
    frame.setDirty();
  });
}

void VoiceEditor::ClearCategoryButtons() {
  for (int32_t i = 0; i < layout::kCategoryCount; ++i) setParameter(i, 0.0f);
}

// The buttons act as a radio group: all are cleared before one is lit, otherwise the previous
// category would stay lit too.
void VoiceEditor::SelectCategory(int32_t index) {
  ClearCategoryButtons();
  setParameter(index, 1.0f);
  postUpdate();
}

// Every category button maps to the one category parameter. A tag without a parameter, such as the
// splash screen's, gives -1, and the edit callbacks then tell the host nothing.
int32_t VoiceEditor::ParameterOf(int32_t tag) {
  if (tag >= 0 && tag < layout::kCategoryCount) return kCategoryParameter;
  if (tag == kVariationTag) return kVariationParameter;
  if (tag == kGainTag) return kGainParameter;
  return -1;
}

void VoiceEditor::controlBeginEdit(CControl* control) {
  const int32_t parameter = ParameterOf(control->getTag());
  if (parameter >= 0) effect_->beginEdit(parameter);
}

void VoiceEditor::controlEndEdit(CControl* control) {
  const int32_t parameter = ParameterOf(control->getTag());
  if (parameter < 0) return;
  effect_->endEdit(parameter);
  // A new category changes what the program holds: the host's program display follows.
  if (parameter == kCategoryParameter) effect_->updateDisplay();
}

void VoiceEditor::valueChanged(CDrawContext* context, CControl* control) {
  const int32_t tag = control->getTag();
  if (tag >= 0 && tag < layout::kCategoryCount) {
    // Clearing and then lighting also keeps a button lit when the user clicks the one already on.
    // The parameter value follows from the tag: button 3 sends 3 * 0.125 = 0.375.
    ClearCategoryButtons();
    setParameter(tag, 1.0f);
    effect_->setParameterAutomated(kCategoryParameter, static_cast<float>(tag) * kCategoryStep);
  } else if (tag == kVariationTag) {
    // This snaps the slider itself, so the getValue below sends the stop and not the raw position:
    // a drag to 0.4 sends 0.5. Swapping the two calls would automate the unsnapped value.
    setParameter(kVariationTag, control->getValue());
    effect_->setParameterAutomated(kVariationParameter, control->getValue());
  } else if (tag == kGainTag) {
    effect_->setParameterAutomated(kGainParameter, control->getValue());
  }
  // Choosing one category changes the look of other buttons as well, so all of them are redrawn
  // when there is a context to draw in.
  if (context)
    for (int32_t i = 0; i < layout::kCategoryCount; ++i)
      if (CControl* button = controls_[static_cast<size_t>(i)]) button->draw(context);
}

// ---- text-field conversions ----
// `output` holds at least as many characters as `input`, and never fewer than two.

void VoiceEditor::ValidateSemitones(char* input, char* output) {
  // The limits are inclusive: "-12" and "12" are copied as typed, while "13" becomes "0".
  const long value = std::strtol(input, nullptr, 10);
  platform::CopyText(output, std::strlen(input) + 2, value >= -12 && value <= 12 ? input : "0");
}

void VoiceEditor::ValidateUpTo500(char* input, char* output) {
  // "500" is kept, while "501" and "-1" become "0".
  const long value = std::strtol(input, nullptr, 10);
  platform::CopyText(output, std::strlen(input) + 2, value >= 0 && value <= 500 ? input : "0");
}

// Only the first character is tested, in either case, and accepted text is copied whole: "f#"
// stays "f#", while "H" becomes "C". Empty input also gives "C"; the length passed is then 2, just
// enough for the letter and its terminator.
void VoiceEditor::ValidateNoteLetter(char* input, char* output) {
  const char c = input[0];
  const bool note = (c >= 'A' && c <= 'G') || (c >= 'a' && c <= 'g');
  platform::CopyText(output, std::strlen(input) + 2, note ? input : "C");
}
