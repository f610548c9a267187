/*
 * Gives audio blocks their shared base: parameter records, reference counting, settings and a
 * program list. The live record, current, is what a block computes from; stored programs are
 * separate records copied into it on selection. Changes to the live values end in a call to
 * Update, the virtual hook where a block recomputes, while the setters for rate, channels and
 * block size only store.
 */
#include "audio/framework/Filter.h"

#include <new>

#include "platform/Text.h"

AUDIO_GENERATION_BEGIN

const GUID IID_CSharedObject = platform::MakeGuid("{4BF1EFA0-A73A-42A2-90D9-D84D06A83F93}");
const GUID IID_CFilterInterface = platform::MakeGuid("{A21D7831-E258-4666-A9BC-1990B0BCAF32}");
const GUID IID_IUnknown = platform::MakeGuid("{00000000-0000-0000-C000-000000000046}");

ProgramRecord::ProgramRecord() { platform::CopyText(name, "Init"); }

void ProgramRecord::ResizeValues(int n) {
  values.reset();
  count = 0;
  if (n <= 0) return;
  values.reset(new (std::nothrow) float[n]());
  // The count is raised only once memory exists, so a failed allocation leaves an empty record
  // whose reads give 0 and whose writes do nothing.
  if (values) count = n;
}

void ProgramRecord::AppendValue() {
  std::unique_ptr<float[]> grown(new (std::nothrow) float[count + 1]());
  if (!grown) return;
  for (int i = 0; i < count; ++i) grown[i] = values[i];
  values = std::move(grown);
  ++count;
}

void ProgramRecord::CopyProgramRecord(const ProgramRecord& from) {
  if (&from == this) return;
  // If this resize fails the count is 0, so the loop copies no values, but the name is still taken
  // over.
  if (from.count != count) ResizeValues(from.count);
  for (int i = 0; i < count; ++i) values[i] = from.values[i];
  SetRecordName(from.name);
}

void ProgramRecord::SetRecordName(const char* text) { platform::CopyText(name, text); }

CFilter::CFilter() = default;

#if SUITE_FILTER_GENERATION == 3 && defined(SUITE_COM_FILTERS)
QueryResult CFilter::QueryInterface(const GUID* iid, void** out) {
  if (out == nullptr) return kNoInterface;
  if (iid && (*iid == IID_CSharedObject || *iid == IID_CFilterInterface || *iid == IID_IUnknown)) {
    // A successful query hands out a new reference, which the caller must give back with Release.
    AddRef();
    *out = this;
    return kQueryOk;
  }
  *out = nullptr;
  return kNoInterface;
}
#elif SUITE_FILTER_GENERATION >= 2
CSharedObject* CFilter::QueryInterface(const GUID* iid) {
  // The second generation's objects answer only to the root's identifier.
  const bool answers =
      iid && (*iid == IID_CSharedObject || (SUITE_FILTER_GENERATION == 3 && *iid == IID_CFilterInterface));
  if (!answers) return nullptr;
  AddRef();
  return this;
}
#endif

#if SUITE_FILTER_GENERATION >= 2
int CFilter::AddRef() { return platform::InterlockedIncrement(refCount); }

int CFilter::Release() {
  // The decremented count is kept in a local because the object may be gone once its reference is
  // given up; a new object starts at 1.
  int count = platform::InterlockedDecrement(refCount);
  if (count == 0) {
    delete this;
    return 0;
  }
  return count;
}

CFilterInterface* CFilter::Clone() {
#if SUITE_FILTER_GENERATION == 3
  CFilterInterface* copy = CreateInstance();
  if (copy) copy->Assign(this);
  return copy;
#else
  return nullptr;
#endif
}
#endif

void CFilter::GetName(char* out) { platform::CopyText(out, kFilterTextSize, "Stinkin' no name filter"); }

void CFilter::SetParameter(int index, float value) {
  current.SetValue(index, value);
  // Update runs even when the index was out of range and nothing was stored.
  Update();
}

bool CFilter::SetSampleRate(int rate) {
  // A rate below 1 Hz would size lines to nothing and divide by zero: keep the last one.
  if (rate < 1) return false;
  sampleRate = rate;
  sampleRateF = static_cast<float>(static_cast<unsigned>(rate));
  return false;
}

bool CFilter::SetNumChannels(int n) {
  numChannels = n;
  return false;
}

bool CFilter::SetBlockSize(int n) {
  blockSize = n;
  return false;
}

const CFilter* CFilter::AsFilter(const CFilterInterface* other) { return dynamic_cast<const CFilter*>(other); }

bool CFilter::CopyFrom(const CFilterInterface* other) {
  const CFilter* from = AsFilter(other);
  if (from == nullptr) return false;
  // Rate, channels and block size go first because Update may derive its values from them. The
  // program list is not copied; only the live record is.
  SetSampleRate(from->sampleRate);
  SetNumChannels(from->numChannels);
  SetBlockSize(from->blockSize);
  current.CopyProgramRecord(from->current);
  Update();
  return true;
}

void CFilter::SelectProgram(int i) {
  if (i < 0 || i >= programCount) return;
  currentProgram = i;
  // This is a copy, so later parameter edits leave the stored program alone, and selecting it
  // again brings its values and name back.
  current.CopyProgramRecord(programs[i]);
  Update();
}

int CFilter::AddProgram(const char* name) {
  const int newCount = programCount + 1;
  // Records cannot be copied by assignment, so a larger array is filled and then swapped in; if
  // allocation fails the old list stays intact.
  std::unique_ptr<ProgramRecord[]> grown(new (std::nothrow) ProgramRecord[newCount]);
  if (!grown) return 0;
  for (int i = 0; i < programCount; ++i) {
    grown[i].ResizeValues(current.count);
    grown[i].CopyProgramRecord(programs[i]);
  }
  ProgramRecord& added = grown[newCount - 1];
  added.SetRecordName(name);
  // The new program gets as many zeros as the live record has values. The parameter count must
  // therefore be set beforehand, or SetProgramParameter would find no slot to write.
  added.ResizeValues(current.count);
  programs = std::move(grown);
  programCount = newCount;
  return newCount - 1;
}

bool CFilter::SetProgramParameter(int p, int index, float value) {
  if (p < 0 || p >= programCount) return false;
  // Only the stored copy changes; the block takes it up at the next SelectProgram(p).
  programs[p].SetValue(index, value);
  return true;
}

bool CFilter::GetProgramName(int p, char* out) const {
  if (p < 0 || p >= programCount) return false;
  platform::CopyText(out, ProgramRecord::kNameSize, programs[p].name);
  return true;
}

void CFilter::GetCurrentProgramName(char* out) const {
  platform::CopyText(out, ProgramRecord::kNameSize, current.name);
}

// Renames the live record alone, so reselecting the program restores the stored name.
void CFilter::SetCurrentProgramName(const char* name) { current.SetRecordName(name); }

AUDIO_GENERATION_END
