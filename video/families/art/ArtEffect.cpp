/*
 * Connects an effect that keeps nothing between frames to the host. One parameter table serves
 * both the declaration in DefineParameters and the later lookups in Read, so both work from the
 * same ids. Begin gives the output the format of the first input frame, and OpenFrames then yields
 * the checked views and common area that ForEachPixel walks.
 */
#include "video/families/art/ArtEffect.h"

#include "video/families/common/InterfacePtr.h"

namespace video::art {

// Neither the record nor the table behind the span is copied, so both must outlive the object.
ArtEffect::ArtEffect(const EffectInfo& info, std::span<const ParameterSpec> parameters)
    : info_(info), parameters_(parameters) {}

Status ArtEffect::QueryInterface(const Guid& iid, void** out) {
  return AnswerInterface(iid, out,
                         {{IEffect::kIid, static_cast<IEffect*>(this)},
                          {IEffect::kIidAlternate, static_cast<IEffect*>(this)},
                          {IEffectCapabilities::kIid, static_cast<IEffectCapabilities*>(this)}});
}

// Nothing lives between frames, so there is nothing to forget.
Status ArtEffect::Reset() { return kOk; }

Status ArtEffect::DefineParameters(IParameterList* list, IParameterFactory* factory) {
  DeclareParameters(list, factory, parameters_);
  return kOk;
}

IFrame* ArtEffect::InputFrame(const InputsRecord* inputs) { return InputFrameAt(inputs, 0); }

Status ArtEffect::Begin(IFrameHolder* output, const InputsRecord* inputs, IRenderContext*, int32_t, IRenderHost* host) {
  return PrepareOutputFrom(InputFrame(inputs), output, host);
}

Status ArtEffect::End(IFrameHolder*, int32_t, int32_t, int32_t, int32_t) { return kOk; }

Bool32 ArtEffect::SupportsFeature(const Guid&) { return 0; }
int32_t ArtEffect::GetOptionCount(int32_t) { return 0; }
double ArtEffect::GetOptionValue(int32_t) { return 0.0; }
int32_t ArtEffect::GetOptionFlags(int32_t) { return 0; }

double ArtEffect::Read(IRenderContext* context, int32_t id) const {
  return ReadParameter(context, parameters_, id, 0.0);
}

bool ArtEffect::OpenFrames(IFrameHolder* output, const InputsRecord* inputs, ArtFrames& frames) {
  frames = {};
  if (output == nullptr) return false;
  // The second Open is skipped when the first fails, so after false the views may be half filled
  // and must not be used.
  if (!HostFrameView::Open(InputFrame(inputs), frames.in) || !HostFrameView::Open(output->GetFrame(), frames.out))
    return false;
  // A 720x480 input with a 640x486 output gives a 640x480 area.
  frames.width = std::min(frames.in.width, frames.out.width);
  frames.height = std::min(frames.in.height, frames.out.height);
  return true;
}

}  // namespace video::art
