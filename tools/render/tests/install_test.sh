#!/usr/bin/env bash
# Installs the build under a scratch prefix and runs the installed tool there: it must
# find its plug-in in PREFIX/lib/sonivane without help, and the manual page must be in
# place.
#
#   install_test.sh BUILD_DIR
set -euo pipefail

build=$1
prefix=$(mktemp -d "${TMPDIR:-/tmp}/sonivane-install.XXXXXX")
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/sonivane-render lib/sonivane/libsonivane.so; do
    [[ -f $prefix/$f ]] || { echo "not installed: $f" >&2; exit 1; }
done
if command -v help2man >/dev/null; then
    [[ -f $prefix/share/man/man1/sonivane-render.1 ]] || { echo "no manual page" >&2; exit 1; }
    grep -q 'fade.*in' "$prefix/share/man/man1/sonivane-render.1"
fi

cd "$prefix"
env -u SONIVANE_PLUGIN bin/sonivane-render --version | grep -q "lib/sonivane/libsonivane.so"
env -u SONIVANE_PLUGIN bin/sonivane-render --quiet --samples 1000 out.wav
[[ -s out.wav ]]
echo "installed under a prefix, the tool renders with its installed plug-in"
