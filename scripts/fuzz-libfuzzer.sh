#!/usr/bin/env bash
# Coverage-guided fuzzing of the plug-in's call sequences with libFuzzer.
#
# Builds the whole project with clang -m32 into build/libfuzzer, ASan+UBSan everywhere
# (the plug-in .so included, with coverage instrumentation so libFuzzer sees inside
# it), then runs fuzz_sequences_libfuzzer for the given number of seconds on the corpus
# in build/libfuzzer/corpus. Exits nonzero when the fuzzer finds a crash or a finding;
# the input is left in build/libfuzzer/artifacts/.
#
#   scripts/fuzz-libfuzzer.sh [SECONDS] [extra libFuzzer flags...]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
[[ $# -gt 0 ]] && shift
build=build/libfuzzer
runtime=$(clang -m32 -print-file-name=libclang_rt.asan-i386.so)
runtime_dir=$(dirname "$runtime")
if [[ ! -f "$runtime" ]]; then
  runtime_dir=/usr/lib/llvm-14/lib/clang/14.0.6/lib/linux
fi

# The plug-in is a shared object linked with --no-undefined: it takes the sanitizer
# runtime from the shared libasan, as the fuzzer executable does.
CC=clang CXX=clang++ cmake -S . -B "$build" --toolchain cmake/linux-i386.cmake -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug -DSONIVANE_SANITIZE=ON -DSONIVANE_LIBFUZZER=ON \
  -DCMAKE_C_FLAGS="-m32 -fsanitize=fuzzer-no-link -shared-libasan" \
  -DCMAKE_CXX_FLAGS="-m32 -fsanitize=fuzzer-no-link -shared-libasan" \
  -DCMAKE_EXE_LINKER_FLAGS="-m32 -shared-libasan" \
  -DCMAKE_SHARED_LINKER_FLAGS="-m32 -shared-libasan" >/dev/null
cmake --build "$build" --target sonivane fuzz_sequences_libfuzzer

mkdir -p "$build/corpus" "$build/artifacts"
export LD_LIBRARY_PATH="$runtime_dir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
export ASAN_OPTIONS="allocator_may_return_null=1:detect_leaks=0:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export SONIVANE_PLUGIN="$PWD/$build/libsonivane.so"

status=0
# The shared runtime must be the first library loaded (only into the fuzzer: the
# 64-bit tools of this script cannot take it).
LD_PRELOAD="$runtime_dir/libclang_rt.asan-i386.so" "$build/fuzz_sequences_libfuzzer" -max_total_time="$seconds" -max_len=4096 -timeout=60 -rss_limit_mb=4096 \
  -print_final_stats=1 -artifact_prefix="$build/artifacts/" "$@" "$build/corpus" || status=$?
if [[ $status -ne 0 ]]; then
  echo "libFuzzer stopped with status $status; inputs in $build/artifacts/" >&2
  ls -l "$build/artifacts/" >&2 || true
  exit 1
fi
echo "libFuzzer: no finding in ${seconds} s (corpus: $(ls "$build/corpus" | wc -l) inputs)"
