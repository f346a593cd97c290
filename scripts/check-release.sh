#!/usr/bin/env bash
# Proves the release reproducible: clones the commit checked out into two folders of
# their own, builds there under different time zones, locales and umasks, makes the
# release with scripts/release.sh in each, and compares the bytes of the zip, the deb,
# the source tarball and the DLL. With KEEP=1 the two folders stay for inspection.
#
# Usage: bash scripts/check-release.sh      (a few minutes: two builds of both presets)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
src=$(pwd)
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  echo "check-release: note: uncommitted changes are not part of the check (it builds HEAD)" >&2
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/sonivane-check-release.XXXXXX")
[ "${KEEP:-0}" = 1 ] || trap 'rm -rf "$work"' EXIT
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-4}

# build NAME TZ UMASK LOCALE: a clone of HEAD in $work/NAME, built in that environment,
# then released (release.sh normalises what it packages, not how the sources build).
build() {
  local name=$1 zone=$2 mask=$3 locale=$4
  git clone -q --no-local "$src" "$work/$name"
  (
    cd "$work/$name"
    umask "$mask"
    export TZ=$zone LC_ALL=$locale LANG=$locale CMAKE_BUILD_PARALLEL_LEVEL=$jobs
    for preset in win32 linux; do
      cmake --preset $preset -DSONIVANE_TESTS=OFF >/dev/null
      cmake --build --preset $preset >/dev/null
    done
    SONIVANE_SETUP_DONE=1 bash scripts/release.sh
  ) >"$work/$name.log" 2>&1 || { tail -30 "$work/$name.log"; echo "check-release: the build in $work/$name failed" >&2; exit 1; }
}
build kiritimati Pacific/Kiritimati 077 C &
first=$!
build utc UTC 022 C.UTF-8 &
second=$!
status=0
wait $first || status=1
wait $second || status=1
[ $status = 0 ] || exit 1

version=$(cat "$work/utc/build/linux/release/version.txt")
files=(sonivane-$version-win32.zip sonivane-tools_${version}_i386.deb sonivane-$version.tar.xz win32/sonivane.dll SHA256SUMS)
echo "Sonivane $version, built in TZ=Pacific/Kiritimati, umask 077, LC_ALL=C and in TZ=UTC, umask 022, LC_ALL=C.UTF-8:"
for f in "${files[@]}"; do
  a=$(sha256sum <"$work/kiritimati/build/$f" | cut -d' ' -f1)
  b=$(sha256sum <"$work/utc/build/$f" | cut -d' ' -f1)
  if [ "$a" = "$b" ]; then
    printf '  same       %-36s %s\n' "$f" "$a"
  else
    printf '  DIFFERENT  %-36s %s / %s\n' "$f" "$a" "$b"
    status=1
  fi
done
# This checkout's own release, when it is of the same commit.
if [ -f build/SHA256SUMS ] && [ -z "$(git status --porcelain --untracked-files=no)" ]; then
  if cmp -s build/SHA256SUMS "$work/utc/build/SHA256SUMS"; then
    echo "  and build/SHA256SUMS of this checkout lists the same digests"
  else
    echo "  build/SHA256SUMS of this checkout differs (an older release, or other sources?)"
  fi
fi
[ $status = 0 ] && echo "ok: the release is reproducible" || echo "FAIL: the release differs between the two builds"
exit $status
