// A stand-in for the Lumarel support library, for tests: it exports the library's 29
// entries under their plain names, logs every call with its records, renders by writing
// input 0 inverted into the output, keeps the settings it is given, plays a scripted
// settings dialog and serves a store of named settings (LumarelStandInControl.h).
//
// Variants from this one source (compile definitions):
//   LUMAREL_STANDIN_VERSION=n            Lum_Version answers n (default 2)
//   LUMAREL_STANDIN_WITHOUT_STORE_NAME   Lum_GetStoreFxName is not exported
//
// Pixels are taken as 32-bit words (blue low, alpha high) whatever the format code; the
// inversion keeps alpha. Handles are heap objects; one thread at a time per handle.
#include <atomic>
#include <cstdarg>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "hosts/lumarel/LumarelStandInControl.h"
#include "video/families/lumarel/LumarelRecords.h"

#ifndef LUMAREL_STANDIN_VERSION
#define LUMAREL_STANDIN_VERSION 2
#endif

// C linkage keeps the entry names unmangled so they can be looked up as plain strings, and default
// visibility exports them even when the build hides symbols.
#define LUMAREL_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using video::lumarel::NotifyCallbackFunction;
using video::lumarel::PreviewInfoRecord;
using video::lumarel::PreviewRequest;
using video::lumarel::RenderInfoRecord;
using video::lumarel::RenderInputRecord;
using video::lumarel::RenderOutputRecord;
namespace control = lumarelstandin;

// State behind an effect handle. A render takes several calls: Lum_BeginRenderFxDef clears the
// flags, the Lum_SetRenderFx entries copy their records in here, and Lum_RenderFx reads them back.
// The records are copied but the pixels are not, so the caller's pixel memory must stay valid
// until Lum_RenderFx returns.
struct Fx {
  int id = 0;
  std::vector<uint8_t> settings;
  RenderInputRecord inputs[2] = {};
  // Tell a record set since the last Lum_BeginRenderFxDef from a leftover of an earlier render,
  // because the records themselves are not cleared.
  bool hasInput[2] = {false, false};
  RenderOutputRecord output = {};
  bool hasOutput = false;
  // Kept from Lum_SetRenderFxInfo; the inversion does not depend on it.
  RenderInfoRecord info = {};
};

// State behind a dialog handle: the settings being edited, the host's callback and the position in
// the script. It is separate from any Fx, so settings pass between the two only as bytes through
// the exported entries.
struct Gui {
  int id = 0;
  std::vector<uint8_t> settings;
  // Starts at 1, so the 0 that Lum_GetGuiFxGernerationID answers without a handle differs from the
  // value of a fresh dialog.
  int32_t generation = 1;
  // Set by a scripted settings change and not reset afterwards; Lum_TouchGuiFx raises the
  // generation but leaves this alone.
  int32_t changed = 0;
  NotifyCallbackFunction callback = nullptr;
  void* user = nullptr;
  control::DialogScript script;
  // Index of the next turn to play; it only moves forward, so each turn is played at most once per
  // handle.
  size_t nextTurn = 0;
  int32_t storeType = 0;  // the type of stored settings the handle lists
};

// Shared by effect and dialog handles, so an id is not repeated across the two kinds: an effect
// made first gets 1 and a dialog made next gets 2. Id 0 is left to mean no handle in the log.
std::atomic<int> nextId{1};

// A made-up in-memory dialog template: nothing reads it but the presence check.
const uint8_t kDialogTemplate[] = {'L', 'U', 'M', 'D', 'L', 'G', 0, 0};

