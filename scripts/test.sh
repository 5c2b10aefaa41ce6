#!/usr/bin/env bash
# Builds and runs the test suite against one build of the library.
#   TLVN_LIBRARY=tlvnlib2  the Clang/libstdc++ build, tlvnlib3 the Clang/libc++
#                          one (default tlvnlib, GCC/libstdc++)
#   TLVN_SANITIZE=address  tlvnlib under AddressSanitizer and UndefinedBehaviorSanitizer
#   TLVN_SANITIZE=thread   tlvnlib under ThreadSanitizer
#   TLVN_BUILD_BENCH=OFF   leaves the benchmarks out of the tlvnlib build
#   TLVN_JOBS=n            at most n compilers and tests at a time (default: all cores)
# Each is a preset of CMakePresets.json with its own build folder.
set -euo pipefail
cd "$(dirname "$0")/.."

sanitize="${TLVN_SANITIZE:-}"
preset="${TLVN_LIBRARY:-tlvnlib}${sanitize:+-$sanitize}"
jobs="${TLVN_JOBS:-$(nproc)}"
options=()
[ -n "${TLVN_BUILD_BENCH:-}" ] && options+=(-DTLVN_BUILD_BENCH="$TLVN_BUILD_BENCH")

cmake --preset "$preset" "${options[@]}" >/dev/null
cmake --build --preset "$preset" -j "$jobs"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
ctest --preset "$preset" -j "$jobs" --timeout 300
