#!/usr/bin/env bash
# Engine benchmarks: Google Benchmark timings of one tick's matching (linear search against
# the index), then instruction counts of ten ticks of each under callgrind, with their ratio.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${KV_BUILD:-$root/build}/bench
bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$out" -DCMAKE_BUILD_TYPE=Release -DKV_BENCH=ON -DKV_TESTS=OFF >/dev/null
cmake --build "$out" -j "$(nproc)" --target kv_bench >/dev/null
bench="$out/bin/kv_bench"

"$bench" --benchmark_min_time=0.2

count() {  # kind rules windows -> instructions of ten ticks
  local fn=$([ "$1" = linear ] && echo MeasuredLinearTicks || echo MeasuredIndexedTicks)
  valgrind --tool=callgrind --callgrind-out-file=/dev/null --toggle-collect="*${fn}*" \
    "$bench" "--callgrind=$1" "$2" "$3" 2>&1 | sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}
echo
echo "Instructions for ten ticks (callgrind):"
lin=$(count linear 5000 300)
idx=$(count indexed 5000 300)
printf '  linear  5000 rules x 300 windows: %15s\n' "$lin"
printf '  indexed 5000 rules x 300 windows: %15s\n' "$idx"
printf '  ratio linear/indexed:              %15s\n' "$(awk -v a="$lin" -v b="$idx" 'BEGIN{printf "%.0f", a/b}')"
for args in "500 300" "50000 300" "5000 600"; do
  set -- $args
  printf '  indexed %5s rules x %3s windows: %15s\n' "$1" "$2" "$(count indexed "$1" "$2")"
done
