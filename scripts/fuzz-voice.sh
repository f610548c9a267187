#!/usr/bin/env bash
# Builds the voice chunk fuzzers with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer in their own build folder, and runs each for a bounded time
# (default 30 s, or the first argument) with our golden chunk files as seeds. Fails on any
# crash, hang (10 s per input), leak or sanitizer report.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-30}
build=build/fuzz
jobs=$(nproc 2>/dev/null || echo 2)

CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSUITE_FUZZ=ON \
  -DSUITE_SANITIZE=OFF -DSUITE_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$build" -j "$jobs" --target voice_chunk_fuzz voice_envelope_body_fuzz voice_model_body_fuzz

# Seeds from the golden files: whole chunk files (led by the mode byte 0, seek mode) and
# the bare envelope bodies after their 8-byte chunk header.
corpus=$build/corpus
rm -rf "$corpus"
mkdir -p "$corpus/chunk-seeds" "$corpus/chunk" "$corpus/body-seeds" "$corpus/body"
for f in tests/voice/data/*; do
  name=$(basename "$f")
  { printf '\000'; cat "$f"; } >"$corpus/chunk-seeds/$name"
  case "$name" in
    *.env) tail -c +9 "$f" >"$corpus/body-seeds/$name" ;;
  esac
done

# Seeds of the model bodies (frames, codebooks, models, scenes) from the independent writer.
mkdir -p "$corpus/model-seeds" "$corpus/model"
/usr/bin/python3 tests/oracles/voice_model_oracle.py fuzz-seeds "$corpus/model-seeds"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
run() {
  local target=$1 work=$2 seeds=$3
  echo "fuzzing $target for $seconds s"
  "$build/tests/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
    -print_final_stats=1 -artifact_prefix="$build/" "$work" "$seeds" 2>&1 | tail -n 12
  return "${PIPESTATUS[0]}"
}
run voice_chunk_fuzz "$corpus/chunk" "$corpus/chunk-seeds"
run voice_envelope_body_fuzz "$corpus/body" "$corpus/body-seeds"
run voice_model_body_fuzz "$corpus/model" "$corpus/model-seeds"
