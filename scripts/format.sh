#!/usr/bin/env bash
# Formats every C and C++ file of the tree with .clang-format, through Debian's default
# clang-format (version 14): another version formats some lines differently.
#   scripts/format.sh          rewrites the files that differ
#   scripts/format.sh --check  rewrites nothing; names each file that differs and fails
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root" || exit 1
tool=clang-format-14
command -v "$tool" >/dev/null || { echo "format: $tool is not installed (scripts/setup.sh installs it)"; exit 1; }
mapfile -t files < <(git ls-files -- '*.c' '*.cc' '*.cpp' '*.h' '*.hpp')
if [ "${1:-}" != "--check" ]; then
  "$tool" -i -- "${files[@]}"
  exit
fi
bad=0
for f in "${files[@]}"; do
  if ! "$tool" --dry-run --Werror -- "$f" >/dev/null 2>&1; then
    echo "format: $f differs from .clang-format (scripts/format.sh mends it)"
    bad=$((bad + 1))
  fi
done
echo "format: $((${#files[@]} - bad)) files as .clang-format wants, $bad differ"
[ "$bad" -eq 0 ]
