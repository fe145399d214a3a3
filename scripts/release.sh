#!/usr/bin/env bash
# Builds Kestrevo's release from one commit (HEAD, or the one named) twice, each time from a
# fresh clone in a folder of its own, and checks that both builds gave the same bytes:
#   Kestrevo-<version>-x64.zip    the 64-bit Kestrevo.exe and the starter PublicData.txt
#   Kestrevo-<version>-x86.zip    the same, 32-bit
#   Kestrevo-<version>-setup.exe  the per-user installer, which carries the 64-bit program
#   SHA256SUMS                    the three files' SHA-256 (sha256sum -c SHA256SUMS)
# The version comes from the file VERSION of that commit. The files land in dist/release/
# (or $KV_RELEASE_OUT); the script prints their hashes from both builds. Only what is
# committed is built: changes not committed are not in the release.
#   bash scripts/release.sh [COMMIT]
set -euo pipefail
export LC_ALL=C.UTF-8
unset LANGUAGE
root=$(cd "$(dirname "$0")/.." && pwd)
commit=$(git -C "$root" rev-parse --verify "${1:-HEAD}^{commit}")
out=${KV_RELEASE_OUT:-$root/dist/release}
jobs=$(nproc)
started=$(date +%s)

bash "$root/scripts/setup.sh"

if [ -n "$(git -C "$root" status --porcelain --untracked-files=no)" ]; then
  echo "release: the work tree has changes that are not committed; the release is $commit without them"
fi
# The time the zips give their files: the commit's own, or SOURCE_DATE_EPOCH when set.
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct "$commit")}

work=$(mktemp -d "${TMPDIR:-/tmp}/kestrevo-release.XXXXXX")
trap 'rm -rf "$work"' EXIT

build_release() {  # FOLDER: clone, build, package into FOLDER/out
  local dir=$1 src=$1/src
  git clone -q --shared --no-checkout "$root" "$src"
  git -C "$src" checkout -q --detach "$commit"
  local version
  version=$(sed -n 's/^version=//p' "$src/VERSION")
  mkdir -p "$dir/out"
  local arch toolchain targets
  for arch in x64 x86; do
    if [ $arch = x64 ]; then
      toolchain=mingw-x86_64.cmake targets="Kestrevo kv_installer"
    else
      toolchain=mingw-i686.cmake targets=Kestrevo
    fi
    echo "release: building $arch in $dir"
    cmake -S "$src" -B "$dir/build-$arch" -DCMAKE_BUILD_TYPE=Release -DKV_TESTS=OFF -DKV_WERROR=ON \
      -DCMAKE_TOOLCHAIN_FILE="$src/cmake/$toolchain" >"$dir/build-$arch.log" 2>&1 &&
      cmake --build "$dir/build-$arch" -j "$jobs" --target $targets >>"$dir/build-$arch.log" 2>&1 ||
      { tail -n 40 "$dir/build-$arch.log"; return 1; }
    python3 "$src/tools/release/pe_check.py" "$dir/build-$arch/bin/Kestrevo.exe" --no-path "$dir" | sed 's/^/release: /'
    python3 "$src/tools/release/make_zip.py" "$dir/out/Kestrevo-$version-$arch.zip" "Kestrevo-$version-$arch" "$epoch" \
      "$dir/build-$arch/bin/Kestrevo.exe" "$src/data/PublicData.txt"
  done
  cp "$dir/build-x64/bin/Kestrevo-$version-setup.exe" "$dir/out/"
  (cd "$dir/out" && sha256sum "Kestrevo-$version-x64.zip" "Kestrevo-$version-x86.zip" "Kestrevo-$version-setup.exe" >SHA256SUMS)
}

# Two folders whose paths differ, also in length: a path that got into a file shows.
first=$work/one
second=$work/second-build-in-another-folder
build_release "$first"
build_release "$second"

echo
echo "release: commit $commit"
same=1
for f in "$first"/out/*; do
  name=$(basename "$f")
  a=$(sha256sum <"$f" | cut -d' ' -f1)
  b=$(sha256sum <"$second/out/$name" | cut -d' ' -f1)
  printf 'release: %-28s %10s bytes\n  first build   %s\n  second build  %s\n' "$name" "$(stat -c %s "$f")" "$a" "$b"
  [ "$a" = "$b" ] || { echo "release: $name differs between the two builds"; same=0; }
done
[ $same -eq 1 ] || { echo "release: NOT reproducible; nothing written to $out"; exit 1; }

mkdir -p "$out"
rm -f "$out"/Kestrevo-*.zip "$out"/Kestrevo-*-setup.exe "$out"/SHA256SUMS
cp "$first"/out/* "$out/"
(cd "$out" && sha256sum -c --quiet SHA256SUMS)
echo "release: both builds gave the same bytes; the release is in $out ($(($(date +%s) - started)) s)"
