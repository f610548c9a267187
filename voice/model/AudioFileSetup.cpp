// Setups for new files, and the instruments, loops and markers of setups and handles.
// Ids are looked up by linear search: files hold a handful of each.
#include <new>

#include "voice/model/AudioFile.h"
#include "voice/model/ParamValueList.h"

namespace {

// Sets only the id and the two marker ids; the other fields keep the values AudioFileLoop itself
// starts with.
AudioFileLoop DefaultLoop(uint32_t id, uint16_t startMarker, uint16_t endMarker) {
  AudioFileLoop loop;
  loop.id = id;
  loop.startMarker = startMarker;
  loop.endMarker = endMarker;
  return loop;
}

// Gives the first match, so of two instruments with the same id the later one is out of reach. A
// null handle gives null as well, which lets callers treat a bad handle and an unknown id as one
// case. The pointer refers into the handle's own list.
AudioFileInstrument* FindInstrument(AudioFileHandle* h, int id) {
  if (h == nullptr) return nullptr;
  for (AudioFileInstrument& inst : h->instruments) {
    // The id is converted to unsigned just as AudioFileInitInstIds does on storing, so a negative
    // id still matches: -1 is 4294967295 on both sides.
    if (inst.id == static_cast<uint32_t>(id)) return &inst;
  }
  return nullptr;
}

// Works as FindInstrument does: the first match, or null for an unknown id or a null handle.
AudioFileLoop* FindLoop(AudioFileHandle* h, int id) {
  if (h == nullptr) return nullptr;
  for (AudioFileLoop& loop : h->loops) {
    if (loop.id == static_cast<uint32_t>(id)) return &loop;
  }
  return nullptr;
}

// Marker ids compare as signed 16-bit numbers.
template <typename Owner>
AudioFileMarker* FindMarker(Owner* owner, int id) {
  if (owner == nullptr) return nullptr;
  for (AudioFileMarker& m : owner->markers) {
    // Both sides are cut to 16 bits, so 65535 finds the same marker as -1, and 65537 finds marker
    // 1.
    if (static_cast<int16_t>(m.id) == static_cast<int16_t>(id)) return &m;
  }
  return nullptr;
}

bool InRange(long v, long low, long high) { return v >= low && v <= high; }

}  // namespace

// Gives a setup that is usable at once: two loops, four unnamed markers at frame 0 and one
// instrument. The caller owns it and gives it back through AudioFileFreeSetup.
AudioFileSetup* AudioFileNewSetup() {
  AudioFileSetup* setup = new (std::nothrow) AudioFileSetup;
  if (setup == nullptr) {
    AudioFileReportError(AudioFileError::kNoSetupMemory);
    return nullptr;
  }
  // Loop 1 runs from marker 1 to 2 and loop 2 from marker 3 to 4. The next line must therefore
  // make the markers 1 to 4, or these loops would name markers that do not exist.
  setup->loops = {DefaultLoop(1, 1, 2), DefaultLoop(2, 3, 4)};
  for (uint16_t id = 1; id <= 4; ++id) setup->markers.push_back(AudioFileMarker{id, 0, std::string()});
  setup->instruments.assign(1, AudioFileInstrument{});
  return setup;
}

// Null is allowed, since delete ignores it.
void AudioFileFreeSetup(AudioFileSetup* setup) { delete setup; }

// Like the other format setters below, this stores the value unchecked and does nothing for a null
// setup.
void AudioFileInitFileFormat(AudioFileSetup* setup, int format) {
  if (setup) setup->fileFormat = format;
}
// The track is ignored, here and in the other calls that take one, because a setup holds a single
// set of format values.
void AudioFileInitChannels(AudioFileSetup* setup, int /*track*/, int channels) {
  if (setup) setup->channels = channels;
}
void AudioFileInitSampleFormat(AudioFileSetup* setup, int /*track*/, int format, int width) {
  if (setup == nullptr) return;
  setup->sampleFormat = format;
  setup->sampleWidth = width;
}
void AudioFileInitByteOrder(AudioFileSetup* setup, int /*track*/, int order) {
  if (setup) setup->byteOrder = order;
}
void AudioFileInitRate(AudioFileSetup* setup, int /*track*/, double rate) {
  if (setup) setup->rate = rate;
}

// Instruments.

