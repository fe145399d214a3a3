#!/usr/bin/env bash
# Benchmarks under Wine: the snapshot's cost with and without the per-window cache; with the
# real Kestrevo.exe beside 50 ordinary windows, the time from a popup's appearance to its
# destruction, alone and in bursts of 20, and Kestrevo's CPU use while idle, with scans on the
# timer alone and driven by window events; its CPU use during a storm of window renames. Uses the x86_64 build of scripts/test.sh
# ($KV_BUILD/win64, built here when missing) and its Wine bench.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${KV_BUILD:-$root/build}/win64
bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$out" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake" >/dev/null
cmake --build "$out" -j "$(nproc)" --target Kestrevo kv_popup kv_wine_bench kv_lists_bench >/dev/null
eval "$("$root/scripts/wine-env.sh" "$out")"
WINE=/usr/lib/wine/wine64

app="$out/bench-app"
rm -rf "$app" && mkdir -p "$app"
cp "$out/bin/Kestrevo.exe" "$app/"
cp "$root/data/PublicData.txt" "$app/"   # its demo rule blocks the benchmark's popups
# Not a first start: no notice to answer, the scan starts at once.
"$WINE" reg add 'HKCU\SOFTWARE\tessamir' /v FirstTimeRun /t REG_DWORD /d 0 /f >/dev/null
winapp="Z:${app//\//\\}"

# Figures swing with what else runs on the machine: say how busy it was.
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
"$WINE" "$out/bin/kv_wine_bench.exe" snapshot 43
# Scans on the timer alone and driven by window events, one after the other in this run,
# beside 50 ordinary windows: single popups, bursts of 20, a rename storm, and idle CPU.
"$WINE" "$out/bin/kv_wine_bench.exe" latency "$winapp" "${KV_BENCH_POPUPS:-40}"
"$WINE" "$out/bin/kv_wine_bench.exe" burst "$winapp" "${KV_BENCH_BURSTS:-20}"
"$WINE" "$out/bin/kv_wine_bench.exe" storm "$winapp" "${KV_BENCH_STORM_SECONDS:-20}"
"$WINE" "$out/bin/kv_wine_bench.exe" idle "$winapp" "${KV_BENCH_IDLE_SECONDS:-60}"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
# A block's history file work with 100,000 lines; start-up, memory and scrolling with 100,000
# history lines and 20,000 public rules (KV_BEFORE_EXE: another Kestrevo.exe to measure beside).
"$WINE" "$out/bin/kv_lists_bench.exe" history 100000
"$WINE" "$out/bin/kv_lists_bench.exe" startup "Z:${out//\//\\}\\bin\\Kestrevo.exe" 100000 20000
# The history's find box with 100,000 lines: each keystroke until the list is drawn again.
"$WINE" "$out/bin/kv_lists_bench.exe" filter "Z:${out//\//\\}\\bin\\Kestrevo.exe" 100000
if [ -n "${KV_BEFORE_EXE:-}" ]; then
  "$WINE" "$out/bin/kv_lists_bench.exe" startup "Z:${KV_BEFORE_EXE//\//\\}" 100000 20000
fi
"$WINE" reg delete 'HKCU\SOFTWARE\tessamir' /f >/dev/null 2>&1 || true
"$WINE" reg delete 'HKCU\Software\Microsoft\Windows\CurrentVersion\Run' /v KESTREVO /f >/dev/null 2>&1 || true
