#!/usr/bin/env bash
# Makes the release of the commit checked out, into build/:
#   sonivane-VERSION-win32.zip       sonivane.dll, README.txt, LICENSE.txt,
#                                    THIRD-PARTY-NOTICES.txt, SHA256SUMS
#   sonivane-tools_VERSION_i386.deb  the Linux tools and the plug-in they load
#   sonivane-VERSION.tar.xz          the sources (git archive of HEAD)
#   SHA256SUMS                       of the three, for sha256sum -c
# The same commit gives the same bytes in any folder, time zone, locale and umask:
# file times are the commit's (SOURCE_DATE_EPOCH), modes and the zip's times are
# normalised. scripts/check-release.sh proves it by building twice.
set -euo pipefail
cd "$(dirname "$0")/.."
# check-release.sh runs set-up once for its two builds.
[ "${SONIVANE_SETUP_DONE:-}" = 1 ] || bash scripts/setup.sh
umask 022
export TZ=UTC LC_ALL=C.UTF-8
unset LANGUAGE
# A checkout: the commit's time; an unpacked source tarball: the time git archive wrote
# into it (and no tarball is made again).
checkout=0
git rev-parse --git-dir >/dev/null 2>&1 && checkout=1
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  if [ $checkout = 1 ]; then
    SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
  else
    SOURCE_DATE_EPOCH=$(cat packaging/source-date-epoch)
  fi
  case $SOURCE_DATE_EPOCH in
    '' | *[!0-9]*) echo "release: no commit time: set SOURCE_DATE_EPOCH" >&2; exit 1 ;;
  esac
  export SOURCE_DATE_EPOCH
fi
if [ $checkout = 1 ] && [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  echo "release: note: the working tree has uncommitted changes; the binaries include them, the source tarball (HEAD) does not" >&2
fi

for preset in win32 linux; do
  echo "== $preset: build and package"
  log=build/release-$preset.log
  mkdir -p build
  cmake --workflow --preset release-$preset >"$log" 2>&1 || { tail -40 "$log"; echo "release: the $preset workflow failed (log: $log)" >&2; exit 1; }
done
bash scripts/check-binaries.sh

version=$(cat build/linux/release/version.txt)
files=(sonivane-$version-win32.zip sonivane-tools_${version}_i386.deb)
if [ $checkout = 1 ]; then
  cmake --build --preset linux --target source_tarball >/dev/null
  files+=(sonivane-$version.tar.xz)
fi
(cd build && sha256sum "${files[@]}" >SHA256SUMS)
echo
echo "Sonivane $version, in build/ (check with: cd build && sha256sum -c SHA256SUMS)"
for f in "${files[@]}"; do
  printf '  %-36s %8d bytes  sha256 %s\n' "$f" "$(stat -c %s "build/$f")" "$(sha256sum <"build/$f" | cut -d' ' -f1)"
done
printf '  %-36s %8d bytes  sha256 %s\n' "(in the zip) sonivane.dll" "$(stat -c %s build/win32/sonivane.dll)" \
  "$(sha256sum <build/win32/sonivane.dll | cut -d' ' -f1)"
[ $checkout = 1 ] && echo "Tag it once published: git tag -a v$version -m 'Sonivane $version'"
exit 0
