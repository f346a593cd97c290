#!/usr/bin/env bash
# The Windows release as a host user gets it: CPack makes sonivane-VERSION-win32.zip
# afresh, the test unpacks it, checks that it holds the DLL of this build, the guide,
# the licence, the third-party notices and SHA256SUMS and nothing else, checks the
# digests and the guide's text, and runs the
# black-box suite under Wine against the unpacked DLL.
#
# Usage: win32_zip.sh <win32-build-dir> <version> <wine-run.sh>
set -euo pipefail
build=${1:?usage: win32_zip.sh <win32-build-dir> <version> <wine-run.sh>}
version=${2:?}
wine_run=${3:?}
name=sonivane-$version-win32

work=$(mktemp -d "${TMPDIR:-/tmp}/sonivane-zip.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

(umask 022; cpack --config "$build/CPackConfig.cmake" -B "$work/out") >"$work/cpack.log" 2>&1 \
  || { cat "$work/cpack.log"; fail "cpack did not make the zip"; }
zip=$work/out/$name.zip
[ -f "$zip" ] || fail "no $name.zip among: $(ls "$work/out")"
echo "made $name.zip, $(stat -c %s "$zip") bytes"

mkdir "$work/unpacked"
unzip -q "$zip" -d "$work/unpacked"
got=$(cd "$work/unpacked" && find . -type f | sort | tr '\n' ' ')
want="./$name/LICENSE.txt ./$name/README.txt ./$name/SHA256SUMS ./$name/THIRD-PARTY-NOTICES.txt ./$name/sonivane.dll "
[ "$got" = "$want" ] || fail "the zip holds: $got; expected: $want"
dir=$work/unpacked/$name

(cd "$dir" && sha256sum --quiet -c SHA256SUMS) || fail "a digest in SHA256SUMS does not match"
[ "$(grep -c . "$dir/SHA256SUMS")" = 4 ] || fail "SHA256SUMS should list the four other files"
cmp -s "$dir/sonivane.dll" "$build/sonivane.dll" || fail "the packaged DLL is not the one this build made"
echo "contents and digests ok"

# The guide: this version, the settings read from the DLL, no template left over.
grep -q "Sonivane $version " "$dir/README.txt" || fail "README.txt does not name version $version"
grep -q "^Signal Output = Sweep, Domain Generation = Frequency:" "$dir/README.txt" \
  || fail "README.txt lacks the settings of each signal"
grep -q "^Order" "$dir/README.txt" || fail "README.txt lacks the settings' descriptions"
if grep -n "@[A-Z_]*@" "$dir/README.txt"; then fail "README.txt has a template placeholder left"; fi
for text in README.txt LICENSE.txt THIRD-PARTY-NOTICES.txt; do
  bare=$(grep -c $'[^\r]$\|^$' "$dir/$text" || true)
  [ "$bare" = 0 ] || fail "$text has $bare lines without a Windows line end"
done
# Every setting has its purpose and, where the plug-in limits it, the limits; the
# requirements name the CPU and the Windows the release was tested on.
if grep -n "Limits: *\.\|Limits: *$" "$dir/README.txt"; then fail "README.txt has a setting with empty limits"; fi
guide=$(tr -d '\r' <"$dir/README.txt")
grep -q "^  CPU .*SSE2" <<<"$guide" || fail "README.txt does not state the SSE2 requirement"
grep -q "Windows .* (version [0-9.]*, build [0-9]*)" <<<"$guide" || fail "README.txt does not name the Windows version tested"
grep -A4 "^Variance$" <<<"$guide" | tr "\n" " " | grep -q "standard deviation" || fail "README.txt does not say what Variance does"
grep -A4 "^Order$" <<<"$guide" | tr "\n" " " | grep -q "Limits: from 3 to 20\." || fail "README.txt lacks the limits of Order"
grep -q "at most 2^[0-9]* = [0-9]* samples long" <<<"$guide" || fail "README.txt lacks the longest frequency-domain sweep"
grep -q "ZPL" "$dir/THIRD-PARTY-NOTICES.txt" && grep -q "GCC RUNTIME LIBRARY EXCEPTION" "$dir/THIRD-PARTY-NOTICES.txt" \
  || fail "THIRD-PARTY-NOTICES.txt lacks the mingw-w64 or GCC runtime terms"

# The black-box suite against the unpacked DLL; first a run against a missing file,
# which must fail, to show the suite loads the DLL it is told to.
winpath() { echo "Z:${1//\//\\}"; }
if SONIVANE_PLUGIN=$(winpath "$dir/missing.dll") bash "$wine_run" "$build/blackbox_tests.exe" \
     --gtest_filter='EntryPoints*' >"$work/missing.log" 2>&1; then
  fail "the black-box suite passed without a plug-in: it does not load SONIVANE_PLUGIN"
fi
SONIVANE_PLUGIN=$(winpath "$dir/sonivane.dll") bash "$wine_run" "$build/blackbox_tests.exe" >"$work/blackbox.log" 2>&1 \
  || { tail -40 "$work/blackbox.log"; fail "the black-box suite fails against the packaged DLL"; }
grep -E '^\[==========\] .* ran|^\[  PASSED  \]' "$work/blackbox.log" || true
echo "ok: $name.zip"
