#!/usr/bin/env bash
# Sets up what is missing, builds the portable release folders dist/Kestrevo-x64/ and
# dist/Kestrevo-x86/ (Kestrevo.exe and a PublicData.txt each), then starts the x64 one under
# Wine and shows it block a demo popup: on your X display when there is one (you answer
# Kestrevo's boxes; the script ends when you quit Kestrevo), otherwise on a virtual display of
# its own, where the script answers the first-start notice itself, saves screenshots before
# and after the block, and ends Kestrevo when the demo is done.
#   bash scripts/run.sh              build and start
#   bash scripts/run.sh --build-only build the two folders only
# Build folders live under $KV_BUILD (default: build/); the Wine prefix that runs Kestrevo
# is $KV_BUILD/run/prefix, kept between runs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${KV_BUILD:-$root/build}
jobs=$(nproc)
mkdir -p "$out"

bash "$root/scripts/setup.sh"

build() {  # arch toolchain-file
  local dir="$out/release-$1"
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DKV_TESTS=OFF \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/$2" >/dev/null
  cmake --build "$dir" -j "$jobs" --target Kestrevo kv_popup kv_demo
  local dist="$root/dist/Kestrevo-$1"
  mkdir -p "$dist"
  cp "$dir/bin/Kestrevo.exe" "$dist/"
  # The user's own files (PrivateData.txt, the history) stay; the public rules are the starter set
  # only when there is none yet, so a database the program updated itself is kept.
  [ -f "$dist/PublicData.txt" ] || cp "$root/data/PublicData.txt" "$dist/"
  echo "run: built $dist"
}
build x64 mingw-x86_64.cmake
build x86 mingw-i686.cmake   # compile only: this machine cannot run 32-bit code
[ "${1:-}" = "--build-only" ] && exit 0

# Wine: its own prefix, Chinese fonts, and the virtual desktop (every window lives inside one
# X window, which also gives the tray a place at the bottom of that window).
export WINEPREFIX="$out/run/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
# Wine maps file names through the locale's character set: under the POSIX locale (LANG unset)
# it cannot create 拦截记录.txt. Keep the caller's locale when it is UTF-8, else use C.UTF-8.
[ "$(locale charmap 2>/dev/null)" = UTF-8 ] || export LC_ALL=C.UTF-8
WINE=/usr/lib/wine/wine64
mkdir -p "$out/run"

headless=0
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  echo "run: using your display $DISPLAY"
else
  headless=1
  . "$root/scripts/xvfb.sh"
  DISPLAY=$(start_xvfb "$out/run") || exit 1
  export DISPLAY
  cat <<MSG
run: no X display here, so Kestrevo runs on the virtual display $DISPLAY (1280x800); nobody
     can answer its boxes there, so this script does, and it saves screenshots for you.
MSG
fi

finish() {
  wineserver -k 2>/dev/null || true
  if [ -f "$out/run/xvfb.pid" ]; then
    kill "$(cat "$out/run/xvfb.pid")" 2>/dev/null || true
    rm -f "$out/run/xvfb.pid"
  fi
}
trap finish EXIT

if [ ! -f "$out/run/prefix.ready" ]; then
  echo "run: preparing the Wine prefix (once, about 20 s)"
  "$WINE" wineboot -i >/dev/null 2>&1 || true
  "$WINE" regedit /S "Z:${root//\//\\}\\scripts\\wine-bench.reg" >/dev/null 2>&1
  mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
  cp /usr/share/wine/fonts/marlett.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  touch "$out/run/prefix.ready"
fi

shot() {  # name: a screenshot of the virtual display, path printed
  local png="$out/run/$1.png"
  if import -display "$DISPLAY" -window root "$png" 2>/dev/null; then
    echo "run: screenshot $png"
  else
    echo "run: could not take a screenshot ($png)"
  fi
}

cd "$root/dist/Kestrevo-x64"
history=拦截记录.txt
lines_before=0
[ -f "$history" ] && lines_before=$(wc -l <"$history")
first=1
"$WINE" reg query 'HKCU\SOFTWARE\tessamir' /v FirstTimeRun 2>/dev/null | grep -qiE 'REG_(DWORD|SZ) +(0x0|0|false)\b' && first=0

# The demo popup, there before Kestrevo starts: its title holds "Kestrevo 演示弹窗", which the
# first starter rule matches. It ends by itself after two minutes if nothing blocks it.
title="Kestrevo 演示弹窗 - 广告"
handles="$out/run/popup-windows.txt"
rm -f "$handles"
echo "run: demo: opening a popup titled \"$title\""
"$WINE" "$out/release-x64/bin/kv_popup.exe" --title "$title" --size 420 300 --pos 430 250 \
  --exit-after-ms 120000 --hwnd-file "Z:${handles//\//\\}" >/dev/null 2>&1 </dev/null &
popup=$!
# It writes its window handle once the window is shown.
for _ in $(seq 600); do [ -f "$handles" ] || ! kill -0 "$popup" 2>/dev/null && break; sleep 0.05; done
[ $headless -eq 1 ] && shot demo-before

echo "run: starting Kestrevo (quit it with 退出 in its tray menu: right-click the icon at the"
echo "     bottom of the Wine desktop window; a later start shows only the tray icon)"
"$WINE" Kestrevo.exe >/dev/null 2>&1 </dev/null &
kestrevo=$!

if [ $first -eq 1 ]; then
  # The first start shows a notice ("软件运行后将会自动最小化到 系统托盘 区域!") and scans only
  # once it is answered. Its button reads "OK" in a fresh Wine prefix (the system's own text).
  if [ $headless -eq 1 ]; then
    "$WINE" "$out/release-x64/bin/kv_demo.exe" answer-box 60000 </dev/null | sed 's/^/run: /' || true
  else
    echo "run: Kestrevo shows a first-start notice: answer it with its button (\"OK\" in a fresh"
    echo "     Wine prefix) and the scan begins"
  fi
fi

# kv_popup ends when its window is gone: that is the block (or its own two-minute limit).
# Kestrevo writes the line once it has seen the window go, a moment later.
wait "$popup" 2>/dev/null || true
lines_after=0
for _ in $(seq 100); do
  [ -f "$history" ] && lines_after=$(wc -l <"$history")
  [ "$lines_after" -gt "$lines_before" ] && break
  sleep 0.05
done
if [ "$lines_after" -gt "$lines_before" ]; then
  echo "run: demo: blocked; the new line of $history (in the system code page or UTF-8):"
  tail -n 1 "$history" | iconv -f UTF-8 -t UTF-8 -c 2>/dev/null | sed 's/^\xEF\xBB\xBF//; s/^/       /'
else
  echo "run: demo: the popup was not blocked within two minutes"
fi

if [ $headless -eq 1 ]; then
  # The main window on its page 拦截记录, where the block is the bottom row.
  "$WINE" "$out/release-x64/bin/kv_demo.exe" show-page 1 </dev/null >/dev/null 2>&1 || true
  shot demo-after
  echo "run: demo done; Kestrevo ends with the virtual display (on a real display it keeps"
  echo "     running until you choose 退出 in its tray menu)"
  exit 0
fi
# A second start brings the running window up (even from the tray): see the page 拦截记录.
"$WINE" Kestrevo.exe >/dev/null 2>&1 || true
wait "$kestrevo" || true
