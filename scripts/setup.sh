#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks to build and test Kestrevo.
# Safe to run any number of times: it only installs packages that are missing.
set -euo pipefail

pkgs=(cmake make g++ libgtest-dev googletest libbenchmark-dev valgrind
      g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix
      wine wine64 xvfb fonts-wine fonts-wqy-microhei imagemagick x11-utils python3
      php-cli php-sqlite3 clang libclang-rt-14-dev nsis)

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