// One line of the call log: the entry's name, then "key=value" fields.
struct Line {
  std::string text;
  explicit Line(const char* entry) : text(entry) {}
  // The entry with the handle it was given first ("fx=1", "gui=2").
  Line(const char* entry, const char* handleKey, int handleId) : text(entry) { Add(handleKey, "%d", handleId); }
  // The attribute lets the compiler check the arguments against the format; its positions are 3
  // and 4 because the implicit this counts as the first.
  Line& Add(const char* key, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // Moves the text out, so a line is finished once noted and must not be added to afterwards.
  void Note() { control::NoteCall(std::move(text)); }
};

Line& Line::Add(const char* key, const char* format, ...) {
  // A longer value is cut to 127 characters by vsnprintf. The longest output of Hex, 64 digits and
  // three dots, still fits whole.
  char value[128];
  va_list args;
  va_start(args, format);
  std::vsnprintf(value, sizeof value, format, args);
  va_end(args);
  text += ' ';
  text += key;
  text += '=';
  text += value;
  return *this;
}

// Up to 32 bytes in hex, "..." after them when there are more.
std::string Hex(const uint8_t* bytes, int32_t size) {
  std::string out;
  // A dash marks empty or absent bytes, so the field in the log is not left blank.
  if (bytes == nullptr || size <= 0) return "-";
  char pair[3];
  for (int32_t i = 0; i < size && i < 32; ++i) {
    std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
    out += pair;
  }
  if (size > 32) out += "...";
  return out;
}

// Reads the id for the log; a null handle gives 0, which lets the entries log a call before they
// check its handle.
int FxId(void* fx) { return fx ? static_cast<Fx*>(fx)->id : 0; }
int GuiId(void* gui) { return gui ? static_cast<Gui*>(gui)->id : 0; }

// A new handle with the next id, or null when the test made `entry` fail.
template <typename Handle>
Handle* NewHandle(const char* entry) {
  // A failed creation uses up no id, so the handles made after it are numbered as if it had not
  // been tried.
  Handle* handle = control::EntryFails(entry) ? nullptr : new Handle;
  if (handle) handle->id = nextId++;
  return handle;
}

// Logs a call that hands over settings bytes and keeps them in `kept` (when there is a handle).
int32_t TakeSettings(const char* entry, const char* handleKey, int handleId, std::vector<uint8_t>* kept,
                     const uint8_t* bytes, int32_t size) {
  Line line(entry, handleKey, handleId);
  line.Add("size", "%d", size).Add("bytes", "%s", Hex(bytes, size).c_str());
  // Noted before the handle check, so a call with a null handle still appears in the log, with id
  // 0.
  line.Note();
  if (kept == nullptr) return 0;
  // Replaces the earlier settings entirely. Null bytes or a size of zero or less make an empty
  // range, which clears them and still counts as success.
  kept->assign(bytes, bytes + (bytes != nullptr && size > 0 ? size : 0));
  return 1;
}

// Flips the three low bytes and leaves the top one: 0x80402010 becomes 0x80BFDFEF. Applying it
// twice gives the first value back.
uint32_t Inverted(uint32_t pixel) { return pixel ^ 0x00FFFFFFu; }

void RenderInverted(const RenderInputRecord& in, const RenderOutputRecord& out) {
  // Only the area common to both pictures is written; output pixels beyond the input's width or
  // height keep what they held.
  const int32_t width = in.width < out.width ? in.width : out.width;
  const int32_t height = in.height < out.height ? in.height : out.height;
  for (int32_t y = 0; y < height; ++y) {
    // Rows are found by stride from the first one, so a negative stride works when pixels points
    // at row 0 of a bottom-up picture.
    const uint8_t* source = in.pixels + y * in.stride;
    uint8_t* target = out.pixels + y * out.stride;
    for (int32_t x = 0; x < width; ++x) {
      uint32_t pixel;
      // Copying through memcpy makes no demand on the alignment of the caller's rows.
      std::memcpy(&pixel, source + 4 * x, 4);
      pixel = Inverted(pixel);
      std::memcpy(target + 4 * x, &pixel, 4);
    }
  }
}

// The stored settings a dialog handle lists under `index`; null when there is none.
const control::StoredSettings* StoredAt(const std::vector<control::StoredSettings>& store, const Gui& gui,
                                        int32_t index) {
  // The index counts only entries of the handle's type. With types 1, 0, 1, a handle of type 1 and
  // index 1, the first entry lowers the index to 0, the second is skipped and the third is
  // returned. A negative index matches nothing. The result points into the store, so the caller
  // must keep that vector alive while using it.
  for (const control::StoredSettings& entry : store) {
    if (entry.type != gui.storeType) continue;
    if (index-- == 0) return &entry;
  }
  return nullptr;
}

void LogRequest(Line& line, const PreviewRequest& r) {
  line.Add("flags", "%d", r.flags)
      .Add("input", "%d", r.input)
      .Add("width", "%d", r.width)
      .Add("height", "%d", r.height)
      .Add("time", "%.17g", r.time)
      .Add("format", "%d", r.format)
      .Add("bufferStride", "%" PRIdPTR, r.bufferStride)
      .Add("firstRow", "%d", r.firstRow);
}

// Plays the library's side of a preview request: lends the host's callback a buffer, then records
// the answer, the request and the buffer for the test.
void SendRequest(Gui& gui, const control::DialogAction& action) {
  control::RequestOutcome outcome;
  outcome.code = action.code;
  PreviewRequest request = action.request;
  // A stride of 0 in the script means tightly packed rows of 4-byte pixels: a width of 320 gives
  // 1280.
  if (request.bufferStride == 0) request.bufferStride = static_cast<intptr_t>(request.width) * 4;
  // The script may ask for a buffer with more or fewer rows than the request's height; otherwise
  // the two agree.
  const int32_t rows = action.bufferRows > 0 ? action.bufferRows : request.height;
  // A stride of 1280 and 240 rows give 307200 bytes. A negative stride or no rows give size 0, and
  // the callback then receives a null buffer.
  const size_t size = request.bufferStride > 0 && rows > 0 ? static_cast<size_t>(request.bufferStride) * rows : 0;
  // Filled with a known byte beforehand, so a test can see which parts the callback left
  // unwritten.
  outcome.buffer.assign(size, control::kUnwrittenByte);
  request.buffer = size > 0 ? outcome.buffer.data() : nullptr;

  // The callback gets the dialog handle itself, so it can pass it back to entries such as
  // Lum_GetGuiUsrData. Without a callback the result is 0 and the request is recorded all the
  // same.
  outcome.result = gui.callback ? gui.callback(&gui, action.code, &request) : 0;
  outcome.request = request;
  // The recorded request carries no pointer; the pixels are found in outcome.buffer.
  outcome.request.buffer = nullptr;
  Line line("NotifyCallback");
  line.Add("gui", "%d", gui.id).Add("code", "%d", action.code);
  // Logged after the callback returned, so the fields show any change it made to the request, and
  // lines of entries it called come earlier in the log.
  LogRequest(line, request);
  line.Add("result", "%d", outcome.result);
  line.Note();
  control::NoteOutcome(std::move(outcome));
}

// Sends a bare code. The callback still gets a valid, default-made request rather than null, and
// only a log line is kept, with no outcome.
void SendNotify(Gui& gui, int32_t code) {
  PreviewRequest unused;
  int32_t result = gui.callback ? gui.callback(&gui, code, &unused) : 0;
  Line line("NotifyCallback");
  line.Add("gui", "%d", gui.id).Add("code", "%d", code).Add("result", "%d", result);
  line.Note();
}

void PlayTurn(Gui& gui) {
  if (gui.nextTurn >= gui.script.turns.size()) return;
  // The position advances before the actions run, so a callback that re-enters Lum_DlgProc plays
  // the following turn instead of this one again. The turn is copied, so the loop does not depend
  // on the script held in the handle.
  const std::vector<control::DialogAction> turn = gui.script.turns[gui.nextTurn++];
  for (const control::DialogAction& action : turn) {
    switch (action.kind) {
      case control::DialogAction::kRequest:
        SendRequest(gui, action);
        break;
      case control::DialogAction::kChangeSettings:
        gui.settings = action.settings;
        // A new generation and the changed flag go together here, so a host sees the edit through
        // either Lum_GetGuiFxGernerationID or Lum_GetGuiBoolData.
        ++gui.generation;
        gui.changed = 1;
        break;
      case control::DialogAction::kNotify:
        SendNotify(gui, action.code);
        break;
    }
  }
}

// Load counting outlives the library: the count lives in the control library.
__attribute__((constructor)) void OnLoad() { control::NoteLoad(); }
__attribute__((destructor)) void OnUnload() { control::NoteUnload(); }

}  // namespace

