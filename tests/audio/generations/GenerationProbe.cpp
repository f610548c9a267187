// Compiled once per generation, against that generation's framework library.
#include "tests/audio/generations/GenerationProbe.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "audio/framework/BiQuadFilter.h"
#include "audio/framework/BiquadCascade.h"
#include "audio/framework/Chorus.h"
#include "audio/framework/Clip.h"
#include "audio/framework/Compander.h"
#include "audio/framework/ConstructAFilter.h"
#include "audio/framework/EffectPlugin.h"
#include "audio/framework/Gain.h"
#include "audio/framework/NoiseReduction.h"
#include "audio/framework/ToneRemover.h"
#if SUITE_FILTER_GENERATION >= 2
#include "audio/framework/Echo.h"
#endif

// Runs small experiments on one framework build and records what they show in a GenerationReport.
// ProbeGeneration is the entry point: it creates the report and passes it from helper to helper.
// Each experiment builds its own blocks, so none starts from state left by another, and the report
// is all they share. SUITE_FILTER_GENERATION selects at compile time which operations and blocks
// are probed. A field that a generation does not probe, or whose setup check fails, keeps its
// default from the header.
AUDIO_GENERATION_BEGIN

namespace {

// The table slot of a virtual operation, from the member pointer's Itanium form (1 + the
// byte offset of the slot in the table).
template <class Member>
int SlotOf(Member member) {
  struct Representation {
    std::uintptr_t pointer;
    std::ptrdiff_t adjustment;
  };
  // Representation fits only a member pointer of two words; a platform with another size fails to
  // compile here instead of reporting wrong slots.
  static_assert(sizeof(Member) == sizeof(Representation));
  Representation r;
  std::memcpy(&r, &member, sizeof r);
  // With 8-byte table entries, slot 3 is stored as 1 + 24 = 25, and (25 - 1) / 8 gives 3 back. An
  // even value is a plain function address, so an operation that is not virtual reports -1.
  return (r.pointer & 1) ? static_cast<int>((r.pointer - 1) / sizeof(void*)) : -1;
}

// The list follows the order of the add calls, not the slot numbers, so the second number of each
// pair is what tells the table order. The destructor is absent because C++ gives no member pointer
// to one.
std::vector<std::pair<std::string, int>> TableSlots() {
  using I = CFilterInterface;
  std::vector<std::pair<std::string, int>> slots;
  auto add = [&](const char* name, int slot) { slots.emplace_back(name, slot); };
#if SUITE_FILTER_GENERATION >= 2
  add("QueryInterface", SlotOf(&I::QueryInterface));
  add("AddRef", SlotOf(&I::AddRef));
  add("Release", SlotOf(&I::Release));
  add("Clone", SlotOf(&I::Clone));
  add("GetClassName", SlotOf(&I::GetClassName));
  add("Start", SlotOf(&I::Start));
  add("Stop", SlotOf(&I::Stop));
#endif
#if SUITE_FILTER_GENERATION == 3
  add("ReservedHook", SlotOf(&I::ReservedHook));
  add("Assign", SlotOf(&I::Assign));
  add("CopyFrom", SlotOf(&CFilter::CopyFrom));  // the base's first operation past the interface
#else
  add("CopyFrom", SlotOf(&I::CopyFrom));
#endif
  add("CreateInstance", SlotOf(&I::CreateInstance));
  add("GetName", SlotOf(&I::GetName));
  add("GetClassId", SlotOf(&I::GetClassId));
  add("GetParameterCount", SlotOf(&I::GetParameterCount));
  add("GetParameterLabel", SlotOf(&I::GetParameterLabel));
  add("GetParameterDisplay", SlotOf(&I::GetParameterDisplay));
  add("GetParameterName", SlotOf(&I::GetParameterName));
  add("Process", SlotOf(&I::Process));
  add("Reset", SlotOf(&I::Reset));
  add("Update", SlotOf(&I::Update));
  add("SetParameter", SlotOf(&I::SetParameter));
  add("GetParameter", SlotOf(&I::GetParameter));
  add("SetSampleRate", SlotOf(&I::SetSampleRate));
  add("SetNumChannels", SlotOf(&I::SetNumChannels));
  add("SetBlockSize", SlotOf(&I::SetBlockSize));
  return slots;
}

#if SUITE_FILTER_GENERATION == 2
// Where the root keeps its fields.
struct RootPeek : CGain {
  int ClassNameOffset() const { return static_cast<int>(reinterpret_cast<const char*>(className) - Base()); }
  int RefCountOffset() const { return static_cast<int>(reinterpret_cast<const char*>(&refCount) - Base()); }
  // Offsets count from the interface subobject, the address a CFilterInterface pointer holds, so
  // they stay right even if that conversion moves the pointer.
  const char* Base() const { return reinterpret_cast<const char*>(static_cast<const CFilterInterface*>(this)); }
};
#endif

// Shows what a step does to the history before it filters. FilterSample shifts x1 into x2 and y1
// into y2, so x2 and y2 afterwards hold the old values as the step left them: 3 and 5 if it kept
// them, something else if it cleared or changed them.
StepReport Step(SectionStep step) {
  StepReport report{};
  const BiquadCoefficients unit{1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  // A new section is made for each input, so a history altered by one case cannot colour the next.
  for (int i = 0; i < 6; ++i) {
    // x1, x2, y1, y2; b1 .. a2 are zero, so the history reaches the output only as 0 * NaN.
    BiquadSection s{i == 5 ? __builtin_nanf("") : 3.0f, 4.0f, 5.0f, 6.0f};
    report.outputs[i] = FilterSample(unit, s, kStepInputs[i], step);
    report.keptX1[i] = s.x2;  // x1 and y1 before the shift
    report.keptY1[i] = s.y2;
  }
  return report;
}

// Feeds a constant and returns the last left output sample. The outputs start at -7, so a block
// that writes nothing is told apart from one that writes silence. At least one frame is needed,
// since back() on an empty vector is undefined.
float Run(CFilterInterface& filter, float value, int frames = 64) {
  std::vector<float> l(frames, value), r(frames, value), ol(frames, -7.0f), orr(frames, -7.0f);
  float* in[2] = {l.data(), r.data()};
  float* out[2] = {ol.data(), orr.data()};
  filter.Process(in, out, static_cast<unsigned>(frames), false);
  return ol.back();
}

void ProbeBiquad(GenerationReport& g) {
  CBiQuadFilter biquad;
  biquad.SetParameter(CBiQuadFilter::kFilter, 0.7f);  // EQ
  biquad.SetParameter(CBiQuadFilter::kGain, 0.5f);    // 0 dB: y = x
  // Just one frame is run, so x1 and y1 read below are what this single sample left behind, not
  // the result of a longer settling.
  g.biquadAt150 = Run(biquad, 150.0f, 1);
  const BiquadCascadeSection section = biquad.CascadeSection();
  g.biquadX1 = section.state[0]->x1;
  g.biquadY1 = section.state[0]->y1;
}

// Fills a 1000-sample line with known values, halves it, doubles it again and compares the
// contents at each stage. The line belongs to an echo or a chorus, so the resize goes through the
// block's own parameter or rate handling; cut and grow hide which one it is.
void ProbeLineLength(GenerationReport& g) {
  const CDelayLine* line = nullptr;
#if SUITE_FILTER_GENERATION >= 2
  // The echo's tap A at 999 Hz: Delay A 1 gives 1000 samples, 0.5 gives 500.
  CEcho echo;
  echo.SetSampleRate(999);
  echo.SetParameter(CEcho::kFeedback, 0.5f);  // the line holds the input alone
  echo.SetParameter(CEcho::kDelayA, 1.0f);
  echo.Start();
  line = &echo.GetTap(0).GetLine(1);
  CFilterInterface& block = echo;
  auto cut = [&] { echo.SetParameter(CEcho::kDelayA, 0.5f); };
  auto grow = [&] { echo.SetParameter(CEcho::kDelayA, 1.0f); };
#else
  // The chorus's lines hold one second: 1000 samples at 1000 Hz.
  CChorus chorus;
  chorus.SetSampleRate(1000);
  chorus.SetParameter(CChorus::kFeedback, 0.5f);
  line = &chorus.GetVoice(0).lines[0];
  CFilterInterface& block = chorus;
  auto cut = [&] { chorus.SetSampleRate(500), chorus.Update(); };
  auto grow = [&] { chorus.SetSampleRate(1000), chorus.Update(); };
#endif
  // Without a full-size line the comparisons below would mean nothing; returning leaves the flags
  // false and shortLineLength at -1.
  if (line->GetLength() != 1000 || !line->HasBuffer()) return;
  // 1200 frames of a ramp: the write position ends at 200.
  std::vector<float> ramp(1200), out(1200);
  // The ramp starts at 1, so no stored sample is 0 and the zeros added by growing cannot be
  // mistaken for old data. Whole numbers this small are exact in a float, so == is a fair
  // comparison.
  for (int i = 0; i < 1200; ++i) ramp[i] = static_cast<float>(i + 1);
  float* in[2] = {ramp.data(), ramp.data()};
  float* outs[2] = {out.data(), out.data()};
  block.Process(in, outs, 1200, false);
  std::vector<float> before(1000);
  // The contents are copied out first because both resizes change the line they are compared with.
  for (int i = 0; i < 1000; ++i) before[i] = line->GetSample(i);
  const int position = line->GetPosition();
  cut();
  bool front = line->GetLength() == 500;
  for (int i = 0; i < 500 && front; ++i) front = line->GetSample(i) == before[i];
  // Index 500 is one past the shortened line and must read the same as the first sample.
  g.cutKeepsFront = front && line->GetSample(500) == before[0];
  grow();
  bool zeros = line->GetLength() == 1000;
  for (int i = 0; i < 500 && zeros; ++i) zeros = line->GetSample(i) == before[i];
  // The range includes index 1000, one past the end, which must now read 0 and no longer repeat
  // the first sample.
  for (int i = 500; i <= 1000 && zeros; ++i) zeros = line->GetSample(i) == 0.0f;
  g.growAppendsZeros = zeros;
  // Position 200 lies inside the shortened line as well, so neither resize has a need to move it.
  g.positionKept = line->GetPosition() == position && position == 200;

  CDelayLine shortLine;
  shortLine.SetDelayLength(0, Generation::kEchoChorusResize);
  g.shortLineLength = shortLine.GetLength();
}

// A compact chain that splits the signal, with no code about delay of its own.
class CBandSplitChain : public CCompactConstructAFilter {
 public:
  // The blocks are locals that end with this constructor while the chain is used later, so this
  // relies on AddFilter not holding on to the pointers it gets. Class id and filter kind are
  // therefore set before each block is added.
  CBandSplitChain() {
    CNoiseReduction reduction;
    reduction.SetClassId(ClassId("QLff"));
    AddFilter(&reduction, false, 0);
    CBiQuadFilter lowPass;
    AddFilter(&lowPass, false, 0);
    CBiQuadFilter highPass;
    highPass.SetParameter(CBiQuadFilter::kFilter, 0.175f);
    AddFilter(&highPass, false, 1);
    CCompander compander;
    AddFilter(&compander, false, 1);
    CClip clip;
    AddFilter(&clip, false, 1);
  }
};

// Answers the version query alone; 0 to every other opcode tells the plug-in that this host offers
// nothing more.
intptr_t VersionOnlyHost(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
  return opcode == audioMasterVersion ? 2300 : 0;
}

void ProbeChain(GenerationReport& g) {
  {
    EffectPluginOf<CBandSplitChain> plugin(VersionOnlyHost, "Quarlith Workhaven");
    g.bandSplitDelay = plugin.getAeffect()->initialDelay;
  }

  CCompactConstructAFilter empty;
  // 0.5 here means the empty chain passes its input through, 0 means it gives silence, and -7
  // means it leaves the output untouched.
  g.emptyChainOutput = Run(empty, 0.5f);

  CCompactConstructAFilter chain;
  CGain gain;
  gain.SetParameter(0, 0.75f);
  CCompander compander;
  compander.SetParameter(CCompander::kCompress, 0.3f);
  // Set before the blocks are added, so the size read from the added block shows whether the chain
  // hands its own on.
  chain.SetBlockSize(256);
  chain.AddFilter(&gain, false, 0);
  CFilterInterface* added = chain.AddFilter(&compander, false, 0);
  g.copyBlockSize = added ? dynamic_cast<CFilter*>(added)->GetBlockSize() : 0;
  const int u = chain.AddUserParameter();
  chain.GetUserParameter(u)->displayKind = kDisplayDecibels;
  chain.SetParameter(u, 0.5f);
  char text[kFilterTextSize] = {};
  chain.GetParameterDisplay(u, text);
  g.decibelDisplay = text;

  CCompactConstructAFilter copy;
  // -1 marks a failed copy, which a count of 0 could not be told from.
  g.copiedBlocks = copy.CopyFrom(&chain) ? copy.GetBlockCount() : -1;
  // The count is tested first so that block 1 is asked for only when it exists. The last condition
  // requires the copy to own separate blocks, not share the chain's.
  g.copiedValuesMatch = copy.GetBlockCount() == 2 && copy.GetBlock(0)->GetParameter(0) == 0.75f &&
                        copy.GetBlock(1)->GetParameter(CCompander::kCompress) == 0.3f &&
                        copy.GetBlock(0) != chain.GetBlock(0);
#if SUITE_FILTER_GENERATION >= 2
  CFilterInterface* clone = gain.Clone();
  g.cloneAnswersNull = clone == nullptr;
  // Deleting a null pointer does nothing, so this line serves both outcomes.
  delete clone;
#endif

  // Capacities.
  CCompactConstructAFilter compact;
  bool fits = true;
  for (int i = 0; i < 8; ++i) fits = fits && compact.AddFilter(&gain, false, 0) != nullptr;
  // fits makes sure the first eight were accepted, so the refusal belongs to the ninth; the count
  // must also still be 8 after it.
  g.compactRefusesNinthBlock = fits && compact.AddFilter(&gain, false, 0) == nullptr && compact.GetBlockCount() == 8;
  CCompactConstructAFilter controls;
  for (int i = 0; i < 3; ++i) controls.AddFilter(&compander, false, 0);  // 27 controls
  // Three companders use 27 controls at 9 each, and a fourth would need 36. Four blocks are well
  // within the eight accepted above, so the refusal comes from the controls and not from the block
  // count.
  g.compactRefusesControls = controls.AddFilter(&compander, false, 0) == nullptr && controls.GetControlCount() == 27;
  for (int i = 0; i < 32; ++i) compact.AddUserParameter();
  g.compactRefuses33rdParameter = compact.AddUserParameter() == -1 && compact.GetParameterCount() == 32;
  CConstructAFilter full;
  fits = true;
  for (int i = 0; i < 12; ++i) fits = fits && full.AddFilter(&gain, false, 0) != nullptr;
  g.fullRefusesThirteenthBlock = fits && full.AddFilter(&gain, false, 0) == nullptr;
  for (int i = 0; i < 40; ++i) full.AddUserParameter();
  g.fullRefuses41stParameter = full.AddUserParameter() == -1 && full.GetParameterCount() == 40;
}

void ProbeIdentifiers(GenerationReport& g) {
#if SUITE_FILTER_GENERATION >= 2
  // Made with new because its life is governed by the reference count: nothing here deletes it,
  // and the last Release gives up the creator's reference.
  CGain* gain = new CGain();
  CSharedObject* root = gain->QueryInterface(&IID_CSharedObject);
  g.answersRootId = root == gain;
  // The count goes from 1 to 2 if the query took a reference, so this Release returns 1.
  g.rootIdCounts = gain->Release() == 1;  // the query's reference
  CSharedObject* filter = gain->QueryInterface(&IID_CFilterInterface);
  g.answersFilterId = filter != nullptr;
  // If the query answered, it should have added a reference, and Release returns 1. If it gave
  // null, the count should still be 1, which AddRef to 2 and Release back to 1 confirms. Either
  // way one reference is left for the final Release.
  g.filterIdCountKept = filter ? gain->Release() == 1 : gain->AddRef() == 2 && gain->Release() == 1;
  gain->Release();
#else
  (void)g;
#endif
}

}  // namespace

GenerationReport ProbeGeneration() {
  GenerationReport g;
  g.generation = Generation::kNumber;
  g.slots = TableSlots();
#if SUITE_FILTER_GENERATION == 2
  RootPeek peek;
  g.classNameOffset = peek.ClassNameOffset();
  g.refCountOffset = peek.RefCountOffset();
#endif
  ProbeIdentifiers(g);
  ProbeBiquad(g);
  g.toneRemoverStep = Step(CToneRemover().GetSectionStep());
  g.historyKeptStep = Step(SectionStep::kHistoryKept);
  g.windowStep = Step(SectionStep::kWindow);
  ProbeLineLength(g);

  CChorus chorus;
  chorus.SetParameter(CChorus::kLayers, 1.0f);
  // Start is not called, so a voice counts only if both its lines already have buffers from
  // construction and the layer setting.
  for (int i = 0; i < chorus.GetVoiceCount(); ++i)
    if (chorus.GetVoice(i).lines[0].HasBuffer() && chorus.GetVoice(i).lines[1].HasBuffer()) ++g.voicesWithMemory;

  CCompander compander;
  compander.SetParameter(CCompander::kExpand, 0.9f);
  compander.Reset();
  // The output starts at 1, so samples the compander fails to write show up as a peak of 1.
  std::vector<float> silence(2048, 0.0f), out(2048, 1.0f);
  float* in[2] = {silence.data(), silence.data()};
  float* outs[2] = {out.data(), out.data()};
  compander.Process(in, outs, 2048, false);
  g.companderSilencePeak = 0;
  g.companderSilenceFinite = true;
  for (float y : out) {
    // Finiteness needs its own flag: std::max keeps its first argument when the second is NaN, so
    // a NaN would not show in the peak.
    g.companderSilenceFinite = g.companderSilenceFinite && std::isfinite(y);
    g.companderSilencePeak = std::max(g.companderSilencePeak, std::fabs(y));
  }

  CNoiseReduction reduction;
  reduction.SetClassId(ClassId("QLff"));
  std::unique_ptr<CFilterInterface> reductionCopy(CopyOfBlock(&reduction));
  // The id is read from the copy, not the original, to show that an id set by SetClassId travels
  // with it; 0 means no copy was made.
  g.noiseReductionId = reductionCopy ? reductionCopy->GetClassId() : 0;

  ProbeChain(g);
  return g;
}

AUDIO_GENERATION_END
