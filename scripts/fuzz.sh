#!/usr/bin/env bash
# Builds the libFuzzer targets (clang 14, ASan+UBSan, leak detection on) and
# runs each for a bounded time, starting from its corpus in fuzz/corpus; then
# runs the soak benchmark briefly under the same sanitizers.
#   TLVN_FUZZ_SECONDS=45   seconds per target (run longer by hand, e.g. 3600)
#   TLVN_FUZZ_TARGETS="fuzz_ucp fuzz_live"   only these targets
#   TLVN_SOAK_CYCLES=300   soak cycles per driver
# New inputs go to build-fuzz/corpus/<target> (not into the tree). A finding
# fails the script; its input is left in build-fuzz/findings/: add it to
# fuzz/corpus/<target>/ as regression-<name> and write a test for it.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${TLVN_FUZZ_SECONDS:-45}"
build=build-fuzz
cxx="${TLVN_FUZZ_CXX:-clang++-14}"

cmake -S fuzz -B "$build" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" >/dev/null
cmake --build "$build" -j "${TLVN_JOBS:-2}"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

targets="${TLVN_FUZZ_TARGETS:-$(cd fuzz && ls fuzz_*.cpp | sed 's/\.cpp$//')}"
mkdir -p "$build/findings"
failed=()
for target in $targets; do
  work="$build/corpus/$target"
  mkdir -p "$work"
  echo "== $target: ${seconds}s"
  if ! "$build/$target" "$work" "fuzz/corpus/$target" -max_total_time="$seconds" -timeout=20 \
      -rss_limit_mb=2560 -artifact_prefix="$build/findings/$target-" -print_final_stats=1 \
      >"$build/$target.log" 2>&1; then
    failed+=("$target")
    tail -n 60 "$build/$target.log"
  fi
  grep -E "^stat::number_of_executed_units|^Done" "$build/$target.log" || true
done

echo "== soak: ${TLVN_SOAK_CYCLES:-300} cycles per driver"
if ! TLVN_SOAK_CYCLES="${TLVN_SOAK_CYCLES:-300}" "$build/bench_soak" >"$build/soak.log" 2>&1 \
    || grep -q "ERROR OCCURRED" "$build/soak.log"; then
  failed+=(soak)
  tail -n 60 "$build/soak.log"
fi
grep " soak, " "$build/soak.log" || true

runs=$(($(wc -w <<<"$targets") + 1))  # the targets and the soak
echo "fuzz: $((runs - ${#failed[@]})) passed, ${#failed[@]} failed"
if [ ${#failed[@]} -gt 0 ]; then
  echo "Failed: ${failed[*]} (fuzzing inputs in $build/findings)"
  exit 1
fi
