// The effect object of the Lumarel adapter (deliverable vextralumarel): two effects named
// "Lumarel", one with one input and one with two, that do no image work themselves. Each
// object holds an effect handle of the Lumarel support library, hands it the settings
// kept in the "Custom" data parameter, describes the frames and the time to it and lets
// it render. Its settings dialog (LumarelSettingsDialog.cpp) runs the library's own
// dialog with a preview of the clip and stores the library's settings bytes.
//
// Allocates on construction; a render allocates nothing; a dialog allocates its 64000-byte
// settings buffer when it stores settings. Begin, Render, End and the whole dialog hold
// SupportLibraryLock around their calls into the library. One host thread renders an
// object at a time; its dialog may run on another thread meanwhile (renders then wait
// for the lock); references may be added and released from any thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "video/families/common/EffectObject.h"
#include "video/families/lumarel/LumarelRecords.h"
#include "video/host/EffectInterfaces.h"

namespace platform {
struct DialogWindow;
}

namespace video::lumarel {

// Results the adapter adds to the host's codes.
constexpr Status kLibraryLockBusy = 4096;   // the library lock was not had
constexpr Status kNoEffectHandle = 4864;     // Reset without a library handle
constexpr Status kRenderPassFailed = 6144;   // a render pass failed or none could run

constexpr Guid kSingleInputClassId = MakeGuid("{7F2BA0A9-2C12-4A43-B000-684929B96356}");
constexpr Guid kTwoInputClassId = MakeGuid("{284DFC5A-C93C-4064-941E-880C6452A021}");

// The effect's one parameter: the library's settings bytes.
constexpr int32_t kCustomParameterId = 0;
constexpr char16_t kCustomParameterName[] = u"Custom";
// The most settings bytes the dialog takes from the library.
constexpr int32_t kMaxSettingsBytes = 64000;

// Declares a data parameter holding `size` bytes. 20480 when the list or factory is
// missing or the host cannot create the parameter; otherwise the first failing host
// status, or the status of AddParameter. Releases everything it obtained.
Status AddDataParameter(IParameterList* list, IParameterFactory* factory, const char16_t* name, int32_t id,
                        const uint8_t* bytes, int32_t size);

// The library's format code of a frame's pixel format: 1 -> 5, 4 -> 1, 8 -> 3, else 0.
int32_t LibraryFormatCode(int32_t pixelFormat);

class LumarelAdapterEffect final : public EffectObject<IEffect, ISettingsDialog, ISettingsDialog2> {
 public:
  explicit LumarelAdapterEffect(bool singleInput);

  Status QueryInterface(const Guid& iid, void** out) override;
  Status Reset() override;
  Status DefineParameters(IParameterList* list, IParameterFactory* factory) override;
  Status Begin(IFrameHolder* output, const InputsRecord* inputs, IRenderContext* context, int32_t,
               IRenderHost* host) override;
  Status Render(IFrameHolder* output, const InputsRecord* inputs, IRenderContext* context, ITiming* timing,
                IRenderHost*) override;
  Status End(IFrameHolder*, int32_t, int32_t, int32_t, int32_t) override;

  // The settings dialog, through the render host or through the frame service.
  Bool32 ShowSettings(IRenderContext* context, int32_t, IRenderHost* host, IDialogSite* site) override;
  Bool32 ShowSettings(IRenderContext* context, IFrameService* service, IDialogSite* site) override;

 private:
  ~LumarelAdapterEffect() override;

  // A Windows bitmap information block: the header and room for 256 colour entries.
  struct BitmapInfo {
    BitmapInfoHeader header;
    uint32_t colours[256];
  };

  // The settings in the context's "Custom" parameter; false when it holds none.
  static bool ReadSettings(IRenderContext* context, const uint8_t*& bytes, int32_t& size);
  bool RenderPass(IFrameHolder* output, const InputsRecord* inputs, const RenderInfoRecord& info);

  // Settings dialog (LumarelSettingsDialog.cpp).
  Bool32 RunSettings(IRenderContext* context, IRenderHost* host, IFrameService* service, IDialogSite* site);
  bool RunDialog(IRenderContext* context);
  void ApplySettingsToDialog();
  void StoreSettings();
  // The host input the library's preview input stands for (the two-input effect swaps them).
  int32_t HostInput(int32_t libraryInput) const { return singleInput_ ? 0 : 1 - libraryInput; }
  // The clip time at the share `time` of the dialog's clip.
  TimeRecord PreviewTime(double time) const;
  // Fetches the frame of host input `input` at `time` into sourceFrame_[input].
  bool FetchPreview(TimeRecord time, int32_t input, bool keep);
  int32_t AnswerPreviewSize(PreviewRequest& request);
  int32_t AnswerPreviewPixels(PreviewRequest& request);
  static intptr_t SettingsDialogProc(platform::DialogWindow* window, uint32_t message, uintptr_t wParam,
                                     intptr_t lParam);
  static int32_t NotifyCallback(void* gui, int32_t code, PreviewRequest* request);

  const bool singleInput_;
  bool holdsLibrary_ = false;  // this object counted a reference on the library
  void* fx_ = nullptr;
  // Begin took the library lock for this frame, so End has the library's per-frame state
  // to release.
  std::atomic<bool> frameBegun_{false};

  // Settings dialog state, used only while a dialog runs, on its thread.
  void* gui_ = nullptr;
  IDialogSite* site_ = nullptr;
  IRenderContext* contextRef_ = nullptr;
  IFrameService* frameService_ = nullptr;
  IRenderHost* renderHost_ = nullptr;
  IFrame* previewFrame_ = nullptr;
  IFrame* sourceFrame_[2] = {nullptr, nullptr};
  bool fetchFailed_ = false;
  int32_t generation_ = 0;
  int32_t dialogResult_ = 0;
  TimeRecord duration_{0, 1, 1};
  TimeRecord fetchTime_[2] = {{0, 1, 1}, {0, 1, 1}};
  BitmapInfo bitmapInfo_[2] = {};
  int32_t previewWidth_ = 0;
  int32_t previewHeight_ = 0;
  float frameRate_ = 0.0f;
};

}  // namespace video::lumarel