LUMAREL_EXPORT int32_t Lum_Version() {
  Line("Lum_Version").Note();
  return LUMAREL_STANDIN_VERSION;
}

LUMAREL_EXPORT void* Lum_NewFx() {
  Fx* fx = NewHandle<Fx>("Lum_NewFx");
  // Logged after the attempt, so the line carries the new id, or fx=0 when creation was made to
  // fail.
  Line("Lum_NewFx", "fx", FxId(fx)).Note();
  return fx;
}

LUMAREL_EXPORT void Lum_FreeFx(void* fx) {
  // The id is read before the delete, as the handle is gone afterwards; deleting null does
  // nothing.
  Line("Lum_FreeFx", "fx", FxId(fx)).Note();
  delete static_cast<Fx*>(fx);
}

LUMAREL_EXPORT int32_t Lum_ObtainFx(void* fx, const uint8_t* bytes, int32_t size) {
  // Noted ahead of the handle check, so the bytes are recorded even when the call returns 0 for a
  // null handle.
  control::NoteObtained(bytes, size);
  return TakeSettings("Lum_ObtainFx", "fx", FxId(fx), fx ? &static_cast<Fx*>(fx)->settings : nullptr, bytes, size);
}

LUMAREL_EXPORT void Lum_ReleaseFx(void* fx) {
  // Only logs: the handle and its settings stay until Lum_FreeFx.
  Line("Lum_ReleaseFx", "fx", FxId(fx)).Note();
}

