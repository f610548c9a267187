// The effect object of the strobe family (Trail Strobe, Time Warp, Strobe Light, Freeze
// Frame): the nine IEffect operations, ISourceAccess, through which the host hands over
// its source clip, and IEffectCapabilities. Render fetches any frame of the clip by index
// (SourceIndex below turns the host's time into indexes).
//
// Nothing is allocated per frame. One host thread at a time drives an object; references
// may be added and released from any thread.
#pragma once

#include <cstdint>
#include <span>

#include "video/families/common/InterfacePtr.h"
#include "video/families/common/ParameterTable.h"
#include "video/families/common/EffectObject.h"
#include "video/families/common/FrameAccess.h"
#include "video/host/EffectInterfaces.h"

namespace video::strobe {

class StrobeEffect;

// What a strobe deliverable tells the host about its one effect.
struct EffectInfo {
  const char16_t* name;
  Guid classId;
  int32_t pairSecond;        // SetIntegerPair(1, pairSecond)
  bool touches;              // calls Touch while registering
  bool numberBeforeVersion;  // SetNumber before SetVersion
  bool asksForFormat;        // RequestSourceFormat asks the source for a format
  StrobeEffect* (*create)();
};

// The effect of this deliverable, defined by the deliverable's effect file.
const EffectInfo& DeliverableEffect();

constexpr int32_t kCopyMode = 2;

// Where the current time falls in the source clip, and the clip's frames by index.
class SourceIndex {
 public:
  SourceIndex(IEffectSource* source, IRenderContext* context, ITiming* timing);

  int32_t frameNumber = 0;    // n: the current frame
  double frameDuration = 1;   // d: seconds per frame
  double framesPerSecond = 1;

  // The clip index of frame number f: within 0..last of the clip (0 without a clip range).
  int32_t Clamp(int64_t f) const;
  // Clip frame Clamp(f), or null when the source has none.
  IFrame* Fetch(int64_t f) const;

 private:
  IEffectSource* source_;
  int32_t start_ = 0;
  int32_t last_ = 0;
};

class StrobeEffect : public EffectObject<IEffect, ISourceAccess, IEffectCapabilities> {
 public:
  StrobeEffect(const EffectInfo& info, std::span<const ParameterSpec> parameters);

  Status QueryInterface(const Guid& iid, void** out) override;
  Status Reset() override;
  Status DefineParameters(IParameterList* list, IParameterFactory* factory) override;
  Status Begin(IFrameHolder* output, const InputsRecord* inputs, IRenderContext*, int32_t, IRenderHost* host) override;
  Status End(IFrameHolder*, int32_t, int32_t, int32_t, int32_t) override;

  Status SetSource(IEffectSource* source) override;
  IFrameFormat* RequestSourceFormat(IEffectSource* source, int32_t, int32_t) override;

  Bool32 SupportsFeature(const Guid&) override;
  int32_t GetOptionCount(int32_t) override;
  double GetOptionValue(int32_t) override;
  int32_t GetOptionFlags(int32_t) override;

 protected:
  ~StrobeEffect() override = default;

  double Read(IRenderContext* context, int32_t id) const;
  // The source's format, when it gives one.
  static void SourceFormat(IEffectSource* source, InterfacePtr<IFrameFormat>& format);

  IEffectSource* source_ = nullptr;
  double frameRate_ = 30.0;

 private:
  const EffectInfo& info_;
  std::span<const ParameterSpec> parameters_;
};

}  // namespace video::strobe
