// A stand-in for the Lumarel support library, for tests: it exports the library's 29
// entries under their plain names, logs every call with its records, renders by writing
// input 0 inverted into the output, keeps the settings it is given, and plays a scripted
// settings dialog (LumarelStandInControl.h).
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

#define LUMAREL_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using video::lumarel::NotifyCallbackFunction;
using video::lumarel::PreviewInfoRecord;
using video::lumarel::PreviewRequest;
using video::lumarel::RenderInfoRecord;
using video::lumarel::RenderInputRecord;
using video::lumarel::RenderOutputRecord;
namespace control = lumarelstandin;

struct Fx {
  int id = 0;
  std::vector<uint8_t> settings;
  RenderInputRecord inputs[2] = {};
  bool hasInput[2] = {false, false};
  RenderOutputRecord output = {};
  bool hasOutput = false;
  RenderInfoRecord info = {};
};

struct Gui {
  int id = 0;
  std::vector<uint8_t> settings;
  int32_t generation = 1;
  int32_t changed = 0;
  NotifyCallbackFunction callback = nullptr;
  void* user = nullptr;
  control::DialogScript script;
  size_t nextTurn = 0;
};

std::atomic<int> nextId{1};

// A made-up in-memory dialog template: nothing reads it but the presence check.
const uint8_t kDialogTemplate[] = {'L', 'U', 'M', 'D', 'L', 'G', 0, 0};

struct Line {
  std::string text;
  explicit Line(const char* entry) : text(entry) {}
  Line& Add(const char* key, const char* format, ...) __attribute__((format(printf, 3, 4)));
};

Line& Line::Add(const char* key, const char* format, ...) {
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
  if (bytes == nullptr || size <= 0) return "-";
  char pair[3];
  for (int32_t i = 0; i < size && i < 32; ++i) {
    std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
    out += pair;
  }
  if (size > 32) out += "...";
  return out;
}

void Note(Line& line) { control::NoteCall(std::move(line.text)); }

int FxId(void* fx) { return fx ? static_cast<Fx*>(fx)->id : 0; }
int GuiId(void* gui) { return gui ? static_cast<Gui*>(gui)->id : 0; }

uint32_t Inverted(uint32_t pixel) { return pixel ^ 0x00FFFFFFu; }

void RenderInverted(const RenderInputRecord& in, const RenderOutputRecord& out) {
  const int32_t width = in.width < out.width ? in.width : out.width;
  const int32_t height = in.height < out.height ? in.height : out.height;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* source = in.pixels + y * in.stride;
    uint8_t* target = out.pixels + y * out.stride;
    for (int32_t x = 0; x < width; ++x) {
      uint32_t pixel;
      std::memcpy(&pixel, source + 4 * x, 4);
      pixel = Inverted(pixel);
      std::memcpy(target + 4 * x, &pixel, 4);
    }
  }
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

void SendRequest(Gui& gui, const control::DialogAction& action) {
  control::RequestOutcome outcome;
  outcome.code = action.code;
  PreviewRequest request = action.request;
  if (request.bufferStride == 0) request.bufferStride = static_cast<intptr_t>(request.width) * 4;
  const int32_t rows = action.bufferRows > 0 ? action.bufferRows : request.height;
  const size_t size = request.bufferStride > 0 && rows > 0 ? static_cast<size_t>(request.bufferStride) * rows : 0;
  outcome.buffer.assign(size, control::kUnwrittenByte);
  request.buffer = size > 0 ? outcome.buffer.data() : nullptr;

  outcome.result = gui.callback ? gui.callback(&gui, action.code, &request) : 0;
  outcome.request = request;
  outcome.request.buffer = nullptr;
  Line line("NotifyCallback");
  line.Add("gui", "%d", gui.id).Add("code", "%d", action.code);
  LogRequest(line, request);
  line.Add("result", "%d", outcome.result);
  Note(line);
  control::NoteOutcome(std::move(outcome));
}

void SendNotify(Gui& gui, int32_t code) {
  PreviewRequest unused;
  int32_t result = gui.callback ? gui.callback(&gui, code, &unused) : 0;
  Line line("NotifyCallback");
  line.Add("gui", "%d", gui.id).Add("code", "%d", code).Add("result", "%d", result);
  Note(line);
}