LUMAREL_EXPORT int32_t Lum_BeginRenderFxDef(void* fx) {
  Line("Lum_BeginRenderFxDef", "fx", FxId(fx)).Note();
  if (fx == nullptr || control::EntryFails("Lum_BeginRenderFxDef")) return 0;
  Fx& f = *static_cast<Fx*>(fx);
  // Forgets the previous frame's pictures, so a render that skips setting its input or output
  // fails instead of reusing old pixel pointers.
  f.hasInput[0] = f.hasInput[1] = false;
  f.hasOutput = false;
  return 1;
}

LUMAREL_EXPORT int32_t Lum_SetRenderFxInput(void* fx, const RenderInputRecord* r) {
  Line line("Lum_SetRenderFxInput", "fx", FxId(fx));
  if (r != nullptr)
    line.Add("index", "%d", r->index)
        .Add("format", "%d", r->format)
        .Add("pixels", "%p", static_cast<void*>(r->pixels))
        .Add("stride", "%" PRIdPTR, r->stride)
        .Add("width", "%d", r->width)
        .Add("height", "%d", r->height);
  line.Note();
  // The index must be checked before the record is stored, since it selects one of two slots. A
  // refused call leaves both slots as they were.
  if (fx == nullptr || r == nullptr || r->index < 0 || r->index > 1 || control::EntryFails("Lum_SetRenderFxInput"))
    return 0;
  Fx& f = *static_cast<Fx*>(fx);
  f.inputs[r->index] = *r;
  f.hasInput[r->index] = true;
  return 1;
}

LUMAREL_EXPORT int32_t Lum_SetRenderFxOutput(void* fx, const RenderOutputRecord* r) {
  Line line("Lum_SetRenderFxOutput", "fx", FxId(fx));
  if (r != nullptr)
    line.Add("format", "%d", r->format)
        .Add("pixels", "%p", static_cast<void*>(r->pixels))
        .Add("stride", "%" PRIdPTR, r->stride)
        .Add("width", "%d", r->width)
        .Add("height", "%d", r->height);
  line.Note();
  if (fx == nullptr || r == nullptr || control::EntryFails("Lum_SetRenderFxOutput")) return 0;
  Fx& f = *static_cast<Fx*>(fx);
  f.output = *r;
  f.hasOutput = true;
  return 1;
}

