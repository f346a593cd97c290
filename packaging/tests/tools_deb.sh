#!/usr/bin/env bash
# The Linux tools as Debian installs them: CPack makes sonivane-tools_VERSION_i386.deb
# afresh; the test checks its control fields and files, lets apt resolve its
# dependencies on this machine (a simulated install), unpacks it into a scratch root
# and renders a short file with the installed sonivane-render.
#
# Usage: tools_deb.sh <linux-build-dir> <version>
set -euo pipefail
build=${1:?usage: tools_deb.sh <linux-build-dir> <version>}
version=${2:?}
name=sonivane-tools_${version}_i386.deb

work=$(mktemp -d "${TMPDIR:-/tmp}/sonivane-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 \
  || { cat "$work/cpack.log"; fail "cpack did not make the package"; }
deb=$work/out/$name
[ -f "$deb" ] || fail "no $name among: $(ls "$work/out")"
echo "made $name, $(stat -c %s "$deb") bytes"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = sonivane-tools ] || fail "Package is $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version is $(field Version)"
[ "$(field Architecture)" = i386 ] || fail "Architecture is $(field Architecture)"
depends=$(field Depends)
for lib in libc6 libsndfile1 libstdc++6; do
  case ", $depends," in *", $lib "* | *", $lib,"*) ;; *) fail "Depends lacks $lib: $depends" ;; esac
done
echo "Depends: $depends"

files=$(dpkg-deb -c "$deb" | awk '{print $6}')
for f in ./usr/bin/sonivane-render ./usr/bin/sonivane-measure ./usr/lib/sonivane/libsonivane.so \
         ./usr/share/man/man1/sonivane-render.1.gz ./usr/share/man/man1/sonivane-measure.1.gz; do
  grep -qx "$f" <<<"$files" || fail "the package lacks $f"
done
case ", $depends," in *", plplot-driver-cairo"*) ;; *) fail "Depends lacks plplot-driver-cairo: $depends" ;; esac

# apt resolves the dependencies against this machine's i386 packages.
if ! apt-get install --simulate -q "$deb" >"$work/apt.log" 2>&1; then
  cat "$work/apt.log"; fail "apt cannot install $name here"
fi
grep -Eq '^Inst sonivane-tools(:i386)? ' "$work/apt.log" || { cat "$work/apt.log"; fail "apt would not install sonivane-tools"; }
echo "apt would install it"

root=$work/root
dpkg-deb -x "$deb" "$root"
tool=$root/usr/bin/sonivane-render
for f in "$tool" "$root/usr/bin/sonivane-measure" "$root/usr/lib/sonivane/libsonivane.so"; do
  file -b "$f" | grep -q 'ELF 32-bit.*Intel 80386.*, stripped' || fail "$f is not a stripped i386 binary: $(file -b "$f")"
done

# The installed tool: its version, its manual page, and a render with the plug-in it
# finds by its own path.
unset SONIVANE_PLUGIN
"$tool" --version >"$work/version.txt" || fail "sonivane-render --version failed"
grep -qF "$version" "$work/version.txt" || fail "sonivane-render --version does not say $version: $(cat "$work/version.txt")"
zcat "$root/usr/share/man/man1/sonivane-render.1.gz" | grep -q '^\.TH SONIVANE-RENDER "1"' \
  || fail "the manual page is not a section 1 page of sonivane-render"
"$tool" --quiet --set "Signal Output=Pure Tone" --samples 4800 "$work/tone.wav" >"$work/render.log" 2>&1 \
  || { cat "$work/render.log"; fail "the installed sonivane-render did not render"; }
[ -s "$work/tone.wav" ] || fail "no tone.wav written"
# 4800 samples of 64-bit float behind a WAV header.
size=$(stat -c %s "$work/tone.wav")
[ "$size" -ge 38400 ] || fail "tone.wav has $size bytes, fewer than 4800 samples"
# The installed measuring tool: its version, and a second of pink noise analysed and
# its spectrum plotted.
"$root/usr/bin/sonivane-measure" --version | grep -qx "sonivane-measure $version" \
  || fail "sonivane-measure --version does not say $version"
"$tool" --quiet --set "Noise Type=Pink" --duration 1 "$work/pink.wav" >"$work/render.log" 2>&1 \
  || { cat "$work/render.log"; fail "the installed sonivane-render did not render pink noise"; }
"$root/usr/bin/sonivane-measure" analyze "$work/pink.wav" >"$work/analyze.log" 2>&1 \
  || { cat "$work/analyze.log"; fail "the installed sonivane-measure could not analyze pink.wav"; }
grep -q 'peak .* dBFS, RMS .* dBFS' "$work/analyze.log" || { cat "$work/analyze.log"; fail "analyze printed no levels"; }
[ -s "$work/pink.spectrum.png" ] || fail "analyze wrote no spectrum plot"
echo "ok: $name installs, renders and measures"
