#include "video/families/lumarel/SupportLibrary.h"

#include <chrono>
#include <cstring>

#include "platform/win32/DynamicLibrary.h"
#include "platform/win32/MessageBox.h"
#include "platform/win32/Registry.h"

namespace video::lumarel {
namespace {

// The library's entries in table order. Its originals are decorated 32-bit stdcall names
// ("Lum_Version@0"); an ELF symbol carries no decoration, so each is looked up by its
// plain name:
//   Lum_Version@0                -> Lum_Version
//   Lum_NewFx@0                  -> Lum_NewFx
//   Lum_FreeFx@4                 -> Lum_FreeFx
//   Lum_ObtainFx@12              -> Lum_ObtainFx
//   Lum_ReleaseFx@4              -> Lum_ReleaseFx
//   Lum_BeginRenderFxDef@4       -> Lum_BeginRenderFxDef
//   Lum_SetRenderFxInput@8       -> Lum_SetRenderFxInput
//   Lum_SetRenderFxOutput@8      -> Lum_SetRenderFxOutput
//   Lum_SetRenderFxInfo@8        -> Lum_SetRenderFxInfo
//   Lum_RenderFx@4               -> Lum_RenderFx
//   Lum_NewGui@0                 -> Lum_NewGui
//   Lum_FreeGui@4                -> Lum_FreeGui
//   Lum_SetGuiFx@12              -> Lum_SetGuiFx
//   Lum_DlgTmplateGui@4          -> Lum_DlgTmplateGui
//   Lum_DlgTmplateGui2@8         -> Lum_DlgTmplateGui2
//   Lum_DlgProc@20               -> Lum_DlgProc
//   Lum_GetGuiFx@12              -> Lum_GetGuiFx
//   Lum_GetGuiFxGernerationID@4  -> Lum_GetGuiFxGernerationID
//   Lum_GetNumOfStoreFx@4        -> Lum_GetNumOfStoreFx
//   Lum_GetStoreFx@16            -> Lum_GetStoreFx
//   Lum_GetStoreFxName@16        -> Lum_GetStoreFxName
//   Lum_SetStoreFxType@8         -> Lum_SetStoreFxType
//   Lum_ObtainFxByNameA@8        -> Lum_ObtainFxByNameA
//   Lum_SetGuiNtCallback@8       -> Lum_SetGuiNtCallback
//   Lum_SetGuiUsrData@8          -> Lum_SetGuiUsrData
//   Lum_GetGuiUsrData@4          -> Lum_GetGuiUsrData
//   Lum_SetGuiPreview@8          -> Lum_SetGuiPreview
//   Lum_GetGuiBoolData@8         -> Lum_GetGuiBoolData
//   Lum_TouchGuiFx@4             -> Lum_TouchGuiFx
// The misspellings "Tmplate" and "Gerneration" are the library's own.
enum Entry {
  kVersion,
  kNewFx,
  kFreeFx,
  kObtainFx,
  kReleaseFx,
  kBeginRenderFxDef,
  kSetRenderFxInput,
  kSetRenderFxOutput,
  kSetRenderFxInfo,
  kRenderFx,
  kNewGui,
  kFreeGui,
  kSetGuiFx,
  kDlgTmplateGui,
  kDlgTmplateGui2,
  kDlgProc,
  kGetGuiFx,
  kGetGuiFxGernerationID,
  kGetNumOfStoreFx,
  kGetStoreFx,
  kGetStoreFxName,
  kSetStoreFxType,
  kObtainFxByNameA,
  kSetGuiNtCallback,
  kSetGuiUsrData,
  kGetGuiUsrData,
  kSetGuiPreview,
  kGetGuiBoolData,
  kTouchGuiFx,
  kEntryCount
};

constexpr const char* kEntryNames[kEntryCount] = {
    "Lum_Version",        "Lum_NewFx",
    "Lum_FreeFx",         "Lum_ObtainFx",
    "Lum_ReleaseFx",      "Lum_BeginRenderFxDef",
    "Lum_SetRenderFxInput", "Lum_SetRenderFxOutput",
    "Lum_SetRenderFxInfo", "Lum_RenderFx",
    "Lum_NewGui",         "Lum_FreeGui",
    "Lum_SetGuiFx",       "Lum_DlgTmplateGui",
    "Lum_DlgTmplateGui2", "Lum_DlgProc",
    "Lum_GetGuiFx",       "Lum_GetGuiFxGernerationID",
    "Lum_GetNumOfStoreFx", "Lum_GetStoreFx",
    "Lum_GetStoreFxName", "Lum_SetStoreFxType",
    "Lum_ObtainFxByNameA", "Lum_SetGuiNtCallback",
    "Lum_SetGuiUsrData",  "Lum_GetGuiUsrData",
    "Lum_SetGuiPreview",  "Lum_GetGuiBoolData",
    "Lum_TouchGuiFx",
};

constexpr const char* kRegistryKey = "SOFTWARE\\Vextra\\Lumarel\\PlugIn\\1.0";
constexpr const char* kRegistryValue = "dsdll";
// The path must fit the library's 1023-byte buffer with its terminating NUL.
constexpr size_t kPathCapacity = 1023;
constexpr int32_t kRequiredVersion = 2;

constexpr auto kLockWait = std::chrono::milliseconds(2000);
constexpr int kRenderLockAttempts = 5;

struct SupportLibraryState {
  // Guards the module, the reference count and the writes of the entry table.
  std::mutex bookkeeping;
  platform::DynamicLibrary module;
  int32_t references = 0;
  std::atomic<bool> loadAllowed{true};
  // Read by the forwarders without the bookkeeping lock: an object calls only while it
  // holds a reference, so the library cannot go away under the call.
  std::atomic<void*> entries[kEntryCount] = {};
  std::atomic<bool> missingReported{false};
  std::atomic<bool> previewBusy{false};
  std::atomic<bool> renderedDuringDialog{false};
};

SupportLibraryState& State() {
  static SupportLibraryState state;
  return state;
}

template <typename Function>
Function EntryAs(Entry entry) {
  return reinterpret_cast<Function>(State().entries[entry].load(std::memory_order_acquire));
}

void ClearEntries(SupportLibraryState& s) {
  for (std::atomic<void*>& entry : s.entries) entry.store(nullptr, std::memory_order_release);
}

// Loads the library the registry names. Only an absolute path that fits the buffer is
// taken, and it is loaded as it stands: no search of any folder.
bool LoadConfiguredModule(platform::DynamicLibrary& module) {
  // One byte more than the path may fill, so that a value cut to fit is seen and refused.
  char path[kPathCapacity + 1] = {};
  if (!platform::ReadRegistryValue(platform::RegistryHive::LocalMachine, kRegistryKey, kRegistryValue, path,
                                   sizeof path))
    return false;
  if (std::strlen(path) >= kPathCapacity) return false;
  return module.Load(path);
}

// Resolves every entry in table order and checks the version; publishes the table only
// when all of it is there.
bool ResolveEntries(SupportLibraryState& s) {
  void* found[kEntryCount] = {};
  for (int i = 0; i < kEntryCount; ++i) {
    found[i] = s.module.Symbol(kEntryNames[i]);
    if (found[i] == nullptr) return false;
    if (i == kVersion && reinterpret_cast<int32_t (*)()>(found[i])() != kRequiredVersion) return false;
  }
  for (int i = 0; i < kEntryCount; ++i) s.entries[i].store(found[i], std::memory_order_release);
  return true;
}

}  // namespace

bool LoadSupportLibrary() {
  SupportLibraryState& s = State();
  std::lock_guard<std::mutex> lock(s.bookkeeping);
  if (!s.module.IsLoaded() && s.loadAllowed.exchange(false)) {
    s.references = 0;
    if (LoadConfiguredModule(s.module) && !ResolveEntries(s)) {
      ClearEntries(s);
      s.module.Free();
    }
  }
  if (!s.module.IsLoaded()) return false;
  ++s.references;
  return true;
}

void UnloadSupportLibrary() {
  SupportLibraryState& s = State();
  std::lock_guard<std::mutex> lock(s.bookkeeping);
  if (!s.module.IsLoaded() || s.references <= 0) return;
  if (--s.references > 0) return;
  ClearEntries(s);
  s.module.Free();
  s.loadAllowed.store(true);
}

void* SupportLibraryModule() {
  SupportLibraryState& s = State();
  std::lock_guard<std::mutex> lock(s.bookkeeping);
  return s.module.IsLoaded() ? static_cast<void*>(&s.module) : nullptr;
}

std::recursive_timed_mutex& SupportLibraryLock() {
  static std::recursive_timed_mutex lock;
  return lock;
}

namespace {

// A wait with a deadline on the wall clock: the standard library's wait on the steady
// clock goes through a lock call that ThreadSanitizer does not see, which then reports
// every later release as a release of a lock not held.
bool TryLockWithin(std::chrono::milliseconds wait) {
  return SupportLibraryLock().try_lock_until(std::chrono::system_clock::now() + wait);
}

}  // namespace

bool AcquireForRender() {
  for (int attempt = 0; attempt < kRenderLockAttempts; ++attempt) {
    // The dialog holding the lock is waiting for a preview frame from the host, which may
    // be waiting for this render: one wait is enough.
    if (attempt > 0 && PreviewBusy().load()) return false;
    if (TryLockWithin(kLockWait)) return true;
  }
  return false;
}

bool AcquireForPreview() { return TryLockWithin(kLockWait); }

std::atomic<bool>& PreviewBusy() { return State().previewBusy; }
std::atomic<bool>& RenderedDuringDialog() { return State().renderedDuringDialog; }

void ReportMissingLibrary() {
  // A message box per effect object would stall a batch render; say it once.
  if (State().missingReported.exchange(true)) return;
  platform::ShowMessage(kMissingLibraryCaption, kMissingLibraryText);
}

void ResetSupportLibraryForTests() {
  SupportLibraryState& s = State();
  std::lock_guard<std::mutex> lock(s.bookkeeping);
  if (s.module.IsLoaded()) return;
  s.loadAllowed.store(true);
  s.missingReported.store(false);
  s.previewBusy.store(false);
  s.renderedDuringDialog.store(false);
}

// Forwarders. Creation and destruction of effect handles share the bookkeeping lock with
// load and unload, so neither runs while another thread changes the table.

void* Lum_NewFx() {
  std::lock_guard<std::mutex> lock(State().bookkeeping);
  auto f = EntryAs<void* (*)()>(kNewFx);
  return f ? f() : nullptr;
}

void Lum_FreeFx(void* fx) {
  std::lock_guard<std::mutex> lock(State().bookkeeping);
  if (auto f = EntryAs<void (*)(void*)>(kFreeFx)) f(fx);
}

int32_t Lum_ObtainFx(void* fx, const uint8_t* bytes, int32_t size) {
  auto f = EntryAs<int32_t (*)(void*, const uint8_t*, int32_t)>(kObtainFx);
  return f ? f(fx, bytes, size) : 0;
}

void Lum_ReleaseFx(void* fx) {
  if (auto f = EntryAs<void (*)(void*)>(kReleaseFx)) f(fx);
}

int32_t Lum_BeginRenderFxDef(void* fx) {
  auto f = EntryAs<int32_t (*)(void*)>(kBeginRenderFxDef);
  return f ? f(fx) : 0;
}

int32_t Lum_SetRenderFxInput(void* fx, const RenderInputRecord* record) {
  auto f = EntryAs<int32_t (*)(void*, const RenderInputRecord*)>(kSetRenderFxInput);
  return f ? f(fx, record) : 0;
}

int32_t Lum_SetRenderFxOutput(void* fx, const RenderOutputRecord* record) {
  auto f = EntryAs<int32_t (*)(void*, const RenderOutputRecord*)>(kSetRenderFxOutput);
  return f ? f(fx, record) : 0;
}

int32_t Lum_SetRenderFxInfo(void* fx, const RenderInfoRecord* record) {
  auto f = EntryAs<int32_t (*)(void*, const RenderInfoRecord*)>(kSetRenderFxInfo);
  return f ? f(fx, record) : 0;
}

int32_t Lum_RenderFx(void* fx) {
  auto f = EntryAs<int32_t (*)(void*)>(kRenderFx);
  return f ? f(fx) : 0;
}

void* Lum_NewGui() {
  auto f = EntryAs<void* (*)()>(kNewGui);
  return f ? f() : nullptr;
}

void Lum_FreeGui(void* gui) {
  if (auto f = EntryAs<void (*)(void*)>(kFreeGui)) f(gui);
}

int32_t Lum_SetGuiFx(void* gui, const uint8_t* bytes, int32_t size) {
  auto f = EntryAs<int32_t (*)(void*, const uint8_t*, int32_t)>(kSetGuiFx);
  return f ? f(gui, bytes, size) : 0;
}

const void* Lum_DlgTmplateGui(void* gui) {
  auto f = EntryAs<const void* (*)(void*)>(kDlgTmplateGui);
  return f ? f(gui) : nullptr;
}

const void* Lum_DlgTmplateGui2(void* gui, int32_t kind) {
  auto f = EntryAs<const void* (*)(void*, int32_t)>(kDlgTmplateGui2);
  return f ? f(gui, kind) : nullptr;
}

intptr_t Lum_DlgProc(void* gui, platform::WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  auto f = EntryAs<intptr_t (*)(void*, platform::WindowHandle, uint32_t, uintptr_t, intptr_t)>(kDlgProc);
  return f ? f(gui, window, message, wParam, lParam) : 0;
}

int32_t Lum_GetGuiFx(void* gui, uint8_t* buffer, int32_t capacity) {
  auto f = EntryAs<int32_t (*)(void*, uint8_t*, int32_t)>(kGetGuiFx);
  return f ? f(gui, buffer, capacity) : -1;
}

int32_t Lum_GetGuiFxGernerationID(void* gui) {
  auto f = EntryAs<int32_t (*)(void*)>(kGetGuiFxGernerationID);
  return f ? f(gui) : 0;
}

int32_t Lum_GetNumOfStoreFx(void* gui) {
  auto f = EntryAs<int32_t (*)(void*)>(kGetNumOfStoreFx);
  return f ? f(gui) : -1;
}

int32_t Lum_GetStoreFx(void* gui, int32_t index, uint8_t* buffer, int32_t capacity) {
  auto f = EntryAs<int32_t (*)(void*, int32_t, uint8_t*, int32_t)>(kGetStoreFx);
  return f ? f(gui, index, buffer, capacity) : -1;
}

int32_t Lum_GetStoreFxName(void* gui, int32_t index, char* buffer, int32_t capacity) {
  auto f = EntryAs<int32_t (*)(void*, int32_t, char*, int32_t)>(kGetStoreFxName);
  return f ? f(gui, index, buffer, capacity) : 0;
}

int32_t Lum_SetStoreFxType(void* gui, int32_t type) {
  auto f = EntryAs<int32_t (*)(void*, int32_t)>(kSetStoreFxType);
  return f ? f(gui, type) : 0;
}

int32_t Lum_ObtainFxByNameA(void* fx, const char* name) {
  auto f = EntryAs<int32_t (*)(void*, const char*)>(kObtainFxByNameA);
  return f ? f(fx, name) : 0;
}

int32_t Lum_SetGuiNtCallback(void* gui, NotifyCallbackFunction callback) {
  auto f = EntryAs<int32_t (*)(void*, NotifyCallbackFunction)>(kSetGuiNtCallback);
  return f ? f(gui, callback) : 0;
}

void Lum_SetGuiUsrData(void* gui, void* user) {
  if (auto f = EntryAs<void (*)(void*, void*)>(kSetGuiUsrData)) f(gui, user);
}

void* Lum_GetGuiUsrData(void* gui) {
  auto f = EntryAs<void* (*)(void*)>(kGetGuiUsrData);
  return f ? f(gui) : nullptr;
}

int32_t Lum_SetGuiPreview(void* gui, const PreviewInfoRecord* record) {
  auto f = EntryAs<int32_t (*)(void*, const PreviewInfoRecord*)>(kSetGuiPreview);
  return f ? f(gui, record) : 0;
}

int32_t Lum_GetGuiBoolData(void* gui, int32_t which) {
  auto f = EntryAs<int32_t (*)(void*, int32_t)>(kGetGuiBoolData);
  return f ? f(gui, which) : 0;
}

void Lum_TouchGuiFx(void* gui) {
  if (auto f = EntryAs<void (*)(void*)>(kTouchGuiFx)) f(gui);
}

}  // namespace video::lumarel
