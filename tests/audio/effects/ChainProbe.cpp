// Compiled once per generation, against that generation's framework library.
#include "tests/audio/effects/ChainProbe.h"

#include <algorithm>
#include <memory>

#include "audio/framework/ChainWiring.h"
#include "audio/framework/ConstructAFilter.h"
#include "platform/crt/Random.h"

#if SUITE_FILTER_GENERATION == 3
#include "audio/effects/AudioPolish.h"
#include "audio/effects/Cleaner.h"
#include "audio/effects/Phaser.h"
#include "audio/effects/UnderWater.h"
#include "audio/effects/Wind.h"
#elif SUITE_FILTER_GENERATION == 2 && defined(SUITE_FILTER_ORDER_B)
#include "audio/effects/Fizzwarble.h"
#elif SUITE_FILTER_GENERATION == 2
#include "audio/effects/ReverbEffect.h"
#include "audio/effects/Sharpener.h"
#else
#include "audio/effects/Flange.h"
#include "audio/effects/TinHaze.h"
#endif

// Builds a fresh chain for every query from a table of the effects compiled into this build, then
// reads or drives it directly, with no host in between. The preprocessor picks the table's
// entries, so a name that belongs to another build finds nothing and the query gives its fallback:
// a report with found still false, an empty string, or -1. EffectChains hands the queries out as
// plain function pointers. RunUnderWater exists in generation 3 alone and creates its effect
// without the table.
AUDIO_GENERATION_BEGIN

namespace {

constexpr int kRate = 44100;

template <class Effect>
std::unique_ptr<CConstructAFilter> Make() {
  return std::make_unique<Effect>();
}

// Returns null for a name the table lacks, so callers test the result before using it. A match
// must be exact.
std::unique_ptr<CConstructAFilter> MakeChain(const std::string& effect) {
  struct Entry {
    const char* name;
    std::unique_ptr<CConstructAFilter> (*make)();
  };
  static const Entry kEffects[] = {
#if SUITE_FILTER_GENERATION == 3
      {"Quarlith Audio Polish", Make<CAudioPolish>}, {"Quarlith Cleaner", Make<CCleaner>},
      {"Quarlith Phaser", Make<CPhaser>},           {"Quarlith Under Water", Make<CUnderWater>},
      {"Quarlith Wind", Make<CWind>},
#elif SUITE_FILTER_GENERATION == 2 && defined(SUITE_FILTER_ORDER_B)
      {"Quarlith Fizzwarble", Make<CFizzwarble>},
#elif SUITE_FILTER_GENERATION == 2
      {"Quarlith Reverb", Make<CReverbEffect>}, {"Quarlith Sharpener", Make<CSharpener>},
#else
      {"Quarlith Flange", Make<CFlange>}, {"Quarlith Tin Haze", Make<CTinHaze>},
#endif
  };
  for (const Entry& e : kEffects) {
    if (effect != e.name) continue;
    auto chain = e.make();
    chain->SetSampleRate(kRate);
    chain->SetBlockSize(512);
    return chain;
  }
  return nullptr;
}

ProbedChain Probe(const std::string& effect, const std::vector<float>& user) {
  ProbedChain report;
  auto chain = MakeChain(effect);
  if (!chain) return report;
  report.found = true;
  report.classId = chain->GetClassId();
  // Parameters past the end of `user` keep the values the builder gave them. This runs before the
  // blocks are read, because the report is meant to show block values that follow from the user
  // values.
  for (size_t i = 0; i < user.size(); ++i) chain->SetParameter(static_cast<int>(i), user[i]);
  for (int b = 0; b < chain->GetBlockCount(); ++b) {
    CFilterInterface* block = chain->GetBlock(b);
    ProbedBlock probed;
    probed.classId = block->GetClassId();
    for (int p = 0; p < block->GetParameterCount(); ++p) {
      // Zeroed on each pass, so a display that writes nothing gives an empty text and not the
      // previous one.
      char text[kFilterTextSize] = {};
      block->GetParameterDisplay(p, text);
      probed.values.push_back(block->GetParameter(p));
      probed.displays.emplace_back(text);
    }
    report.blocks.push_back(probed);
  }
  for (int u = 0; u < chain->GetParameterCount(); ++u) {
    char text[kFilterTextSize] = {};
    chain->GetParameterDisplay(u, text);
    report.userDisplays.emplace_back(text);
  }
  return report;
}

std::string AddedDisplay(const std::string& effect, int kind, float value) {
  auto chain = MakeChain(effect);
  if (!chain) return "";
  chain->SetSampleRate(48000);
  // Taken before the addition, the old count is the index the added parameter gets.
  const int index = chain->GetParameterCount();
  AddUserParameters(*chain, {{"Added", "", kind, 0.0f, {}}});
  chain->SetParameter(index, value);
  char text[kFilterTextSize] = {};
  chain->GetParameterDisplay(index, text);
  return text;
}

std::string DecibelDisplay(const std::string& effect) { return AddedDisplay(effect, kDisplayDecibels, 0.5f); }
std::string FrequencyDisplay(const std::string& effect) { return AddedDisplay(effect, kDisplayFrequency, 1.0f); }

float Step(const std::string& effect, int block, int parameter, float value, float x) {
  auto chain = MakeChain(effect);
  if (!chain || !chain->GetBlock(block)) return -1.0f;
  CFilterInterface* filter = chain->GetBlock(block);
  // The value goes straight to the block, and the Reset follows so that the step starts from a
  // reset state. Only this block is then processed, for one frame, so the other blocks do not
  // colour the result.
  filter->SetParameter(parameter, value);
  chain->Reset();
  float in[2] = {x, x}, out[2] = {0.0f, 0.0f};
  float* ins[2] = {&in[0], &in[1]};
  float* outs[2] = {&out[0], &out[1]};
  filter->Process(ins, outs, 1, false);
  return out[0];
}

}  // namespace

ChainProbe EffectChains() { return {Probe, DecibelDisplay, FrequencyDisplay, Step}; }

#if SUITE_FILTER_GENERATION == 3
std::vector<float> RunUnderWater(int rate, float strength, float bubbles, unsigned seed,
                                 const std::vector<float>& input) {
  CUnderWater chain;
  chain.SetSampleRate(rate);
  chain.SetBlockSize(512);
  chain.SetParameter(0, strength);
  chain.SetParameter(1, bubbles);
  // Seeded after the parameters are set, so a random draw during the setup cannot shift the
  // sequence that Reset and Process see.
  crt::srand(seed);
  chain.Reset();
  const size_t frames = input.size() / 2;
  std::vector<float> output(input.size());
  std::vector<float> in[2], out[2];
  for (size_t start = 0; start < frames; start += 512) {
    // The last block is cut to what remains: 1100 frames run as 512, 512 and 76.
    const size_t n = std::min<size_t>(512, frames - start);
    for (int c = 0; c < 2; ++c) {
      in[c].resize(n);
      out[c].assign(n, 0.0f);
      // Frame start + i holds its two channels side by side: with start 512, i 1 and c 1 this
      // reads input[1027].
      for (size_t i = 0; i < n; ++i) in[c][i] = input[2 * (start + i) + c];
    }
    float* ins[2] = {in[0].data(), in[1].data()};
    float* outs[2] = {out[0].data(), out[1].data()};
    chain.Process(ins, outs, static_cast<unsigned>(n), false);
    for (int c = 0; c < 2; ++c)
      for (size_t i = 0; i < n; ++i) output[2 * (start + i) + c] = out[c][i];
  }
  return output;
}
#endif

AUDIO_GENERATION_END
