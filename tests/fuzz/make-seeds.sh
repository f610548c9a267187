#!/usr/bin/env bash
# Seeds for every fuzz target, written into CORPUS/<target>-seeds: our golden chunk files
# and envelope bodies, model bodies from the independent Python writer, small sound files
# made by sox, documents, track and region bodies cut from our golden documents, and (given
# the voice-track tool) track documents of a short sung tone, led by the render's choice byte.
#   make-seeds.sh CORPUS [VOICE-TRACK]
set -euo pipefail
cd "$(dirname "$0")/../.."
corpus=$1
for t in voice_chunk_fuzz voice_envelope_body_fuzz voice_model_body_fuzz sound_aiff_fuzz sound_wave_fuzz \
         sound_next_fuzz sound_body_fuzz tracks_document_fuzz tracks_body_fuzz tracks_frames_fuzz \
         voice_track_pass_fuzz; do
  mkdir -p "$corpus/$t-seeds"
done

# Seeds from the golden files: whole chunk files (led by the mode byte 0, seek mode) and
# the bare envelope bodies after their 8-byte chunk header.
for f in tests/voice/data/*; do
  name=$(basename "$f")
  { printf '\000'; cat "$f"; } >"$corpus/voice_chunk_fuzz-seeds/$name"
  case "$name" in
    *.env) tail -c +9 "$f" >"$corpus/voice_envelope_body_fuzz-seeds/$name" ;;
  esac
done

# Seeds of the model bodies (frames, codebooks, models, scenes) from the independent writer.
/usr/bin/python3 tests/oracles/voice_model_oracle.py fuzz-seeds "$corpus/voice_model_body_fuzz-seeds"


# Sound files made by sox.
seed() {  # target, sox output options, file name, channels
  sox -R -D -n -r 8000 -c "$4" $2 "$corpus/$1-seeds/$3" synth 0.004 whitenoise 2>/dev/null
}
for c in 1 2; do
  seed sound_aiff_fuzz "-b 16 -t aiff" "16-$c.aiff" $c
  seed sound_aiff_fuzz "-b 24 -t aiff" "24-$c.aiff" $c
  seed sound_aiff_fuzz "-b 8 -t aifc" "8-$c.aifc" $c
  seed sound_aiff_fuzz "-b 16 -t aifc" "16-$c.aifc" $c
  seed sound_wave_fuzz "-b 8 -t wavpcm" "8-$c.wav" $c
  seed sound_wave_fuzz "-b 16 -t wav" "16-$c.wav" $c
  seed sound_wave_fuzz "-b 24 -t wavpcm" "24-$c.wav" $c
  seed sound_next_fuzz "-e mu-law -t au" "mu-$c.au" $c
  seed sound_next_fuzz "-b 16 -e signed-integer -t au" "16-$c.au" $c
  seed sound_next_fuzz "-b 8 -e signed-integer -t au" "8-$c.au" $c
done
# "SND " chunks: type, size, rate, channels, sample count, samples (little-endian).
printf 'SND \x18\x00\x00\x00\x22\x56\x00\x00\x01\x00\x03\x00\x00\x00\x01\x00\xfe\xff\x34\x12' \
  >"$corpus/sound_body_fuzz-seeds/three"
printf 'SND \x12\x00\x00\x00\x44\xac\x00\x00\x02\x00\x00\x00\x00\x00' >"$corpus/sound_body_fuzz-seeds/empty"


# Documents, track and region bodies and frame sequences cut from the golden documents.
/usr/bin/python3 - "$corpus" tests/voice/data/two-generic.sms tests/voice/data/older-form.sms <<'PY'
import struct
import sys

corpus, documents = sys.argv[1], sys.argv[2:]


def save(kind, name, data):
    with open(f"{corpus}/tracks_{kind}_fuzz-seeds/{name}", "wb") as f:
        f.write(data)


def chunks(data, tag):
    at = data.find(tag)
    while at >= 0:
        size = struct.unpack_from("<I", data, at + 4)[0]
        if 8 <= size <= len(data) - at:
            yield data[at + 8:at + size]
        at = data.find(tag, at + 1)


frames = []
for n, path in enumerate(documents):
    data = open(path, "rb").read()
    # Document loader: the first byte chooses keep-open.
    save("document", f"doc{n}-memory", b"\0" + data)
    save("document", f"doc{n}-kept", b"\1" + data)
    # Body readers: the first byte chooses GTRK (even) or RGN (odd).
    for k, body in enumerate(chunks(data, b"GTRK")):
        save("body", f"gtrk{n}-{k}", b"\0" + body)
    for k, body in enumerate(chunks(data, b"RGN ")):
        save("body", f"rgn{n}-{k}", b"\1" + body)
    for body in chunks(data, b"FRM2"):
        frames.append(b"FRM2" + struct.pack("<I", len(body) + 8) + body)

# A track's frames behind the harness's fixed head (12 + index + 4 + a 1063-byte GEN chunk).
block = b"".join(frames[:6])
save("frames", "sequence", b"\0\0\0" + block)
save("frames", "sequence-kept", b"\2\0\0" + block)
count = len(frames[:6])
size = 4 + 16 + 13 * count
index = struct.pack("<IIdI", 1, 0, 1.0, count)
at = 12 + size + 4 + 1063
for frame in frames[:6]:
    time = struct.unpack_from("<d", frame, 12)[0]
    index += struct.pack("<BId", 3, at, time)
    at += len(frame)
for flags in (1, 3):
    save("frames", f"indexed-{flags}", bytes([flags]) + struct.pack("<H", len(index)) + index + block)
PY


# Phoneme dictionary and group bodies from the layout (selector byte first: bit 0 groups),
# and phonetic-group and template texts (selector byte: even groups, odd templates).
mkdir -p "$corpus/phoneme_body_fuzz-seeds" "$corpus/phoneme_text_fuzz-seeds"
/usr/bin/python3 - "$corpus" <<'PY'
import struct
import sys

corpus = sys.argv[1]


def string(text):
    return struct.pack("<i", len(text)) + text.encode()


groups = struct.pack("<I", 2)
groups += string("Vowels") + struct.pack("<i", 2) + struct.pack("<i", 0) + string("a") + struct.pack("<i", 1) + string("e")
groups += string("Silence") + struct.pack("<i", 1) + struct.pack("<i", -1) + string("SIL")
body = struct.pack("<Ii", 4, 2)
for name, voicing in (("a", 0), ("e", 0)):
    body += name.encode().ljust(18, b"\0") + struct.pack("<iii", 0, 0, 0) + bytes([voicing])
body += b"PHG " + struct.pack("<I", 8 + len(groups)) + groups
body += struct.pack("<i", 2)
for name, points in (("ER", [(250.0, 350.0)]), ("a", [(700.0, 100.0), (1200.0, 100.0), (2500.0, 150.0), (3500.0, 200.0)])):
    body += name.encode().ljust(32, b"\0") + struct.pack("<i", len(points))
    for x, y in points:
        body += struct.pack("<dd", x, y)
for selector, data, name in ((0, body, "dictionary"), (2, body, "dictionary-skip"), (1, groups, "groups")):
    with open(f"{corpus}/phoneme_body_fuzz-seeds/{name}", "wb") as f:
        f.write(bytes([selector]) + data)
PY
printf '\000phonetic_group name="Vowels", voiced=true\n\ta\n\te\nphonetic_group name="Stops", voiced=false\r\n\tp\r\ndefault_epr_resonances_templates\n\ttemplate(phoneme="a"):\n\t\t700.000000, 100.000000\n' \
  >"$corpus/phoneme_text_fuzz-seeds/groups"
printf '\001epr_resonances_templates:\n\ttemplate(phoneme="ER"):\n\t\t250.000000, 350.000000\n\ttemplate(phoneme="a"):\n\t\t700.000000, 100.000000\n\n' \
  >"$corpus/phoneme_text_fuzz-seeds/templates"

# Track documents as voice-track analyze writes them, of 70 ms of a sawtooth at 150 Hz and of
# a glide: plain, a fifth up with a harmony voice, whisper and breath, robot stretched, chord
# mode with quantisation.
if [ -n "${2:-}" ]; then
  tones=$(mktemp -d)
  sox -n -r 44100 -c 1 -b 16 "$tones/tone.wav" synth 0.07 sawtooth 150 lowpass 3000 vol 0.5
  sox -n -r 44100 -c 1 -b 16 "$tones/glide.wav" synth 0.07 sawtooth 200:260 lowpass 3000 vol 0.5
  for tone in tone glide; do
    "$2" analyze "$tones/$tone.wav" "$tones/$tone.sms" --quiet >/dev/null
    for choice in 000 003 024 110 240; do
      { printf "\\$choice"; cat "$tones/$tone.sms"; } >"$corpus/voice_track_pass_fuzz-seeds/$tone-$choice"
    done
  done
  rm -rf "$tones"
fi
