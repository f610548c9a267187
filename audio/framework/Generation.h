// Which interface generation this build of the framework is, and what follows from it.
//
// The framework's sources are compiled once per generation (see the framework's
// CMakeLists.txt); a deliverable's row picks the library of its generation. The build
// defines SUITE_FILTER_GENERATION (3, 2 or 1; 3 when absent), SUITE_FILTER_ORDER_B for the
// second generation's other operation order, and SUITE_COM_FILTERS for the third
// generation's COM-shaped identifier query. Each build puts every framework name in its own
// inline namespace, so code that names `CFilter` gets its own build's class, and a program
// that links several generations (the tests) can still tell them apart by namespace.
//
// Behaviour that differs between generations is read from `Generation` below at compile
// time; behaviour that differs between deliverables of one generation is a run-time switch
// on the block (its default taken from here), set by the deliverable's chain builder on its
// prototype and carried to the chain's copy by CopyFrom.
#pragma once

#ifndef SUITE_FILTER_GENERATION
#define SUITE_FILTER_GENERATION 3
#endif

#if SUITE_FILTER_GENERATION == 3 && defined(SUITE_COM_FILTERS)
#define SUITE_AUDIO_GENERATION third_com
#elif SUITE_FILTER_GENERATION == 3
#define SUITE_AUDIO_GENERATION third
#elif SUITE_FILTER_GENERATION == 2 && defined(SUITE_FILTER_ORDER_B)
#define SUITE_AUDIO_GENERATION second_b
#elif SUITE_FILTER_GENERATION == 2
#define SUITE_AUDIO_GENERATION second
#elif SUITE_FILTER_GENERATION == 1
#define SUITE_AUDIO_GENERATION first
#else
#error "SUITE_FILTER_GENERATION must be 1, 2 or 3"
#endif

#define AUDIO_GENERATION_BEGIN inline namespace SUITE_AUDIO_GENERATION {
#define AUDIO_GENERATION_END }

// Start and Stop are operations of the table from the second generation on; the first
// generation's blocks that keep them have them as plain members nothing calls through it.
#if SUITE_FILTER_GENERATION == 1
#define LIFECYCLE_OVERRIDE
#else
#define LIFECYCLE_OVERRIDE override
#endif

AUDIO_GENERATION_BEGIN

// How a delay line takes a new length.
enum class DelayResize {
  kResample,     // the content is stretched to the new length
  kKeepContent,  // the content is cut, or followed by silence, at the front of the line
};

// What a biquad section's step does with an output out of the ordinary. Every step takes a
// non-finite input as 0.
enum class SectionStep {
  kGuarded,      // beyond +-100: 0, clearing x1 and y1 first; zero, denormal, Inf, NaN: 0
  kUnguarded,    // beyond +-100 passes, state kept; zero, denormal, Inf, NaN: 0
  kWindow,       // beyond -1000 .. 1000 (either bound kept): 0, clearing y1 only; denormals
                 // and NaN pass
  kHistoryKept,  // beyond +-100: 0, the history kept; zero, denormal, Inf, NaN: 0
  kRangeKept,    // beyond +-100 passes; beyond +-1e30: 0, clearing x1 and y1 first; zero, denormal, Inf,
                 // NaN: 0
};
// The limits of the guarded, the window and the range-keeping steps. Unguarded, a section
// fed values near the float range overflows its own sum, and an overflow replaced by 0 keeps
// the rest of its history ringing near the range long after the input that put it there;
// ordinary audio lies many orders of magnitude below the range-keeping limit.
constexpr float kRunawayLimit = 100.0f;
constexpr float kWindowLimit = 1000.0f;
constexpr float kRangeLimit = 1e30f;

struct Generation {
  static constexpr int kNumber = SUITE_FILTER_GENERATION;
  // A chain without staged blocks passes its input through (second and third) or is silent.
  static constexpr bool kEmptyChainPasses = kNumber >= 2;
  // AddFilter hands the chain's block size to the new copy (second and third).
  static constexpr bool kAddFilterSetsBlockSize = kNumber >= 2;
  // Decimals of a chain's frequency and decibel displays.
  static constexpr int kChainDisplayDecimals = kNumber == 3 ? 2 : 1;
  // The compander clears a NaN, infinite or denormal envelope (second and third).
  static constexpr bool kCompanderCleansEnvelope = kNumber >= 2;
  // The biquad's step: unguarded in the second generation; guarded in the others unless an
  // effect switches the guard off.
  static constexpr SectionStep kBiquadStep = kNumber == 2 ? SectionStep::kUnguarded : SectionStep::kGuarded;
  // The tone remover's section step, unless an effect picks another.
  static constexpr SectionStep kToneRemoverStep = kNumber == 1 ? SectionStep::kWindow : SectionStep::kGuarded;
  // How the echo's and the chorus's lines change length.
  static constexpr DelayResize kEchoChorusResize = kNumber == 3 ? DelayResize::kResample : DelayResize::kKeepContent;
  // The chorus gives a voice its memory when it configures it, not at Start (first).
  static constexpr bool kChorusMemoryAtConfigure = kNumber == 1;
};

AUDIO_GENERATION_END