LUMAREL_EXPORT int32_t Lum_SetRenderFxInfo(void* fx, const RenderInfoRecord* r) {
  Line line("Lum_SetRenderFxInfo", "fx", FxId(fx));
  if (r != nullptr)
    line.Add("framesPerSecond", "%.17g", r->framesPerSecond)
        .Add("position", "%.17g", r->position)
        .Add("one", "%.9g", static_cast<double>(r->one))
        .Add("fieldFlags", "%d", r->fieldFlags);
  line.Note();
  if (fx == nullptr || r == nullptr || control::EntryFails("Lum_SetRenderFxInfo")) return 0;
  static_cast<Fx*>(fx)->info = *r;
  return 1;
}

LUMAREL_EXPORT int32_t Lum_RenderFx(void* fx) {
  Line("Lum_RenderFx", "fx", FxId(fx)).Note();
  if (fx == nullptr || control::EntryFails("Lum_RenderFx")) return 0;
  Fx& f = *static_cast<Fx*>(fx);
  // Only input 0 and the output are required; input 1 may be missing. The flags outlive the
  // render, so a second call without a new Begin repeats it on the same records.
  if (!f.hasInput[0] || !f.hasOutput || f.inputs[0].pixels == nullptr || f.output.pixels == nullptr) return 0;
  RenderInverted(f.inputs[0], f.output);
  return 1;
}

LUMAREL_EXPORT void* Lum_NewGui() {
  Gui* gui = NewHandle<Gui>("Lum_NewGui");
  // The script is taken when the handle is made; one set later affects only dialogs created after
  // that.
  if (gui) gui->script = control::CurrentScript();
  Line("Lum_NewGui", "gui", GuiId(gui)).Note();
  return gui;
}

LUMAREL_EXPORT void Lum_FreeGui(void* gui) {
  Line("Lum_FreeGui", "gui", GuiId(gui)).Note();
  delete static_cast<Gui*>(gui);
}

LUMAREL_EXPORT int32_t Lum_SetGuiFx(void* gui, const uint8_t* bytes, int32_t size) {
  // Handing settings in does not raise the generation or set the changed flag, so loading a dialog
  // does not look like an edit by the user.
  return TakeSettings("Lum_SetGuiFx", "gui", GuiId(gui), gui ? &static_cast<Gui*>(gui)->settings : nullptr, bytes,
                      size);
}

LUMAREL_EXPORT const void* Lum_DlgTmplateGui(void* gui) {
  Line("Lum_DlgTmplateGui", "gui", GuiId(gui)).Note();
  return kDialogTemplate;
}

LUMAREL_EXPORT const void* Lum_DlgTmplateGui2(void* gui, int32_t kind) {
  Line line("Lum_DlgTmplateGui2", "gui", GuiId(gui));
  line.Add("kind", "%d", kind);
  line.Note();
  return gui ? kDialogTemplate : nullptr;
}

// Plays one turn of the script on the initialisation message and on each command message.
LUMAREL_EXPORT intptr_t Lum_DlgProc(void* gui, void* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  Line line("Lum_DlgProc");
  line.Add("gui", "%d", GuiId(gui))
      .Add("window", "%p", window)
      .Add("message", "0x%04x", message)
      .Add("wParam", "%" PRIuPTR, wParam)
      .Add("lParam", "0x%" PRIxPTR, static_cast<uintptr_t>(lParam));
  line.Note();
  if (gui == nullptr) return 0;
  // The two values are the Windows messages WM_INITDIALOG and WM_COMMAND; others are logged but do
  // not advance the script.
  if (message != 0x0110 && message != 0x0111) return 0;
  PlayTurn(*static_cast<Gui*>(gui));
  // A nonzero answer to WM_INITDIALOG lets Windows set the default focus; a command is answered 0
  // even though it played a turn.
  return message == 0x0110 ? 1 : 0;
}

