#!/usr/bin/env bash
# The release's reproducibility, checked in seconds on every test run (scripts/release.sh
# builds the whole release twice from fresh clones, which takes minutes):
#  - the program holds no time stamp and neither the source nor the build folder;
#  - the installer, made again from copies of its inputs that have other file times and sit
#    in other folders, has the same bytes as the build's own; so has a zip made twice.
# Usage: reproducible.sh SOURCE_DIR BUILD_DIR PROGRAM SETUP NSI MAKENSIS_COMMAND...
set -euo pipefail
src=$1 build=$2 program=$3 setup=$4 nsi=$5
shift 5
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

fail=0
python3 "$src/tools/release/pe_check.py" "$program" --no-path "$src" --no-path "$build" || fail=1

dirs=("$tmp/one" "$tmp/a-second-and-longer-folder")
round=0
for dir in "${dirs[@]}"; do
  round=$((round + 1))
  mkdir -p "$dir"
  cp "$program" "$dir/Kestrevo.exe"
  cp "$src/data/PublicData.txt" "$dir/PublicData.txt"
  touch -d "@$((1000000000 + round * 86400 * 400))" "$dir/Kestrevo.exe" "$dir/PublicData.txt"
  "$@" -DKV_PROGRAM="$dir/Kestrevo.exe" -DKV_PUBLIC_DATA="$dir/PublicData.txt" -DKV_OUTFILE="$dir/setup.exe" \
    "$nsi" >"$dir/makensis.log" 2>&1 || { cat "$dir/makensis.log"; exit 1; }
  python3 "$src/tools/release/make_zip.py" "$dir/portable.zip" Kestrevo 1500000000 \
    "$dir/Kestrevo.exe" "$dir/PublicData.txt"
done

same() {  # what, files...: all the same bytes?
  local what=$1; shift
  sha256sum "$@" | sed "s|$tmp/||; s|^|  |"
  local f
  for f in "${@:2}"; do
    if ! cmp -s "$1" "$f"; then
      echo "$what: $f differs from $1"
      fail=1
      return
    fi
  done
  echo "$what: the same bytes each time"
}
same installer "$setup" "${dirs[0]}/setup.exe" "${dirs[1]}/setup.exe"
same zip "${dirs[0]}/portable.zip" "${dirs[1]}/portable.zip"
exit $fail
