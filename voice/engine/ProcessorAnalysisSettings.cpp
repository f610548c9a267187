// The analysis settings of the voice processor, in a file of their own so that tools which
// analyse as the processor does need none of the processor itself.
#include "voice/engine/VoiceProcessor.h"

#include <cstdint>

#include "voice/base/Envelope.h"

namespace {

constexpr float kRate = 44100.0f;
constexpr double kWhole = Envelope::kWholeEnvelope;

struct Setting {
  uint32_t id;
  float value;
};

// Analysis settings written after the frame rate, in this order.
constexpr Setting kFirstSettings[] = {{110, 1}, {0, 1}, {4, 250}, {42, 4}};
constexpr Setting kLaterSettings[] = {
    {96, 1},  {3, -200}, {88, 1},   {98, 1},  {98, 1},    {99, 0},  {105, 0}, {86, 0},     {90, 0},
    {53, 1},  {53, 0},   {89, 10},  {91, 2},  {82, 0},    {83, 0},  {12, 40}, {13, 90},    {20, 1},
    {5, 1},   {14, 1300}, {97, 1},  {45, 0},  {72, 0},    {2, 22050}, {46, 0}, {71, 4},    {94, 0},
    {51, 1},  {52, 1},   {52, 0},   {33, 1},  {34, 0},    {8, 1},   {18, 1},  {17, 1},     {22, 400000},
    {15, 50}, {16, 50},  {26, 0},   {27, 0},  {90, 0},
};

}  // namespace

void VoiceProcessor::ConfigureAnalysisBlock(ParameterBlock& block, bool shortHop) {
  const float whole = static_cast<float>(kWhole);
  const int32_t hop = shortHop ? kShortHop : kLongHop;
  block.timeMode = 1;
  block.Set(64, kRate / static_cast<float>(hop), whole);
  for (const Setting& s : kFirstSettings) block.Set(s.id, s.value, whole);
  block.Set(87, shortHop ? 8.0f : 4.0f, whole);
  for (const Setting& s : kLaterSettings) block.Set(s.id, s.value, whole);
}