LUMAREL_EXPORT int32_t Lum_GetGuiFx(void* gui, uint8_t* buffer, int32_t capacity) {
  Line line("Lum_GetGuiFx", "gui", GuiId(gui));
  line.Add("capacity", "%d", capacity);
  line.Note();
  if (gui == nullptr) return -1;
  Gui& g = *static_cast<Gui*>(gui);
  // A scripted answer is returned as it is, before any check of the buffer and without writing to
  // it, which lets a test feed the host chosen sizes or errors.
  if (g.script.guiFxAnswer) return *g.script.guiFxAnswer;
  const int32_t size = static_cast<int32_t>(g.settings.size());
  // A null buffer is an error, not a query for the size. Empty settings are valid and answer 0,
  // even with a capacity of 0.
  if (buffer == nullptr || size > capacity) return -1;
  std::memcpy(buffer, g.settings.data(), g.settings.size());
  return size;
}

LUMAREL_EXPORT int32_t Lum_GetGuiFxGernerationID(void* gui) {
  Line line("Lum_GetGuiFxGernerationID", "gui", GuiId(gui));
  const int32_t generation = gui ? static_cast<Gui*>(gui)->generation : 0;
  line.Add("generation", "%d", generation);
  line.Note();
  return generation;
}

// The number of stored settings of the handle's type; -1 without a handle.
LUMAREL_EXPORT int32_t Lum_GetNumOfStoreFx(void* gui) {
  // Counted before the line is built so that the log can show the result. Each index is tried from
  // 0 until one finds nothing: types 0, 1, 0 with a handle of type 0 give 2.
  int32_t count = -1;
  if (gui != nullptr) {
    const std::vector<control::StoredSettings> store = control::CurrentStore();
    count = 0;
    while (StoredAt(store, *static_cast<Gui*>(gui), count) != nullptr) ++count;
  }
  Line line("Lum_GetNumOfStoreFx", "gui", GuiId(gui));
  line.Add("count", "%d", count);
  line.Note();
  return count;
}

// The bytes of a stored entry and their count; -1 when there is no such entry or they do
// not fit.
LUMAREL_EXPORT int32_t Lum_GetStoreFx(void* gui, int32_t index, uint8_t* buffer, int32_t capacity) {
  Line line("Lum_GetStoreFx", "gui", GuiId(gui));
  line.Add("index", "%d", index).Add("buffer", "%p", static_cast<void*>(buffer)).Add("capacity", "%d", capacity);
  line.Note();
  if (gui == nullptr || buffer == nullptr) return -1;
  const std::vector<control::StoredSettings> store = control::CurrentStore();
  const control::StoredSettings* entry = StoredAt(store, *static_cast<Gui*>(gui), index);
  // A negative capacity is taken as 0 before the cast, which would otherwise turn it into a huge
  // unsigned size and let the copy run past the buffer.
  if (entry == nullptr || entry->bytes.size() > static_cast<size_t>(capacity < 0 ? 0 : capacity)) return -1;
  std::memcpy(buffer, entry->bytes.data(), entry->bytes.size());
  return static_cast<int32_t>(entry->bytes.size());
}

#ifndef LUMAREL_STANDIN_WITHOUT_STORE_NAME
// The name of a stored entry with its NUL and its length; 0 when there is no such entry or
// it does not fit.
LUMAREL_EXPORT int32_t Lum_GetStoreFxName(void* gui, int32_t index, char* buffer, int32_t capacity) {
  Line line("Lum_GetStoreFxName", "gui", GuiId(gui));
  line.Add("index", "%d", index).Add("buffer", "%p", static_cast<void*>(buffer)).Add("capacity", "%d", capacity);
  line.Note();
  if (gui == nullptr || buffer == nullptr) return 0;
  const std::vector<control::StoredSettings> store = control::CurrentStore();
  const control::StoredSettings* entry = StoredAt(store, *static_cast<Gui*>(gui), index);
  // Equality is refused too, since the NUL needs a byte: a name of 4 characters needs a capacity
  // of 5. The returned length leaves the NUL out.
  if (entry == nullptr || entry->name.size() >= static_cast<size_t>(capacity < 0 ? 0 : capacity)) return 0;
  std::memcpy(buffer, entry->name.c_str(), entry->name.size() + 1);
  return static_cast<int32_t>(entry->name.size());
}
#endif

