#!/usr/bin/env bash
# Sets up the machine, builds both 32-bit targets and runs the whole suite: natively,
# under ASan+UBSan, and the Windows build under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

presets=(${SONIVANE_PRESETS:-linux linux-asan win32})
passed=0
# Build everything first: the Linux run also checks what the DLL's block call can reach.
for preset in "${presets[@]}"; do
  echo "== build $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
done
for preset in "${presets[@]}"; do
  echo "== test $preset"
  log=$(mktemp)
  ctest --preset "$preset" | tee "$log"
  n=$(sed -n 's/.*tests passed, 0 tests failed out of \([0-9]*\).*/\1/p' "$log")
  passed=$((passed + ${n:-0}))
  rm -f "$log"
done
bash scripts/check-binaries.sh

# A bounded stretch of coverage-guided fuzzing on every run; scripts/validate.sh runs
# the whole validator at a chosen size.
if [ -z "${SONIVANE_SKIP_LIBFUZZER:-}" ]; then
  echo "== libFuzzer"
  bash scripts/fuzz-libfuzzer.sh "${SONIVANE_LIBFUZZER_SECONDS:-60}"
fi

echo "suites: $passed passed, 0 failed"
