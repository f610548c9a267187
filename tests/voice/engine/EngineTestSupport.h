// Inputs, rigs and outside measurements of the voice engine tests: signals made by numpy,
// espeak-ng and sox; a plug-in whose processor is driven block by block the way the plug-in
// drives it; pitch and lag measured by numpy (tests/voice/engine/voice_signals.py).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/crt/Random.h"
#include "tests/support/Deliverables.h"
#include "tests/voice/FakeHost.h"
#include "voice/engine/VoiceProcessor.h"
#include "voice/plugin/VoicePlugin.h"

namespace engine_test {

constexpr int32_t kRate = 44100;
// Output sample 6144 + 512 j + i carries the input of time 512 j - 512 + i.
constexpr int32_t kTotalLatency = 6656;

inline std::string Script() { return std::string(SUITE_SOURCE_DIR) + "/tests/voice/engine/voice_signals.py"; }

inline std::vector<float> ReadFloats(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  const auto bytes = static_cast<size_t>(in.tellg());
  std::vector<float> x(bytes / sizeof(float));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(x.data()), static_cast<std::streamsize>(bytes));
  return x;
}

inline void WriteFloats(const std::string& path, const std::vector<float>& x) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(x.data()), static_cast<std::streamsize>(x.size() * sizeof(float)));
}

inline std::string Capture(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, p) != nullptr) out += buffer;
    pclose(p);
  }
  return out;
}

// The numpy vowel: 150 Hz pulses through formants at 700, 1220 and 2600 Hz; with amHz a slow
// amplitude modulation.
inline const std::vector<float>& Vowel(double seconds = 5.0, double amHz = 0.0) {
  static std::vector<std::pair<std::pair<double, double>, std::vector<float>>> cache;
  for (auto& [key, x] : cache) {
    if (key.first == seconds && key.second == amHz) return x;
  }
  testsupport::TempFolder tmp;
  std::ostringstream cmd;
  cmd << "/usr/bin/python3 " << Script() << " vowel " << (tmp / "v.f32") << " " << seconds << " " << amHz;
  EXPECT_EQ(testsupport::Run(cmd.str()), 0) << cmd.str();
  cache.push_back({{seconds, amHz}, ReadFloats(tmp / "v.f32")});
  return cache.back().second;
}

// A spoken sentence by espeak-ng, resampled to 44.1 kHz by sox; empty when espeak-ng is
// missing.
inline const std::vector<float>& Speech() {
  static std::vector<float> x;
  static bool made = false;
  if (!made) {
    made = true;
    testsupport::TempFolder tmp;
    const std::string wav = tmp / "s.wav";
    const std::string raw = tmp / "s.f32";
    const std::string cmd = "espeak-ng -v en -s 140 -w " + wav +
                            " 'The quick brown fox jumps over the lazy dog, and the early bird sings a "
                            "long song.' && sox " + wav + " -r 44100 -c 1 -e floating-point -b 32 -t raw " + raw;
    if (testsupport::Run(cmd) == 0) x = ReadFloats(raw);
  }
  return x;
}

// The median ratio of the output's pitch to the input's, the output read `lag` samples late.
inline double PitchRatio(const std::vector<float>& in, const std::vector<float>& out, int32_t lag) {
  testsupport::TempFolder tmp;
  WriteFloats(tmp / "a.f32", in);
  WriteFloats(tmp / "b.f32", out);
  std::istringstream result(Capture("/usr/bin/python3 " + Script() + " pitch " + (tmp / "a.f32") + " " +
                                    (tmp / "b.f32") + " " + std::to_string(lag)));
  double ratio = 0.0;
  int frames = 0;
  result >> ratio >> frames;
  return frames >= 5 ? ratio : 0.0;
}

inline int32_t EnvelopeLag(const std::vector<float>& in, const std::vector<float>& out) {
  testsupport::TempFolder tmp;
  WriteFloats(tmp / "a.f32", in);
  WriteFloats(tmp / "b.f32", out);
  return std::atoi(Capture("/usr/bin/python3 " + Script() + " lag " + (tmp / "a.f32") + " " + (tmp / "b.f32")).c_str());
}

// A voice plug-in on the fake host whose processor the test drives.
struct ProcessorRig {
  explicit ProcessorRig(int32_t blockSize = 512) {
    voice_test::HostState() = voice_test::FakeHostState{};
    crt::srand(1);
    plugin = std::make_unique<VoicePlugin>(voice_test::FakeHost);
    plugin->setBlockSize(blockSize);
  }
  VoiceProcessor& Processor() { return *plugin->GetProcessor(); }
  ParameterSet& Set() { return Processor().parameters; }
  void SetParameter(SetParam id, float value) { Set().SetValue(id, value, Envelope::kWholeEnvelope); }

  // Runs the signal (host range) through ProcessBlock in blocks; output 1, plus `tail`
  // samples of silence fed after it.
  std::vector<float> Run(const std::vector<float>& x, int32_t block, size_t tail = kTotalLatency,
                         std::vector<float>* second = nullptr) {
    std::vector<float> input(x);
    input.resize(x.size() + tail, 0.0f);
    std::vector<float> out1(input.size()), out2(input.size());
    for (size_t at = 0; at < input.size(); at += static_cast<size_t>(block)) {
      const int32_t n = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(block), input.size() - at));
      float* outs[2] = {out1.data() + at, out2.data() + at};
      Processor().ProcessBlock(input.data() + at, outs, n);
    }
    if (second != nullptr) *second = out2;
    return out1;
  }

  std::unique_ptr<VoicePlugin> plugin;
};

}  // namespace engine_test
