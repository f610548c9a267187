// The filter interface every audio block presents, its base implementation CFilter and the
// ProgramRecord that holds a named parameter vector.
//
// A block processes stereo blocks of 32-bit floats and is configured by parameters that are
// floats in 0..1. Parameter changes go through SetParameter, which recomputes the block at
// once (Update). Processing and recomputation run under the block's lock; the lock is
// re-entrant, and a chain takes its own lock before any block's.
#pragma once

#include <cstdint>
#include <memory>
#include <new>

#include "platform/win32/Guid.h"
#include "platform/win32/Sync.h"

#include "audio/framework/Generation.h"

AUDIO_GENERATION_BEGIN

class CFilterInterface;

using GUID = platform::Guid;

// Every text out-parameter of the filter interface holds at least this many bytes.
constexpr int kFilterTextSize = 64;

// The two runs of operations every generation's table holds in the same order: from GetName
// to Reset, and from Update to SetBlockSize.
#define FILTER_DESCRIBE_AND_PROCESS_OPERATIONS                                          \
  virtual void GetName(char* out) = 0;                                                  \
  virtual int GetClassId() = 0;                                                         \
  virtual int GetParameterCount() = 0;                                                  \
  virtual void GetParameterLabel(int index, char* out) = 0;                             \
  virtual void GetParameterDisplay(int index, char* out) = 0;                           \
  virtual void GetParameterName(int index, char* out) = 0;                              \
  virtual bool Process(float* in[2], float* out[2], unsigned frames, bool accumulate) = 0; \
  virtual bool Reset() = 0;
#define FILTER_SETTING_OPERATIONS                          \
  virtual void Update() = 0;                               \
  virtual void SetParameter(int index, float value) = 0;   \
  virtual float GetParameter(int index) = 0;               \
  virtual bool SetSampleRate(int rate) = 0;                \
  virtual bool SetNumChannels(int n) = 0;                  \
  virtual bool SetBlockSize(int n) = 0;

#if SUITE_FILTER_GENERATION == 3
// Result codes of the COM-shaped identifier query.
using QueryResult = int32_t;
constexpr QueryResult kQueryOk = 0;
constexpr QueryResult kNoInterface = static_cast<QueryResult>(0x80004002u);  // E_NOINTERFACE

// Root of the reference-counted, identifier-queried objects. Two deliverables (those built
// with SUITE_COM_FILTERS) give the identifier query the standard COM shape; everything else
// about the interface is the same in both builds.
class CSharedObject {
 public:
#ifdef SUITE_COM_FILTERS
  virtual QueryResult QueryInterface(const GUID* iid, void** out) = 0;
#else
  virtual CSharedObject* QueryInterface(const GUID* iid) = 0;
#endif
  virtual int AddRef() = 0;
  virtual int Release() = 0;
  virtual CFilterInterface* Clone() = 0;
  virtual CFilterInterface* CreateInstance() = 0;
  virtual const char* GetClassName() = 0;
  virtual void ReservedHook(void* argument) = 0;

 protected:
  ~CSharedObject() = default;
};

// The 26 operations, in table order.
class CFilterInterface : public CSharedObject {
 public:
  FILTER_DESCRIBE_AND_PROCESS_OPERATIONS
  virtual void Start() = 0;
  virtual void Stop() = 0;
  virtual ~CFilterInterface() = default;
  FILTER_SETTING_OPERATIONS
  virtual bool Assign(const CFilterInterface* other) = 0;
};

#elif SUITE_FILTER_GENERATION == 2
// Root of the second generation's objects: its own class name (which every filter class
// answers over) ahead of the reference count.
class CSharedObject {
 public:
  virtual CSharedObject* QueryInterface(const GUID* iid) = 0;
  virtual int AddRef() = 0;
  virtual int Release() = 0;
  virtual CFilterInterface* Clone() = 0;
#ifdef SUITE_FILTER_ORDER_B
  virtual CFilterInterface* CreateInstance() = 0;
#endif
  virtual const char* GetClassName() { return className; }

 protected:
  ~CSharedObject() = default;

  char className[32] = {};
  platform::InterlockedCount refCount{1};
};

// The 24 operations, in table order (CreateInstance after Stop in order A, after Clone in
// order B).
class CFilterInterface : public CSharedObject {
 public:
  FILTER_DESCRIBE_AND_PROCESS_OPERATIONS
  virtual void Start() = 0;
  virtual void Stop() = 0;
#ifndef SUITE_FILTER_ORDER_B
  virtual CFilterInterface* CreateInstance() = 0;
#endif
  virtual ~CFilterInterface() = default;
  FILTER_SETTING_OPERATIONS
  virtual bool CopyFrom(const CFilterInterface* other) = 0;
};

#else
// The 17 operations of the first generation, in table order: no reference count,
// identifier query, class name, Start or Stop. Its objects have one owner, who deletes them.
class CFilterInterface {
 public:
  FILTER_DESCRIBE_AND_PROCESS_OPERATIONS
  virtual CFilterInterface* CreateInstance() = 0;
  virtual ~CFilterInterface() = default;
  FILTER_SETTING_OPERATIONS
  virtual bool CopyFrom(const CFilterInterface* other) = 0;
};
#endif

