#!/usr/bin/env bash
# Real material for the track key and tempo analyses: sox-made chord progressions in three
# keys and click-and-chord loops at three tempi, analysed into tracks by
# track_material_probe (the analyser's track output, then the key levels, band flux, tempo
# and beats), the loops also by aubio's tempo as a peer.
#
# usage: scripts/track-material.sh BUILD_DIR   (a build with the track_material_probe target)
set -euo pipefail
build=${1:-build/release}
probe="$build/tests/voice/model/track_material_probe"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One chord of `seconds` s: the notes plucked together.
chord() {
  local out=$1 seconds=$2
  shift 2
  local parts=()
  for note in "$@"; do
    sox -q -n -r 44100 -c 1 "$work/n-$note.wav" synth "$seconds" ${TIMBRE:-pluck} "$note" vol 0.25
    parts+=("$work/n-$note.wav")
  done
  sox -q -m "${parts[@]}" "$out"
}

# Progressions: I IV V I in C major and G major, i iv V i in A minor; 2 s a chord (or the
# seconds after an @), the whole played twice.
progression() {
  local name=$1
  shift
  local files=()
  local k=0
  for c in "$@"; do
    local seconds=2
    if [[ $c == *@* ]]; then
      seconds=${c#*@}
      c=${c%@*}
    fi
    IFS=, read -r -a notes <<<"$c"
    chord "$work/$name-$k.wav" "$seconds" "${notes[@]}"
    files+=("$work/$name-$k.wav")
    k=$((k + 1))
  done
  sox -q "${files[@]}" "${files[@]}" "$work/$name.wav"
}
progression c-major C3,C4,E4,G4 F3,F4,A4,C5 G3,G4,B4,D5 C3,C4,E4,G4
progression g-major G2,G3,B3,D4 C3,C4,E4,G4 D3,D4,F#4,A4 G2,G3,B3,D4
progression a-minor A2,A3,C4,E4 D3,D4,F4,A4 E3,E4,G#4,B4 A2,A3,C4,E4
# The same with the tonic chord held 4 s and the others 1 s: the key profile weights the
# fifth above the tonic, so an evenly spread cadence can read as the key a fifth below.
progression c-major-held C3,C4,E4,G4@4 F3,F4,A4,C5@1 G3,G4,B4,D5@1 C3,C4,E4,G4@4
progression g-major-held G2,G3,B3,D4@4 C3,C4,E4,G4@1 D3,D4,F#4,A4@1 G2,G3,B3,D4@4
progression a-minor-held A2,A3,C4,E4@4 D3,D4,F4,A4@1 E3,E4,G#4,B4@1 A2,A3,C4,E4@4
# And with the key's scale played up and down over them, 0.5 s a note, as a melody.
melody() {
  local name=$1 over=$2
  shift 2
  local files=()
  local k=0
  for note in "$@"; do
    sox -q -n -r 44100 -c 1 "$work/m-$name-$k.wav" synth 0.5 ${TIMBRE:-pluck} "$note" vol 0.25
    files+=("$work/m-$name-$k.wav")
    k=$((k + 1))
  done
  sox -q "${files[@]}" "$work/m-$name-line.wav"
  local length
  length=$(soxi -D "$work/$over.wav")
  sox -q "$work/m-$name-line.wav" "$work/m-$name-long.wav" repeat 9
  sox -q "$work/m-$name-long.wav" "$work/m-$name-cut.wav" trim 0 "$length"
  sox -q -m "$work/$over.wav" "$work/m-$name-cut.wav" "$work/$name.wav"
}
melody c-major-melody c-major-held C5 D5 E5 F5 G5 A5 B5 C6 B5 A5 G5 F5 E5 D5 C5 C5
melody g-major-melody g-major-held G4 A4 B4 C5 D5 E5 F#5 G5 F#5 E5 D5 C5 B4 A4 G4 G4
melody a-minor-melody a-minor-held A4 B4 C5 D5 E5 F5 G#5 A5 G#5 F5 E5 D5 C5 B4 A4 A4

# Loops: a click and a short chord on every beat, 20 s. Our tempo is folded into 60..120 BPM
# (doubled below 80 only when the beats show a strong subdivision), so 120 and 140 BPM read
# as 60 and 70: the same pulse an octave down.
loop() {
  local bpm=$1
  local beat
  beat=$(python3 -c "print(60.0 / $bpm)")
  sox -q -n -r 44100 -c 1 "$work/click.wav" synth 0.02 square 1500 vol 0.6 fade 0 0.02 0.015
  chord "$work/beat-chord.wav" 0.25 C4 E4 G4
  sox -q -m "$work/click.wav" "$work/beat-chord.wav" "$work/hit.wav"
  sox -q "$work/hit.wav" "$work/beat-$bpm.wav" pad 0 "$(python3 -c "print($beat - 0.25)")"
  local repeats
  repeats=$(python3 -c "print(int(20.0 / $beat) - 1)")
  sox -q "$work/beat-$bpm.wav" "$work/loop-$bpm.wav" repeat "$repeats"
}
for bpm in 90 120 140; do loop "$bpm"; done

for name in c-major g-major a-minor c-major-held g-major-held a-minor-held c-major-melody g-major-melody \
  a-minor-melody; do
  sox -q "$work/$name.wav" -t f32 "$work/$name.f32"
  echo "$name: $("$probe" "$work/$name.f32" | grep '^key')"
done
for bpm in 90 120 140; do
  sox -q "$work/loop-$bpm.wav" -t f32 "$work/loop-$bpm.f32"
  ours=$("$probe" "$work/loop-$bpm.f32" | grep '^tempo')
  # The band flux fed with the full pipeline's mel bands turned into amplitudes instead.
  mel=$("$probe" "$work/loop-$bpm.f32" mel-amplitudes | grep '^tempo')
  # aubio's tempo prints the tempo it found as its last line ("N bpm").
  peer=$(aubio tempo -i "$work/loop-$bpm.wav" 2>/dev/null | grep bpm | tail -1)
  echo "loop $bpm BPM: ours: $ours; from mel amplitudes: $mel; aubio: $peer"
done
