// The newest effects' chains as their builders wire them, at the settings where a wrong
// wire shows: block class ids, where a user parameter moves a block to, what each chain's
// frequency and decibel displays look like, and which section step each tone remover
// takes. Expected values are worked out from the blocks' formulas.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio/framework/Filter.h"
#include "tests/audio/effects/ChainProbe.h"

namespace {

const ChainProbe kProbes[] = {third::EffectChains(), second::EffectChains(), second_b::EffectChains(),
                              first::EffectChains()};

const ChainProbe* ProbeOf(const std::string& effect) {
  for (const ChainProbe& p : kProbes)
    if (p.probe(effect, {}).found) return &p;
  ADD_FAILURE() << effect << " is in no generation's probe";
  return nullptr;
}

ProbedChain Probe(const std::string& effect, const std::vector<float>& user) {
  const ChainProbe* p = ProbeOf(effect);
  return p ? p->probe(effect, user) : ProbedChain{};
}

// The frequencies the blocks design from a 0..1 value.
double BiquadHz(float p) { return std::pow(10.0f, 1.0f + p * std::log10(2394.0151f)); }
double ToneRemoverHz(float p) { return std::pow(10.0f, 1.0f + p * std::log10(2394.015f)); }

TEST(NewestEffects, EachChainHoldsItsBlocksInOrder) {
  struct Case {
    const char* effect;
    const char* id;
    std::vector<const char*> blocks;
  } cases[] = {
      {"Quarlith Audio Polish", "QLpl", {"QLnr", "QLcp", "QLbq", "QLcp", "QLrv"}},
      // The second generation's noise reduction answers its own id.
      {"Quarlith Sharpener", "QLsh", {"QLff", "QLbq", "QLbq", "QLcp", "QLcl"}},
      {"Quarlith Fizzwarble", "QLgl", {"QLrm", "QLtr", "QLfd", "QLch"}},
      {"Quarlith Reverb", "QLrv", {"QLec", "QLrv"}},
      {"Quarlith Tin Haze", "QLrf", {"QLtr", "QLch", "QLcp"}},
      {"Quarlith Flange", "QLfl", {"QLch", "QLbq"}},
      {"Quarlith Wind", "QLwn", {"QLnz", "QLmf", "QLgn", "QLec", "QLfd"}},
      {"Quarlith Cleaner", "QLcL", {"QLnr", "QLcp", "QLtr"}},
      {"Quarlith Under Water", "QLuw", {"QLcp", "QLrm", "QLrm", "QLmf", "QLcp"}},
      {"Quarlith Phaser", "QLph", {"QLsf", "QLcp"}},
  };
  auto id = [](const char* code) { return ClassId(*reinterpret_cast<const char(*)[5]>(code)); };
  for (const Case& c : cases) {
    const ProbedChain chain = Probe(c.effect, {});
    EXPECT_EQ(chain.classId, id(c.id)) << c.effect;
    ASSERT_EQ(chain.blocks.size(), c.blocks.size()) << c.effect;
    for (size_t b = 0; b < c.blocks.size(); ++b) EXPECT_EQ(chain.blocks[b].classId, id(c.blocks[b])) << c.effect << " " << b;
  }
}

// One block parameter at one setting of the user parameters.
struct Setting {
  const char* effect;
  std::vector<float> user;
  int block, parameter;
  double value;         // expected 0..1 value
  const char* display;  // expected display text, or null
  const char* why;
};

TEST(NewestEffects, UserParametersMoveTheirBlocksAsTabled) {
  const Setting cases[] = {
      {"Quarlith Audio Polish", {0.0f}, 0, 0, 0.0, "0.00", "Noise Reduction 0: no reduction"},
      {"Quarlith Audio Polish", {0.0f}, 1, 0, 0.5, "0.0", "... the leveller's Pre Gain at 0 dB"},
      {"Quarlith Audio Polish", {0.0f}, 1, 3, 0.0, "1:1.00", "... its Expand off"},
      {"Quarlith Audio Polish", {0.0f}, 1, 8, 0.5, "0.0", "... its Post Gain at 0 dB"},
      {"Quarlith Audio Polish", {0.5f, 0.963f}, 3, 1, 0.905 * 0.963, nullptr, "Flatten's Compression: 0.8715"},
      {"Quarlith Audio Polish", {0.5f, 0.963f}, 3, 2, 0.891 - 0.117 * 0.963, nullptr, "... threshold 0.7783"},
      {"Quarlith Audio Polish", {0.5f, 0.5f, 0.0f}, 2, 3, 0.425, "-6.0", "Brightness 0: shelf -6 dB"},
      {"Quarlith Audio Polish", {0.5f, 0.5f, 1.0f}, 2, 3, 0.8, "24.0", "Brightness 1: shelf +24 dB"},
      {"Quarlith Audio Polish", {0.5f, 0.5f, 0.5f, 0.0f}, 4, 5, 1.0, "1.000", "Presence 0: dry 1"},
      {"Quarlith Audio Polish", {0.5f, 0.5f, 0.5f, 0.0f}, 4, 4, 0.254, "0.254", "... wet 0.254"},
      {"Quarlith Audio Polish", {0.5f, 0.5f, 0.5f, 1.0f}, 4, 5, 0.642, "0.642", "Presence 1: dry 0.642"},
      {"Quarlith Audio Polish", {0.5f, 0.5f, 0.5f, 1.0f}, 4, 3, 1.0, "100", "... full width"},
      {"Quarlith Sharpener", {0.5f, 0.0f}, 4, 0, 0.0, "0.00", "Sharpness 0: no drive"},
      {"Quarlith Sharpener", {0.5f, 0.0f}, 4, 1, 1.0, "0.00", "... level 1"},
      {"Quarlith Sharpener", {0.5f, 1.0f}, 4, 0, 0.3491, "20.95", "Sharpness 1: 20.9 dB of drive"},
      {"Quarlith Sharpener", {0.5f, 1.0f}, 4, 1, 0.358, "-8.92", "... level 0.358"},
      {"Quarlith Sharpener", {0.5f, 0.5f, 0.0f}, 3, 1, 0.0, "1.00:1", "Compression 0: no compression"},
      {"Quarlith Sharpener", {0.5f, 0.5f, 0.0f}, 3, 2, 1.0, "0", "... threshold at 0 dB"},
      {"Quarlith Sharpener", {0.5f, 0.5f, 0.0f}, 3, 8, 0.504, nullptr, "... post gain 0.504"},
      {"Quarlith Sharpener", {0.5f, 0.5f, 0.5f, 1.0f}, 0, 0, 0.672, "0.67", "Noise Reduction 1"},
      {"Quarlith Fizzwarble", {1.0f}, 0, 0, 0.0, "10.00", "Frabble Factor 1: a 10 Hz carrier"},
      {"Quarlith Fizzwarble", {1.0f}, 1, 0, 0.737, nullptr, "... tone remover at its highest"},
      {"Quarlith Fizzwarble", {0.5f, 0.0f}, 0, 1, 0.131, nullptr, "Pain 0: Amount 0.131"},
      {"Quarlith Fizzwarble", {0.5f, 0.0f}, 2, 0, 1.0, "0.00", "... fade at 1"},
      {"Quarlith Fizzwarble", {0.5f, 0.0f}, 3, 8, 0.504, "0", "... chorus Mix 0.504"},
      {"Quarlith Fizzwarble", {0.5f, 1.0f}, 1, 2, 0.876, nullptr, "Pain 1: Cut 0.876"},
      {"Quarlith Fizzwarble", {0.5f, 1.0f}, 2, 0, 0.62, nullptr, "... fade 0.62"},
      {"Quarlith Fizzwarble", {0.5f, 1.0f}, 3, 8, 0.92, nullptr, "... chorus Mix 0.92"},
      {"Quarlith Reverb", {0.0f}, 0, 0, 0.007, "7", "Room Size 0: both taps 7 ms"},
      {"Quarlith Reverb", {0.0f}, 0, 1, 0.007, "7", ""},
      {"Quarlith Reverb", {1.0f}, 0, 0, 0.226, nullptr, "Room Size 1: 226 ms"},
      {"Quarlith Reverb", {1.0f}, 0, 1, 0.299, nullptr, "... and 299 ms"},
      {"Quarlith Reverb", {1.0f}, 1, 1, 1.0, "0.980", "... the largest room, combs at 0.98"},
      {"Quarlith Reverb", {0.5f, 0.0f}, 1, 4, 0.0, "0.000", "Strength 0: no reverb"},
      {"Quarlith Reverb", {0.5f, 0.0f}, 1, 5, 1.0, "1.000", "... dry 1"},
      {"Quarlith Reverb", {0.5f, 0.0f}, 0, 4, 0.073, nullptr, "... echo Mix 0.073"},
      {"Quarlith Reverb", {0.5f, 1.0f}, 1, 5, 0.723, "0.723", "Strength 1: dry 0.723"},
      {"Quarlith Reverb", {0.5f, 1.0f}, 0, 4, 0.401, nullptr, "... echo Mix 0.401"},
      {"Quarlith Tin Haze", {0.5f, 0.0f}, 0, 1, 0.182, nullptr, "Warp 0: width 0.182"},
      {"Quarlith Tin Haze", {0.5f, 0.0f}, 0, 3, 0.38, "8", "... 8 sections"},
      {"Quarlith Tin Haze", {0.5f, 1.0f}, 0, 1, 0.036, nullptr, "Warp 1: width 0.036"},
      {"Quarlith Tin Haze", {0.5f, 1.0f}, 0, 3, 0.847, "17", "... 17 sections"},
      {"Quarlith Tin Haze", {0.5f, 1.0f}, 1, 3, 0.38, nullptr, "... and the slower chorus LFO"},
      {"Quarlith Tin Haze", {0.5f, 0.5f, 0.0f}, 2, 5, 0.058, nullptr, "Drone 0: attack 0.058"},
      {"Quarlith Flange", {0.5f, 0.5f, 1.0f}, 0, 0, 0.525, "3", "Intensity 1: three layers"},
      {"Quarlith Flange", {0.5f, 0.5f, 0.0f}, 0, 0, 0.09, "1", "Intensity 0: one layer"},
      {"Quarlith Flange", {0.5f, 0.5f, 1.0f}, 0, 2, 0.965, "93.0", "... feedback 0.965"},
      {"Quarlith Flange", {0.5f, 0.0f}, 0, 4, 0.0, "0.00", "Range 0: no sweep"},
      {"Quarlith Wind", {0.5f, 0.5f, 0.0f}, 4, 0, 0.0, "-150", "Dialog 0: the dialog stage silent"},
      {"Quarlith Wind", {0.0f}, 0, 0, 0.0, "-150", "Wind 0: no noise"},
      {"Quarlith Wind", {0.5f, 0.5f, 0.5f, 1.0f}, 3, 2, 0.98, "96.0", "Echo 1: feedback 0.98"},
      {"Quarlith Cleaner", {0.5f, 0.5f, 1.0f}, 2, 2, 0.0, "-40.0", "Hum Cut 1: the deepest cut"},
      {"Quarlith Cleaner", {0.5f, 0.5f, 0.0f}, 2, 2, 0.575, "6.0", "Hum Cut 0: a slight boost"},
      {"Quarlith Cleaner", {0.5f, 0.5f, 0.5f, 1.0f}, 2, 3, 0.708, "14", "Hum Harmonics 1: 14 sections"},
      // The fixed 0.8, not the 0.905 the block held before it was added; only an expansion
      // threshold above it drags it up (the compander's own rule).
      {"Quarlith Under Water", {0.0f}, 0, 2, 0.8, "-19", "Strength 0: compress threshold 0.8"},
      {"Quarlith Under Water", {1.0f}, 0, 2, 0.905, nullptr, "Strength 1: dragged to 0.905"},
      {"Quarlith Under Water", {0.0f}, 1, 1, 0.457, nullptr, "Strength 0: the rings never off"},
      {"Quarlith Under Water", {0.0f}, 2, 1, 0.4536, nullptr, ""},
      {"Quarlith Under Water", {1.0f}, 3, 1, 0.438, nullptr, "Strength 1: the lowest sweep"},
      {"Quarlith Phaser", {0.5f, 0.5f, 0.5f, 1.0f}, 0, 7, 1.0, "180.00", "Stereo Lag 1: half a cycle"},
      {"Quarlith Phaser", {0.5f, 0.5f, 1.0f}, 0, 9, 1.0, "1.00", "Intensity 1: feedback 0.95"},
      {"Quarlith Phaser", {0.5f, 0.5f, 1.0f}, 0, 10, 0.504, "0", "... mix 0.504"},
      {"Quarlith Phaser", {0.5f, 0.5f, 0.0f}, 0, 9, 0.0, "0.00", "Intensity 0: no feedback"},
      {"Quarlith Phaser", {0.5f, 0.5f, 0.0f}, 0, 10, 0.328, "-34", "... mix 0.328"},
      {"Quarlith Phaser", {0.5f}, 0, 8, 0.672, "6", "six stages"},
  };
  for (const Setting& c : cases) {
    const ProbedChain chain = Probe(c.effect, c.user);
    ASSERT_LT(static_cast<size_t>(c.block), chain.blocks.size()) << c.effect;
    const ProbedBlock& block = chain.blocks[c.block];
    ASSERT_LT(static_cast<size_t>(c.parameter), block.values.size()) << c.effect;
    EXPECT_NEAR(block.values[c.parameter], c.value, 1e-6) << c.effect << ": " << c.why;
    if (c.display) {
      EXPECT_EQ(block.displays[c.parameter], c.display) << c.effect << ": " << c.why;
    }
  }
}

TEST(NewestEffects, TunedBlocksLandOnTheirFrequencies) {
  struct Case {
    const char* effect;
    std::vector<float> user;
    std::vector<int> blocks;  // each block's Frequency (parameter 0 or 1)
    int parameter;
    double (*hz)(float);
    double expected, tolerance;
  } cases[] = {
      // One crossover for both bands: about 550 Hz at Range 0, about 10 kHz at Range 1.
      {"Quarlith Sharpener", {0.0f}, {1, 2}, 1, BiquadHz, 550.0, 1.0},
      {"Quarlith Sharpener", {1.0f}, {1, 2}, 1, BiquadHz, 10000.0, 20.0},
      // The hum programs' base frequencies.
      {"Quarlith Cleaner", {0.0f, 0.56f}, {2}, 0, ToneRemoverHz, 60.0, 0.3},
      {"Quarlith Cleaner", {0.0f, 0.209f}, {2}, 0, ToneRemoverHz, 50.0, 0.3},
      // The brightness shelf from about 6.1 kHz down to about 2.5 kHz.
      {"Quarlith Audio Polish", {0.5f, 0.5f, 0.0f}, {2}, 1, BiquadHz, 6135.0, 10.0},
      {"Quarlith Audio Polish", {0.5f, 0.5f, 1.0f}, {2}, 1, BiquadHz, 2469.0, 10.0},
  };
  for (const Case& c : cases) {
    const ProbedChain chain = Probe(c.effect, c.user);
    for (int b : c.blocks) {
      ASSERT_LT(static_cast<size_t>(b), chain.blocks.size());
      EXPECT_NEAR(c.hz(chain.blocks[b].values[c.parameter]), c.expected, c.tolerance) << c.effect << " block " << b;
    }
  }
  // And the user parameters that show a block's display show that block's text.
  struct Shown {
    const char* effect;
    std::vector<float> user;
    int parameter;
    const char* text;
  } shown[] = {
      {"Quarlith Cleaner", {0.5f, 0.5f, 0.41f}, 2, "-12.9"},       // Hum Cut: its second control, Cut
      {"Quarlith Audio Polish", {0.5f, 0.53f}, 1, "1.92:1"},       // Compression: compander 3's ratio
      {"Quarlith Tin Haze", {0.5f, 0.5f, 1.0f}, 2, "40.0"},        // Drone: the tone remover's Cut
      {"Quarlith Wind", {0.5f, 0.5f, 0.5f, 0.5f}, 3, "52.5"},      // Echo: the echo's Feedback
      {"Quarlith Flange", {0.0f}, 0, "0.01"},                      // Rate: the chorus's LFO Rate
      {"Quarlith Phaser", {1.0f}, 0, "1.02"},                      // Rate: the steroid filter's Rate
  };
  for (const Shown& s : shown) {
    const ProbedChain chain = Probe(s.effect, s.user);
    ASSERT_LT(static_cast<size_t>(s.parameter), chain.userDisplays.size());
    EXPECT_EQ(chain.userDisplays[s.parameter], s.text) << s.effect;
  }
}

// A frequency or decibel user parameter shows one decimal in Audio Polish and in the
// second and first generations, two elsewhere: a decibel value of 0.5 (-12.04 dB) and a
// frequency value of 1 (half of 48000 Hz).
TEST(NewestEffects, FrequencyAndDecibelDisplaysKeepTheirChainsDecimals) {
  struct Case {
    const char* effect;
    bool oneDecimal;
  } cases[] = {{"Quarlith Audio Polish", true}, {"Quarlith Sharpener", true},  {"Quarlith Fizzwarble", true},
               {"Quarlith Reverb", true},       {"Quarlith Tin Haze", true},   {"Quarlith Flange", true},
               {"Quarlith Cleaner", false},     {"Quarlith Under Water", false}, {"Quarlith Wind", false},
               {"Quarlith Phaser", false}};
  for (const Case& c : cases) {
    const ChainProbe* p = ProbeOf(c.effect);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->decibelDisplay(c.effect), c.oneDecimal ? "-12.0" : "-12.04") << c.effect;
    EXPECT_EQ(p->frequencyDisplay(c.effect), c.oneDecimal ? "24000.0" : "24000.00") << c.effect;
  }
}