// Identifiers the filter interfaces answer to (the second generation answers only the
// first; the COM-shaped query also answers IUnknown).
extern const GUID IID_CSharedObject;
extern const GUID IID_CFilterInterface;
extern const GUID IID_IUnknown;

class ProgramRecord {
 public:
  static constexpr int kNameSize = 24;

  ProgramRecord();
  ProgramRecord(const ProgramRecord&) = delete;
  ProgramRecord& operator=(const ProgramRecord&) = delete;

  // Frees the values, then holds n zeroed values (none when n is 0 or allocation fails).
  void ResizeValues(int n);
  float GetValue(int i) const { return i >= 0 && i < count ? values[i] : 0.0f; }
  void SetValue(int i, float v) {
    if (i >= 0 && i < count) values[i] = v;
  }
  // Grows the values by one 0.0, keeping the others; unchanged when allocation fails.
  void AppendValue();
  void CopyProgramRecord(const ProgramRecord& from);
  void SetRecordName(const char* text);

  char name[kNameSize];
  std::unique_ptr<float[]> values;
  int count = 0;
};

class CFilter : public CFilterInterface {
 public:
  CFilter();
  ~CFilter() override = default;

#if SUITE_FILTER_GENERATION >= 2
#ifdef SUITE_COM_FILTERS
  QueryResult QueryInterface(const GUID* iid, void** out) override;
#else
  CSharedObject* QueryInterface(const GUID* iid) override;
#endif
  int AddRef() override;
  int Release() override;
  // A default object of the block's own class given this one's state (third generation);
  // the second generation keeps the operation but answers null.
  CFilterInterface* Clone() override;
  const char* GetClassName() override { return "CFilter"; }
  void Start() override {}
  void Stop() override {}
#endif
#if SUITE_FILTER_GENERATION == 3
  void ReservedHook(void*) override {}
  bool Assign(const CFilterInterface* other) override { return CopyFrom(other); }
  virtual bool CopyFrom(const CFilterInterface* other);
#else
  bool CopyFrom(const CFilterInterface* other) override;
#endif
  CFilterInterface* CreateInstance() override { return nullptr; }

  void GetName(char* out) override;
  int GetClassId() override { return 0; }
  int GetParameterCount() override { return current.count; }
  void GetParameterLabel(int, char*) override {}
  void GetParameterDisplay(int, char*) override {}
  void GetParameterName(int, char*) override {}
  bool Process(float*[2], float*[2], unsigned, bool) override { return false; }
  bool Reset() override { return false; }
  void Update() override {}
  void SetParameter(int index, float value) override;
  float GetParameter(int index) override { return current.GetValue(index); }
  bool SetSampleRate(int rate) override;
  bool SetNumChannels(int n) override;
  bool SetBlockSize(int n) override;

  // Program list.
  void SelectProgram(int i);
  int AddProgram(const char* name);
  bool SetProgramParameter(int p, int index, float value);
  int GetProgramCount() const { return programCount; }
  bool GetProgramName(int p, char* out) const;
  void GetCurrentProgramName(char* out) const;
  void SetCurrentProgramName(const char* name);
  int GetCurrentProgram() const { return currentProgram; }

  void Lock() { lock.Enter(); }
  void Unlock() { lock.Leave(); }

  int GetSampleRate() const { return sampleRate; }
  float GetSampleRateF() const { return sampleRateF; }
  int GetBlockSize() const { return blockSize; }
  int GetNumChannels() const { return numChannels; }

 protected:
  // Sizes the live vector to n parameters, all 0.0 (for block constructors).
  void SetParameterCount(int n) { current.ResizeValues(n); }
  // The CFilter part of a filter that may be of another class.
  static const CFilter* AsFilter(const CFilterInterface* other);

  int sampleRate = 48000;
  float sampleRateF = 48000.0f;
  int blockSize = 512;
  int numChannels = 2;
  int currentProgram = 0;
  std::unique_ptr<ProgramRecord[]> programs;
  ProgramRecord current;
  int programCount = 0;
  platform::CriticalSection lock;
#if SUITE_FILTER_GENERATION == 3
  platform::InterlockedCount refCount{1};
#endif
};

// Builds the four-character class id of a block, first character in the top byte.
constexpr int ClassId(const char (&code)[5]) {
  return static_cast<int>((static_cast<uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
                          (static_cast<uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
                          (static_cast<uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
                          static_cast<uint32_t>(static_cast<unsigned char>(code[3])));
}

// A copy of a block for a chain: its Clone in the third generation; elsewhere a new object
// by CreateInstance given the block's state by CopyFrom. Null when none can be made.
inline CFilterInterface* CopyOfBlock(CFilterInterface* block) {
#if SUITE_FILTER_GENERATION == 3
  return block->Clone();
#else
  CFilterInterface* copy = block->CreateInstance();
  if (copy) copy->CopyFrom(block);
  return copy;
#endif
}

// Clone of a block: a default object of its own class given this one's state.
template <class Block>
CFilterInterface* CloneBlock(const Block& source) {
  Block* copy = new (std::nothrow) Block();
  if (copy) copy->CopyFrom(&source);
  return copy;
}

AUDIO_GENERATION_END
