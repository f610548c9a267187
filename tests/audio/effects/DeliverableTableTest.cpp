// Every audio deliverable as the host sees it: name, unique id, parameter names and labels,
// program names and, at every program, the parameter values and their display texts. The
// expected texts are worked out here from the display law of the block parameter each user
// parameter shows. One row per deliverable; later effects add their rows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "hosts/vst2/VstHost.h"
#include "tests/support/Deliverables.h"

namespace {

// How a parameter shows its value, with the control's range mapping the user value onto
// the block parameter p = low + (high - low) * v.
enum class Show {
  Percent,          // the chain's percentage: integer part of v * 100, in double
  BiquadFrequency,  // "%d" of the integer part of 10^(1 + p log10 2400)
  BiquadQ,          // "%.2f" of 4 / 2^((0.7 - p) * 10)
  BiquadGain,       // "%.1f" of p * 80 - 40
  Pan,              // "%d" of the integer part of 180.9 p, minus 90
  ToneFrequency,    // "%.1f" of 10^(1 + p log10 2400)
  ToneWidth,        // "%.3f" of (p * 1.4142135)^2
  ToneCut,          // "%.1f" of p * 80 - 40
  DelayMs,          // "Off" at 0, else "%d" of the integer part of p * 100, in double
  EchoMs,           // "Off" at 0, else "%d" of the integer part of p * 1000, in double
  GainDb,           // "%.2f" of p * 40 - 20
  ChorusDelay,      // "%.2f" of 100 p, cut to four characters
  SweepType,        // the multi filter's type name by the integer part of p * 7.992
  SweepShape,       // the multi filter's shape name by the integer part of p * 4.995
  SweepRate,        // "%.2f" of 10^(3p) / 50
  SweepRange,       // "%.2f" of p * 100
  CompanderGain,    // "%.1f" of p * 48 - 24
  CompanderExpand,  // "1:%.2f" of 1 / (1 - p * 0.9999)
  DecibelsTrunc,    // "%d" of the integer part of p * 100 - 100, in double (compander and gate thresholds)
  GateRelease,      // "%d" of the integer part of p * 1000, in double
  CompanderRatio,   // "%.2f:1" of 1 / (1 - p * 0.9999)
  ToneHarmonics,    // "%d" of 1 + the integer part of 19 p
  ExpandRatio,      // "1:%.2f" of 1 / (1 - p * 0.9999)
  ChorusRate,       // "%.2f" of 10^(3p) / 100
  Level,            // "%.2f" of 20 log10 p above 3.16e-8, else "-150" (noise Signal, fade)
  EchoFeedback,     // "%.1f" of (p - 0.5) * 200
};

struct Parameter {
  const char* name;
  const char* label;
  Show show;
  float low = 0.0f, high = 1.0f;
};

struct Program {
  const char* name;
  std::vector<float> values;
};

struct Row {
  const char* deliverable;
  const char* displayName;
  const char* uniqueId;
  std::vector<Parameter> parameters;
  std::vector<Program> programs;
};

std::string Expected(const Parameter& parameter, float v) {
  const float p = parameter.low + (parameter.high - parameter.low) * v;
  char text[64];
  switch (parameter.show) {
    case Show::Percent:
      std::snprintf(text, sizeof text, "%d", static_cast<int>(static_cast<double>(v) * 100.0));
      break;
    case Show::BiquadFrequency:
      std::snprintf(text, sizeof text, "%d", static_cast<int>(std::pow(10.0f, 1.0f + p * std::log10(2400.0f))));
      break;
    case Show::BiquadQ:
      std::snprintf(text, sizeof text, "%.2f", 4.0 / std::pow(2.0, (0.7 - p) * 10.0));
      break;
    case Show::BiquadGain:
    case Show::ToneCut:
      std::snprintf(text, sizeof text, "%.1f", p * 80.0 - 40.0);
      break;
    case Show::Pan:
      std::snprintf(text, sizeof text, "%d", static_cast<int>(180.9f * p) - 90);
      break;
    case Show::ToneFrequency:
      std::snprintf(text, sizeof text, "%.1f", std::pow(10.0, 1.0 + p * std::log10(2400.0)));
      break;
    case Show::ToneWidth:
      std::snprintf(text, sizeof text, "%.3f", std::pow(p * 1.4142135, 2.0));
      break;
    case Show::DelayMs:
    case Show::EchoMs:
      if (p == 0.0f)
        std::snprintf(text, sizeof text, "Off");
      else
        std::snprintf(text, sizeof text, "%d",
                      static_cast<int>(static_cast<double>(p) * (parameter.show == Show::DelayMs ? 100.0 : 1000.0)));
      break;
    case Show::GainDb:
      std::snprintf(text, sizeof text, "%.2f", static_cast<double>(p * 40.0f - 20.0f));
      break;
    case Show::ChorusDelay:
      std::snprintf(text, sizeof text, "%.2f", static_cast<double>(p * 100.0f));
      text[4] = 0;
      break;
    case Show::SweepType: {
      const char* names[] = {"Low Pass", "High Pass", "Band Pass", "Notch", "All Pass", "EQ", "Low Shelf", "High Shelf"};
      std::snprintf(text, sizeof text, "%s", names[static_cast<int>(p * 7.992f)]);
      break;
    }
    case Show::SweepShape: {
      const char* names[] = {"Sine", "Triangle", "Saw", "Square", "Random"};
      std::snprintf(text, sizeof text, "%s", names[static_cast<int>(p * 4.995f)]);
      break;
    }
    case Show::SweepRate:
      std::snprintf(text, sizeof text, "%.2f", static_cast<double>(std::pow(10.0f, 3.0f * p) / 50.0f));
      break;
    case Show::SweepRange:
      std::snprintf(text, sizeof text, "%.2f", static_cast<double>(p * 100.0f));
      break;
    case Show::CompanderGain:
      std::snprintf(text, sizeof text, "%.1f", static_cast<double>(p * 48.0f - 24.0f));
      break;
    case Show::CompanderExpand:
      std::snprintf(text, sizeof text, "1:%.2f", 1.0 / (1.0 - static_cast<double>(p * 0.9999f)));
      break;
    case Show::DecibelsTrunc:
      std::snprintf(text, sizeof text, "%d", static_cast<int>(static_cast<double>(p) * 100.0 - 100.0));
      break;
    case Show::GateRelease:
      std::snprintf(text, sizeof text, "%d", static_cast<int>(static_cast<double>(p) * 1000.0));
      break;
    case Show::CompanderRatio:
      std::snprintf(text, sizeof text, "%.2f:1", 1.0 / (1.0 - p * 0.9999));
      break;
    case Show::ToneHarmonics:
      std::snprintf(text, sizeof text, "%d", 1 + static_cast<int>(19.0f * p));
      break;
    case Show::ExpandRatio:
      std::snprintf(text, sizeof text, "1:%.2f", 1.0 / (1.0 - p * 0.9999));
      break;
    case Show::ChorusRate:
      std::snprintf(text, sizeof text, "%.2f", static_cast<double>(std::pow(10.0f, 3.0f * p) / 100.0f));
      break;
    case Show::Level:
      if (p > 3.16e-8f)
        std::snprintf(text, sizeof text, "%.2f", 20.0 * std::log10(static_cast<double>(p)));
      else
        std::snprintf(text, sizeof text, "-150");
      break;
    case Show::EchoFeedback:
      std::snprintf(text, sizeof text, "%.1f", static_cast<double>((p - 0.5f) * 200.0f));
      break;
  }
  return text;
}

std::vector<Parameter> GraphicBands() {
  std::vector<Parameter> bands;
  for (const char* name : {"62 Hz", "125 Hz", "250 Hz", "500 Hz", "1 kHz", "2 kHz", "4 kHz", "8 kHz", "16 kHz"})
    bands.push_back({name, "dB", Show::BiquadGain, 0.2f, 0.8f});
  return bands;
}

const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = {
      {"QuarlithRadio",
       "Quarlith Radio",
       "QLrd",
       {{"Speaker Size", "", Show::Percent}, {"Hiss", "", Show::Percent}, {"Pan", "", Show::Pan}},
       {{"AM Table Radio", {0.522f, 0.366f, 0.5f}},
        {"Far Far Away", {0.0f, 0.858f, 0.821f}},
        {"Best Reception", {1.0f, 0.0f, 0.5f}}}},
      {"QuarlithHighOnly",
       "Quarlith Remove Lows",
       "QLhp",
       {{"Frequency", "Hz", Show::BiquadFrequency}, {"Resonance", "", Show::BiquadQ}},
       {{"Bright", {0.65f, 0.36f}}, {"Cheesy Radio", {0.595f, 0.86f}}, {"Lose Lows", {0.343f, 0.0f}}}},
      {"QuarlithLowOnly",
       "Quarlith Remove Highs",
       "QLlp",
       {{"Frequency", "Hz", Show::BiquadFrequency}, {"Resonance", "", Show::BiquadQ}},
       {{"Lose Highs", {0.642f, 0.5f}},
        {"Rumble", {0.299f, 0.649f}},
        {"Muted", {0.843f, 0.0f}},
        {"Resonating", {0.612f, 0.888f}}}},
      {"QuarlithAdjustHighs",
       "Quarlith Adjust Highs",
       "QLhs",
       {{"Frequency", "Hz", Show::BiquadFrequency}, {"Gain/Cut", "dB", Show::BiquadGain, 0.125f, 0.875f}},
       {{"Brighten", {0.746f, 0.627f}}, {"Remove Hiss", {0.731f, 0.388f}}, {"Keep Lows", {0.209f, 0.187f}}}},
      {"QuarlithAdjustLows",
       "Quarlith Adjust Lows",
       "QLls",
       {{"Frequency", "Hz", Show::BiquadFrequency}, {"Gain/Cut", "dB", Show::BiquadGain, 0.125f, 0.875f}},
       {{"Bass Boost", {0.306f, 0.59f}}, {"Brights Only", {0.679f, 0.0f}}, {"Rumble Filter", {0.291f, 0.09f}}}},
      {"QuarlithBassBoost",
       "Quarlith Bass Boost",
       "QLbb",
       {{"Frequency", "Hz", Show::BiquadFrequency, 0.205f, 0.92f},
        {"Strength", "dB", Show::BiquadGain, 0.505f, 1.0f}},
       {{"More Bass", {0.3f, 0.225f}},
        {"Reduce Highs", {0.82f, 0.405f}},
        {"Muffle", {0.41f, 0.77f}},
        {"Low Low Low", {0.201f, 0.903f}}}},
      {"QuarlithCrisper",
       "Quarlith Crisper",
       "QLcr",
       {{"Frequency", "Hz", Show::BiquadFrequency, 0.3f, 0.92f}, {"Strength", "dB", Show::BiquadGain, 0.505f, 1.0f}},
       {{"Crispety", {0.67f, 0.305f}}, {"Chrunchety", {0.575f, 0.515f}}, {"Chrunched", {0.36f, 0.635f}}}},
      {"QuarlithGraphicEQ",
       "Quarlith Graphic EQ",
       "QLgq",
       GraphicBands(),
       {{"Flat", {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}},
        {"Clear", {0.507f, 0.433f, 0.41f, 0.493f, 0.567f, 0.552f, 0.478f, 0.537f, 0.56f}},
        {"Soft", {0.41f, 0.478f, 0.567f, 0.582f, 0.545f, 0.5f, 0.44f, 0.448f, 0.639f}},
        {"Hard", {0.56f, 0.53f, 0.507f, 0.455f, 0.478f, 0.522f, 0.53f, 0.575f, 0.639f}},
        {"Filtered", {0.104f, 0.91f, 0.104f, 0.91f, 0.104f, 0.925f, 0.134f, 0.918f, 0.157f}},
        {"Rumble", {0.806f, 0.813f, 0.104f, 0.097f, 0.104f, 0.149f, 0.172f, 0.09f, 0.291f}},
        {"Long Distance", {0.104f, 0.134f, 0.104f, 0.545f, 0.94f, 0.672f, 0.172f, 0.09f, 0.157f}}}},
      {"QuarlithParametricEQ",
       "Quarlith Parametric EQ",
       "QLpq",
       {{"Frequency", "Hz", Show::ToneFrequency}, {"Width", "", Show::ToneWidth}, {"Gain/Cut", "dB", Show::ToneCut}},
       {{"Boost Low", {0.157f, 0.963f, 0.642f}},
        {"Brighten", {0.896f, 0.963f, 0.619f}},
        {"Hum Be Gone", {0.2303f, 0.134f, 0.06f}},
        {"Lower Da Chit Chat", {0.5f, 0.754f, 0.0f}}}},
      {"QuarlithSlapBack",
       "Quarlith Slap Back",
       "QLsl",
       {{"Delay", "ms", Show::DelayMs},
        {"Echo Strength", "dB", Show::GainDb, 0.197f, 0.803f},
        {"Brightness", "dB", Show::BiquadGain, 0.25f, 0.75f}},
       {{"Bright Slap", {0.485f, 0.821f, 0.642f}},
        {"Ambience", {0.164f, 0.537f, 0.537f}},
        {"Soft Echoes", {0.731f, 0.537f, 0.239f}}}},
      {"QuarlithSwirl",
       "Quarlith Swirl",
       "QLsw",
       {{"Tone", "Hz", Show::BiquadFrequency, 0.314f, 0.8446f},
        {"Resonance", "", Show::BiquadQ},
        {"Movement", "", Show::Percent}},
       {{"Swirl", {0.507f, 0.269f, 0.754f}},
        {"Evil Critters", {1.0f, 1.0f, 1.0f}},
        {"Bad Connection", {0.134f, 0.0f, 0.806f}},
        {"Howling", {0.418f, 0.948f, 0.164f}}}},
      {"QuarlithChorus",
       "Quarlith Chorus",
       "QLch",
       {{"Intensity", "", Show::Percent}, {"Delay", "ms", Show::ChorusDelay, 0.015f, 0.9f}},
       {{"Light Chorus", {0.21f, 0.215f}}, {"Strong Chorus", {0.955f, 0.245f}}, {"Weird Echoes", {0.955f, 0.89f}}}},
      {"QuarlithEcho",
       "Quarlith Echo",
       "QLec",
       {{"Delay A", "ms", Show::EchoMs}, {"Delay B", "ms", Show::EchoMs}, {"Intensity", "%", Show::Percent}},
       {{"Slap Back", {0.065f, 0.065f, 0.245f}},
        {"Arena", {0.125f, 0.0f, 0.65f}},
        {"Rhythm", {0.45f, 0.15f, 0.335f}},
        {"Hello Hello Hello", {0.45f, 0.48f, 0.635f}},
        {"Long Longer Longest", {0.396f, 0.799f, 0.896f}}}},
      {"QuarlithDelay",
       "Quarlith Delay",
       "QLdl",
       {{"Delay A", "ms", Show::EchoMs}, {"Delay B", "ms", Show::EchoMs}, {"Mix", "", Show::Percent}},
       {{"Staggered Echo", {0.119f, 0.358f, 0.679f}},
        {"Long Delay", {1.0f, 1.0f, 0.507f}},
        {"Short Delay", {0.082f, 0.03f, 0.642f}}}},
      {"QuarlithFilterSweep",
       "Quarlith Filter Sweep",
       "QLfs",
       {{"Filter", "", Show::SweepType, 0.0f, 0.482f},
        {"Center Frequency", "Hz", Show::BiquadFrequency},
        {"Resonance", "", Show::BiquadQ},
        {"Sweep Shape", "", Show::SweepShape, 0.0f, 0.774f},
        {"Sweep Rate", "Hz", Show::SweepRate},
        {"Sweep Range", "", Show::SweepRange}},
       {{"Low Rising", {0.0f, 0.649f, 0.522f, 0.567f, 0.276f, 0.851f}},
        {"Wet", {0.284f, 0.649f, 0.709f, 0.216f, 0.858f, 0.455f}},
        {"Alien Helicopter", {0.037f, 0.53f, 0.463f, 0.799f, 0.94f, 1.0f}},
        {"Garbled", {0.888f, 0.522f, 0.597f, 0.0f, 1.0f, 0.799f}}}},
      {"QuarlithWah",
       "Quarlith Wah",
       "QLwa",
       {{"Wee Factor", "", Show::Percent},
        {"Speed", "Hz", Show::SweepRate},
        {"Range", "", Show::SweepRange},
        {"Mix", "", Show::Percent}},
       {{"Wow", {0.805f, 0.395f, 1.0f, 1.0f}},
        {"Mermaid", {0.0f, 0.925f, 0.905f, 0.65f}},
        {"UFO", {0.61f, 0.865f, 0.505f, 0.715f}},
        {"Wind", {0.61f, 0.41f, 0.21f, 1.0f}}}},
      {"QuarlithCompactor",
       "Quarlith Compactor",
       "QLcp",
       {{"Compression", "", Show::CompanderRatio, 0.0f, 0.995f}},
       {{"Moderate", {0.635f}}, {"Intense", {1.0f}}, {"Slight", {0.185f}}}},
      {"QuarlithToneCompressor",
       "Quarlith Tone Compressor",
       "QLtc",
       {{"Frequency", "Hz", Show::BiquadFrequency},
        {"Width", "", Show::Percent},
        {"Compression", "", Show::CompanderRatio},
        {"Threshold", "dB", Show::CompanderGain, 0.438f, 0.0f}},
       {{"Compress Mids", {0.41f, 1.0f, 1.0f, 1.0f}},
        {"Compress Highs", {0.948f, 0.761f, 0.925f, 1.0f}},
        {"Compress Lows", {0.306f, 0.731f, 0.933f, 0.687f}}}},
      {"QuarlithDualExpander",
       "Quarlith Dual Expander",
       "QLde",
       {{"Frequency", "Hz", Show::BiquadFrequency, 0.058f, 1.0f},
        {"Expand Low", "", Show::ExpandRatio, 0.0f, 0.891f},
        {"Expand High", "", Show::ExpandRatio, 0.0f, 0.891f},
        {"Low Level", "dB", Show::CompanderGain, 0.482f, 0.745f},
        {"High Level", "dB", Show::CompanderGain, 0.5018f, 0.739f}},
       {{"ExpandHighs", {0.388f, 0.0f, 0.866f, 0.0f, 0.955f}},
        {"Explosive", {0.351f, 1.0f, 1.0f, 0.709f, 0.806f}},
        {"Expand Lows", {0.41f, 1.0f, 0.0f, 0.791f, 0.0f}}}},
      {"QuarlithToneExpander",
       "Quarlith Tone Expander",
       "QLtx",
       {{"Frequency", "Hz", Show::BiquadFrequency},
        {"Width", "", Show::Percent},
        {"Expansion", "", Show::ExpandRatio},
        {"Threshold", "dB", Show::CompanderGain, 0.0f, 0.562f}},
       {{"Hiss Reduction", {0.843f, 0.903f, 0.94f, 0.276f}},
        {"Dynamic Bass", {0.187f, 0.873f, 0.94f, 0.306f}},
        {"Voice Auto Mute", {0.5f, 0.933f, 0.948f, 0.351f}}}},
      {"QuarlithHumRemover",
       "Quarlith Hum Remover",
       "QLhr",
       {{"Frequency", "Hz", Show::ToneFrequency, 0.1781f, 0.2589f},
        {"Strength", "dB", Show::ToneCut, 0.5f, 0.0f},
        {"Hum Distortion", "", Show::Percent}},
       {{"Remove 60 Hz", {0.6438f, 0.851f, 0.761f}}, {"Remove 50 Hz", {0.3536f, 0.873f, 0.769f}}}},
      {"QuarlithInsectoid",
       "Quarlith Insectoid",
       "QLin",
       {{"Mutate", "", Show::Percent}, {"Pitch", "", Show::Percent}},
       {{"Gnat", {0.89f, 0.755f}}, {"Swamp Thing", {0.665f, 0.165f}}, {"Fly", {0.565f, 0.48f}}}},
      {"QuarlithMonoizer",
       "Quarlith Monofier",
       "QLmf",
       {{"Pan", "", Show::Pan}},
       {{"Center", {0.5f}}, {"Left", {0.0f}}, {"Right", {1.0f}}}},
      {"QuarlithStereoizer",
       "Quarlith Stereoizer",
       "QLst",
       {{"Expansion", "", Show::Percent}},
       {{"Stereo", {1.0f}}, {"Subtle", {0.261f}}}},
      {"QuarlithSoundExpander",
       "Quarlith Sound Expander",
       "QLex",
       {{"Expansion", "", Show::CompanderExpand, 0.0f, 0.82f}, {"Gain", "dB", Show::CompanderGain, 0.5f, 1.0f}},
       {{"Moderate", {0.545f, 0.284f}}, {"Explosive", {1.0f, 0.285f}}, {"Subtle", {0.201f, 0.03f}}}},
      {"QuarlithBackgroundFader",
       "Quarlith Background Fader",
       "QLdn",
       {{"Threshold", "dB", Show::DecibelsTrunc, 0.52f, 1.0f}, {"Fade", "", Show::Percent}},
       {{"Moderate", {0.59f, 0.335f}}, {"Stronger", {0.76f, 0.42f}}, {"Noise Gate", {0.725f, 1.0f}}}},
      {"QuarlithAutoMute",
       "Quarlith Auto Mute",
       "QLgt",
       {{"Min Level", "dB", Show::DecibelsTrunc}, {"Decay", "ms", Show::GateRelease, 0.015f, 0.175f}},
       {{"Conversation", {0.74f, 0.195f}}, {"Minimal", {0.665f, 0.39f}}, {"Extreme", {0.91f, 0.35f}}}},
      {"QuarlithResonator",
       "Quarlith Resonator",
       "QLrz",
       {{"Tone", "Hz", Show::ToneFrequency}, {"Spread", "", Show::Percent}, {"Strength", "dB", Show::ToneCut, 0.489f, 1.0f}},
       {{"Pipe", {0.381f, 1.0f, 0.746f}},
        {"Rumble", {0.082f, 0.619f, 0.537f}},
        {"Tone", {0.522f, 0.149f, 1.0f}},
        {"Elastic Band", {0.284f, 0.679f, 0.575f}}}},
      {"QuarlithNoiseReduction",
       "Quarlith Noise Reduction",
       "QLnr",
       {{"Strength", "", Show::Percent}},
       {{"Moderate", {0.418f}}, {"Just a Touch", {0.082f}}, {"Overboard", {0.94f}}}},
      {"QuarlithPhone",
       "Quarlith Phone",
       "QLtp",
       {{"Size", "", Show::Percent}, {"Mute", "dB", Show::DecibelsTrunc}},
       {{"Desk Phone", {0.395f, 0.195f}}, {"Cel Phone", {0.135f, 0.14f}}, {"Speaker", {0.805f, 0.62f}}}},
      {"QuarlithDistortion",
       "Quarlith Distortion",
       "QLdt",
       {{"Distortion", "", Show::Percent}},
       {{"Slight", {0.215f}}, {"Moderate", {0.545f}}, {"Pain", {1.0f}}}},
      {"QuarlithDualCompressor",
       "Quarlith Dual Compressor",
       "QLdc",
       {{"Frequency", "Hz", Show::BiquadFrequency},
        {"Compress Low", "", Show::CompanderRatio, 0.0f, 0.956f},
        {"Compress High", "", Show::CompanderRatio, 0.0f, 0.956f},
        {"Low Level", "dB", Show::CompanderGain, 0.0f, 0.628f},
        {"High Level", "dB", Show::CompanderGain, 0.0f, 0.628f}},
       {{"Compress Highs", {0.537f, 0.0f, 1.0f, 0.791f, 0.403f}},
        {"Heavy Compression", {0.0f, 1.0f, 1.0f, 0.366f, 0.366f}},
        {"Compress Lows", {0.418f, 1.0f, 0.0f, 0.291f, 0.769f}}}},
      {"QuarlithToneEliminator",
       "Quarlith Tone Eliminator",
       "QLte",
       {{"Frequency", "Hz", Show::ToneFrequency},
        {"Width", "", Show::Percent},
        {"Cut/Boost", "dB", Show::ToneCut},
        {"Harmonics", "", Show::ToneHarmonics}},
       {{"Remove 60 Hz", {0.231f, 0.261f, 0.097f, 0.134f}}, {"Find Tone", {0.343f, 0.112f, 1.0f, 0.022f}}}},
      {"QuarlithAudioPolish",
       "Quarlith Audio Polish",
       "QLpl",
       {{"Noise Reduction", "", Show::Percent},
        {"Compression", "", Show::CompanderRatio, 0.0f, 0.905f},
        {"Brightness", "", Show::Percent},
        {"Presence", "", Show::Percent}},
       {{"Remove Noise", {0.896f, 0.642f, 0.5f, 0.388f}},
        {"Add Ambience", {0.179f, 0.634f, 0.313f, 0.91f}},
        {"Flatten", {0.366f, 0.963f, 0.104f, 0.396f}},
        {"Overall Improvement", {0.478f, 0.47f, 0.455f, 0.463f}},
        {"Brighten", {0.522f, 0.53f, 0.925f, 0.358f}}}},
      {"QuarlithSharpener",
       "Quarlith Sharpener",
       "QLsh",
       {{"Range", "Hz", Show::BiquadFrequency, 0.515f, 0.888f},
        {"Sharpness", "", Show::Percent},
        {"Compression", "", Show::CompanderRatio, 0.0f, 0.788f},
        {"Noise Reduction", "", Show::Percent}},
       {{"Enhance Highs", {0.746f, 0.515f, 0.649f, 0.537f}},
        {"Distortion", {0.0f, 1.0f, 0.843f, 0.993f}},
        {"Add Clarity", {0.672f, 0.567f, 0.0f, 0.679f}}}},
      {"QuarlithFizzwarble",
       "Quarlith Fizzwarble",
       "QLgl",
       {{"Frabble Factor", "FF", Show::Percent}, {"Pain", "Arghs", Show::Percent}},
       {{"Tremolo", {1.0f, 0.873f}}, {"Pipes", {0.201f, 1.0f}}, {"Shrill", {0.664f, 1.0f}}}},
      {"QuarlithReverb",
       "Quarlith Reverb",
       "QLrv",
       {{"Room Size", "", Show::Percent}, {"Strength", "", Show::Percent}},
       {{"Subtle Ambience", {0.366f, 0.418f}}, {"Cavern", {1.0f, 1.0f}}, {"Large Room", {0.59f, 0.799f}}}},
      {"QuarlithTinHaze",
       "Quarlith Tin Haze",
       "QLrf",
       {{"Tone", "Hz", Show::ToneFrequency, 0.1604f, 0.858f},
        {"Warp", "", Show::Percent},
        {"Drone", "dB", Show::ToneCut, 0.5001f, 1.0f}},
       {{"Dark Menace", {0.022f, 0.209f, 0.888f}},
        {"Shredding Metal", {0.56f, 0.701f, 0.455f}},
        {"Steel Cave", {0.261f, 0.933f, 0.537f}}}},
      {"QuarlithFlange",
       "Quarlith Flange",
       "QLfl",
       {{"Rate", "Hz", Show::ChorusRate}, {"Range", "%", Show::Percent}, {"Intensity", "%", Show::Percent}},
       {{"Flange", {0.225f, 0.5f, 0.48f}},
        {"Laser", {1.0f, 0.26f, 0.94f}},
        {"Aliens", {0.65f, 0.185f, 0.97f}},
        {"Water Pipes", {0.155f, 0.5f, 1.0f}}}},
      {"QuarlithWind",
       "Quarlith Wind",
       "QLwn",
       {{"Wind", "dB", Show::Level, 0.0f, 0.745f},
        {"Intensity", "", Show::Percent},
        {"Dialog", "dB", Show::Level},
        {"Echo", "", Show::EchoFeedback, 0.545f, 0.98f}},
       {{"Gale", {0.875f, 0.85f, 0.91f, 0.67f}},
        {"Tunnel", {0.875f, 0.5f, 0.91f, 1.0f}},
        {"Blizzard", {0.875f, 0.7f, 0.91f, 0.065f}},
        {"Santa Ana", {0.875f, 0.155f, 0.91f, 0.365f}}}},
      {"QuarlithCleaner",
       "Quarlith Cleaner",
       "QLcL",
       {{"Noise Reduction", "", Show::Percent},
        {"Hum Frequency", "Hz", Show::ToneFrequency, 0.1932f, 0.2589f},
        {"Hum Cut", "dB", Show::ToneCut, 0.575f, 0.0f},  // its second control, the Cut
        {"Hum Harmonics", "", Show::Percent}},
       {{"Remove Noise", {1.0f, 0.0f, 0.0f, 0.0f}},
        {"Remove 60 Hz Hum", {0.0f, 0.56f, 0.5f, 0.134f}},
        {"Remove 50 Hz Hum", {0.0f, 0.209f, 0.679f, 0.127f}},
        {"Hum & Noise Begone!", {0.507f, 0.567f, 0.41f, 0.455f}}}},
      {"QuarlithUnderWater",
       "Quarlith Under Water",
       "QLuw",
       {{"Strength", "", Show::Percent}, {"Bubbles", "", Show::Percent}},
       {{"Deep Under", {1.0f, 0.485f}}, {"Wacky Bubbles", {0.299f, 0.888f}}, {"Wet", {0.299f, 0.246f}}}},
      {"QuarlithPhaser",
       "Quarlith Phaser",
       "QLph",
       {{"Rate", "Hz", Show::SweepRate, 0.0f, 0.569f},
        {"Range", "", Show::Percent},
        {"Intensity", "", Show::Percent},
        {"Stereo Lag", "", Show::Percent}},
       {{"Jet", {0.112f, 0.664f, 0.985f, 0.149f}},
        {"Stereo Phasing", {0.343f, 0.933f, 0.381f, 1.0f}},
        {"Queasy", {1.0f, 0.784f, 0.418f, 0.336f}},
        {"Subtle", {0.53f, 0.157f, 0.291f, 0.522f}}}},
  };
  return rows;
}

