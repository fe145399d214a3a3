#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer, UBSan) and runs each of them, one at
# a time and at the lowest priority, then prints a table of what each run did.
#   bash scripts/fuzz.sh                  every target for 10 million executions
#   bash scripts/fuzz.sh --ci [SECONDS]   every target for a few seconds (default 3), as CI does
#   bash scripts/fuzz.sh ... [TARGET...]  only the named targets (rule_file, history, ...)
# KV_FUZZ_RUNS sets the executions of a long run, KV_FUZZ_MAX_SECONDS caps its time (on a busy
# shared machine; the table then shows how far each target got). Every run starts from the seed corpus in
# fuzz/corpus/TARGET and the corpus that earlier runs grew in $KV_BUILD/fuzz/corpus/TARGET,
# with the dictionary fuzz/TARGET.dict when there is one.
# An input that crashes a target or breaks one of its checks is saved under
# $KV_BUILD/fuzz/findings/ and the script ends with status 1.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${KV_BUILD:-$root/build}/fuzz
mode=long seconds=3
if [ "${1:-}" = "--ci" ]; then
  mode=ci; shift
  if [[ "${1:-}" =~ ^[0-9]+$ ]]; then seconds=$1; shift; fi
fi
runs=${KV_FUZZ_RUNS:-10000000}

bash "$root/scripts/setup.sh" || exit 1
# No compiler cache here: the coverage ignore list is an input it does not see.
cmake -S "$root" -B "$out" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_FUZZ=ON -DKV_TESTS=OFF -DKV_WERROR=ON \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCMAKE_C_COMPILER_LAUNCHER= -DCMAKE_CXX_COMPILER_LAUNCHER= >/dev/null &&
  cmake --build "$out" -j "$(nproc)" >/dev/null || { echo "fuzz: build failed"; exit 1; }

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  read -ra targets < <(sed -nE 's/^set\(targets (.*)\)$/\1/p' "$root/fuzz/CMakeLists.txt")
fi

mkdir -p "$out/findings" "$out/logs"
found=0
rows=()
for t in "${targets[@]}"; do
  bin="$out/bin/fuzz_$t"
  [ -x "$bin" ] || { echo "fuzz: no target $t"; found=1; continue; }
  mkdir -p "$out/corpus/$t"
  log="$out/logs/$t.log"
  if [ $mode = ci ]; then
    limit=(-max_total_time="$seconds")
  else
    limit=(-runs="$runs")
    [ -n "${KV_FUZZ_MAX_SECONDS:-}" ] && limit+=(-max_total_time="$KV_FUZZ_MAX_SECONDS")
  fi
  dict=()
  [ -f "$root/fuzz/$t.dict" ] && dict=(-dict="$root/fuzz/$t.dict")  # the format's marks and keys
  echo "fuzz: $t (${limit[0]#-})"
  start=$(date +%s.%N)
  nice -n 19 "$bin" "${limit[@]}" "${dict[@]}" -print_final_stats=1 -timeout=25 -artifact_prefix="$out/findings/$t-" \
    "$out/corpus/$t" "$root/fuzz/corpus/$t" >"$log" 2>&1
  rc=$?
  secs=$(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN { printf "%.0f", e - s }')
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  edges=$(grep -oE 'cov: [0-9]+' "$log" | tail -n 1 | cut -d' ' -f2)
  feats=$(grep -oE 'ft: [0-9]+' "$log" | tail -n 1 | cut -d' ' -f2)
  total=$(sed -nE 's/.*Loaded 1 modules +\(([0-9]+) inline 8-bit counters\).*/\1/p' "$log" | head -n 1)
  corp=$(find "$out/corpus/$t" -type f | wc -l)
  if [ $rc -eq 0 ]; then
    verdict=ok
  else
    verdict="FOUND (log: $log)"
    found=1
    grep -E 'ERROR:|runtime error|property failed|Test unit written' "$log" | head -n 5 | sed 's/^/      /'
  fi
  rows+=("$(printf '%-11s %12s %8s %10s %7s %9s %7s %6s  %s' "$t" "${execs:-?}" "${secs}s" "${rate:-?}" \
    "${edges:-?}" "${total:-?}" "${feats:-?}" "$corp" "$verdict")")
done

printf '\n%-11s %12s %8s %10s %7s %9s %7s %6s  %s\n' target executions time exec/s edges "of edges" features corpus result
printf '%s\n' "${rows[@]}"
exit $found