void AudioFileInitInstIds(AudioFileSetup* setup, const int* ids, int n) {
  if (setup == nullptr || ids == nullptr || n < 1 || static_cast<size_t>(n) == setup->instruments.size()) return;
  // Each instrument starts again from default values, so whatever the old ones held is lost; just
  // the ids come from the caller.
  setup->instruments.assign(static_cast<size_t>(n), AudioFileInstrument{});
  for (int i = 0; i < n; ++i) setup->instruments[static_cast<size_t>(i)].id = static_cast<uint32_t>(ids[i]);
}

// Returns the number of instruments. With a null array it only counts, so a caller can ask first,
// make an array of that size and call again; the array must have room for every id.
int AudioFileGetInstIds(AudioFileHandle* h, int* ids) {
  // The comma expression reports the error first and then yields -1 as the result.
  if (h == nullptr) return AudioFileReportError(AudioFileError::kBadFileHandle), -1;
  if (ids != nullptr) {
    for (size_t i = 0; i < h->instruments.size(); ++i) ids[i] = static_cast<int>(h->instruments[i].id);
  }
  return static_cast<int>(h->instruments.size());
}

// Works in two passes over the parameter: the first checks the value, the second stores it. A
// refused value thus leaves the instrument as it was. An unknown parameter and a value out of
// range report the same error.
int AudioFileSetInstParamLong(AudioFileHandle* h, int inst, int param, long value) {
  AudioFileInstrument* in = FindInstrument(h, inst);
  if (in == nullptr) return AudioFileReportError(AudioFileError::kBadInstrumentId), -1;
  bool valid = true;
  switch (param) {
    case kInstBaseNote:
    case kInstLowNote:
    // Values of 0 to 127 fit in a signed byte, so the narrowing store below loses nothing.
    case kInstHighNote: valid = InRange(value, 0, 127); break;
    case kInstLowVelocity:
    case kInstHighVelocity: valid = InRange(value, 1, 127); break;
    case kInstSustainLoopId:
    // Loop ids start at 1 here. Whether the handle has a loop with that id is not checked.
    case kInstReleaseLoopId: valid = value >= 1; break;
    case kInstDetune:
    case kInstGain: break;
    default: valid = false;
  }
  if (!valid) return AudioFileReportError(AudioFileError::kBadInstrumentParamId), -1;
  // No default is needed: the first switch has already turned away every parameter that is not
  // listed here.
  switch (param) {
    case kInstBaseNote: in->baseNote = static_cast<int8_t>(value); break;
    case kInstDetune: in->detune = static_cast<int8_t>(value); break;
    case kInstLowNote: in->lowNote = static_cast<int8_t>(value); break;
    case kInstHighNote: in->highNote = static_cast<int8_t>(value); break;
    case kInstLowVelocity: in->lowVelocity = static_cast<int8_t>(value); break;
    case kInstHighVelocity: in->highVelocity = static_cast<int8_t>(value); break;
    case kInstGain: in->gain = static_cast<uint16_t>(value); break;
    case kInstSustainLoopId: in->sustainLoopId = static_cast<uint32_t>(value); break;
    case kInstReleaseLoopId: in->releaseLoopId = static_cast<uint32_t>(value); break;
  }
  return 0;
}

// An unknown instrument or parameter gives 0 without a report, which looks the same as a stored 0.
// Callers that must tell them apart check the instrument first, as AudioFileGetInstParams does.
long AudioFileGetInstParamLong(AudioFileHandle* h, int inst, int param) {
  const AudioFileInstrument* in = FindInstrument(h, inst);
  if (in == nullptr) return 0;
  switch (param) {
    case kInstBaseNote: return in->baseNote;
    case kInstDetune: return in->detune;
    case kInstLowNote: return in->lowNote;
    case kInstHighNote: return in->highNote;
    case kInstLowVelocity: return in->lowVelocity;
    case kInstHighVelocity: return in->highVelocity;
    case kInstGain: return in->gain;
    case kInstSustainLoopId: return static_cast<long>(in->sustainLoopId);
    case kInstReleaseLoopId: return static_cast<long>(in->releaseLoopId);
  }
  return 0;
}

// Goes through the entries in order and does not stop at a refused one. With base note 60, low
// velocity 0 and high note 72, both notes are stored, the velocity is refused and the result is
// -1.
int AudioFileSetInstParams(AudioFileHandle* h, int inst, ParamValueList* list, int n) {
  if (list == nullptr) return -1;
  int result = 0;
  for (int i = 0; i < n && i < list->Count(); ++i) {
    // An entry of another type is passed over and does not make the result -1.
    if (list->GetValueType(i) != ParamValueList::kInteger) continue;
    long value = 0;
    list->GetValue(i, &value);
    if (AudioFileSetInstParamLong(h, inst, list->GetParam(i), value) != 0) result = -1;
  }
  return result;
}

