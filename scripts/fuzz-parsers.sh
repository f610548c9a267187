#!/usr/bin/env bash
# Builds the libFuzzer targets of the sound-file parsers (AIFF/AIFF-C, WAVE, NeXT/Sun) and
# of the "SND " chunk body with clang under AddressSanitizer/UBSan, and runs each for a
# bounded time from a seed corpus of small files made by sox. Any crash, hang (an input
# taking over 10 s), leak or memory blow-up fails the script.
#   FUZZ_SECONDS  time per target (default 30)
#   FUZZ_BUILD    build folder (default build/fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-30}
build=${FUZZ_BUILD:-build/fuzz}
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S tests/fuzz -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$jobs" >/dev/null

seeds="$build/seeds"
rm -rf "$seeds"
mkdir -p "$seeds/aiff" "$seeds/wave" "$seeds/next" "$seeds/sound_body"
make_seed() {  # target, sox output options, file name
  sox -R -D -n -r 8000 -c "$4" $2 "$seeds/$1/$3" synth 0.004 whitenoise 2>/dev/null
}
for c in 1 2; do
  make_seed aiff "-b 16 -t aiff" "16-$c.aiff" $c
  make_seed aiff "-b 24 -t aiff" "24-$c.aiff" $c
  make_seed aiff "-b 8 -t aifc" "8-$c.aifc" $c
  make_seed aiff "-b 16 -t aifc" "16-$c.aifc" $c
  make_seed wave "-b 8 -t wavpcm" "8-$c.wav" $c
  make_seed wave "-b 16 -t wav" "16-$c.wav" $c
  make_seed wave "-b 24 -t wavpcm" "24-$c.wav" $c
  make_seed next "-e mu-law -t au" "mu-$c.au" $c
  make_seed next "-b 16 -e signed-integer -t au" "16-$c.au" $c
  make_seed next "-b 8 -e signed-integer -t au" "8-$c.au" $c
done
# "SND " chunks: header (type, size), rate, channels, sample count, samples (little-endian).
printf 'SND \x18\x00\x00\x00\x22\x56\x00\x00\x01\x00\x03\x00\x00\x00\x01\x00\xfe\xff\x34\x12' >"$seeds/sound_body/three"
printf 'SND \x12\x00\x00\x00\x44\xac\x00\x00\x02\x00\x00\x00\x00\x00' >"$seeds/sound_body/empty"

status=0
for target in aiff wave next sound_body; do
  corpus="$build/corpus/$target"
  mkdir -p "$corpus"
  echo "fuzzing $target for ${seconds}s"
  if ! "$build/fuzz_$target" "$corpus" "$seeds/$target" -max_total_time="$seconds" -timeout=10 \
      -rss_limit_mb=2048 -max_len=16384 -print_final_stats=1 -artifact_prefix="$build/$target-" >"$build/$target.log" 2>&1; then
    echo "fuzz_$target failed; see $build/$target.log"
    tail -n 40 "$build/$target.log"
    status=1
  else
    grep -E "stat::number_of_executed_units|Done" "$build/$target.log" | tail -n 2
  fi
done
exit $status
