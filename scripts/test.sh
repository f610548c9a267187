#!/usr/bin/env bash
# Builds the deliverables, hosts and tests with AddressSanitizer and UndefinedBehaviorSanitizer,
# and runs the tests. The benchmarks, which no test runs, are left to the release build.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/asan
jobs=$(nproc 2>/dev/null || echo 2)

scripts/install-deps.sh
# Ninja for a new build folder (an existing one keeps the generator it was made with).
generator=()
if [ ! -f "$build/CMakeCache.txt" ] && command -v ninja >/dev/null; then
  generator=(-G Ninja)
fi
# Line tables only (-g1): sanitizer reports keep their file and line, and the build is
# lighter than with full debug information. The test programs' own code is compiled
# without optimisation: optimising test bodies took most of the build's time, while the
# deliverables, libraries and hosts they drive keep -O2. Each test program runs as two
# processes sharing its tests out instead of one process per test: starting and leaving
# a sanitized process cost more than most tests. The test programs share one precompiled
# header of the test framework, and their sources are compiled eight to a unit: each
# source compiled alone spent most of its time on the same templates as the others.
# Everything links with lld, in half the time of the default linker.
cmake -S . -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSUITE_SANITIZE=ON \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  -DSUITE_TEST_COMPILE_OPTIONS=-O0 -DSUITE_TEST_SHARDS=2 -DSUITE_TEST_PCH=ON -DSUITE_TEST_UNITY=8 \
  -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld \
  -DCMAKE_MODULE_LINKER_FLAGS=-fuse-ld=lld -DSUITE_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$build" --output-on-failure -j "$jobs"

# Race checks of the voice plug-in's parameter changes against processing (ThreadSanitizer).
scripts/test-voice-threads.sh
# Bounded fuzzing of every reader of file bytes: a minute and a quarter in all, so that the
# whole run stays well inside CI's time on two cores.
scripts/fuzz.sh --total 75
