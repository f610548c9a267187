// The offline transformation's harmony voices: each voice's pitch factor from its own
// transposition, or in chord mode from the chord tone nearest to its interval above the
// quantiser's note. Allocates nothing; one thread at a time, like the engine.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "voice/engine/OfflineFrame.h"
#include "voice/engine/VoiceEngine.h"
#include "voice/base/ParameterSet.h"

namespace {

// Voice k's switch and transposition are ids 193 + 10k and 194 + 10k.

constexpr double kNoteBaseHz = 55.0;
constexpr int32_t kOctave = 12;
constexpr double kHalfOctave = 6.0;

int32_t ReadInt(const ParameterSet& set, SetParam id) {
  return static_cast<int32_t>(std::trunc(set.GetValue(id, 0.0)));
}

}  // namespace

void VoiceEngine::ChooseHarmonyPitches(OfflineFrame& v) {
  v.harmony.fill(1.0f);
  if (!(v.p > 0.0f)) return;
  const ParameterSet& set = *Parameters();
  const bool chordMode = ReadInt(set, SetParam::ChordMode) != 0;
  // The chord ids beyond the table's last chord take the last one.
  const int32_t chord = std::clamp(ReadInt(set, SetParam::Chord), 0, engine_tables::kChordCount - 1);
  const int32_t key = ReadInt(set, SetParam::Key);
  const auto& offsets = chordNotes[static_cast<size_t>(chord)];
  const int32_t noteCount = std::clamp(chordNoteCounts[static_cast<size_t>(chord)], 1, engine_tables::kMaxChordNotes);
  const double pitchNote = kOctave * std::log2(v.p / kNoteBaseHz);

  for (uint32_t k = 0; k < static_cast<uint32_t>(kHarmonyVoices); ++k) {
    // The voice's own parameters follow the frame's time; the chord settings are fixed.
    const double factor =
        set.GetValue(VoiceGroupParam(SetParam::LeadVoice_PitchTransposition, static_cast<int32_t>(k) + 1), v.time);
    if (!chordMode) {
      v.harmony[k] = static_cast<float>(factor);
      continue;
    }
    if (set.GetValue(VoiceGroupParam(SetParam::LeadVoice, static_cast<int32_t>(k) + 1), v.time) == 0.0 ||
        !(factor > 0.0))
      continue;
    // The interval rounds as trunc(x + 0.5): a downward octave gives -11.
    const auto s = static_cast<int32_t>(std::trunc(kOctave * std::log2(factor) + 0.5));
    // The voice's pitch class above the key (0..11, whatever the signs of note and interval).
    const int32_t c = ((previousNote + s - key) % kOctave + kOctave) % kOctave;
    int32_t best = 0;
    int32_t bestDistance = 100;
    for (int32_t i = 0; i < noteCount; ++i) {
      const int32_t o = offsets[static_cast<size_t>(i)];
      for (const int32_t d : {std::abs(c - o), std::abs(c - kOctave - o)}) {
        if (d < bestDistance) {
          bestDistance = d;
          best = i;
        }
      }
    }
    const double y = pitchNote + s;
    double z = key + offsets[static_cast<size_t>(best)];
    while (z > y + kHalfOctave) z -= kOctave;
    while (z < y - kHalfOctave) z += kOctave;
    v.harmony[k] = static_cast<float>(kNoteBaseHz * std::exp2(z / kOctave) / v.p);
  }
}
