#!/usr/bin/env bash
# Sets up what is missing, builds the portable release folders dist/Kestrevo-x64/ and
# dist/Kestrevo-x86/ (Kestrevo.exe and a PublicData.txt each), then starts the x64 one under
# Wine: on your X display when there is one, otherwise on a virtual display of its own.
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
  cmake --build "$dir" -j "$jobs" --target Kestrevo kv_popup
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
WINE=/usr/lib/wine/wine64
mkdir -p "$out/run"

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  echo "run: using your display $DISPLAY"
else
  n=50
  while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
  echo $! >"$out/run/xvfb.pid"
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
  export DISPLAY=":$n"
  cat <<MSG
run: no X display here, so Kestrevo runs on the virtual display $DISPLAY (1280x800).
     To see it, from another shell:
       DISPLAY=$DISPLAY import -window root kestrevo.png     (a screenshot; ImageMagick)
     or watch it live with a VNC server if you have one:  x11vnc -display $DISPLAY
MSG
fi

if [ ! -f "$out/run/prefix.ready" ]; then
  echo "run: preparing the Wine prefix (once, about 10 s)"
  "$WINE" wineboot -i >/dev/null 2>&1 || true
  "$WINE" regedit /S "Z:${root//\//\\}\\scripts\\wine-bench.reg" >/dev/null 2>&1
  mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
  cp /usr/share/wine/fonts/marlett.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  touch "$out/run/prefix.ready"
fi

echo "run: starting Kestrevo (quit it with 退出 in its tray menu: right-click the icon at the"
echo "     bottom of the Wine desktop window; a later start shows only the tray icon)"
cd "$root/dist/Kestrevo-x64"
"$WINE" Kestrevo.exe &
kestrevo=$!

# The demo: a popup that the starter rule "Kestrevo 演示弹窗" matches. Kestrevo closes it at
# its next scan, writes it to 拦截记录.txt and lists it on the page 拦截记录.
sleep 4
echo "run: demo: opening a popup titled \"Kestrevo 演示弹窗 - 广告\"; watch it disappear"
echo "     (on a first start Kestrevo first shows a notice: answer it with 确定 and the scan begins)"
"$WINE" "$out/release-x64/bin/kv_popup.exe" --title "Kestrevo 演示弹窗 - 广告" --size 420 300 --pos 430 250 \
  --exit-after-ms 120000 >/dev/null 2>&1 || true
for _ in $(seq 30); do [ -f 拦截记录.txt ] && break; sleep 0.1; done  # written just after the popup goes
if [ -f 拦截记录.txt ]; then
  echo "run: demo: blocked; the last line of 拦截记录.txt (in the system code page or UTF-8):"
  tail -n 1 拦截记录.txt | iconv -f UTF-8 -t UTF-8 -c 2>/dev/null | sed 's/^\xEF\xBB\xBF//; s/^/       /'
fi
# A second start brings the running window up (even from the tray): see the page 拦截记录.
"$WINE" Kestrevo.exe >/dev/null 2>&1 || true
wait "$kestrevo" || true
wineserver -k 2>/dev/null || true
if [ -f "$out/run/xvfb.pid" ]; then
  kill "$(cat "$out/run/xvfb.pid")" 2>/dev/null || true
  rm -f "$out/run/xvfb.pid"
fi
