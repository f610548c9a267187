/*
 * Keeps one shared state behind a mutex and passes data across it both ways. The setters leave the
 * script, store and failing entry for the Current functions and EntryFails to read; the Note
 * functions add what happened, for the getters to return. Getters hand out copies made under the
 * lock, so a caller can walk one while new entries arrive. The functions that build actions touch
 * no shared state.
 */
#include "hosts/lumarel/LumarelStandInControl.h"

#include <mutex>
#include <utility>

namespace lumarelstandin {
namespace {

// The lock guards all the other fields. A field added here also needs a line in Reset, or its
// value carries over to the next run.
struct ControlState {
  std::mutex lock;
  int loads = 0;
  int unloads = 0;
  std::vector<std::string> calls;
  DialogScript script;
  std::vector<RequestOutcome> outcomes;
  std::string failingEntry;
  std::vector<uint8_t> obtained;
  std::vector<StoredSettings> store;
};

ControlState& State() {
  // Built on the first call, which the language makes thread-safe, so no start-up order between
  // callers matters.
  static ControlState state;
  return state;
}

}  // namespace

DialogAction Request(int32_t code, int32_t flags, int32_t input, int32_t width, int32_t height, double time,
                     int32_t firstRow, intptr_t bufferStride, int32_t bufferRows) {
  DialogAction action;
  action.kind = DialogAction::kRequest;
  action.code = code;
  action.request.flags = flags;
  action.request.input = input;
  action.request.width = width;
  action.request.height = height;
  action.request.time = time;
  action.request.firstRow = firstRow;
  action.request.bufferStride = bufferStride;
  action.bufferRows = bufferRows;
  return action;
}

DialogAction ChangeSettings(std::vector<uint8_t> settings) {
  DialogAction action;
  action.kind = DialogAction::kChangeSettings;
  action.settings = std::move(settings);
  return action;
}

DialogAction Notify(int32_t code) {
  DialogAction action;
  action.kind = DialogAction::kNotify;
  action.code = code;
  return action;
}

void Reset() {
  ControlState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  s.loads = 0;
  s.unloads = 0;
  s.calls.clear();
  s.script = {};
  s.outcomes.clear();
  s.failingEntry.clear();
  s.obtained.clear();
  s.store.clear();
}

int LoadCount() {
  std::lock_guard<std::mutex> guard(State().lock);
  return State().loads;
}

int UnloadCount() {
  std::lock_guard<std::mutex> guard(State().lock);
  return State().unloads;
}

std::vector<std::string> Calls() {
  std::lock_guard<std::mutex> guard(State().lock);
  return State().calls;
}

std::vector<std::string> CallsOf(const std::string& entry) {
  std::vector<std::string> matching;
  // Calls() has let go of the lock before the loop starts. Comparing up to the first space matches
  // whole names: "Lum_New" does not match "Lum_NewGui gui=2". A line without a space is compared
  // whole.
  for (const std::string& line : Calls())
    if (line.compare(0, line.find(' '), entry) == 0) matching.push_back(line);
  return matching;
}

std::string Field(const std::string& line, const std::string& key) {
  // The leading space and the "=" make the key match whole, so "fx" does not find "gfx=1".
  const std::string wanted = " " + key + "=";
  size_t at = line.find(wanted);
  if (at == std::string::npos) return {};
  at += wanted.size();
  // For key "fx" in "Lum_SetRenderFxInput fx=1 index=0", the match at 20 moves to 24, the next
  // space is at 25, and one character, "1", is returned. For the last field find gives npos, and
  // substr cuts the huge length at the line's end.
  return line.substr(at, line.find(' ', at) - at);
}

void SetDialogScript(DialogScript script) {
  std::lock_guard<std::mutex> guard(State().lock);
  State().script = std::move(script);
}

std::vector<RequestOutcome> RequestOutcomes() {
  std::lock_guard<std::mutex> guard(State().lock);
  return State().outcomes;
}

void SetFailingEntry(const std::string& entry) {
  std::lock_guard<std::mutex> guard(State().lock);
  State().failingEntry = entry;
}

std::vector<uint8_t> ObtainedSettings() {
  std::lock_guard<std::mutex> guard(State().lock);
  return State().obtained;
}

void SetStore(std::vector<StoredSettings> store) {
  std::lock_guard<std::mutex> guard(State().lock);
  State().store = std::move(store);
}

void NoteLoad() {
  std::lock_guard<std::mutex> guard(State().lock);
  ++State().loads;
}

void NoteUnload() {
  std::lock_guard<std::mutex> guard(State().lock);
  ++State().unloads;
}

void NoteCall(std::string line) {
  std::lock_guard<std::mutex> guard(State().lock);
  State().calls.push_back(std::move(line));
}

void NoteOutcome(RequestOutcome outcome) {
  std::lock_guard<std::mutex> guard(State().lock);
  State().outcomes.push_back(std::move(outcome));
}

void NoteObtained(const uint8_t* bytes, int32_t size) {
  std::lock_guard<std::mutex> guard(State().lock);
  // A null pointer or a size of 0 or less gives an empty range, which clears the earlier bytes.
  State().obtained.assign(bytes, bytes + (bytes != nullptr && size > 0 ? size : 0));
}

DialogScript CurrentScript() {
  std::lock_guard<std::mutex> guard(State().lock);
  return State().script;
}

std::vector<StoredSettings> CurrentStore() {
  std::lock_guard<std::mutex> guard(State().lock);
  return State().store;
}

bool EntryFails(const char* entry) {
  std::lock_guard<std::mutex> guard(State().lock);
  // The empty test comes first so that "no failing entry" matches nothing, not even an empty name.
  return !State().failingEntry.empty() && State().failingEntry == entry;
}

}  // namespace lumarelstandin
