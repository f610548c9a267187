// A VST 2 plug-in that copies its input to its output and does nothing else: the
// comparison benchmark runs it through the same host road as a deliverable, so the host's
// own cost of reading, handing over and writing the audio can be taken out.
#include <cstring>

#include "platform/vst2/VstInterface.h"

namespace {

intptr_t Dispatch(AEffect*, int32_t, int32_t, intptr_t, void*, float) { return 0; }
void SetParameter(AEffect*, int32_t, float) {}
float GetParameter(AEffect*, int32_t) { return 0.0f; }

void Replace(AEffect*, float** in, float** out, int32_t frames) {
  for (int ch = 0; ch < 2; ++ch)
    if (in[ch] != out[ch]) std::memcpy(out[ch], in[ch], static_cast<size_t>(frames) * sizeof(float));
}

void Accumulate(AEffect*, float** in, float** out, int32_t frames) {
  for (int ch = 0; ch < 2; ++ch)
    for (int32_t i = 0; i < frames; ++i) out[ch][i] += in[ch][i];
}

}  // namespace

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback) {
  static AEffect effect = [] {
    AEffect e{};
    e.magic = kEffectMagic;
    e.dispatcher = Dispatch;
    e.process = Accumulate;
    e.setParameter = SetParameter;
    e.getParameter = GetParameter;
    e.numInputs = e.numOutputs = 2;
    e.flags = effFlagsCanReplacing;
    e.uniqueID = FourCharCode('n', 'u', 'l', 'l');
    e.processReplacing = Replace;
    return e;
  }();
  return &effect;
}
