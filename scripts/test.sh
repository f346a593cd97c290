#!/usr/bin/env bash
# Sets up the machine, builds both 32-bit targets and runs the whole suite: the Windows
# build under Wine, natively, and under ASan+UBSan. Each preset is one CMake workflow
# (configure, build, test); any failure stops the run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# A source file missing from the lists would silently not be built (or not tested).
bash scripts/source-lists.sh --check

# The DLL first: the Linux run also checks what the DLL's block call can reach.
presets=(${SONIVANE_PRESETS:-win32 linux linux-asan})
suites=0
for preset in "${presets[@]}"; do
  echo "== $preset"
  cmake --workflow --preset "$preset"
  # Every suite of the preset passed (the workflow stops at a failure): count them.
  n=$(ctest --preset "$preset" --show-only=json-v1 | python3 -c 'import json, sys; print(len(json.load(sys.stdin)["tests"]))')
  suites=$((suites + n))
done
bash scripts/check-binaries.sh

# A bounded stretch of coverage-guided fuzzing on every run; scripts/validate.sh runs
# the whole validator at a chosen size.
if [ -z "${SONIVANE_SKIP_LIBFUZZER:-}" ]; then
  echo "== libFuzzer"
  bash scripts/fuzz-libfuzzer.sh "${SONIVANE_LIBFUZZER_SECONDS:-60}"
fi

echo "suites: $suites passed, 0 failed"
