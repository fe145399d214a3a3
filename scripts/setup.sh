#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks to build and test Kestrevo.
# Safe to run any number of times: it only installs packages that are missing.
set -euo pipefail

pkgs=(cmake make g++ libgtest-dev googletest libbenchmark-dev valgrind
      g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix
      wine wine64 xvfb fonts-wine fonts-wqy-microhei imagemagick x11-utils python3
      php-cli php-sqlite3 clang libclang-rt-14-dev clang-format-14 nsis
      postgresql php-pgsql php-fpm nginx chromium chromium-driver python3-selenium)

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  # PostgreSQL, PHP-FPM and nginx come with services that Debian would start at once; the
  # service tests start servers of their own, so none is started here.
  policy=/usr/sbin/policy-rc.d
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' | $SUDO tee "$policy" >/dev/null
    $SUDO chmod 755 "$policy"
    trap '$SUDO rm -f "$policy"' EXIT
  fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