void PlayTurn(Gui& gui) {
  if (gui.nextTurn >= gui.script.turns.size()) return;
  const std::vector<control::DialogAction> turn = gui.script.turns[gui.nextTurn++];
  for (const control::DialogAction& action : turn) {
    switch (action.kind) {
      case control::DialogAction::kRequest:
        SendRequest(gui, action);
        break;
      case control::DialogAction::kChangeSettings:
        gui.settings = action.settings;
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
  Line line("Lum_Version");
  Note(line);
  return LUMAREL_STANDIN_VERSION;
}

LUMAREL_EXPORT void* Lum_NewFx() {
  Fx* fx = control::EntryFails("Lum_NewFx") ? nullptr : new Fx;
  if (fx) fx->id = nextId++;
  Line line("Lum_NewFx");
  line.Add("fx", "%d", FxId(fx));
  Note(line);
  return fx;
}

LUMAREL_EXPORT void Lum_FreeFx(void* fx) {
  Line line("Lum_FreeFx");
  line.Add("fx", "%d", FxId(fx));
  Note(line);
  delete static_cast<Fx*>(fx);
}

LUMAREL_EXPORT int32_t Lum_ObtainFx(void* fx, const uint8_t* bytes, int32_t size) {
  Line line("Lum_ObtainFx");
  line.Add("fx", "%d", FxId(fx)).Add("size", "%d", size).Add("bytes", "%s", Hex(bytes, size).c_str());
  Note(line);
  control::NoteObtained(bytes, size);
  if (fx == nullptr) return 0;
  static_cast<Fx*>(fx)->settings.assign(bytes, bytes + (bytes != nullptr && size > 0 ? size : 0));
  return 1;
}

LUMAREL_EXPORT void Lum_ReleaseFx(void* fx) {
  Line line("Lum_ReleaseFx");
  line.Add("fx", "%d", FxId(fx));
  Note(line);
}

LUMAREL_EXPORT int32_t Lum_BeginRenderFxDef(void* fx) {
  Line line("Lum_BeginRenderFxDef");
  line.Add("fx", "%d", FxId(fx));
  Note(line);
  if (fx == nullptr || control::EntryFails("Lum_BeginRenderFxDef")) return 0;
  Fx& f = *static_cast<Fx*>(fx);
  f.hasInput[0] = f.hasInput[1] = false;
  f.hasOutput = false;
  return 1;
}

LUMAREL_EXPORT int32_t Lum_SetRenderFxInput(void* fx, const RenderInputRecord* r) {
  Line line("Lum_SetRenderFxInput");
  line.Add("fx", "%d", FxId(fx));
  if (r != nullptr)
    line.Add("index", "%d", r->index)
        .Add("format", "%d", r->format)
        .Add("pixels", "%p", static_cast<void*>(r->pixels))
        .Add("stride", "%" PRIdPTR, r->stride)
        .Add("width", "%d", r->width)
        .Add("height", "%d", r->height);
  Note(line);
  if (fx == nullptr || r == nullptr || r->index < 0 || r->index > 1 || control::EntryFails("Lum_SetRenderFxInput"))
    return 0;
  Fx& f = *static_cast<Fx*>(fx);
  f.inputs[r->index] = *r;
  f.hasInput[r->index] = true;
  return 1;
}

LUMAREL_EXPORT int32_t Lum_SetRenderFxOutput(void* fx, const RenderOutputRecord* r) {
  Line line("Lum_SetRenderFxOutput");
  line.Add("fx", "%d", FxId(fx));
  if (r != nullptr)
    line.Add("format", "%d", r->format)
        .Add("pixels", "%p", static_cast<void*>(r->pixels))
        .Add("stride", "%" PRIdPTR, r->stride)
        .Add("width", "%d", r->width)
        .Add("height", "%d", r->height);
  Note(line);
  if (fx == nullptr || r == nullptr || control::EntryFails("Lum_SetRenderFxOutput")) return 0;
  Fx& f = *static_cast<Fx*>(fx);
  f.output = *r;
  f.hasOutput = true;
  return 1;
}

LUMAREL_EXPORT int32_t Lum_SetRenderFxInfo(void* fx, const RenderInfoRecord* r) {
  Line line("Lum_SetRenderFxInfo");
  line.Add("fx", "%d", FxId(fx));
  if (r != nullptr)
    line.Add("framesPerSecond", "%.17g", r->framesPerSecond)
        .Add("position", "%.17g", r->position)
        .Add("one", "%.9g", static_cast<double>(r->one))
        .Add("fieldFlags", "%d", r->fieldFlags);
  Note(line);
  if (fx == nullptr || r == nullptr || control::EntryFails("Lum_SetRenderFxInfo")) return 0;
  static_cast<Fx*>(fx)->info = *r;
  return 1;
}

LUMAREL_EXPORT int32_t Lum_RenderFx(void* fx) {
  Line line("Lum_RenderFx");
  line.Add("fx", "%d", FxId(fx));
  Note(line);
  if (fx == nullptr || control::EntryFails("Lum_RenderFx")) return 0;
  Fx& f = *static_cast<Fx*>(fx);
  if (!f.hasInput[0] || !f.hasOutput || f.inputs[0].pixels == nullptr || f.output.pixels == nullptr) return 0;
  RenderInverted(f.inputs[0], f.output);
  return 1;
}

LUMAREL_EXPORT void* Lum_NewGui() {
  Gui* gui = control::EntryFails("Lum_NewGui") ? nullptr : new Gui;
  if (gui) {
    gui->id = nextId++;
    gui->script = control::CurrentScript();
  }
  Line line("Lum_NewGui");
  line.Add("gui", "%d", GuiId(gui));
  Note(line);
  return gui;
}

LUMAREL_EXPORT void Lum_FreeGui(void* gui) {
  Line line("Lum_FreeGui");
  line.Add("gui", "%d", GuiId(gui));
  Note(line);
  delete static_cast<Gui*>(gui);
}

LUMAREL_EXPORT int32_t Lum_SetGuiFx(void* gui, const uint8_t* bytes, int32_t size) {
  Line line("Lum_SetGuiFx");
  line.Add("gui", "%d", GuiId(gui)).Add("size", "%d", size).Add("bytes", "%s", Hex(bytes, size).c_str());
  Note(line);
  if (gui == nullptr) return 0;
  static_cast<Gui*>(gui)->settings.assign(bytes, bytes + (bytes != nullptr && size > 0 ? size : 0));
  return 1;
}

LUMAREL_EXPORT const void* Lum_DlgTmplateGui(void* gui) {
  Line line("Lum_DlgTmplateGui");
  line.Add("gui", "%d", GuiId(gui));
  Note(line);
  return kDialogTemplate;
}

LUMAREL_EXPORT const void* Lum_DlgTmplateGui2(void* gui, int32_t kind) {
  Line line("Lum_DlgTmplateGui2");
  line.Add("gui", "%d", GuiId(gui)).Add("kind", "%d", kind);
  Note(line);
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
  Note(line);
  if (gui == nullptr) return 0;
  if (message != 0x0110 && message != 0x0111) return 0;
  PlayTurn(*static_cast<Gui*>(gui));
  return message == 0x0110 ? 1 : 0;
}

LUMAREL_EXPORT int32_t Lum_GetGuiFx(void* gui, uint8_t* buffer, int32_t capacity) {
  Line line("Lum_GetGuiFx");
  line.Add("gui", "%d", GuiId(gui)).Add("capacity", "%d", capacity);
  Note(line);
  if (gui == nullptr) return -1;
  Gui& g = *static_cast<Gui*>(gui);
  if (g.script.guiFxAnswer) return *g.script.guiFxAnswer;
  const int32_t size = static_cast<int32_t>(g.settings.size());
  if (buffer == nullptr || size > capacity) return -1;
  std::memcpy(buffer, g.settings.data(), g.settings.size());
  return size;
}

LUMAREL_EXPORT int32_t Lum_GetGuiFxGernerationID(void* gui) {
  Line line("Lum_GetGuiFxGernerationID");
  line.Add("gui", "%d", GuiId(gui));
  const int32_t generation = gui ? static_cast<Gui*>(gui)->generation : 0;
  line.Add("generation", "%d", generation);
  Note(line);
  return generation;
}

LUMAREL_EXPORT int32_t Lum_GetNumOfStoreFx(void* gui) {
  Line line("Lum_GetNumOfStoreFx");
  line.Add("gui", "%d", GuiId(gui));
  Note(line);
  return 0;
}

LUMAREL_EXPORT int32_t Lum_GetStoreFx(void* gui, int32_t, uint8_t*, int32_t) {
  Line line("Lum_GetStoreFx");
  line.Add("gui", "%d", GuiId(gui));
  Note(line);
  return -1;
}

#ifndef LUMAREL_STANDIN_WITHOUT_STORE_NAME
LUMAREL_EXPORT int32_t Lum_GetStoreFxName(void* gui, int32_t, char*, int32_t) {
  Line line("Lum_GetStoreFxName");
  line.Add("gui", "%d", GuiId(gui));
  Note(line);
  return 0;
}
#endif

LUMAREL_EXPORT int32_t Lum_SetStoreFxType(void* gui, int32_t) {
  Line line("Lum_SetStoreFxType");
  line.Add("gui", "%d", GuiId(gui));
  Note(line);
  return 0;
}

LUMAREL_EXPORT int32_t Lum_ObtainFxByNameA(void* fx, const char*) {
  Line line("Lum_ObtainFxByNameA");
  line.Add("fx", "%d", FxId(fx));
  Note(line);
  return 0;
}

LUMAREL_EXPORT int32_t Lum_SetGuiNtCallback(void* gui, NotifyCallbackFunction callback) {
  Line line("Lum_SetGuiNtCallback");
  line.Add("gui", "%d", GuiId(gui)).Add("callback", "%s", callback ? "set" : "null");
  Note(line);
  if (gui == nullptr) return 0;
  static_cast<Gui*>(gui)->callback = callback;
  return 1;
}

LUMAREL_EXPORT void Lum_SetGuiUsrData(void* gui, void* user) {
  Line line("Lum_SetGuiUsrData");
  line.Add("gui", "%d", GuiId(gui)).Add("user", "%p", user);
  Note(line);
  if (gui) static_cast<Gui*>(gui)->user = user;
}

LUMAREL_EXPORT void* Lum_GetGuiUsrData(void* gui) {
  void* user = gui ? static_cast<Gui*>(gui)->user : nullptr;
  Line line("Lum_GetGuiUsrData");
  line.Add("gui", "%d", GuiId(gui)).Add("user", "%p", user);
  Note(line);
  return user;
}

LUMAREL_EXPORT int32_t Lum_SetGuiPreview(void* gui, const PreviewInfoRecord* r) {
  Line line("Lum_SetGuiPreview");
  line.Add("gui", "%d", GuiId(gui));
  if (r != nullptr)
    line.Add("fps", "%.17g", r->fps)
        .Add("lengthSeconds", "%.17g", r->lengthSeconds)
        .Add("aspect", "%.17g", r->aspect)
        .Add("flags", "%d", r->flags)
        .Add("reserved", "%d", r->reserved);
  Note(line);
  return gui != nullptr && r != nullptr ? 1 : 0;
}

LUMAREL_EXPORT int32_t Lum_GetGuiBoolData(void* gui, int32_t which) {
  const int32_t value = gui != nullptr && which == 1 ? static_cast<Gui*>(gui)->changed : 0;
  Line line("Lum_GetGuiBoolData");
  line.Add("gui", "%d", GuiId(gui)).Add("which", "%d", which).Add("value", "%d", value);
  Note(line);
  return value;
}

// Touching marks the settings as rewritten: a new generation, so the adapter stores them.
LUMAREL_EXPORT void Lum_TouchGuiFx(void* gui) {
  Line line("Lum_TouchGuiFx");
  line.Add("gui", "%d", GuiId(gui));
  Note(line);
  if (gui) ++static_cast<Gui*>(gui)->generation;
}
