#!/usr/bin/env bash
# sonivane-measure against the plain numpy script (bench/numpy_measure_peer.py) on the
# same recordings of long sweeps through sonivane-test-system: wall time and peak
# resident memory of each (/usr/bin/time -v), best of RUNS, and their ratios; then the
# peak memory of sonivane-measure on recordings of several passes, which the script
# cannot hold.
#
#   bench/measure_vs_numpy.sh [BUILD_DIR] [RUNS]
#
# BUILD_DIR holds the tools (default build/linux); RUNS defaults to 3. OUT_DIR keeps the
# files (about 2 GB, 6 GB with 16 passes) in place of a temporary folder; PASSES lists the pass counts of the
# second part (default "3"; "3 16" adds sixteen passes, a 2.9 GB file).
# Ratios are numpy's over Sonivane's: above 1 means Sonivane is faster or smaller.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/linux}
runs=${2:-3}
passes=${PASSES:-3}
for t in sonivane-render sonivane-test-system sonivane-measure; do
    [[ -x $build/$t ]] || { echo "no $t in $build (build the Linux preset first)" >&2; exit 1; }
done
[[ -x /usr/bin/time ]] || { echo "/usr/bin/time is not installed" >&2; exit 1; }
/usr/bin/python3 -c "import numpy" 2>/dev/null || { echo "python3-numpy is not installed" >&2; exit 1; }

scratch=${OUT_DIR:-$(mktemp -d "${TMPDIR:-/tmp}/measure-vs-numpy.XXXXXX")}
mkdir -p "$scratch"
[[ -n ${OUT_DIR:-} ]] || trap 'rm -rf "$scratch"' EXIT

# "seconds kilobytes" of the best run of a command (the least time, the least memory).
measure() {
    local best_t="" best_m="" i t m
    for ((i = 0; i < runs; i++)); do
        /usr/bin/time -v "$@" >"$scratch/out.txt" 2>"$scratch/time.txt" || {
            echo "failed: $*" >&2
            cat "$scratch/out.txt" "$scratch/time.txt" >&2
            exit 1
        }
        t=$(awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i]; print s }' "$scratch/time.txt")
        m=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$scratch/time.txt")
        [[ -z $best_t ]] || (($(echo "$t < $best_t" | bc -l))) || t=$best_t
        [[ -z $best_m ]] || ((m < best_m)) || m=$best_m
        best_t=$t best_m=$m
    done
    echo "$best_t $best_m"
}

# A logarithmic sweep of SECONDS at RATE, repeated PASSES times, through the test system.
recording() {  # name rate seconds passes
    local name=$1 rate=$2 seconds=$3 n=$(($2 * $3)) p=$4
    "$build/sonivane-render" --quiet --rate "$rate" --samples $((n * p)) --set "Signal Output=Sweep" \
        --set "Length [sample]=$n" "$scratch/$name.sweep.wav"
    # The test system holds its input whole: beyond a few passes the sweep is its own recording.
    if ((p <= 3)); then
        "$build/sonivane-test-system" --poly 1 --delay 100 "$scratch/$name.sweep.wav" "$scratch/$name.rec.wav" >/dev/null
    else
        ln -sf "$scratch/$name.sweep.wav" "$scratch/$name.rec.wav"
    fi
}

printf '%-22s %9s %9s %7s %11s %11s %7s\n' "single pass" "numpy s" "ours s" "ratio" "numpy MiB" "ours MiB" "ratio"
for spec in "120 s at 48 kHz:48000:120" "60 s at 192 kHz:192000:60"; do
    IFS=: read -r label rate seconds <<<"$spec"
    recording one "$rate" "$seconds" 1
    read -r nt nm < <(measure /usr/bin/python3 "$here/bench/numpy_measure_peer.py" "$scratch/one.sweep.wav" "$scratch/one.rec.wav")
    read -r st sm < <(measure "$build/sonivane-measure" --quiet --no-plots --stimulus "$scratch/one.sweep.wav" \
        --out "$scratch/one" "$scratch/one.rec.wav")
    printf '%-22s %9.2f %9.2f %7.2f %11.0f %11.0f %7.2f\n' "$label" "$nt" "$st" "$(echo "$nt / $st" | bc -l)" \
        "$(echo "$nm / 1024" | bc -l)" "$(echo "$sm / 1024" | bc -l)" "$(echo "$nm / $sm" | bc -l)"
done

printf '\n%-22s %9s %11s\n' "passes of 60 s, 192 kHz" "ours s" "ours MiB"
for p in $passes; do
    recording many 192000 60 "$p"
    read -r st sm < <(runs=1 measure "$build/sonivane-measure" --quiet --no-plots --stimulus "$scratch/many.sweep.wav" \
        --out "$scratch/many" "$scratch/many.rec.wav")
    printf '%-22s %9.2f %11.0f\n' "$p passes" "$st" "$(echo "$sm / 1024" | bc -l)"
done