int AudioFileGetInstParams(AudioFileHandle* h, int inst, ParamValueList* list, int n) {
  if (list == nullptr) return -1;
  // Checked once before the loop, because AudioFileGetInstParamLong would answer 0 for a missing
  // instrument and the list would fill with zeros.
  if (FindInstrument(h, inst) == nullptr) return AudioFileReportError(AudioFileError::kBadInstrumentId), -1;
  for (int i = 0; i < n && i < list->Count(); ++i) {
    // The entry becomes an integer, whatever type it had, before its value is written.
    list->SetValueType(i, ParamValueList::kInteger);
    const long value = AudioFileGetInstParamLong(h, inst, list->GetParam(i));
    list->SetValue(i, &value);
  }
  return 0;
}

// Loops.

void AudioFileInitLoopIds(AudioFileSetup* setup, int /*inst*/, const int* ids, int n) {
  if (setup == nullptr) return;
  // The old loops go even when no ids follow, so null ids or a count below 1 leave the setup
  // without loops.
  setup->loops.clear();
  // Every loop made here starts out on the same two markers, 1 and 2.
  for (int i = 0; ids != nullptr && i < n; ++i) setup->loops.push_back(DefaultLoop(static_cast<uint32_t>(ids[i]), 1, 2));
}

int AudioFileGetLoopIds(AudioFileHandle* h, int /*inst*/, int* ids) {
  // A null handle counts as having no loops and is not reported, unlike in the instrument and
  // marker versions.
  if (h == nullptr || h->loops.empty()) return 0;
  if (ids != nullptr) {
    for (size_t i = 0; i < h->loops.size(); ++i) ids[i] = static_cast<int>(h->loops[i].id);
  }
  return static_cast<int>(h->loops.size());
}

int AudioFileSetLoopMode(AudioFileHandle* h, int /*inst*/, int loop, int mode) {
  AudioFileLoop* l = FindLoop(h, loop);
  if (l == nullptr) return AudioFileReportError(AudioFileError::kBadLoopId), -1;
  l->mode = static_cast<uint16_t>(mode);
  return 0;
}

int AudioFileGetLoopMode(AudioFileHandle* h, int /*inst*/, int loop) {
  const AudioFileLoop* l = FindLoop(h, loop);
  if (l == nullptr) return AudioFileReportError(AudioFileError::kBadLoopId), -1;
  // The mode is held as unsigned 16 bits; the signed cast brings a stored 65535 back as the -1 it
  // was set from.
  return static_cast<int16_t>(l->mode);
}

int AudioFileSetLoopCount(AudioFileHandle* h, int /*inst*/, int loop, int count) {
  AudioFileLoop* l = FindLoop(h, loop);
  if (l == nullptr) return AudioFileReportError(AudioFileError::kBadLoopId), -1;
  l->count = static_cast<uint32_t>(count);
  return 0;
}

// An unknown loop gives -1 without a report, whereas AudioFileGetLoopMode reports it.
int AudioFileGetLoopCount(AudioFileHandle* h, int /*inst*/, int loop) {
  const AudioFileLoop* l = FindLoop(h, loop);
  return l ? static_cast<int>(l->count) : -1;
}

void AudioFileSetLoopStart(AudioFileHandle* h, int /*inst*/, int loop, int marker) {
  // The marker id is stored without looking for such a marker, and an unknown loop is silently
  // ignored.
  if (AudioFileLoop* l = FindLoop(h, loop)) l->startMarker = static_cast<uint16_t>(marker);
}

int AudioFileGetLoopStart(AudioFileHandle* h, int /*inst*/, int loop) {
  const AudioFileLoop* l = FindLoop(h, loop);
  return l ? l->startMarker : -1;
}

void AudioFileSetLoopEnd(AudioFileHandle* h, int /*inst*/, int loop, int marker) {
  if (AudioFileLoop* l = FindLoop(h, loop)) l->endMarker = static_cast<uint16_t>(marker);
}

int AudioFileGetLoopEnd(AudioFileHandle* h, int /*inst*/, int loop) {
  const AudioFileLoop* l = FindLoop(h, loop);
  return l ? l->endMarker : -1;
}

// Nothing is stored, as there is only one track; the call just reports an unknown loop.
void AudioFileSetLoopTrack(AudioFileHandle* h, int /*inst*/, int loop, int /*track*/) {
  if (FindLoop(h, loop) == nullptr) AudioFileReportError(AudioFileError::kBadLoopId);
}

