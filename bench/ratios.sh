#!/usr/bin/env bash
# Runs the benchmarks that compare the library with a yardstick and prints
# one table of ratios. Each ratio comes from one run of one benchmark program
# in which the library and its yardstick alternate (random interleaving,
# medians of repetitions), so that the load of a shared machine falls on both.
#
#   bench/ratios.sh [build-folder]      (default: build; built if needed)
#   TLVN_BENCH_REPETITIONS=n            repetitions per benchmark (default 7)
#   TLVN_BENCH_MIN_TIME=s               seconds per repetition (default 0.5)
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build}"
repetitions="${TLVN_BENCH_REPETITIONS:-7}"
min_time="${TLVN_BENCH_MIN_TIME:-0.5}"

if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTLVN_BUILD_BENCH=ON >/dev/null
fi
cmake --build "$build" --target bench_core bench_smpp bench_ucp bench_cimd2 bench_sema >/dev/null

# program : benchmarks with a yardstick. The idle-session measurement runs
# alone in its process, before any thread has left a stack for reuse.
runs=(
  "bench_core:IdleSession"
  "bench_core:RoundTrip"
  "bench_smpp:Short|RoundTrip|Deliveries"
  "bench_ucp:RoundTrip"
  "bench_cimd2:RoundTrip"
  "bench_sema:RoundTrip"
)

echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')"
echo "Load before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| program | benchmark | comparison | library rate ÷ yardstick rate (heap kB) | context switches library / yardstick | futex calls library / yardstick | system calls library / yardstick | caller's CPU µs per round trip (or delivery) library / yardstick |"
echo "|---|---|---|---|---|---|---|---|"
for run in "${runs[@]}"; do
  program="${run%%:*}"
  filter="${run#*:}"
  "$build/bench/$program" --benchmark_filter="$filter" --benchmark_min_time="$min_time" \
    --benchmark_repetitions="$repetitions" --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true 2>/dev/null |
    grep '^|' | sed "s/^|/| $program |/"
done
echo
echo "Load after: $(cut -d' ' -f1-3 /proc/loadavg)"