int32_t FourCharacters(const char* id) { return (id[0] << 24) | (id[1] << 16) | (id[2] << 8) | id[3]; }

class AudioDeliverable : public ::testing::TestWithParam<Row> {};

TEST_P(AudioDeliverable, AnswersItsNameIdParametersAndProgramsAsTabled) {
  const Row& row = GetParam();
  const std::string path = testsupport::DeliverablePath(row.deliverable);
  ASSERT_FALSE(path.empty()) << row.deliverable << " was not built";
  std::string error;
  auto p = vsthost::Plugin::Load(path, &error);
  ASSERT_TRUE(p) << error;
  EXPECT_EQ(p->EffectName(), row.displayName);
  EXPECT_EQ(p->ProductString(), row.displayName);
  EXPECT_EQ(p->VendorString(), "Quarlith, Inc.");
  EXPECT_EQ(p->UniqueId(), FourCharacters(row.uniqueId));
  EXPECT_EQ(p->NumInputs(), 2);
  EXPECT_EQ(p->NumOutputs(), 2);
  ASSERT_EQ(p->NumParams(), static_cast<int>(row.parameters.size()));
  ASSERT_EQ(p->NumPrograms(), static_cast<int>(row.programs.size()));
  for (size_t i = 0; i < row.parameters.size(); ++i) {
    EXPECT_EQ(p->ParamName(static_cast<int>(i)), row.parameters[i].name) << i;
    EXPECT_EQ(p->ParamLabel(static_cast<int>(i)), row.parameters[i].label) << i;
  }
  // Program 0 is selected at start.
  EXPECT_EQ(p->ProgramName(), row.programs[0].name);
  for (size_t k = 0; k < row.programs.size(); ++k) {
    const Program& program = row.programs[k];
    EXPECT_EQ(p->ProgramNameIndexed(static_cast<int>(k)), program.name);
    p->SetProgram(static_cast<int>(k));
    EXPECT_EQ(p->ProgramName(), program.name);
    for (size_t i = 0; i < row.parameters.size(); ++i) {
      const int index = static_cast<int>(i);
      EXPECT_FLOAT_EQ(p->GetParam(index), program.values[i]) << program.name << " " << i;
      EXPECT_EQ(p->ParamDisplay(index), Expected(row.parameters[i], program.values[i]))
          << row.deliverable << " program " << program.name << " parameter " << row.parameters[i].name;
    }
  }
}

