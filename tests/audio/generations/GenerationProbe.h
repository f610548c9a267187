// What each interface generation of the framework does where the generations differ, read
// off one build of the framework. GenerationProbe.cpp is compiled once per generation (each
// against its own framework library); the policy test compares the reports.
#pragma once

#include <string>
#include <utility>
#include <vector>

// One sample through a fresh section whose output is its input (b0 = 1, the rest 0) and
// whose history is x1 = 3, y1 = 5, for each of kStepInputs; the last case holds a NaN in x1
// instead, so its output is NaN.
struct StepReport {
  float outputs[6];
  float keptX1[6], keptY1[6];  // x1 and y1 as the step left them before shifting
};

// In range, at the window's edge, beyond the guard, beyond the window, a denormal, and 0
// into the section holding a NaN.
inline constexpr float kStepInputs[6] = {50.0f, 1000.0f, 150.0f, 1000.5f, 1e-40f, 0.0f};

struct GenerationReport {
  int generation = 0;
  // Operation name and its slot in the table (the destructor takes two slots).
  std::vector<std::pair<std::string, int>> slots;
  int classNameOffset = -1, refCountOffset = -1;  // second generation's root, bytes

  bool answersRootId = false, rootIdCounts = false;
  bool answersFilterId = false, filterIdCountKept = false;
  bool cloneAnswersNull = false;
  int copiedBlocks = 0;
  bool copiedValuesMatch = false;

  float biquadAt150 = 0, biquadX1 = 0, biquadY1 = 0;
  StepReport toneRemoverStep{};  // the tone remover's own step in this generation
  StepReport historyKeptStep{};  // the Tone Eliminator's step
  StepReport windowStep{};       // the window step

  // The echo's (chorus's in the first generation) line cut from 1000 to 500 and grown back.
  bool cutKeepsFront = false, growAppendsZeros = false, positionKept = false;
  int shortLineLength = -1;  // a length below 1 asked for

  int voicesWithMemory = 0;  // chorus at four layers, never started
  float emptyChainOutput = -1;
  float companderSilencePeak = -1;
  bool companderSilenceFinite = false;
  std::string decibelDisplay;  // a chain's decibel user parameter at 0.5
  int copyBlockSize = 0;       // block size of a block added to a chain set to 256
  int noiseReductionId = 0;    // after SetClassId(QLff)
  // The initial delay the plug-in class reports around a compact chain that splits the
  // signal: noise reduction (QLff) and a low pass in one stage; a high pass, a compander
  // and a clip in the other.
  int bandSplitDelay = -1;

  bool compactRefusesNinthBlock = false, compactRefusesControls = false, compactRefuses33rdParameter = false;
  bool fullRefusesThirteenthBlock = false, fullRefuses41stParameter = false;
};

// Each generation's framework namespace (inline, as the framework declares it); call them
// qualified.
inline namespace third {
GenerationReport ProbeGeneration();
}
inline namespace second {
GenerationReport ProbeGeneration();
}
inline namespace second_b {  // the second generation in operation order B
GenerationReport ProbeGeneration();
}
inline namespace first {
GenerationReport ProbeGeneration();
}
