#!/usr/bin/env bash
# Builds the thread tests with ThreadSanitizer in its own build folder and runs them: a
# second thread changes the voice plug-in's parameters and programs while blocks are
# processed, DeFlicker effects render from several threads and inside a host's fetch, and
# Lumarel effect objects load and unload the support library on eight threads.
# Fails on any data race the sanitizer reports. Built with clang, whose thread sanitizer
# build takes a fraction of g++'s time for the same code (a build folder made before keeps
# the compiler it was made with).
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/tsan
jobs=$(nproc 2>/dev/null || echo 2)

CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSUITE_SANITIZE=OFF \
  -DSUITE_BENCH=OFF \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" -DSUITE_TEST_UNITY=8 \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread -fuse-ld=lld" -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=thread -fuse-ld=lld" \
  -DCMAKE_MODULE_LINKER_FLAGS="-fsanitize=thread -fuse-ld=lld" >/dev/null
cmake --build "$build" -j "$jobs" --target voice_thread_tests video_thread_tests video_lumarel_library_tests
TSAN_OPTIONS="halt_on_error=1 exitcode=66 ${TSAN_OPTIONS:-}" "$build/tests/voice/voice_thread_tests"
TSAN_OPTIONS="halt_on_error=1 exitcode=66 ${TSAN_OPTIONS:-}" "$build/tests/video_thread_tests"
TSAN_OPTIONS="halt_on_error=1 exitcode=66 ${TSAN_OPTIONS:-}" "$build/tests/video_lumarel_library_tests" \
  --gtest_filter='LumarelLibrary.*Thread*'