LUMAREL_EXPORT int32_t Lum_SetStoreFxType(void* gui, int32_t type) {
  Line line("Lum_SetStoreFxType", "gui", GuiId(gui));
  line.Add("type", "%d", type);
  line.Note();
  if (gui == nullptr) return 0;
  // Changes which entries the store indexes refer to, so a count or index obtained under the
  // earlier type no longer applies.
  static_cast<Gui*>(gui)->storeType = type;
  return 1;
}

// Gives the effect the stored settings of that name, as Lum_ObtainFx would.
LUMAREL_EXPORT int32_t Lum_ObtainFxByNameA(void* fx, const char* name) {
  Line line("Lum_ObtainFxByNameA", "fx", FxId(fx));
  line.Add("name", "%s", name != nullptr ? name : "(null)");
  line.Note();
  if (fx == nullptr || name == nullptr) return 0;
  for (const control::StoredSettings& entry : control::CurrentStore()) {
    // The first entry with the name wins, whatever its type; an effect handle has no type to
    // filter by. When none matches, the settings stay as they were and nothing is noted as
    // obtained.
    if (entry.name != name) continue;
    static_cast<Fx*>(fx)->settings = entry.bytes;
    control::NoteObtained(entry.bytes.data(), static_cast<int32_t>(entry.bytes.size()));
    return 1;
  }
  return 0;
}

LUMAREL_EXPORT int32_t Lum_SetGuiNtCallback(void* gui, NotifyCallbackFunction callback) {
  Line line("Lum_SetGuiNtCallback", "gui", GuiId(gui));
  line.Add("callback", "%s", callback ? "set" : "null");
  line.Note();
  if (gui == nullptr) return 0;
  // Null is accepted and removes the callback; later scripted actions then record a result of 0.
  static_cast<Gui*>(gui)->callback = callback;
  return 1;
}

LUMAREL_EXPORT void Lum_SetGuiUsrData(void* gui, void* user) {
  Line line("Lum_SetGuiUsrData", "gui", GuiId(gui));
  line.Add("user", "%p", user);
  line.Note();
  if (gui) static_cast<Gui*>(gui)->user = user;
}

LUMAREL_EXPORT void* Lum_GetGuiUsrData(void* gui) {
  void* user = gui ? static_cast<Gui*>(gui)->user : nullptr;
  Line line("Lum_GetGuiUsrData", "gui", GuiId(gui));
  line.Add("user", "%p", user);
  line.Note();
  return user;
}

LUMAREL_EXPORT int32_t Lum_SetGuiPreview(void* gui, const PreviewInfoRecord* r) {
  Line line("Lum_SetGuiPreview", "gui", GuiId(gui));
  if (r != nullptr)
    line.Add("fps", "%.17g", r->fps)
        .Add("lengthSeconds", "%.17g", r->lengthSeconds)
        .Add("aspect", "%.17g", r->aspect)
        .Add("flags", "%d", r->flags)
        .Add("reserved", "%d", r->reserved);
  line.Note();
  // The record is logged but not kept; the answer says only whether both pointers were given.
  return gui != nullptr && r != nullptr ? 1 : 0;
}

LUMAREL_EXPORT int32_t Lum_GetGuiBoolData(void* gui, int32_t which) {
  // Only selector 1 is answered from the handle; any other selector, or a null handle, gives 0.
  const int32_t value = gui != nullptr && which == 1 ? static_cast<Gui*>(gui)->changed : 0;
  Line line("Lum_GetGuiBoolData", "gui", GuiId(gui));
  line.Add("which", "%d", which).Add("value", "%d", value);
  line.Note();
  return value;
}

// Touching marks the settings as rewritten: a new generation, so the adapter stores them.
LUMAREL_EXPORT void Lum_TouchGuiFx(void* gui) {
  Line("Lum_TouchGuiFx", "gui", GuiId(gui)).Note();
  if (gui) ++static_cast<Gui*>(gui)->generation;
}
