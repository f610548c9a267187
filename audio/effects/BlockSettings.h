// One block of an effect's chain written as its row of settings: each block parameter in
// order either stays at a value on every Update or follows a user parameter between two
// values. The dynamics, tone and character effects are wired this way.
#pragma once

#include <initializer_list>

#include "audio/framework/ChainWiring.h"

struct BlockSetting {
  int user;    // the user parameter that drives it, or -1 when it stays fixed
  float low;   // the fixed value, or the value at user value 0
  float high;  // the value at user value 1
};

constexpr BlockSetting Fixed(float value) { return {-1, value, value}; }
constexpr BlockSetting Driven(int user, float low, float high) { return {user, low, high}; }

// Sets `prototype` to the settings (driven ones at their user-value-0 end), adds it to
// `stage` without exposing its parameters and writes its controls, the block's parameters
// in order from the chain's next control on. Builders check their tables against the
// chain with TableFitsChain, so the chain has room for every block they add.
inline void AddBlock(CConstructAFilter& chain, CFilterInterface& prototype, int stage,
                     std::initializer_list<BlockSetting> settings) {
  int index = 0;
  for (const BlockSetting& s : settings) prototype.SetParameter(index++, s.low);
  int control = chain.GetControlCount();
  if (chain.AddFilter(&prototype, false, stage) == nullptr) return;
  for (const BlockSetting& s : settings) {
    if (s.user < 0)
      FixControl(chain, control, s.low);
    else
      DriveControl(chain, control, s.user, s.low, s.high);
    ++control;
  }
}
