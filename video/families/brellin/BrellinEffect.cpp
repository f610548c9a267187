/*
 * Serves effects that differ in where their extra frames come from. The info record passed to the
 * constructor decides which source interface QueryInterface reveals and which feature is
 * confirmed, while one parameter table feeds both DefineParameters and Read. A neighbour source
 * handed over by the host stays in neighbourSource_ until another SetSource replaces it or Reset
 * clears it.
 */
#include "video/families/brellin/BrellinEffect.h"

#include "video/families/common/InterfacePtr.h"

namespace video::brellin {
namespace {

constexpr int32_t kNeighbourFramesEachSide = 10;

}  // namespace

BrellinEffect::BrellinEffect(const EffectInfo& info, std::span<const ParameterSpec> parameters)
    : info_(info), parameters_(parameters) {}

Status BrellinEffect::QueryInterface(const Guid& iid, void** out) {
  // Each effect offers the one source interface its kind of input needs.
  IEffectInputs* inputs = info_.source == SourceInterface::kInputs ? this : nullptr;
  // The typed pointer matters: converting `this` picks the right base subobject before the table
  // turns it into void*. A null here makes AnswerInterface skip the row and report kNoInterface.
  INeighbourFrames* neighbours = info_.source == SourceInterface::kNeighbourFrames ? this : nullptr;
  return AnswerInterface(iid, out,
                         {{IEffect::kIid, static_cast<IEffect*>(this)},
                          {IEffect::kIidAlternate, static_cast<IEffect*>(this)},
                          {IEffectInputs::kIid, inputs},
                          {INeighbourFrames::kIid, neighbours},
                          {IEffectCapabilities::kIid, static_cast<IEffectCapabilities*>(this)}});
}

Status BrellinEffect::Reset() {
  neighbourSource_ = nullptr;
  return kOk;
}

Status BrellinEffect::DefineParameters(IParameterList* list, IParameterFactory* factory) {
  DeclareParameters(list, factory, parameters_);
  return kOk;
}

IFrame* BrellinEffect::InputFrame(const InputsRecord* inputs) { return InputFrameAt(inputs, 0); }

Status BrellinEffect::Begin(IFrameHolder* output, const InputsRecord* inputs, IRenderContext*, int32_t, IRenderHost* host) {
  return PrepareOutputFrom(InputFrame(inputs), output, host);
}

Status BrellinEffect::End(IFrameHolder*, int32_t, int32_t, int32_t, int32_t) { return kOk; }

// This overload belongs to IEffectInputs and leaves neighbourSource_ alone.
Status BrellinEffect::SetSource(void*, void*, void*) { return kOk; }

Bool32 BrellinEffect::UsesSource() { return 0; }

Status BrellinEffect::SetSource(int32_t* framesBefore, int32_t* framesAfter, INeighbourSource* source) {
  // Stored without AddRef, even when it is null or a count pointer is missing. Ten frames each
  // side make a window of 21 with the current one.
  neighbourSource_ = source;
  if (framesBefore != nullptr) *framesBefore = kNeighbourFramesEachSide;
  if (framesAfter != nullptr) *framesAfter = kNeighbourFramesEachSide;
  return kOk;
}

Bool32 BrellinEffect::SupportsFeature(const Guid& feature) {
  // The test against the zero id comes first because an effect without a feature stores a zero id,
  // which a zero query would otherwise match.
  return feature != Guid{} && feature == info_.supportedFeature ? 1 : 0;
}

int32_t BrellinEffect::GetOptionCount(int32_t) { return 0; }
double BrellinEffect::GetOptionValue(int32_t) { return 0.0; }
int32_t BrellinEffect::GetOptionFlags(int32_t) { return 0; }

double BrellinEffect::Read(IRenderContext* context, int32_t id) const {
  return ReadParameter(context, parameters_, id, 0.0);
}

}  // namespace video::brellin
