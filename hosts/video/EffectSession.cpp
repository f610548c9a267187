/*
 * Drives one effect through its life, with the host objects it needs kept as members.
 * DefineParameters comes before SetParameter, which finds only declared parameters; Begin fills
 * the context, timing, holders and render host that RenderStep and End then pass on. ShowSettings
 * refills the context for a dialog, and the Attach functions add sources that later frames use.
 * The host objects write to one shared log, and Unreleased reads their reference counts
 * afterwards.
 */
#include "hosts/video/EffectSession.h"

#include <stdexcept>

namespace videohost {

video::TimeRecord FrameTime(int64_t frame, int64_t fpsNumerator, int64_t fpsDenominator) {
  // The first value over the second is the time in seconds: frame 45 at 30000/1001 gives {45045,
  // 30000, 1001}, which is 1.5015 s. Keeping integers avoids rounding.
  return {frame * fpsDenominator, fpsNumerator, fpsDenominator};
}

EffectSession::EffectSession(const VideoPlugin& plugin, const Guid& classId) {
  video::IEffect* created = plugin.CreateEffect(classId);
  if (created == nullptr) throw std::runtime_error("the plug-in created no effect for " + video::ToString(classId));
  void* answered = nullptr;
  if (created->QueryInterface(video::IEffect::kIid, &answered) != video::kOk || answered == nullptr) {
    throw std::runtime_error("the effect does not answer IEffect");
  }
  // The void* must be cast to the very interface that was asked for, here IEffect.
  effect_ = static_cast<video::IEffect*>(answered);
}

EffectSession::~EffectSession() {
  // Runs before the members are destroyed, so references the effect gives back while it goes away
  // still reach living host objects.
  if (effect_ != nullptr) effect_->Release();
}

// One object plays both roles, the factory and the list.
Status EffectSession::DefineParameters() { return effect_->DefineParameters(&parameters_, &parameters_); }

bool EffectSession::SetParameter(int32_t id, double value) {
  HostParameter* parameter = parameters_.Find(id);
  if (parameter == nullptr) return false;
  parameter->SetCurrentValue(value);
  return true;
}

Status EffectSession::Begin(HostFrame* input, const RenderRequest& request) {
  // Each raw record replaces only its own value. With clipStart 100, frame 5 and 30/1, the start
  // is {100, 30, 1}, the current time {105, 30, 1} and the frame rate record {5, 30, 1}, since
  // that one counts from the clip's start.
  const ClipTiming& t = request.timing;
  context_.start = request.start.value_or(FrameTime(t.clipStart, t.fpsNumerator, t.fpsDenominator));
  context_.duration = request.duration.value_or(FrameTime(t.clipFrames, t.fpsNumerator, t.fpsDenominator));
  context_.current = request.current.value_or(FrameTime(t.clipStart + t.frame, t.fpsNumerator, t.fpsDenominator));
  timing_.frameRate = request.frameRate.value_or(FrameTime(t.frame, t.fpsNumerator, t.fpsDenominator));
  timing_.pixelAspect = request.pixelAspect;
  timing_.format = request.format;
  timing_.frameIndex = request.frameIndex.value_or(static_cast<int32_t>(t.frame));
  timing_.fieldMode = request.fieldMode;
  timing_.log = &log_;
  renderHost_.log = &log_;
  renderHost_.outputFormatKind = request.outputFormatKind;

  inputHolder_.Borrow(input);
  secondInputHolder_.Borrow(request.secondInput);
  // The holder array always has two entries; this count tells the effect how many to use.
  inputs_.count = request.secondInput != nullptr ? 2 : 1;
  // Drops an output left from an earlier frame, so TakeOutput cannot return it for this one.
  outputHolder_.Own(nullptr);
  renderHost_.outputLayout = request.outputLayout;
  renderHost_.outputWidth = request.outputWidth;
  renderHost_.outputHeight = request.outputHeight;
  renderHost_.answer = request.prepareAnswer;
  // Emptied for each frame, since the pointers from the last one may no longer be valid.
  renderHost_.knownFrames.clear();
  renderHost_.ClearCalls();
  if (input != nullptr) renderHost_.knownFrames.push_back(input);
  if (request.secondInput != nullptr) renderHost_.knownFrames.push_back(request.secondInput);
  if (source_) renderHost_.knownFrames.push_back(&source_->Prototype());
  return effect_->Begin(&outputHolder_, &inputs_, &context_, 0, &renderHost_);
}

// The timing is passed here but not to Begin, yet Begin is what fills it, so Begin must come
// first.
Status EffectSession::RenderStep() { return effect_->Render(&outputHolder_, &inputs_, &context_, &timing_, &renderHost_); }

Status EffectSession::End() { return effect_->End(&outputHolder_, 0, 0, 0, 0); }

RenderResult EffectSession::Render(HostFrame* input, const RenderRequest& request) {
  RenderResult result;
  result.begin = Begin(input, request);
  // When Begin fails, render keeps its default kOk, so callers must look at rendered before
  // trusting it.
  if (result.begin == video::kOk) {
    result.rendered = true;
    result.render = RenderStep();
  }
  // End runs even after a failed Begin. The output is taken only afterwards, because End still
  // gets the output holder.
  result.end = End();
  result.output = TakeOutput();
  if (source_) source_->Collect();
  renderHost_.fetched.Collect();
  return result;
}

SettingsResult EffectSession::ShowSettings(const SettingsRequest& request) {
  const ClipTiming& t = request.timing;
  context_.start = FrameTime(t.clipStart, t.fpsNumerator, t.fpsDenominator);
  context_.duration = request.duration.value_or(FrameTime(t.clipFrames, t.fpsNumerator, t.fpsDenominator));
  context_.current = FrameTime(t.clipStart + t.frame, t.fpsNumerator, t.fpsDenominator);
  dialogSite_.clips = request.clips;
  dialogSite_.fpsNumerator = t.fpsNumerator;
  dialogSite_.fpsDenominator = t.fpsDenominator;
  dialogSite_.log = &log_;
  renderHost_.log = &log_;
  // Set only while the dialog runs, and cleared below so that later renders do not see a dialog
  // site.
  renderHost_.dialogSite = &dialogSite_;

  SettingsResult result;
  void* answered = nullptr;
  // The request picks one interface and there is no fallback to the other; if the effect lacks it,
  // answered stays false.
  if (request.throughFrameService) {
    if (effect_->QueryInterface(video::ISettingsDialog2::kIid, &answered) == video::kOk && answered != nullptr) {
      auto* dialog = static_cast<video::ISettingsDialog2*>(answered);
      result.answered = true;
      result.shown = dialog->ShowSettings(&context_, &frameService_, &dialogSite_);
      // Gives back the reference that QueryInterface added.
      dialog->Release();
    }
  } else if (effect_->QueryInterface(video::ISettingsDialog::kIid, &answered) == video::kOk && answered != nullptr) {
    auto* dialog = static_cast<video::ISettingsDialog*>(answered);
    result.answered = true;
    result.shown = dialog->ShowSettings(&context_, 0, &renderHost_, &dialogSite_);
    dialog->Release();
  }
  renderHost_.dialogSite = nullptr;
  // Adds up the fetched and created frames still held after the dialog closed. Unreleased reports
  // the sum until the next ShowSettings replaces it.
  dialogFramesHeld_ = renderHost_.fetched.Collect() + renderHost_.created.Collect();
  return result;
}

Status EffectSession::AttachSource(const HostClip& clip, const FrameLayout& layout, bool withRange) {
  // Copied into a member, so the caller's clip need not outlive the call.
  sourceClip_ = clip;
  source_ = std::make_unique<HostClipSource>(sourceClip_, layout, withRange, &log_);
  // Set before the effect is asked, so it stays in place even when the effect has no
  // ISourceAccess.
  renderHost_.sizeWithoutFormat = &source_->Prototype();
  void* answered = nullptr;
  if (effect_->QueryInterface(video::ISourceAccess::kIid, &answered) != video::kOk || answered == nullptr)
    return video::kNoInterface;
  auto* access = static_cast<video::ISourceAccess*>(answered);
  const Status status = access->SetSource(source_.get());
  access->Release();
  return status;
}

Status EffectSession::AttachNeighbours(const HostClip& clip, int32_t* framesBefore, int32_t* framesAfter) {
  neighbourClip_ = clip;
  // The frame index comes from the timing, which Begin sets.
  neighbours_ = std::make_unique<HostNeighbourSource>(neighbourClip_, timing_.frameIndex, &log_);
  // Points at the session's own copy, which lives as long as the render host.
  renderHost_.fetchClip = &neighbourClip_;
  void* answered = nullptr;
  if (effect_->QueryInterface(video::INeighbourFrames::kIid, &answered) != video::kOk || answered == nullptr)
    return video::kNoInterface;
  auto* frames = static_cast<video::INeighbourFrames*>(answered);
  const Status status = frames->SetSource(framesBefore, framesAfter, neighbours_.get());
  frames->Release();
  return status;
}

std::vector<std::string> EffectSession::Unreleased() const {
  std::vector<std::string> held = parameters_.Unreleased();
  // Any count other than zero is reported, negative ones too, as in "timing count 1".
  auto check = [&held](const char* what, int32_t count) {
    if (count != 0) held.push_back(std::string(what) + " count " + std::to_string(count));
  };
  check("input holder", inputHolder_.RefCount());
  check("second input holder", secondInputHolder_.RefCount());
  check("dialog site", dialogSite_.RefCount());
  check("frame service", frameService_.RefCount());
  check("frames of the settings dialog", static_cast<int32_t>(dialogFramesHeld_));
  check("output holder", outputHolder_.RefCount());
  check("render context", context_.RefCount());
  check("timing", timing_.RefCount());
  check("render host", renderHost_.RefCount());
  check("parameter set", parameters_.RefCount());
  // A holder may have no frame, as after Begin with a null input, so each is tested first.
  if (inputHolder_.Frame() != nullptr) check("input frame", inputHolder_.Frame()->OutstandingReferences());
  if (secondInputHolder_.Frame() != nullptr)
    check("second input frame", secondInputHolder_.Frame()->OutstandingReferences());
  if (outputHolder_.Frame() != nullptr) check("output frame", outputHolder_.Frame()->OutstandingReferences());
  if (source_) {
    check("clip source", source_->RefCount());
    check("clip source format", source_->Prototype().OutstandingReferences());
  }
  if (neighbours_) check("neighbour source", neighbours_->RefCount());
  return held;
}

}  // namespace videohost
