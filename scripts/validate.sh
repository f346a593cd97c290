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
failed=0
totals=()

build() {  # dir toolchain extra-args...
  local dir=$1 toolchain=$2; shift 2
  cmake -S . -B "$dir" --toolchain "$toolchain" -G Ninja "$@" >/dev/null &&
    cmake --build "$dir" --target sonivane validate_sequences fuzz_tests >/dev/null
}

# Runs count sequences from seed first in `jobs` slices side by side; prints the
# merged totals. $1 label, $2 runner prefix ("" or the Wine wrapper), $3 executable,
# $4 count, $5 first seed, the rest extra flags.
run_sequences() {
  local label=$1 runner=$2 exe=$3 count=$4 first=$5; shift 5
  local parts=$jobs
  (( count < parts )) && parts=$count
  (( parts < 1 )) && return 0
  local per=$(( (count + parts - 1) / parts )) pids=() logs=() i start n
  for ((i = 0; i < parts; ++i)); do
    start=$((first + i * per))
    n=$per
    (( start + n > first + count )) && n=$((first + count - start))
    (( n <= 0 )) && break
    logs+=("$(mktemp)")
    $runner "$exe" --count "$n" --first "$start" "$@" >"${logs[-1]}" 2>&1 &
    pids+=($!)
  done
  local status=0
  for i in "${!pids[@]}"; do wait "${pids[$i]}" || status=1; done
  grep -h -A30 '^FAIL' "${logs[@]}" | grep -v '^summary\|^totals\|passed, .* failed$' | head -200
  local line
  line=$(awk '
    /^totals:/ { seen = 1; for (i = 2; i <= NF; ++i) { split($i, kv, "="); v[kv[1]] += kv[2] } }
    END {
      if (!seen) { print "no totals (a run crashed)"; exit }
      printf "%d sequences, %d calls, %d blocks, %d violations, %d unwritten samples, %d NaN/inf samples from finite settings (%d after non-finite ones), %d subnormal samples; %d passed, %d failed\n",
        v["sequences"], v["calls"], v["blocks"], v["violations"], v["unwritten"], v["nonfinite"],
        v["nonfinite_after_nonfinite"], v["subnormal"], v["passed"], v["failed"]
    }' "${logs[@]}")
  rm -f "${logs[@]}"
  echo "$label: $line"
  totals+=("$label: $line")
  [[ $status -ne 0 ]] && failed=1
  return 0
}

export ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=1
echo "== native"
if build build/validate-linux cmake/linux-i386.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo; then
  run_sequences "native" "" build/validate-linux/validate_sequences "$native" 1 $big
  run_sequences "native, hostile ordering" "" build/validate-linux/validate_sequences $((native / 10 + 1)) 500000001 --hostile
  echo "== sweeps"
  if SONIVANE_SWEEPS_FULL=$full_sweeps build/validate-linux/fuzz_tests --gtest_brief=1 >/tmp/sonivane-sweeps.$$ 2>&1; then
    totals+=("$(grep -h '^sweeps:' /tmp/sonivane-sweeps.$$) [passed]")
  else
    grep -v '^\[' /tmp/sonivane-sweeps.$$ | head -80
    totals+=("$(grep -h '^sweeps:' /tmp/sonivane-sweeps.$$) [FAILED: determinism, round trip or sweeps]")
    failed=1
  fi
  rm -f /tmp/sonivane-sweeps.$$
else
  echo "native build failed"; failed=1
fi

if [[ $skip != *" asan "* ]]; then
  echo "== ASan+UBSan"
  if build build/validate-asan cmake/linux-i386.cmake -DCMAKE_BUILD_TYPE=Debug -DSONIVANE_SANITIZE=ON; then
    run_sequences "ASan+UBSan" "" build/validate-asan/validate_sequences "$asan" 1000001 $big
    run_sequences "ASan+UBSan, hostile ordering" "" build/validate-asan/validate_sequences $((asan / 5 + 1)) 600000001 --hostile
  else
    echo "ASan build failed"; failed=1
  fi
fi

if [[ $skip != *" wine "* ]]; then
  echo "== Wine"
  if build build/validate-win cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo; then
    # One prefix for all parallel runs, set up once.
    export SONIVANE_WINEPREFIX=$PWD/build/validate-win/wineprefix
    bash cmake/wine-run.sh build/validate-win/validate_sequences.exe --count 1 --first 1 >/dev/null 2>&1 || true
    run_sequences "Wine" "bash cmake/wine-run.sh" build/validate-win/validate_sequences.exe "$wine" 2000001
  else
    echo "Wine build failed"; failed=1
  fi
fi

if [[ $skip != *" libfuzzer "* ]] && (( fuzz_seconds > 0 )); then
  echo "== libFuzzer"
  if bash scripts/fuzz-libfuzzer.sh "$fuzz_seconds" >/tmp/sonivane-libfuzzer.$$ 2>&1; then
    totals+=("libFuzzer: $(grep -h 'stat::number_of_executed_units' /tmp/sonivane-libfuzzer.$$ | awk '{print $2}') inputs in ${fuzz_seconds} s, no finding")
  else
    tail -60 /tmp/sonivane-libfuzzer.$$
    totals+=("libFuzzer: FINDING (see build/libfuzzer/artifacts/)")
    failed=1
  fi
  rm -f /tmp/sonivane-libfuzzer.$$
fi

echo
echo "== totals ($size)"
printf '%s\n' "${totals[@]}"
exit $failed
