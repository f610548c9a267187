// The effect object of the Brellin family (Fancy Frame, DeFlicker): the nine IEffect
// operations, a source interface (IEffectInputs for Fancy Frame, INeighbourFrames for
// DeFlicker, as the deliverable's record says) and IEffectCapabilities. The effects work
// directly on the host's frames in Render: nothing is allocated in Begin or freed in End.
//
// One host thread at a time drives an object; references may be added and released
// from any thread.
#pragma once

#include <cstdint>
#include <span>

#include "video/families/common/ParameterTable.h"
#include "video/families/common/EffectObject.h"
#include "video/families/common/FrameAccess.h"
#include "video/host/EffectInterfaces.h"

namespace video::brellin {

class BrellinEffect;

enum class SourceInterface { kInputs, kNeighbourFrames };

// What a Brellin deliverable tells the host about its one effect.
struct EffectInfo {
  const char16_t* name;
  Guid classId;
  int32_t pairSecond;  // SetIntegerPair(1, pairSecond)
  SourceInterface source;
  Guid supportedFeature;  // the one feature SupportsFeature answers; a zero id for none
  BrellinEffect* (*create)();
};

// The effect of this deliverable, defined by the deliverable's effect file.
const EffectInfo& DeliverableEffect();


class BrellinEffect : public EffectObject<IEffect, IEffectInputs, INeighbourFrames, IEffectCapabilities> {
 public:
  BrellinEffect(const EffectInfo& info, std::span<const ParameterSpec> parameters);

  Status QueryInterface(const Guid& iid, void** out) override;
  Status Reset() override;
  Status DefineParameters(IParameterList* list, IParameterFactory* factory) override;
  Status Begin(IFrameHolder* output, const InputsRecord* inputs, IRenderContext*, int32_t, IRenderHost* host) override;
  Status End(IFrameHolder*, int32_t, int32_t, int32_t, int32_t) override;

  // IEffectInputs: Fancy Frame takes no source.
  Status SetSource(void*, void*, void*) override;
  Bool32 UsesSource() override;
  // INeighbourFrames: keeps the host's source (not owned) and asks for up to ten frames
  // on either side of the current one.
  Status SetSource(int32_t* framesBefore, int32_t* framesAfter, INeighbourSource* source) override;

  Bool32 SupportsFeature(const Guid& feature) override;
  int32_t GetOptionCount(int32_t) override;
  double GetOptionValue(int32_t) override;
  int32_t GetOptionFlags(int32_t) override;

 protected:
  ~BrellinEffect() override = default;

  // The first input holder's frame, or null.
  static IFrame* InputFrame(const InputsRecord* inputs);
  double Read(IRenderContext* context, int32_t id) const;

  INeighbourSource* neighbourSource_ = nullptr;

 private:
  const EffectInfo& info_;
  std::span<const ParameterSpec> parameters_;
};

}  // namespace video::brellin
