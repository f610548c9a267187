#!/usr/bin/env bash
# Builds the fuzzers of the voice-model containers (the document loader on files in memory,
# the track and region body readers, and a track's frames read with and without the frame
# index) with clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer in their own
# build folder, and runs each for a bounded time (default 30 s, or the first argument) with
# seeds made from our golden documents. Fails on any crash, hang (10 s per input), leak or
# sanitizer report.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-30}
build=build/fuzz
jobs=$(nproc 2>/dev/null || echo 2)

CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSUITE_FUZZ=ON \
  -DSUITE_SANITIZE=OFF -DSUITE_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$build" -j "$jobs" --target tracks_document_fuzz tracks_body_fuzz tracks_frames_fuzz

corpus=$build/corpus-tracks
rm -rf "$corpus"
mkdir -p "$corpus"/{document,body,frames}{,-seeds}
/usr/bin/python3 - "$corpus" tests/voice/data/two-generic.sms tests/voice/data/older-form.sms <<'PY'
import struct
import sys

corpus, documents = sys.argv[1], sys.argv[2:]


def save(kind, name, data):
    with open(f"{corpus}/{kind}-seeds/{name}", "wb") as f:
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
size = 4 + 16 + 12 * count
index = struct.pack("<IIdI", 1, 0, 1.0, count)
at = 12 + size + 4 + 1063
for frame in frames[:6]:
    time = struct.unpack_from("<d", frame, 12)[0]
    index += struct.pack("<Id", at, time)
    at += len(frame)
for flags in (1, 3):
    save("frames", f"indexed-{flags}", bytes([flags]) + struct.pack("<H", len(index)) + index + block)
PY

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
run() {
  local target=$1 work=$2 seeds=$3
  echo "fuzzing $target for $seconds s"
  "$build/tests/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192 \
    -print_final_stats=1 -artifact_prefix="$build/" "$work" "$seeds" 2>&1 | tail -n 12
  return "${PIPESTATUS[0]}"
}
run tracks_document_fuzz "$corpus/document" "$corpus/document-seeds"
run tracks_body_fuzz "$corpus/body" "$corpus/body-seeds"
run tracks_frames_fuzz "$corpus/frames" "$corpus/frames-seeds"
