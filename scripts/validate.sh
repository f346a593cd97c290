#!/usr/bin/env bash
# Runs the whole validator at a chosen size and prints the totals:
# seeded call sequences natively, under ASan+UBSan and under Wine, the hostile
# ordering, libFuzzer for a number of seconds, and the parameter sweeps.
#
#   scripts/validate.sh [quick|standard|full|N]
#
#   quick     1000 sequences natively, 300 under ASan, 100 under Wine, 30 s libFuzzer
#   standard  10000 / 2000 / 500 sequences, 300 s libFuzzer            (the default)
#   full      100000 / 10000 / 2000 sequences, some with lengths of millions of
#             samples, 3600 s libFuzzer, the full sweep cross product (hours)
#   N         N sequences natively, N/5 under ASan, N/20 under Wine, N/100 s libFuzzer
#
# Builds the presets' validator targets (build presets linux-validator,
# linux-asan-validator, win32-validator) in build/<preset>, as the test command does.
# Environment: SONIVANE_VALIDATE_SKIP="asan wine libfuzzer" skips those parts.
set -uo pipefail
cd "$(dirname "$0")/.."

size=${1:-standard}
big=""
full_sweeps=0
case "$size" in
  quick) native=1000 asan=300 wine=100 fuzz_seconds=30 ;;
  standard) native=10000 asan=2000 wine=500 fuzz_seconds=300 ;;
  full) native=100000 asan=10000 wine=2000 fuzz_seconds=3600 big=--big-lengths full_sweeps=1 ;;
  *[!0-9]* | "") echo "usage: $0 [quick|standard|full|N]" >&2; exit 2 ;;
  *) native=$size asan=$((size / 5)) wine=$((size / 20)) fuzz_seconds=$((size / 100)) ;;
esac
skip=" ${SONIVANE_VALIDATE_SKIP:-} "
jobs=$(nproc 2>/dev/null || echo 4)
# Each job holds buffers of its own in the validator's one 32-bit address space.
(( jobs > 24 )) && jobs=24
failed=0
totals=()

build() {  # preset
  cmake --preset "$1" >/dev/null && cmake --build --preset "$1-validator" >/dev/null
}

# Runs count sequences from seed first, `jobs` at a time; shows what they found and
# keeps their summary line. $1 label, $2 runner prefix ("" or the Wine wrapper),
# $3 executable, $4 count, $5 first seed, the rest extra flags.
# The run fails on a non-zero status, a crash report, a missing summary or totals line,
# or totals that do not account for every sequence as passed.
run_sequences() {
  local label=$1 runner=$2 exe=$3 count=$4 first=$5; shift 5
  (( count < 1 )) && return 0
  local out status=0
  out=$($runner "$exe" --count "$count" --first "$first" --jobs "$jobs" "$@" 2>&1) || status=$?
  out=${out//$'\r'/}  # the Windows C library ends its lines with CR LF
  grep -A30 '^FAIL' <<<"$out" | grep -v '^summary:\|^totals:\|passed, .* failed$' | head -200
  local line verdict=""
  line=$(grep '^summary:' <<<"$out") || line="no summary: $(tail -3 <<<"$out" | tr '\n' ' ')"
  if grep -q -e '^wine: Unhandled' -e 'crashed' <<<"$out"; then
    verdict="CRASHED"
  elif (( status != 0 )); then
    verdict="exit status $status"
  elif ! grep -q "^totals: sequences=$count .* passed=$count failed=0\$" <<<"$out"; then
    verdict="no totals for $count passed sequences"
  fi
  [[ -n $verdict ]] && line="$line [FAILED: $verdict]"
  echo "$label: ${line#summary: }"
  totals+=("$label: ${line#summary: }")
  [[ -n $verdict ]] && failed=1
  return 0
}

export ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=1
echo "== native"
if build linux; then
  run_sequences "native" "" build/linux/validate_sequences "$native" 1 $big
  run_sequences "native, hostile ordering" "" build/linux/validate_sequences $((native / 10 + 1)) 500000001 --hostile
  echo "== sweeps"
  if out=$(SONIVANE_SWEEPS_FULL=$full_sweeps build/linux/fuzz_tests --gtest_brief=1 2>&1); then
    totals+=("$(grep '^sweeps:' <<<"$out") [passed]")
  else
    grep -v '^\[' <<<"$out" | head -80
    totals+=("$(grep '^sweeps:' <<<"$out") [FAILED: determinism, round trip or sweeps]")
    failed=1
  fi
else
  echo "native build failed"; failed=1
fi

if [[ $skip != *" asan "* ]]; then
  echo "== ASan+UBSan"
  if build linux-asan; then
    run_sequences "ASan+UBSan" "" build/linux-asan/validate_sequences "$asan" 1000001 $big
    run_sequences "ASan+UBSan, hostile ordering" "" build/linux-asan/validate_sequences $((asan / 5 + 1)) 600000001 --hostile
  else
    echo "ASan build failed"; failed=1
  fi
fi

if [[ $skip != *" wine "* ]]; then
  echo "== Wine"
  if build win32; then
    run_sequences "Wine" "bash cmake/wine-run.sh" build/win32/validate_sequences.exe "$wine" 2000001
  else
    echo "Wine build failed"; failed=1
  fi
fi

if [[ $skip != *" libfuzzer "* ]] && (( fuzz_seconds > 0 )); then
  echo "== libFuzzer"
  if out=$(bash scripts/fuzz-libfuzzer.sh "$fuzz_seconds" 2>&1); then
    totals+=("$(tail -1 <<<"$out")")
  else
    tail -60 <<<"$out"
    totals+=("libFuzzer: FINDING (see build/libfuzzer/artifacts/)")
    failed=1
  fi
fi

echo
echo "== totals ($size)"
printf '%s\n' "${totals[@]}"
exit $failed
