// The analysis settings of the voice processor, in a file of their own so that tools which
// analyse as the processor does need none of the processor itself.
#include "voice/engine/VoiceProcessor.h"

#include <cstdint>

#include "voice/base/Envelope.h"

namespace {

// Puts a fixed analysis configuration into a parameter block: two tables of parameter and value
// pairs are written in sequence, around the few values that depend on the hop. Every value goes
// through Set with the same whole-envelope argument, so the tables hold plain numbers and
// ConfigureAnalysisBlock alone fixes the order of the writes.
constexpr float kRate = 44100.0f;
constexpr double kWhole = Envelope::kWholeEnvelope;

struct Setting {
  BlockParam id;
  float value;
};

// Analysis settings written after the frame rate, in this order.
constexpr Setting kFirstSettings[] = {{BlockParam::HarmonicModel, 1},
                                      {BlockParam::TrackingMode, 1},
                                      {BlockParam::PeakLimit, 250},
                                      {BlockParam::SinusoidalMode, 4}};
// Entries are applied top to bottom, and some parameters appear twice: BandPhase and CopyPeaks are
// written as 1 and then 0, while MeasureHarmonics and MelBands repeat one value. Sorting or
// merging entries would change the sequence of writes the block receives.
constexpr Setting kLaterSettings[] = {
    {BlockParam::StageWindow, 1},       {BlockParam::ActivityThreshold, -200},
    {BlockParam::ZeroPadExponent, 1},   {BlockParam::MeasureHarmonics, 1},
    {BlockParam::MeasureHarmonics, 1},  {BlockParam::HarmonicRefinement, 0},
    {BlockParam::PitchClassProfile, 0}, {BlockParam::PeakTrackers, 0},
    {BlockParam::MelBands, 0},          {BlockParam::BandPhase, 1},
    {BlockParam::BandPhase, 0},         {BlockParam::SinusoidalWindowType, 10},
    {BlockParam::ZeroPad, 2},           {BlockParam::LookBackEnabled, 0},
    {BlockParam::LookBackDepth, 0},     {BlockParam::MinPitch, 40},
    {BlockParam::DefaultPitch, 90},     {BlockParam::EstimationOn, 1},
    {BlockParam::KeepPhases, 1},        {BlockParam::MaxPitch, 1300},
    {BlockParam::Unread97, 1},          {BlockParam::ResidualSource, 0},
    {BlockParam::Ceiling, 0},           {BlockParam::UpperLimit, 22050},
    {BlockParam::RemoveMean, 0},        {BlockParam::EnvelopeSelector, 4},
    {BlockParam::WindowTable, 0},       {BlockParam::Loudest, 1},
    {BlockParam::CopyPeaks, 1},         {BlockParam::CopyPeaks, 0},
    {BlockParam::HarmonicWindow, 1},    {BlockParam::HarmonicWindowSlope, 0},
    {BlockParam::Scoring, 1},           {BlockParam::DeviationGain, 1},
    {BlockParam::HarmonicPull, 1},      {BlockParam::MaxLoudestFrequency, 400000},
    {BlockParam::MaxScore, 50},         {BlockParam::Unread16, 50},
    {BlockParam::EvenPattern, 0},       {BlockParam::IsolatedHarmonic, 0},
    {BlockParam::MelBands, 0},
};

}  // namespace

void VoiceProcessor::ConfigureAnalysisBlock(ParameterBlock& block, bool shortHop) {
  const float whole = static_cast<float>(kWhole);
  const int32_t hop = shortHop ? kShortHop : kLongHop;
  block.timeMode = 1;
  // Frames per second: a hop of 441 samples, for instance, would give 44100 / 441 = 100.
  block.Set(BlockParam::FrameRate, kRate / static_cast<float>(hop), whole);
  for (const Setting& s : kFirstSettings) block.Set(s.id, s.value, whole);
  // The short hop gets twice as many hops per window. WindowHops is written before StageWindow and
  // the other later settings.
  block.Set(BlockParam::WindowHops, shortHop ? 8.0f : 4.0f, whole);
  for (const Setting& s : kLaterSettings) block.Set(s.id, s.value, whole);
}

