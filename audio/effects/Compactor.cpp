/*
 * Puts a whole compressor under one user parameter by driving three compander settings from it at
 * once.
 */
#include "audio/effects/Compactor.h"

#include "audio/effects/BlockSettings.h"
#include "audio/framework/Compander.h"

namespace {
constexpr int kCompression = 0;  // the one user parameter

constexpr UserParameterSpec kUserParameters[] = {
    {"Compression", "", 0, 0.635f, {CCompander::kCompress, CCompander::kCompressThreshold, CCompander::kPostGain}},
};
static_assert(TableFitsChain(kFullChain, {CCompander::kParameterCount}, kUserParameters));
}  // namespace

CCompactor::CCompactor() {
  SetName("Quarlith Compactor");
  SetClassId(ClassId("QLcp"));

  CCompander compander;
  // Compression 0 gives ratio setting 0, threshold 0.965 and output 0.51; 1 gives 0.995, 0.735 and
  // 0.44. The last two run downwards, so their larger value comes first.
  AddBlock(*this, compander, 0,
           {Fixed(0.505f), Driven(kCompression, 0.0f, 0.995f), Driven(kCompression, 0.965f, 0.735f), Fixed(0.0f),
            Fixed(0.4f), Fixed(0.005f), Fixed(0.045f), Fixed(0.455f), Driven(kCompression, 0.51f, 0.44f)});

  AddUserParameters(*this, kUserParameters);
  AddPrograms(*this, {
                         {"Moderate", {0.635f}},
                         {"Intense", {1.0f}},
                         {"Slight", {0.185f}},
                     });
}
