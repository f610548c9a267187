#!/usr/bin/env bash
# Builds the libFuzzer targets of the sound-file readers (AIFF/AIFF-C, WAVE, NeXT/Sun) and
# of the "SND " chunk body with clang, AddressSanitizer and UndefinedBehaviorSanitizer in
# their own build folder, and runs each for a bounded time (default 30 s, or the first
# argument) from a seed corpus of small files made by sox. Fails on any crash, hang
# (10 s per input), leak or sanitizer report.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-30}
build=build/fuzz
jobs=$(nproc 2>/dev/null || echo 2)
targets=(sound_aiff_fuzz sound_wave_fuzz sound_next_fuzz sound_body_fuzz)

CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSUITE_FUZZ=ON \
  -DSUITE_SANITIZE=OFF -DSUITE_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$build" -j "$jobs" --target "${targets[@]}"

corpus=$build/sound-corpus
rm -rf "$corpus"
for t in "${targets[@]}"; do mkdir -p "$corpus/$t" "$corpus/$t-seeds"; done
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

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
run() {
  local target=$1
  echo "fuzzing $target for $seconds s"
  "$build/tests/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=16384 \
    -print_final_stats=1 -artifact_prefix="$build/$target-" "$corpus/$target" "$corpus/$target-seeds" 2>&1 |
    tail -n 12
  return "${PIPESTATUS[0]}"
}
for t in "${targets[@]}"; do run "$t"; done