// Wind's multi filter writes its Frequency with two decimals; the chain's copy keeps the
// switch. Under Water's shows whole hertz.
TEST(NewestEffects, OnlyWindsMultiFilterShowsItsFrequencyWithDecimals) {
  const float intensity = 0.85f;
  const float frequency = 0.615f + (0.545f - 0.615f) * intensity;
  const double hz = std::pow(10.0f, 1.0f + frequency * std::log10(2400.0f));
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", hz);
  EXPECT_EQ(Probe("Quarlith Wind", {0.875f, intensity}).blocks[1].displays[1], text);
  const float strength = 0.299f;
  const float sweep = 0.679f + (0.438f - 0.679f) * strength;
  const double low = std::pow(10.0f, 1.0f + sweep * std::log10(2400.0f));
  EXPECT_EQ(Probe("Quarlith Under Water", {strength}).blocks[3].displays[1], std::to_string(static_cast<int>(low)));
}

// One sample of 150 into a section set to unity (a tone remover at Cut 0.5, a biquad as a
// 0 dB peaking filter or shelf): the guarded step resets and outputs 0; the unguarded one
// passes it, and so does the window step (kept within -1000 .. 1000) up to 1000.
TEST(NewestEffects, EachSectionTakesItsGenerationsOrBuildersStep) {
  constexpr int kCut = 2, kFilter = 0, kGain = 3;
  constexpr float kPeaking = 0.65f;  // type 5 at 0 dB: b = a
  struct Case {
    const char* effect;
    int block, parameter;
    float value, x, expected;
    const char* why;
  } cases[] = {
      {"Quarlith Fizzwarble", 1, kCut, 0.5f, 150.0f, 150.0f, "second generation, window step set by the builder"},
      {"Quarlith Fizzwarble", 1, kCut, 0.5f, 1000.0f, 1000.0f, ""},
      {"Quarlith Fizzwarble", 1, kCut, 0.5f, 1000.5f, 0.0f, ""},
      {"Quarlith Tin Haze", 0, kCut, 0.5f, 150.0f, 150.0f, "first generation: the window step"},
      {"Quarlith Tin Haze", 0, kCut, 0.5f, 1000.5f, 0.0f, ""},
      {"Quarlith Cleaner", 2, kCut, 0.5f, 150.0f, 0.0f, "third generation: guarded"},
      {"Quarlith Cleaner", 2, kCut, 0.5f, 50.0f, 50.0f, ""},
      {"Quarlith Audio Polish", 2, kGain, 0.5f, 150.0f, 150.0f, "its shelf without the runaway guard"},
      {"Quarlith Sharpener", 1, kFilter, kPeaking, 150.0f, 150.0f, "second generation: unguarded"},
      {"Quarlith Sharpener", 2, kFilter, kPeaking, 150.0f, 150.0f, ""},
      {"Quarlith Flange", 1, kFilter, kPeaking, 150.0f, 0.0f, "first generation: guarded"},
      {"Quarlith Flange", 1, kFilter, kPeaking, 50.0f, 50.0f, ""},
  };
  for (const Case& c : cases) {
    const ChainProbe* p = ProbeOf(c.effect);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->step(c.effect, c.block, c.parameter, c.value, c.x), c.expected) << c.effect << " " << c.x << " " << c.why;
  }
}

}  // namespace
