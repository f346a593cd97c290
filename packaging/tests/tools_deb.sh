#!/usr/bin/env bash
# The Linux tools as Debian installs them: CPack makes sonivane-tools_VERSION_i386.deb
# afresh; the test checks its control fields, files and modes, runs lintian (no error,
# no warning), lets apt resolve its dependencies on this machine (a simulated
# install), installs it with dpkg into an empty root and, as an unprivileged user
# where it can, renders, measures and passes a file through the test system with the
# installed tools.
#
# Usage: tools_deb.sh <linux-build-dir> <version>
set -euo pipefail
build=${1:?usage: tools_deb.sh <linux-build-dir> <version>}
version=${2:?}
name=sonivane-tools_${version}_i386.deb

work=$(mktemp -d "${TMPDIR:-/tmp}/sonivane-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

(umask 022; cpack --config "$build/CPackConfig.cmake" -B "$work/out") >"$work/cpack.log" 2>&1 \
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

listing=$(dpkg-deb -c "$deb")
files=$(awk '{print $6}' <<<"$listing")
doc=./usr/share/doc/sonivane-tools
for f in ./usr/bin/sonivane-render ./usr/bin/sonivane-measure ./usr/bin/sonivane-test-system \
         ./usr/lib/sonivane/libsonivane.so ./usr/share/man/man1/sonivane-render.1.gz \
         ./usr/share/man/man1/sonivane-measure.1.gz ./usr/share/man/man1/sonivane-test-system.1.gz \
         $doc/copyright $doc/changelog.gz $doc/THIRD-PARTY-NOTICES.txt; do
  grep -qx "$f" <<<"$files" || fail "the package lacks $f"
done
# Modes as Debian expects them, whatever the umask of the build.
bad=$(awk '$1 !~ /^(drwxr-xr-x|-rw-r--r--)$/ && !($1 == "-rwxr-xr-x" && $6 ~ /^\.\/usr\/bin\//)' <<<"$listing")
[ -z "$bad" ] || fail "entries with unusual modes: $bad"
members=$(ar tv "$deb" | awk '$1 != "rw-r--r--"')
[ -z "$members" ] || fail "ar members with unusual modes: $members"
if dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -Eq 'postinst|postrm'; then
  fail "the package has maintainer scripts (a private library needs no ldconfig)"
fi
if command -v lintian >/dev/null; then
  lintian --no-tag-display-limit "$deb" >"$work/lintian.log" 2>&1 || true
  if grep -E '^[EW]:' "$work/lintian.log"; then fail "lintian reports errors or warnings"; fi
  echo "lintian: no error, no warning"
else
  echo "lintian not installed: not checked"
fi
case ", $depends," in *", plplot-driver-cairo"*) ;; *) fail "Depends lacks plplot-driver-cairo: $depends" ;; esac

# apt resolves the dependencies against this machine's i386 packages.
if ! apt-get install --simulate -q "$deb" >"$work/apt.log" 2>&1; then
  cat "$work/apt.log"; fail "apt cannot install $name here"
fi
grep -Eq '^Inst sonivane-tools(:i386)? ' "$work/apt.log" || { cat "$work/apt.log"; fail "apt would not install sonivane-tools"; }
echo "apt would install it"

# dpkg installs it into an empty root (its dependencies are this machine's).
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
dpkg --root="$root" --force-depends --force-architecture --force-not-root --log=/dev/null -i "$deb" >"$work/dpkg.log" 2>&1 \
  || { cat "$work/dpkg.log"; fail "dpkg could not install $name"; }
tool=$root/usr/bin/sonivane-render
for f in "$tool" "$root/usr/bin/sonivane-measure" "$root/usr/lib/sonivane/libsonivane.so"; do
  file -b "$f" | grep -q 'ELF 32-bit.*Intel 80386.*, stripped' || fail "$f is not a stripped i386 binary: $(file -b "$f")"
done

# The installed tools run as an unprivileged user where the test can switch to one:
# every installed directory and file must be readable by all.
chmod 0755 "$work"
mkdir -m 1777 "$work/run"
as_user=()
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null && id nobody >/dev/null 2>&1; then
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
  echo "running the installed tools as nobody"
fi
run() { "${as_user[@]}" env HOME="$work/run" "$@"; }

# The installed tool: its version, its manual page, and a render with the plug-in it
# finds by its own path.
unset SONIVANE_PLUGIN
run "$tool" --version >"$work/version.txt" || fail "sonivane-render --version failed"
grep -qF "$version" "$work/version.txt" || fail "sonivane-render --version does not say $version: $(cat "$work/version.txt")"
zcat "$root/usr/share/man/man1/sonivane-render.1.gz" | grep -q '^\.TH SONIVANE-RENDER "1"' \
  || fail "the manual page is not a section 1 page of sonivane-render"
run "$tool" --quiet --set "Signal Output=Pure Tone" --samples 4800 "$work/run/tone.wav" >"$work/render.log" 2>&1 \
  || { cat "$work/render.log"; fail "the installed sonivane-render did not render"; }
[ -s "$work/run/tone.wav" ] || fail "no tone.wav written"
# 4800 samples of 64-bit float behind a WAV header.
size=$(stat -c %s "$work/run/tone.wav")
[ "$size" -ge 38400 ] || fail "tone.wav has $size bytes, fewer than 4800 samples"
# The installed measuring tool: its version, and a second of pink noise analysed and
# its spectrum plotted.
run "$root/usr/bin/sonivane-measure" --version | grep -qx "sonivane-measure $version" \
  || fail "sonivane-measure --version does not say $version"
run "$tool" --quiet --set "Noise Type=Pink" --duration 1 "$work/run/pink.wav" >"$work/render.log" 2>&1 \
  || { cat "$work/render.log"; fail "the installed sonivane-render did not render pink noise"; }
run "$root/usr/bin/sonivane-measure" analyze "$work/run/pink.wav" >"$work/analyze.log" 2>&1 \
  || { cat "$work/analyze.log"; fail "the installed sonivane-measure could not analyze pink.wav"; }
grep -q 'peak .* dBFS, RMS .* dBFS' "$work/analyze.log" || { cat "$work/analyze.log"; fail "analyze printed no levels"; }
[ -s "$work/run/pink.spectrum.png" ] || fail "analyze wrote no spectrum plot"
# The README's measurement, with the installed test system.
run "$root/usr/bin/sonivane-test-system" --delay 48 "$work/run/tone.wav" "$work/run/recorded.wav" >"$work/system.log" 2>&1 \
  || { cat "$work/system.log"; fail "the installed sonivane-test-system failed"; }
[ -s "$work/run/recorded.wav" ] || fail "sonivane-test-system wrote nothing"
zcat "$root/usr/share/man/man1/sonivane-test-system.1.gz" | grep -q '^\.TH SONIVANE-TEST-SYSTEM "1"' \
  || fail "the manual page is not a section 1 page of sonivane-test-system"
echo "ok: $name installs, renders, measures and runs the test system"
