#!/usr/bin/env bash
# Runs a Windows test executable under Wine without a display, in a prefix kept next
# to the executable so that runs never touch the user's own Wine set-up.
#
# A crash is always a failure: Wine's status after an unhandled exception depends on
# what the crash debugger and the program's other threads do meanwhile (a process
# whose worker thread crashed has been seen to end with 0), so its crash report on
# stderr, or testhost's, ends this with status 1 whatever Wine returned.
set -uo pipefail
exe=$1; shift
dir=$(cd "$(dirname "$exe")" && pwd)
export WINEPREFIX="${SONIVANE_WINEPREFIX:-$dir/wineprefix}"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win32
unset DISPLAY
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  wineboot -i >/dev/null 2>&1 || true
  wineserver -w || true
fi
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
# stdout goes straight through (fd 3); stderr is copied on its way for the check below.
{ wine "$exe" "$@" 2>&1 1>&3 3>&- | tee "$errors" >&2 3>&-; status=${PIPESTATUS[0]}; } 3>&1
if grep -q -e '^wine: Unhandled' -e '^testhost: crashed' "$errors"; then
  echo "wine-run: $(basename "$exe") crashed (Wine's exit status $status)" >&2
  exit 1
fi
exit "$status"
