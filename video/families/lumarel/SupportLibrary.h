// The Lumarel support library: the outside effects library the Lumarel adapter drives.
// It is found through the registry value "dsdll" (HKEY_LOCAL_MACHINE,
// SOFTWARE\Vextra\Lumarel\PlugIn\1.0), which must hold an absolute path; it is loaded by
// that path only, checked (version 2, all 29 entries present) and shared by every effect
// object of the process through a reference count.
//
// Threads: loading, unloading, Lum_NewFx and Lum_FreeFx may be called from any host
// thread; they take the library's bookkeeping lock. The other forwarders are called with
// SupportLibraryLock held (renders, the settings dialog) by an object that holds a
// reference. Nothing here allocates after a load.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/win32/Dialog.h"
#include "video/families/lumarel/LumarelRecords.h"

namespace video::lumarel {

// Makes the library available and counts one reference; false when it cannot be had.
// After a failed attempt the process does not try again until every reference is gone
// and the deliverable is loaded afresh.
bool LoadSupportLibrary();
// Gives one reference back; the last one frees the library and allows a later load.
void UnloadSupportLibrary();

// The loaded library's module, the instance its dialog templates belong to (an opaque
// handle, the same for every load); null when none.
void* SupportLibraryModule();

// The process-wide lock around every call sequence into the library from rendering and
// the whole settings dialog; the thread that holds it may take it again. It lives as long
// as the deliverable.
std::recursive_timed_mutex& SupportLibraryLock();

// Takes SupportLibraryLock for a render: up to 2000 ms, then up to four more waits of
// 2000 ms, giving up before another wait once PreviewBusy() is set. True when the lock is
// held (the caller unlocks it); false when it could not be had.
bool AcquireForRender();
// Takes SupportLibraryLock for the settings dialog's preview fetch: one wait of up to
// 2000 ms. True when the lock is held (the caller unlocks it).
bool AcquireForPreview();

// Set while the settings dialog asks the host for a preview frame.
std::atomic<bool>& PreviewBusy();
// Set by every render's Begin, cleared when a settings dialog opens.
std::atomic<bool>& RenderedDuringDialog();

// Tells the user the library is missing: one line on standard error, once per process.
void ReportMissingLibrary();

// The text and caption of that report.
constexpr const char* kMissingLibraryText =
    "Cannot load Lumarel support-library.\nPlease install the new lumarel plug-ins.";
constexpr const char* kMissingLibraryCaption = "Lumarel Plug-in";

// Forwarders, one per entry: each calls the entry when the library is loaded, else returns
// the default given (0 unless noted).
void* Lum_NewFx();
void Lum_FreeFx(void* fx);
int32_t Lum_ObtainFx(void* fx, const uint8_t* bytes, int32_t size);
void Lum_ReleaseFx(void* fx);
int32_t Lum_BeginRenderFxDef(void* fx);
int32_t Lum_SetRenderFxInput(void* fx, const RenderInputRecord* record);
int32_t Lum_SetRenderFxOutput(void* fx, const RenderOutputRecord* record);
int32_t Lum_SetRenderFxInfo(void* fx, const RenderInfoRecord* record);
int32_t Lum_RenderFx(void* fx);
void* Lum_NewGui();
void Lum_FreeGui(void* gui);
int32_t Lum_SetGuiFx(void* gui, const uint8_t* bytes, int32_t size);
// The dialog's in-memory template of the library's first dialog; null when none.
const void* Lum_DlgTmplateGui(void* gui);
const void* Lum_DlgTmplateGui2(void* gui, int32_t kind);
intptr_t Lum_DlgProc(void* gui, platform::WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Bytes written into buffer; -1 when none (or no library).
int32_t Lum_GetGuiFx(void* gui, uint8_t* buffer, int32_t capacity);
int32_t Lum_GetGuiFxGernerationID(void* gui);
// The library's store of named settings, seen through a dialog handle: how many it holds
// (-1 when unknown or no library), the settings bytes of entry `index` written into
// buffer (their count; -1 when none or no library), its name as a NUL-terminated narrow
// string (its length; 0 when none), the type of settings the store lists, and an effect
// handle given the stored settings of that name (non-zero when found).
int32_t Lum_GetNumOfStoreFx(void* gui);
int32_t Lum_GetStoreFx(void* gui, int32_t index, uint8_t* buffer, int32_t capacity);
int32_t Lum_GetStoreFxName(void* gui, int32_t index, char* buffer, int32_t capacity);
int32_t Lum_SetStoreFxType(void* gui, int32_t type);
int32_t Lum_ObtainFxByNameA(void* fx, const char* name);
int32_t Lum_SetGuiNtCallback(void* gui, NotifyCallbackFunction callback);
void Lum_SetGuiUsrData(void* gui, void* user);
void* Lum_GetGuiUsrData(void* gui);
int32_t Lum_SetGuiPreview(void* gui, const PreviewInfoRecord* record);
int32_t Lum_GetGuiBoolData(void* gui, int32_t which);
void Lum_TouchGuiFx(void* gui);

// For tests only: returns the process to its state when the deliverable was loaded (loads
// allowed again, the missing-library report not yet given). Only while no library is loaded.
void ResetSupportLibraryForTests();

}  // namespace video::lumarel
