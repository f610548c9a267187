// The interfaces a video effect object offers the host, and the two exports of a video
// deliverable (conventions in HostInterfaces.h).
#pragma once

#include <cstdint>

#include "video/host/HostInterfaces.h"

namespace video {

// The main interface of every video effect object; answered for both identifiers.
// The operations of every family, in table order.
struct IEffect {
  static constexpr Guid kIid = MakeGuid("{D0412A67-8488-491F-8210-D43A96922C64}");
  static constexpr Guid kIidAlternate = MakeGuid("{AC5709C0-2B88-4650-96D6-671629FC5293}");

  virtual Status QueryInterface(const Guid& iid, void** out) = 0;
  virtual int32_t AddRef() = 0;
  virtual int32_t Release() = 0;
  virtual int32_t GetRefCount() = 0;
  virtual Status Reset() = 0;
  virtual Status DefineParameters(IParameterList* list, IParameterFactory* factory) = 0;
  // The host passes the render context third (the strobe family reads parameters there);
  // the fourth argument is the host's own and is not used.
  virtual Status Begin(IFrameHolder* output, const InputsRecord* inputs, IRenderContext* context, int32_t unused,
                       IRenderHost* host) = 0;
  virtual Status Render(IFrameHolder* output, const InputsRecord* inputs, IRenderContext* context,
                        ITiming* timing, IRenderHost* host) = 0;
  virtual Status End(IFrameHolder* output, int32_t unused1, int32_t unused2, int32_t unused3,
                     int32_t unused4) = 0;
};

// The same table as the largest (TQV) family carries it: three more operations after `End`.
// Other families stop at `End`.
struct IEffectWithMemory : IEffect {
  virtual int32_t MemoryNeeded(int32_t width, int32_t height) = 0;
  virtual int32_t MemoryTotal(int32_t width, int32_t height) = 0;
  virtual Bool32 KeepsAlpha() = 0;
};

// The second interface of some families; its first four operations forward to the object's.
struct IEffectCapabilities {
  static constexpr Guid kIid = MakeGuid("{295050F4-5A76-460D-BD76-D6BAB46AA444}");

  virtual Status QueryInterface(const Guid& iid, void** out) = 0;
  virtual int32_t AddRef() = 0;
  virtual int32_t Release() = 0;
  virtual int32_t GetRefCount() = 0;
  virtual Bool32 SupportsFeature(const Guid& feature) = 0;
  virtual int32_t GetOptionCount(int32_t argument) = 0;
  virtual double GetOptionValue(int32_t argument) = 0;
  virtual int32_t GetOptionFlags(int32_t argument) = 0;
};

// Source interfaces an effect object offers beside IEffect, each opening with the same
// four operations as IEffectCapabilities (forwarding to the object's own).

// How an effect takes its inputs from the host (Fancy Frame answers it and takes none).
struct IEffectInputs {
  static constexpr Guid kIid = MakeGuid("{EA8D4B4D-70B2-4BF0-8583-109B28387652}");

  virtual Status QueryInterface(const Guid& iid, void** out) = 0;
  virtual int32_t AddRef() = 0;
  virtual int32_t Release() = 0;
  virtual int32_t GetRefCount() = 0;
  virtual Status SetSource(void* first, void* second, void* third) = 0;
  virtual Bool32 UsesSource() = 0;
};

// The host hands an effect its source of neighbouring frames; the effect answers how
// many frames before and after the current one it may ask for.
struct INeighbourFrames {
  static constexpr Guid kIid = MakeGuid("{D769F4DC-7EA5-4051-8B05-F520EC36CDDD}");

  virtual Status QueryInterface(const Guid& iid, void** out) = 0;
  virtual int32_t AddRef() = 0;
  virtual int32_t Release() = 0;
  virtual int32_t GetRefCount() = 0;
  virtual Status SetSource(int32_t* framesBefore, int32_t* framesAfter, INeighbourSource* source) = 0;
};

// The host hands an effect its whole source clip, from which Render fetches frames by index.
struct ISourceAccess {
  static constexpr Guid kIid = MakeGuid("{B7430E6B-5722-4531-9987-8EB65BAF814E}");

  virtual Status QueryInterface(const Guid& iid, void** out) = 0;
  virtual int32_t AddRef() = 0;
  virtual int32_t Release() = 0;
  virtual int32_t GetRefCount() = 0;
  virtual Status SetSource(IEffectSource* source) = 0;
  // The format the effect wants the source's frames in, with the reference obtained; or null.
  virtual IFrameFormat* RequestSourceFormat(IEffectSource* source, int32_t unused1, int32_t unused2) = 0;
};

// The host opens an effect's own settings dialog through one of these two; true when the
// dialog ran. The first form fetches and creates frames through the render host, the
// second through a frame service. The second argument of the first form is not used.
struct ISettingsDialog {
  static constexpr Guid kIid = MakeGuid("{1EDAEE3B-5DC1-486E-A548-DC911EC1BBEA}");

  virtual Status QueryInterface(const Guid& iid, void** out) = 0;
  virtual int32_t AddRef() = 0;
  virtual int32_t Release() = 0;
  virtual int32_t GetRefCount() = 0;
  virtual Bool32 ShowSettings(IRenderContext* context, int32_t unused, IRenderHost* host, IDialogSite* site) = 0;
};

struct ISettingsDialog2 {
  static constexpr Guid kIid = MakeGuid("{767FDA90-C98B-4F74-A4E9-206F70B59875}");

  virtual Status QueryInterface(const Guid& iid, void** out) = 0;
  virtual int32_t AddRef() = 0;
  virtual int32_t Release() = 0;
  virtual int32_t GetRefCount() = 0;
  virtual Bool32 ShowSettings(IRenderContext* context, IFrameService* service, IDialogSite* site) = 0;
};

// registerEffects (the host's `_registerEffects@8`): describes each effect of the file on
// the descriptor and registers it with the registry.
using RegisterEffectsFunction = Status (*)(IEffectRegistry* registry, IEffectDescriptor* descriptor);
// createEffect (the host's `_createEffect@4`): a new effect object with count 0, or null.
using CreateEffectFunction = IEffect* (*)(const Guid* classId);

constexpr const char* kRegisterEffectsExport = "registerEffects";
constexpr const char* kCreateEffectExport = "createEffect";

}  // namespace video
