#!/usr/bin/env bash
# Coverage-guided fuzzing of the plug-in's call sequences with libFuzzer.
#
# Builds the `libfuzzer` preset (clang -m32, ASan+UBSan everywhere, the plug-in .so with
# coverage instrumentation so libFuzzer sees inside it) into build/libfuzzer, then runs
# fuzz_sequences_libfuzzer for the given number of seconds on the corpus in
# build/libfuzzer/corpus. Exits nonzero when the fuzzer finds a crash or a finding; the
# input is left in build/libfuzzer/artifacts/. The last line is the summary.
#
#   scripts/fuzz-libfuzzer.sh [SECONDS] [extra libFuzzer flags...]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
[[ $# -gt 0 ]] && shift
build=build/libfuzzer

cmake --workflow --preset libfuzzer >/dev/null
# Written by fuzz/CMakeLists.txt: the compiler's 32-bit shared ASan runtime.
runtime=$(<"$build/asan-runtime.txt")

mkdir -p "$build/corpus" "$build/artifacts"
export LD_LIBRARY_PATH="$(dirname "$runtime")${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
export ASAN_OPTIONS="allocator_may_return_null=1:detect_leaks=0:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export SONIVANE_PLUGIN="$PWD/$build/libsonivane.so"

status=0
# The shared runtime must be the first library loaded (only into the fuzzer: the
# 64-bit tools of this script cannot take it). Its output is kept for the summary.
LD_PRELOAD="$runtime" "$build/fuzz_sequences_libfuzzer" -max_total_time="$seconds" -max_len=4096 -timeout=60 \
  -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$build/artifacts/" "$@" "$build/corpus" \
  2>&1 | tee "$build/last-run.log" || status=$?
if [[ $status -ne 0 ]]; then
  echo "libFuzzer stopped with status $status; inputs in $build/artifacts/" >&2
  ls -l "$build/artifacts/" >&2 || true
  exit 1
fi
inputs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/last-run.log")
echo "libFuzzer: ${inputs:-?} inputs in ${seconds} s, no finding (corpus: $(ls "$build/corpus" | wc -l) inputs)"
