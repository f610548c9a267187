// The test side of the Lumarel stand-in library (LumarelStandIn.cpp). The stand-in
// exports the support library's 29 entries; this small shared library, which both the
// stand-in and the test program link, keeps what must outlive any one load of the
// stand-in: how often it was loaded, the log of every call into it, the script its
// settings dialog plays, what the adapter's callback did with each preview request, and
// the store of named settings its store entries serve.
//
// Threads: every function may be called from any thread; one lock guards the state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "video/families/lumarel/LumarelRecords.h"

namespace lumarelstandin {

// One step of the stand-in's dialog.
struct DialogAction {
  enum Kind { kRequest, kChangeSettings, kNotify };
  Kind kind = kNotify;
  // kRequest and kNotify: the code the notify callback gets (3 or 4; 1 or 2).
  int32_t code = 0;
  // kRequest: the request sent. The stand-in supplies the buffer; a bufferStride of 0
  // means width × 4 bytes, and the buffer holds bufferRows rows (0: the request's height),
  // filled with kUnwrittenByte before the call.
  video::lumarel::PreviewRequest request;
  int32_t bufferRows = 0;
  // kChangeSettings: the settings the user's change leaves; bumps the generation and sets
  // the changed flag (Lum_GetGuiBoolData(gui, 1)).
  std::vector<uint8_t> settings;
};

constexpr uint8_t kUnwrittenByte = 0xCD;

DialogAction Request(int32_t code, int32_t flags, int32_t input, int32_t width, int32_t height, double time,
                     int32_t firstRow = 0, intptr_t bufferStride = 0, int32_t bufferRows = 0);
DialogAction ChangeSettings(std::vector<uint8_t> settings);
DialogAction Notify(int32_t code);

struct DialogScript {
  // turns[0] plays on the initialisation message, turns[k] on the k-th command message;
  // messages beyond the script play nothing.
  std::vector<std::vector<DialogAction>> turns;
  // When set, Lum_GetGuiFx answers this count and writes nothing (a library that
  // overruns the buffer); otherwise it writes its settings and answers their size.
  std::optional<int32_t> guiFxAnswer;
};

// A preview request after the callback answered it.
struct RequestOutcome {
  int32_t code = 0;
  int32_t result = 0;                      // what the callback returned
  video::lumarel::PreviewRequest request;  // as the callback left it; buffer points nowhere
  std::vector<uint8_t> buffer;             // the rows as the callback left them
};

// One entry of the library's store of named settings. A dialog handle lists the entries
// of one type at a time (Lum_SetStoreFxType; type 0 until set), numbered from 0 in store
// order; Lum_ObtainFxByNameA finds an entry by name whatever its type.
struct StoredSettings {
  std::string name;
  int32_t type = 0;
  std::vector<uint8_t> bytes;
};

// For tests.

// Forgets everything below: counts, calls, script, outcomes, failing entry, settings, store.
void Reset();
int LoadCount();
int UnloadCount();
// One line per call into the stand-in, in order: the entry's name, then "key=value"
// fields of its arguments and records (pointers in hex), e.g.
// "Lum_SetRenderFxInput fx=1 index=0 format=5 pixels=0x7f... stride=-2560 width=640 height=480".
// Calls of the notify callback appear as "NotifyCallback gui=2 code=3 ... result=1", logged
// when the callback returns (after the calls it made).
std::vector<std::string> Calls();
// The calls whose entry name is `entry`.
std::vector<std::string> CallsOf(const std::string& entry);
// The value of `key` in a call line, or "" when absent.
std::string Field(const std::string& line, const std::string& key);
// The script of the next dialog handle made (Lum_NewGui).
void SetDialogScript(DialogScript script);
std::vector<RequestOutcome> RequestOutcomes();
// The named entry answers 0 from now on (the render entries and Lum_NewFx, Lum_NewGui);
// "" for none.
void SetFailingEntry(const std::string& entry);
// The bytes last handed to Lum_ObtainFx, or last given an effect by Lum_ObtainFxByNameA.
std::vector<uint8_t> ObtainedSettings();
// The store the stand-in serves from now on (empty after Reset).
void SetStore(std::vector<StoredSettings> store);

// For the stand-in.

void NoteLoad();
void NoteUnload();
void NoteCall(std::string line);
void NoteOutcome(RequestOutcome outcome);
void NoteObtained(const uint8_t* bytes, int32_t size);
DialogScript CurrentScript();
std::vector<StoredSettings> CurrentStore();
bool EntryFails(const char* entry);

}  // namespace lumarelstandin
