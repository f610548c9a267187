// The chains of the newest effects as their builders wire them, read off in-process. The
// effects stand on three interface generations, so ChainProbe.cpp is compiled once per
// generation against that generation's framework (like the generation probes), and each
// build answers for the effects of its own generation.
#pragma once

#include <string>
#include <vector>

struct ProbedBlock {
  int classId = 0;
  std::vector<float> values;          // the block's parameters after the chain's Update
  std::vector<std::string> displays;  // and their display texts
};

struct ProbedChain {
  bool found = false;  // the effect belongs to this build's generation
  int classId = 0;
  std::vector<ProbedBlock> blocks;
  std::vector<std::string> userDisplays;
};

// A chain of one generation's framework, built by its effect's builder at 44100 Hz.
struct ChainProbe {
  // The chain of `effect` (its display name, e.g. "Quarlith Flange") with its first
  // user parameters set to `user`, in index order.
  ProbedChain (*probe)(const std::string& effect, const std::vector<float>& user);
  // The text a decibel user parameter added to the effect's chain shows at 0.5, and a
  // frequency one at 1 (the chain at 48000 Hz).
  std::string (*decibelDisplay)(const std::string& effect);
  std::string (*frequencyDisplay)(const std::string& effect);
  // Sample `x` into block `block` of the chain, straight after a Reset, with block
  // parameter `parameter` first set to `value`: what one step of that block gives.
  float (*step)(const std::string& effect, int block, int parameter, float value, float x);
};

inline namespace third {
ChainProbe EffectChains();
// Under Water at `rate`, its generator seeded with `seed` right before the chain's Reset,
// run over the interleaved stereo `input` in blocks of 512 frames.
std::vector<float> RunUnderWater(int rate, float strength, float bubbles, unsigned seed,
                                 const std::vector<float>& input);
}  // namespace third
inline namespace second {
ChainProbe EffectChains();
}
inline namespace second_b {
ChainProbe EffectChains();
}
inline namespace first {
ChainProbe EffectChains();
}
