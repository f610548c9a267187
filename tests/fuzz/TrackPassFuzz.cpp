// libFuzzer target: a track document, as voice-track render loads it, run through the
// engine's offline transformation pass for the first dozen output steps. The first byte
// chooses the render (bit 0 a fifth up, bit 1 a harmony voice a third up, bit 2 whisper,
// bit 3 robot, bit 4 breath, bit 5 quantise, bit 6 a stretch of 1.5, bit 7 chord mode);
// the rest is the document, read from a file in memory that stays open for the frames. A
// corrupt document must be refused or rendered, never run into undefined behaviour.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "hosts/vst2/VoiceTrack.h"
#include "platform/crt/Random.h"
#include "voice/engine/VoiceEngine.h"
#include "voice/model/SmsDocument.h"
#include "voice/model/TrackChunk.h"
#include "voice/base/ParameterSet.h"

namespace {

// Each output hop the pass hands over must be finite or limited away by the output stage.
class Hops final : public VoiceEngine::HopListener {
 public:
  void Hop(const float* samples, int32_t count, int64_t) override {
    for (int32_t i = 0; i < count; ++i) sum += std::fabs(samples[i]);
  }
  double sum = 0.0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t choice = data[0];
  std::vector<uint8_t> bytes(data + 1, data + size);
  std::FILE* file = fmemopen(bytes.data(), bytes.size(), "rb");
  if (file == nullptr) return 0;
  {
    // With its frames left in the file, read back as the pass comes to them.
    SmsDocument document;
    document.LoadFromFile(file, true);
    TrackChunk* track = document.GetTrack(0, 0);
    // What voice-track render takes: a track with frames over a time above 0.
    if (track != nullptr && track->GetRegionCount() >= 1 && track->TotalFrameCount() >= 1 && track->endTime > 0.0) {
      voicetrack::RenderOptions o;
      o.transpose = (choice & 1) != 0 ? 1.5f : 1.0f;
      o.harmony[0] = {(choice & 2) != 0, 1.25f, 1.0f};
      o.whisper = (choice & 4) != 0;
      o.robot = (choice & 8) != 0;
      o.breath = (choice & 16) != 0;
      o.quantize = (choice & 32) != 0;
      o.stretch = (choice & 64) != 0 ? 1.5f : 1.0f;
      o.chord = (choice & 128) != 0 ? 0 : -1;
      o.end = static_cast<float>(12.0 * voicetrack::kHop / voicetrack::kSampleRate);
      ParameterSet set;
      voicetrack::ConfigureTransformation(set);
      voicetrack::ApplyRenderOptions(set, o);
      crt::srand(1);
      Hops hops;
      VoiceEngine engine(&set, nullptr, nullptr);
      engine.hopListener = &hops;
      engine.ProcessTrack(track, nullptr);
    }
  }
  std::fclose(file);
  return 0;
}
