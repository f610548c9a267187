#!/usr/bin/env bash
# Builds every libFuzzer target with clang, AddressSanitizer and UndefinedBehaviorSanitizer
# in its own build folder, and runs each for a bounded time from its seeds: 20 s each by
# default, the first argument's seconds each, or `--total S` shared out between the
# targets (at least 5 s each), as many at once as there are cores. Fails on any crash, hang
# (10 s per input), leak or sanitizer report; a crashing input is kept as
# build/fuzz/<target>-crash-*.
set -euo pipefail
cd "$(dirname "$0")/.."

total=
seconds=20
if [ "${1:-}" = "--total" ]; then
  total=${2:?--total takes seconds}
elif [ -n "${1:-}" ]; then
  seconds=$1
fi
build=build/fuzz
jobs=$(nproc 2>/dev/null || echo 2)

# Target and the longest input it is given.
targets=(
  "voice_chunk_fuzz 4096" "voice_envelope_body_fuzz 4096" "voice_model_body_fuzz 4096"
  "sound_aiff_fuzz 16384" "sound_wave_fuzz 16384" "sound_next_fuzz 16384" "sound_body_fuzz 16384"
  "tracks_document_fuzz 8192" "tracks_body_fuzz 8192" "tracks_frames_fuzz 8192"
  "phoneme_body_fuzz 8192" "phoneme_text_fuzz 4096" "voice_track_pass_fuzz 131072"
)
names=()
for t in "${targets[@]}"; do names+=("${t%% *}"); done
if [ -n "$total" ]; then
  seconds=$(( total / ${#targets[@]} ))
  [ "$seconds" -ge 5 ] || seconds=5
fi

CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSUITE_FUZZ=ON \
  -DSUITE_SANITIZE=OFF -DSUITE_BENCH=OFF \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined -fuse-ld=lld" >/dev/null
# voice-track writes the seeds of the offline pass's target.
cmake --build "$build" -j "$jobs" --target "${names[@]}" voice-track

corpus=$build/corpus
rm -rf "$corpus"
tests/fuzz/make-seeds.sh "$corpus" "$build/hosts/vst2/voice-track"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# The targets run side by side, one per core, each for its full time: every target gets the
# time it would get alone while the run takes a fraction of it.
fuzz() {  # target, longest input; run in the background, so the fuzzer takes the job's place
  mkdir -p "$corpus/$1"
  exec "$build/tests/fuzz/$1" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="$2" \
    -print_final_stats=1 -artifact_prefix="$build/$1-" "$corpus/$1" "$corpus/$1-seeds" >"$build/$1.log" 2>&1
}
declare -A running=()
# Waits for one target, shows the end of its output, and stops everything if it failed.
finish_one() {
  local pid status=0
  wait -n -p pid "${!running[@]}" || status=$?
  local target=${running[$pid]}
  unset "running[$pid]"
  echo "fuzzing $target for $seconds s"
  tail -n 12 "$build/$target.log"
  if [ "$status" -ne 0 ]; then
    echo "$target failed ($status)"
    for other in "${!running[@]}"; do kill "$other" 2>/dev/null || true; done
    exit "$status"
  fi
}
for t in "${targets[@]}"; do
  [ "${#running[@]}" -lt "$jobs" ] || finish_one
  fuzz "${t%% *}" "${t##* }" &
  running[$!]=${t%% *}
done
while [ "${#running[@]}" -gt 0 ]; do finish_one; done
