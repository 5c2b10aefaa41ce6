#!/usr/bin/env bash
# Builds and runs the test suite.
#   TLVN_SANITIZE=address  under AddressSanitizer and UndefinedBehaviorSanitizer
#   TLVN_SANITIZE=thread   under ThreadSanitizer
#   TLVN_JOBS=4            at most this many build and test jobs
set -euo pipefail
cd "$(dirname "$0")/.."

sanitize="${TLVN_SANITIZE:-}"
build="build${sanitize:+-$sanitize}"
bench=ON
[ -n "$sanitize" ] && bench=OFF

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTLVN_SANITIZE="$sanitize" -DTLVN_BUILD_BENCH="$bench" >/dev/null
cmake --build "$build" ${TLVN_JOBS:+-j "$TLVN_JOBS"}

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
ctest --test-dir "$build" --output-on-failure -j "${TLVN_JOBS:-$(nproc)}" --timeout 300
