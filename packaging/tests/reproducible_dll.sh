#!/usr/bin/env bash
# Two builds of the same sources give the same DLL: the sources are copied to a folder
# of their own and built there with the win32 preset, with another time zone, locale and
# umask; the DLL and its debug copy must match the ones of this build byte for byte.
#
# Usage: reproducible_dll.sh <source-dir> <win32-build-dir>
set -euo pipefail
src=${1:?usage: reproducible_dll.sh <source-dir> <win32-build-dir>}
build=${2:?usage: reproducible_dll.sh <source-dir> <win32-build-dir>}

work=$(mktemp -d "${TMPDIR:-/tmp}/sonivane-rebuild.XXXXXX")
trap 'rm -rf "$work"' EXIT
# The sources as they are, committed or not, without any build output.
mkdir "$work/elsewhere"
tar -C "$src" --exclude=./build --exclude=./.git --exclude=./out -cf - . | tar -C "$work/elsewhere" -xf -

(
  cd "$work/elsewhere"
  umask 0077
  export TZ=Pacific/Kiritimati LC_ALL=C.UTF-8 LANG=C.UTF-8
  export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-4}
  cmake --preset win32 -DSONIVANE_TESTS=OFF >/dev/null
  cmake --build --preset win32 --target sonivane >/dev/null
)

status=0
for name in sonivane.dll sonivane.dll.debug; do
  a=$(sha256sum <"$build/$name" | cut -d' ' -f1)
  b=$(sha256sum <"$work/elsewhere/build/win32/$name" | cut -d' ' -f1)
  if [ "$a" = "$b" ]; then
    echo "ok: $name $a, the same from $work/elsewhere"
  else
    echo "FAIL: $name differs: $a here, $b from $work/elsewhere"
    cmp -l "$build/$name" "$work/elsewhere/build/win32/$name" | head -5 || true
    status=1
  fi
done
exit $status