TEST_P(AudioDeliverable, DisplaysFollowTheParameterAcrossItsRange) {
  const Row& row = GetParam();
  std::string error;
  auto p = vsthost::Plugin::Load(testsupport::DeliverablePath(row.deliverable), &error);
  ASSERT_TRUE(p) << error;
  for (size_t i = 0; i < row.parameters.size(); ++i) {
    for (float v : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}) {
      p->SetParam(static_cast<int>(i), v);
      EXPECT_EQ(p->ParamDisplay(static_cast<int>(i)), Expected(row.parameters[i], v))
          << row.deliverable << " " << row.parameters[i].name << " at " << v;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, AudioDeliverable, ::testing::ValuesIn(Rows()),
                         [](const auto& info) { return std::string(info.param.deliverable); });

// Texts the tables state outright.
TEST(AudioDeliverableTexts, RadioPanAndSpeakerSizeReadAsTabled) {
  std::string error;
  auto p = vsthost::Plugin::Load(testsupport::DeliverablePath("QuarlithRadio"), &error);
  ASSERT_TRUE(p) << error;
  EXPECT_EQ(p->ParamDisplay(0), "52");
  const std::pair<float, const char*> pans[] = {{0.0f, "-90"}, {0.5f, "0"}, {1.0f, "90"}};
  for (auto [v, text] : pans) {
    p->SetParam(2, v);
    EXPECT_EQ(p->ParamDisplay(2), text);
  }
}

TEST(AudioDeliverableTexts, RangeEndsAndStatedValuesReadAsTabled) {
  struct Case {
    const char* deliverable;
    int parameter;
    float v;
    const char* text;
  } cases[] = {
      {"QuarlithLowOnly", 0, 0.0f, "10"},       {"QuarlithLowOnly", 0, 1.0f, "24000"},
      {"QuarlithLowOnly", 1, 0.0f, "0.03"},     {"QuarlithLowOnly", 1, 1.0f, "32.00"},
      {"QuarlithAdjustHighs", 1, 0.0f, "-30.0"}, {"QuarlithAdjustHighs", 1, 1.0f, "30.0"},
      {"QuarlithBassBoost", 0, 0.0f, "49"},     {"QuarlithBassBoost", 0, 1.0f, "12876"},
      {"QuarlithBassBoost", 1, 0.0f, "0.4"},    {"QuarlithBassBoost", 1, 1.0f, "40.0"},
      {"QuarlithCrisper", 0, 0.0f, "103"},      {"QuarlithGraphicEQ", 4, 0.0f, "-24.0"},
      {"QuarlithGraphicEQ", 4, 1.0f, "24.0"},   {"QuarlithParametricEQ", 0, 0.0f, "10.0"},
      {"QuarlithParametricEQ", 0, 1.0f, "24000.0"}, {"QuarlithParametricEQ", 1, 1.0f, "2.000"},
      {"QuarlithParametricEQ", 2, 0.0f, "-40.0"},
      {"QuarlithSlapBack", 0, 0.485f, "48"},    {"QuarlithSlapBack", 0, 0.0f, "Off"},
      {"QuarlithSlapBack", 1, 0.0f, "-12.12"},  {"QuarlithSlapBack", 2, 1.0f, "20.0"},
      {"QuarlithChorus", 0, 0.21f, "20"},       {"QuarlithChorus", 1, 1.0f, "90.0"},
      {"QuarlithChorus", 1, 0.0f, "1.50"},      {"QuarlithEcho", 1, 0.0f, "Off"},
      {"QuarlithEcho", 0, 1.0f, "1000"},        {"QuarlithDelay", 0, 0.082f, "82"},
      {"QuarlithFilterSweep", 0, 1.0f, "Notch"}, {"QuarlithFilterSweep", 3, 1.0f, "Square"},
      {"QuarlithFilterSweep", 4, 1.0f, "20.00"}, {"QuarlithWah", 1, 0.0f, "0.02"},
      {"QuarlithAutoMute", 1, 0.0f, "14"},       {"QuarlithAutoMute", 1, 1.0f, "174"},
      {"QuarlithAutoMute", 0, 0.0f, "-100"},     {"QuarlithAutoMute", 0, 1.0f, "0"},
      {"QuarlithSoundExpander", 0, 0.0f, "1:1.00"}, {"QuarlithSoundExpander", 0, 1.0f, "1:5.55"},
      {"QuarlithSoundExpander", 1, 0.0f, "0.0"}, {"QuarlithSoundExpander", 1, 1.0f, "24.0"},
      {"QuarlithBackgroundFader", 0, 0.0f, "-48"}, {"QuarlithBackgroundFader", 0, 1.0f, "0"},
      {"QuarlithResonator", 0, 0.0f, "10.0"},    {"QuarlithResonator", 0, 1.0f, "24000.0"},
      {"QuarlithResonator", 2, 0.0f, "-0.9"},    {"QuarlithResonator", 2, 1.0f, "40.0"},
      {"QuarlithPhone", 1, 0.0f, "-100"},        {"QuarlithPhone", 1, 1.0f, "0"},
      {"QuarlithNoiseReduction", 0, 0.5f, "50"},
      {"QuarlithDualCompressor", 0, 0.0f, "10"},  {"QuarlithDualCompressor", 0, 1.0f, "24000"},
      {"QuarlithDualCompressor", 1, 0.0f, "1.00:1"}, {"QuarlithDualCompressor", 2, 1.0f, "22.68:1"},
      {"QuarlithDualCompressor", 3, 0.0f, "-24.0"}, {"QuarlithDualCompressor", 4, 1.0f, "6.1"},
      {"QuarlithToneEliminator", 0, 0.0f, "10.0"}, {"QuarlithToneEliminator", 0, 1.0f, "24000.0"},
      {"QuarlithToneEliminator", 2, 0.0f, "-40.0"}, {"QuarlithToneEliminator", 2, 1.0f, "40.0"},
      {"QuarlithToneEliminator", 3, 0.0f, "1"},  {"QuarlithToneEliminator", 3, 1.0f, "20"},
  };
  for (const Case& k : cases) {
    std::string error;
    auto p = vsthost::Plugin::Load(testsupport::DeliverablePath(k.deliverable), &error);
    ASSERT_TRUE(p) << error;
    p->SetParam(k.parameter, k.v);
    EXPECT_EQ(p->ParamDisplay(k.parameter), k.text) << k.deliverable << " " << k.parameter << " at " << k.v;
  }
}

// The dynamics, tone and character effects' texts the tables state outright.
TEST(AudioDeliverableTexts, DynamicsToneAndCharacterTextsReadAsTabled) {
  struct Case {
    const char* deliverable;
    int parameter;
    float v;
    const char* text;
  } cases[] = {
      {"QuarlithCompactor", 0, 1.0f, "196.10:1"},     {"QuarlithCompactor", 0, 0.0f, "1.00:1"},
      {"QuarlithToneCompressor", 2, 1.0f, "10000.00:1"}, {"QuarlithToneCompressor", 3, 1.0f, "-24.0"},
      {"QuarlithToneCompressor", 3, 0.0f, "-3.0"},    {"QuarlithToneCompressor", 0, 1.0f, "24000"},
      {"QuarlithDualExpander", 0, 0.0f, "15"},        {"QuarlithDualExpander", 1, 1.0f, "1:9.17"},
      {"QuarlithDualExpander", 3, 1.0f, "11.8"},      {"QuarlithDualExpander", 4, 0.0f, "0.1"},
      {"QuarlithToneExpander", 2, 1.0f, "1:10000.00"}, {"QuarlithToneExpander", 3, 1.0f, "3.0"},
      {"QuarlithToneExpander", 1, 0.873f, "87"},      {"QuarlithHumRemover", 0, 0.0f, "40.0"},
      {"QuarlithHumRemover", 0, 1.0f, "75.0"},        {"QuarlithHumRemover", 1, 1.0f, "-40.0"},
      {"QuarlithHumRemover", 1, 0.0f, "0.0"},         {"QuarlithHumRemover", 2, 0.761f, "76"},
      {"QuarlithInsectoid", 0, 0.565f, "56"},         {"QuarlithMonoizer", 0, 0.0f, "-90"},
      {"QuarlithMonoizer", 0, 0.5f, "0"},             {"QuarlithMonoizer", 0, 1.0f, "90"},
      {"QuarlithStereoizer", 0, 0.261f, "26"},
  };
  for (const Case& k : cases) {
    std::string error;
    auto p = vsthost::Plugin::Load(testsupport::DeliverablePath(k.deliverable), &error);
    ASSERT_TRUE(p) << error;
    p->SetParam(k.parameter, k.v);
    EXPECT_EQ(p->ParamDisplay(k.parameter), k.text) << k.deliverable << " " << k.parameter << " at " << k.v;
  }
}

}  // namespace
