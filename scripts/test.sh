#!/usr/bin/env bash
# The one test command: installs what is missing, builds the three target families
# (native portable code with sanitizers, x86_64 Windows, i686 Windows) and runs every test,
# natively and under Wine. Build folders live under $KV_BUILD (default: build/).
set -uo pipefail
# Wine maps file names through the locale's character set: under the POSIX locale it cannot
# create 拦截记录.txt or any other Chinese name. Every test runs under C.UTF-8, whatever the
# caller's locale is.
export LC_ALL=C.UTF-8
unset LANGUAGE
root=$(cd "$(dirname "$0")/.." && pwd)
out=${KV_BUILD:-$root/build}
jobs=$(nproc)
mkdir -p "$out"

bash "$root/scripts/setup.sh" || exit 1

step() { printf '\n=== %s ===\n' "$*"; }
fail=0
summary=()
retried=()  # "suite: test" for every test that passed only on its second try

run_ctest() {  # name, build dir, ctest args...
  local name=$1 dir=$2; shift 2
  local log="$dir/ctest.log"
  (cd "$dir" && ctest --output-on-failure "$@") 2>&1 | tee "$log"
  local rc=${PIPESTATUS[0]}
  local line
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1)
  if [ -z "$line" ]; then
    summary+=("$name 0 1"); echo "$name: ctest printed no result"; fail=1; return
  fi
  local failed total
  failed=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$line")
  total=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$line")
  summary+=("$name $((total - failed)) $failed")
  [ "$rc" -eq 0 ] || fail=1
  # With --repeat, a test that failed and then passed shows a failed line and a passed one.
  local t
  while read -r t; do [ -n "$t" ] && retried+=("$name: $t"); done < <(awk '
    match($0, /Test +#[0-9]+: [^ ]+/) {
      t = substr($0, RSTART, RLENGTH); sub(/.*: /, "", t)
      if ($0 ~ /\*\*\*/) bad[t] = 1; else if ($0 ~ / Passed /) good[t] = 1
    }
    END { for (t in bad) if (t in good) print t }' "$log" | sort)
}

step "format (.clang-format through clang-format 14)"
formatlog="$out/format.log"
bash "$root/scripts/format.sh" --check 2>&1 | tee "$formatlog"
[ "${PIPESTATUS[0]}" -eq 0 ] || fail=1
# Files, not tests: the line stands in the summary apart from the counts.
summary+=("format   $(tail -n 1 "$formatlog" | sed 's/^format: //')")

step "native build (AddressSanitizer, UBSan)"
cmake -S "$root" -B "$out/native" -DCMAKE_BUILD_TYPE=Debug -DKV_SANITIZE=ON -DKV_BENCH=ON -DKV_WERROR=ON >/dev/null &&
  cmake --build "$out/native" -j "$jobs" || exit 1

step "x86_64 Windows build"
cmake -S "$root" -B "$out/win64" -DCMAKE_BUILD_TYPE=Release -DKV_WERROR=ON \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake" \
  >/dev/null &&
  cmake --build "$out/win64" -j "$jobs" || exit 1

step "i686 Windows build (compile only: nothing here runs 32-bit code)"
cmake -S "$root" -B "$out/win32" -DCMAKE_BUILD_TYPE=Release -DKV_WERROR=ON \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" >/dev/null &&
  cmake --build "$out/win32" -j "$jobs" || exit 1

step "native tests"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run_ctest native "$out/native" -j "$jobs"

step "fuzzing (each target for a few seconds; scripts/fuzz.sh runs them long)"
fuzzlog="$out/fuzz-ci.log"
bash "$root/scripts/fuzz.sh" --ci 3 2>&1 | tee "$fuzzlog"
[ "${PIPESTATUS[0]}" -eq 0 ] || fail=1
fuzz_ok=$(grep -cE '^[a-z_0-9]+ +[0-9?]+ .* ok$' "$fuzzlog")
fuzz_bad=$(grep -cE '( FOUND |^fuzz: (no target|build failed))' "$fuzzlog")
summary+=("fuzz $fuzz_ok $fuzz_bad")

step "update service tests (SQLite and PostgreSQL, PHP-FPM behind nginx, the console in Chromium)"
servicelog="$out/service-tests.log"
bash "$root/tests/service/run.sh" "$out/service" 2>&1 | tee "$servicelog"
[ "${PIPESTATUS[0]}" -eq 0 ] || fail=1
line=$(grep -E '^[0-9]+ passed, [0-9]+ failed$' "$servicelog" | tail -n 1)
if [[ $line =~ ^([0-9]+)\ passed,\ ([0-9]+)\ failed$ ]]; then
  summary+=("service ${BASH_REMATCH[1]} ${BASH_REMATCH[2]}")
else
  summary+=("service 0 1"); fail=1
fi

step "Windows tests under Wine"
eval "$("$root/scripts/wine-env.sh" "$out/win64")"
# One desktop, one registry: the Wine tests run one at a time. A test whose Wine process dies
# before it prints anything (seen once in many runs: no output at all after 0.4 s) gets one
# more try; a test that fails on its own assertions fails both times.
run_ctest wine "$out/win64" -j 1 --repeat until-pass:2

step "summary"
passed=0; failed=0
for s in "${summary[@]}"; do
  set -- $s
  if [ $# -eq 3 ]; then
    printf '%-8s %s passed, %s failed\n' "$1" "$2" "$3"
    passed=$((passed + $2)); failed=$((failed + $3))
  else
    echo "$s"
  fi
done
if [ ${#retried[@]} -gt 0 ]; then
  echo "passed only on the second try (${#retried[@]}):"
  printf '  %s\n' "${retried[@]}"
else
  echo "passed only on the second try: none"
fi
echo "${passed} passed, ${failed} failed"
exit $fail
