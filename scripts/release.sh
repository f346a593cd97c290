#!/usr/bin/env bash
# Makes the release from this checkout: the Windows package for host users and the
# Debian package of the Linux tools.
#   build/win32/sonivane-VERSION-win32.zip      sonivane.dll, README.txt, LICENSE.txt, SHA256SUMS
#   build/linux/sonivane-tools_VERSION_i386.deb sonivane-render and the plug-in it loads
# Both are reproducible: the same commit gives the same bytes in any folder, on any
# machine. The packages' file times are the commit's time.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
if [ -z "${SOURCE_DATE_EPOCH:-}" ] && git rev-parse --git-dir >/dev/null 2>&1; then
  export SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
fi

for preset in win32 linux; do
  echo "== build $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  echo "== package $preset"
  log=build/$preset/cpack.log
  (cd "build/$preset" && cpack --config CPackConfig.cmake) >"$log" 2>&1 || { cat "$log"; exit 1; }
done
bash scripts/check-binaries.sh

version=$(sed -n 's/^#define SONIVANE_VERSION_STRING "\(.*\)"$/\1/p' build/win32/generated/sonivane_version.h)
echo
echo "Sonivane $version"
for f in build/win32/sonivane-$version-win32.zip build/linux/sonivane-tools_${version}_i386.deb build/win32/sonivane.dll; do
  printf '  %-44s %8d bytes  sha256 %s\n' "$f" "$(stat -c %s "$f")" "$(sha256sum <"$f" | cut -d' ' -f1)"
done
