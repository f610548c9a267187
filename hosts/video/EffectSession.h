// One effect object driven by the test host the way the video host drives it: created
// by class id and queried for IEffect; parameters declared through the host's factory
// and list; then per frame Begin, Render when Begin returned 0, and End, with a render
// context whose parameter values the caller sets and the clip's timing. An effect with
// its own settings dialog is shown it through ISettingsDialog or ISettingsDialog2.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hosts/video/HostFrame.h"
#include "hosts/video/HostParameterSet.h"
#include "hosts/video/HostRenderContext.h"
#include "hosts/video/HostRenderHost.h"
#include "hosts/video/HostSources.h"
#include "hosts/video/VideoPlugin.h"

namespace videohost {

// Where a frame lies: frame `frame` of a clip of `clipFrames` frames that starts at
// timeline frame `clipStart`, at fpsNumerator/fpsDenominator frames per second.
struct ClipTiming {
  int64_t frame = 0;
  int64_t clipFrames = 300;
  int64_t clipStart = 0;
  int64_t fpsNumerator = 30;
  int64_t fpsDenominator = 1;
};

// TimeRecord of timeline frame `frame`: {frame x den, num, den}. The timing's frame rate
// is this record of the frame's place in the clip: its time there and the clip's rate.
video::TimeRecord FrameTime(int64_t frame, int64_t fpsNumerator, int64_t fpsDenominator);

struct RenderRequest {
  ClipTiming timing;
  FrameLayout outputLayout;  // storage of the output frame; its size comes from the input
  // An output frame of this size instead of the input's (both positive to apply).
  int32_t outputWidth = 0;
  int32_t outputHeight = 0;
  // Raw records that replace the ones the timing gives.
  std::optional<video::TimeRecord> start, duration, current, frameRate;
  double pixelAspect = 1.0;
  video::FormatRecord format;
  Status prepareAnswer = video::kOk;
  // What the timing's GetFrameIndex answers (the clip frame when unset), and the kind
  // the output frame's format reports.
  std::optional<int32_t> frameIndex;
  int32_t outputFormatKind = 0;
  // What the timing's GetFieldMode answers.
  int32_t fieldMode = 0;
  // The frame of the second input, for effects that take two; one input when null.
  HostFrame* secondInput = nullptr;
};

// How the host opens an effect's settings dialog: the render context's clip timing (and
// the parameters' current values), and the clip's frames per input that the dialog site
// finds for the preview.
struct SettingsRequest {
  ClipTiming timing;
  std::optional<video::TimeRecord> duration;  // a raw record instead of the timing's
  std::vector<HostClip> clips;                 // one per input
  bool throughFrameService = false;            // ISettingsDialog2 instead of ISettingsDialog
};

struct SettingsResult {
  bool answered = false;  // the effect answered the settings interface asked for
  video::Bool32 shown = 0;
};

struct RenderResult {
  Status begin = video::kOk;
  bool rendered = false;  // Render was called (Begin returned 0)
  Status render = video::kOk;
  Status end = video::kOk;
  std::unique_ptr<HostFrame> output;
};

class EffectSession {
 public:
  // Throws std::runtime_error when the plug-in creates no object or it does not answer IEffect.
  EffectSession(const VideoPlugin& plugin, const Guid& classId);
  ~EffectSession();
  EffectSession(const EffectSession&) = delete;
  EffectSession& operator=(const EffectSession&) = delete;

  video::IEffect* Effect() const { return effect_; }
  // The same object through the table of the family that carries MemoryNeeded,
  // MemoryTotal and KeepsAlpha; only for effects of that family.
  video::IEffectWithMemory* EffectWithMemory() const { return static_cast<video::IEffectWithMemory*>(effect_); }

  Status DefineParameters();
  HostParameterSet& Parameters() { return parameters_; }
  // Sets the value the render context gives for parameter `id`; false when not declared.
  bool SetParameter(int32_t id, double value);

  // Opens the effect's settings dialog; returns when the dialog has closed.
  SettingsResult ShowSettings(const SettingsRequest& request);
  // The site of the settings dialogs, to set hooks on before ShowSettings.
  HostDialogSite& DialogSite() { return dialogSite_; }

  // Begin, Render when Begin returned 0, End.
  RenderResult Render(HostFrame* input, const RenderRequest& request);

  // The same steps one at a time. Begin with a null input gives the effect an input
  // holder without a frame.
  Status Begin(HostFrame* input, const RenderRequest& request);
  Status RenderStep();
  Status End();
  std::unique_ptr<HostFrame> TakeOutput() { return outputHolder_.TakeOwned(); }
  // Hands an output back for the next frame to reuse, as a host's buffer pool would.
  void Recycle(std::unique_ptr<HostFrame> output) { renderHost_.spare = std::move(output); }
  HostFrameHolder& OutputHolder() { return outputHolder_; }
  const HostRenderHost& RenderHost() const { return renderHost_; }

  // Hands the effect a source clip through ISourceAccess (strobe family); its status, or
  // 16 when the effect does not answer ISourceAccess. Outputs prepared without a format
  // take the clip's frame size.
  Status AttachSource(const HostClip& clip, const FrameLayout& layout, bool withRange);
  HostClipSource* Source() { return source_.get(); }
  // Hands the effect a source of neighbouring frames through INeighbourFrames
  // (DeFlicker), whose requests FetchFrameAtTime serves from `clip`.
  Status AttachNeighbours(const HostClip& clip, int32_t* framesBefore, int32_t* framesAfter);
  HostNeighbourSource* Neighbours() { return neighbours_.get(); }
  HostRenderHost& RenderHostForSetUp() { return renderHost_; }
  // Every call the effect made on the sources, the timing's frame index and the fetches.
  const CallLog& Log() const { return log_; }
  void ClearLog() { log_.clear(); }

  // References the plug-in still holds on host objects beyond those the host expects
  // (a declared parameter is held once by the list); empty when all were released.
  std::vector<std::string> Unreleased() const;

 private:
  video::IEffect* effect_ = nullptr;
  HostParameterSet parameters_;
  HostFrameHolder inputHolder_;
  HostFrameHolder secondInputHolder_;
  HostFrameHolder outputHolder_;
  video::IFrameHolder* holders_[2] = {&inputHolder_, &secondInputHolder_};
  video::InputsRecord inputs_{1, holders_};
  HostRenderContext context_{parameters_};
  HostTiming timing_;
  HostRenderHost renderHost_{outputHolder_};
  HostFrameService frameService_{renderHost_};
  HostDialogSite dialogSite_;
  size_t dialogFramesHeld_ = 0;  // frames the last settings dialog did not release
  CallLog log_;
  HostClip sourceClip_;
  HostClip neighbourClip_;
  std::unique_ptr<HostClipSource> source_;
  std::unique_ptr<HostNeighbourSource> neighbours_;
};

}  // namespace videohost
