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
  sox python3 python3-numpy python3-mpmath help2man
  dpkg-dev file unzip lintian xz-utils
  libplplot17:i386 plplot-driver-cairo:i386
  libjack-jackd2-dev:i386 libasound2-dev:i386
  libdbus-1-3:i386 libexpat1:i386 libopus0:i386 libreadline8:i386 libsamplerate0:i386
  libsystemd0:i386 libzita-alsa-pcmi0:i386 libzita-resampler1:i386
)

# The tools are i386 programs, and a JACK client talks best to a server of its own
# architecture; but the jackd2:i386 package would replace the amd64 python3 through its
# control scripts. So the i386 server is unpacked from Debian's package on its own (its
# libraries are in the list above) and put on the PATH through small wrappers.
jack_root=/opt/sonivane-jackd2-i386
install_jack_server() {
  [ -x "$jack_root/usr/bin/jackd" ] && [ -x /usr/local/bin/jackd ] && return 0
  local tmp
  tmp=$(mktemp -d)
  chmod 755 "$tmp"
  $SUDO chown _apt "$tmp" 2>/dev/null || true  # apt downloads as _apt where it can
  (cd "$tmp" && $SUDO apt-get -o DPkg::Lock::Timeout=900 download -q jackd2:i386)
  $SUDO rm -rf "$jack_root"
  $SUDO mkdir -p "$jack_root"
  $SUDO dpkg-deb -x "$tmp"/jackd2_*_i386.deb "$jack_root"
  rm -rf "$tmp"
  printf '#!/bin/sh\n# The i386 JACK server unpacked by the Sonivane set-up script.\nJACK_DRIVER_DIR=%s/usr/lib/i386-linux-gnu/jack exec %s/usr/bin/jackd "$@"\n' \
    "$jack_root" "$jack_root" | $SUDO tee /usr/local/bin/jackd >/dev/null
  $SUDO chmod 755 /usr/local/bin/jackd
  for tool in jack_lsp jack_connect jack_disconnect; do
    $SUDO ln -sf "$jack_root/usr/bin/$tool" /usr/local/bin/$tool
  done
}

if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "${packages[*]}" ] \
   && dpkg -s "${packages[@]}" >/dev/null 2>&1 && [ -x "$jack_root/usr/bin/jackd" ]; then
  exit 0
fi

$SUDO dpkg --add-architecture i386
$SUDO apt-get -o DPkg::Lock::Timeout=900 update -q
$SUDO apt-get -o DPkg::Lock::Timeout=900 install -y -q --no-install-recommends "${packages[@]}"
install_jack_server
echo "${packages[*]}" | $SUDO tee "$stamp" >/dev/null
