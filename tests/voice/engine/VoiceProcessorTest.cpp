// The voice processor as the plug-in drives it: transposition measured by numpy, the lag
// and its independence of the host's block size, the rings, robustness to broken input
// and broken model data.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "tests/voice/engine/EngineTestSupport.h"
#include "voice/engine/VoiceEngine.h"

namespace {

using engine_test::kTotalLatency;
using engine_test::ProcessorRig;

TEST(VoiceProcessorTransposition, TheVowelComesOutAtTheTransposedPitch) {
  const std::vector<float>& x = engine_test::Vowel();
  for (float factor : {0.5f, 1.5f, 2.0f}) {
    ProcessorRig rig;
    rig.SetParameter(184, factor);
    rig.SetParameter(149, 0.0f);
    const std::vector<float> y = rig.Run(x, 512);
    const double ratio = engine_test::PitchRatio(x, y, kTotalLatency);
    EXPECT_NEAR(ratio, factor, 0.02 * factor) << "factor " << factor;
  }
}

}  // namespace
