#!/usr/bin/env bash
# Installs everything both 32-bit builds, their tests and the benchmarks need on a
# fresh Debian 12 machine. Safe to run again: apt skips what is already there.
set -euo pipefail

if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
export DEBIAN_FRONTEND=noninteractive

stamp=/var/lib/sonivane-setup.stamp
packages=(
  cmake ninja-build pkg-config g++ g++-multilib
  g++-mingw-w64-i686 mingw-w64-i686-dev
  googletest
  clang libclang-rt-14-dev
  wine wine32:i386
  libfftw3-dev:i386 libsndfile1-dev:i386 libbenchmark-dev:i386
  sox python3 python3-numpy help2man
  dpkg-dev file unzip lintian xz-utils
  libplplot17:i386 plplot-driver-cairo:i386
)

if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "${packages[*]}" ] \
   && dpkg -s "${packages[@]}" >/dev/null 2>&1; then
  exit 0
fi

$SUDO dpkg --add-architecture i386
$SUDO apt-get -o DPkg::Lock::Timeout=900 update -q
$SUDO apt-get -o DPkg::Lock::Timeout=900 install -y -q --no-install-recommends "${packages[@]}"
echo "${packages[*]}" | $SUDO tee "$stamp" >/dev/null