int AudioFileGetLoopTrack(AudioFileHandle* h, int /*inst*/, int loop) {
  if (FindLoop(h, loop) == nullptr) return AudioFileReportError(AudioFileError::kBadLoopId), -1;
  return kAudioFileTrack;
}

// A loop holds marker ids, not frames, so this moves the marker that the loop starts at. Any other
// loop that uses the same marker moves with it.
int AudioFileSetLoopStartFrame(AudioFileHandle* h, int /*inst*/, int loop, int frame) {
  const AudioFileLoop* l = FindLoop(h, loop);
  // Marker id 0 means that the loop has no start marker.
  if (l == nullptr || l->startMarker < 1) return -1;
  AudioFileSetMarkPosition(h, kAudioFileTrack, l->startMarker, frame);
  return 0;
}

int AudioFileSetLoopEndFrame(AudioFileHandle* h, int /*inst*/, int loop, int frame) {
  const AudioFileLoop* l = FindLoop(h, loop);
  if (l == nullptr || l->endMarker < 1) return -1;
  AudioFileSetMarkPosition(h, kAudioFileTrack, l->endMarker, frame);
  return 0;
}

// Goes from the loop to its marker to the marker's position. A missing loop or a missing marker is
// reported and gives -1.
int AudioFileGetLoopStartFrame(AudioFileHandle* h, int /*inst*/, int loop) {
  const AudioFileLoop* l = FindLoop(h, loop);
  if (l == nullptr) return AudioFileReportError(AudioFileError::kBadLoopId), -1;
  return AudioFileGetMarkPosition(h, kAudioFileTrack, l->startMarker);
}

int AudioFileGetLoopEndFrame(AudioFileHandle* h, int /*inst*/, int loop) {
  const AudioFileLoop* l = FindLoop(h, loop);
  if (l == nullptr) return AudioFileReportError(AudioFileError::kBadLoopId), -1;
  return AudioFileGetMarkPosition(h, kAudioFileTrack, l->endMarker);
}

// Markers.

void AudioFileInitMarkIds(AudioFileSetup* setup, int /*track*/, const int* ids, int n) {
  if (setup == nullptr) return;
  // Replaces all markers but leaves the loops alone, so loops may go on naming ids that are gone.
  // New markers are unnamed and stand at frame 0.
  setup->markers.clear();
  for (int i = 0; ids != nullptr && i < n; ++i)
    setup->markers.push_back(AudioFileMarker{static_cast<uint16_t>(ids[i]), 0, std::string()});
}

void AudioFileInitMarkName(AudioFileSetup* setup, int /*track*/, int id, const char* name) {
  AudioFileMarker* m = FindMarker(setup, id);
  if (m == nullptr) return AudioFileReportError(AudioFileError::kBadMarkerId);
  // A null name is stored as an empty one, since a std::string cannot be assigned from a null
  // pointer.
  m->name = name ? name : "";
}

int AudioFileGetMarkIds(AudioFileHandle* h, int /*track*/, int* ids) {
  if (h == nullptr) return AudioFileReportError(AudioFileError::kBadFileHandle), -1;
  if (ids != nullptr) {
    // Ids come out as signed 16-bit numbers, in step with FindMarker: a stored 65535 is given as
    // -1.
    for (size_t i = 0; i < h->markers.size(); ++i) ids[i] = static_cast<int16_t>(h->markers[i].id);
  }
  return static_cast<int>(h->markers.size());
}

// The text belongs to the marker and must not be freed; it is good only until the name changes or
// the marker goes away.
const char* AudioFileGetMarkName(AudioFileHandle* h, int /*track*/, int id) {
  const AudioFileMarker* m = FindMarker(h, id);
  if (m == nullptr) return AudioFileReportError(AudioFileError::kBadMarkerId), nullptr;
  return m->name.c_str();
}

int AudioFileGetMarkPosition(AudioFileHandle* h, int /*track*/, int id) {
  const AudioFileMarker* m = FindMarker(h, id);
  if (m == nullptr) return AudioFileReportError(AudioFileError::kBadMarkerId), -1;
  return static_cast<int>(m->position);
}

void AudioFileSetMarkPosition(AudioFileHandle* h, int /*track*/, int id, int frame) {
  AudioFileMarker* m = FindMarker(h, id);
  if (m == nullptr) return AudioFileReportError(AudioFileError::kBadMarkerId);
  m->position = static_cast<uint32_t>(frame);
}
