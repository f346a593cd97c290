#!/usr/bin/env bash
# The elementary functions' tables are what their generator writes: regenerating them
# from mpmath gives the committed file byte for byte, and the check notices a single
# changed digit in a copy.
#
# Usage: sample_math_tables.sh <build-dir>
# Exits 77 (a skip for ctest) when python3 or its mpmath is missing: nothing was checked.
set -euo pipefail

here=$(cd "$(dirname "$0")/../.." && pwd)
generator=$here/scripts/sample_math_tables.py
tables=$here/src/synth/sample_math_tables.cpp

# Debian's own Python, where the set-up script installs mpmath (a python3 earlier on the
# PATH, such as a user's virtual environment, may not have it).
python=${SONIVANE_PYTHON:-/usr/bin/python3}
if ! [ -x "$python" ] || ! "$python" -c 'import mpmath' 2>/dev/null; then
  echo "SKIP: python3 with mpmath is needed to regenerate the tables"
  exit 77
fi

"$python" "$generator" --check

scratch=$(mktemp -d "${TMPDIR:-/tmp}/sample-math-tables.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
# One digit one step off, in the last significant place of a value deep in the file.
"$python" - "$tables" "$scratch/changed.cpp" <<'PY'
import re, sys
lines = open(sys.argv[1]).read().split("\n")
row = 200
match = re.search(r"([0-9a-f])p[-+]", lines[row])
digit = "%x" % ((int(match.group(1), 16) + 1) % 16)
lines[row] = lines[row][:match.start(1)] + digit + lines[row][match.end(1):]
open(sys.argv[2], "w").write("\n".join(lines))
PY
if "$python" "$generator" --check "$scratch/changed.cpp" >"$scratch/diff.txt" 2>&1; then
  echo "FAIL: the check passed a table with a changed digit" >&2
  exit 1
fi
grep -q '^+' "$scratch/diff.txt" || { echo "FAIL: the check showed no difference" >&2; exit 1; }
echo "PASS: the tables are what their generator writes"
