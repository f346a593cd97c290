#!/usr/bin/env bash
# Whole-process render times of sonivane-render against sox for the same signals:
# 600 s at 48 kHz into a 32-bit float WAV, median of several runs each.
#
#   bench/render_vs_sox.sh [BUILD_DIR] [RUNS]
#
# BUILD_DIR holds sonivane-render and libsonivane.so (default build/linux); RUNS
# defaults to 5. SECONDS_LONG overrides the 600 s, OUT_DIR the scratch folder.
# The ratio is sox's time over Sonivane's: above 1 means Sonivane is faster.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/linux}
runs=${2:-5}
length=${SECONDS_LONG:-600}
tool=$build/sonivane-render

[[ -x $tool ]] || { echo "no sonivane-render in $build (build the Linux preset first)" >&2; exit 1; }
command -v sox >/dev/null || { echo "sox is not installed" >&2; exit 1; }

scratch=${OUT_DIR:-$(mktemp -d "${TMPDIR:-/tmp}/render-vs-sox.XXXXXX")}
mkdir -p "$scratch"
trap 'rm -f "$scratch"/sonivane.wav "$scratch"/sox.wav; [[ -n ${OUT_DIR:-} ]] || rmdir "$scratch" 2>/dev/null || true' EXIT

# Seconds of one command, wall clock.
seconds_of() {
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s.%N)
    echo "$end - $start" | bc -l
}

median() {
    sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# name | sonivane settings (;-separated) | sox synth arguments
signals=(
    "sine 1 kHz|Signal Output=Pure Tone;Frequency (f0) [Hz]=1000;Mute All Harmonics=on|sine 1000"
    "log sweep 20 Hz-24 kHz|Signal Output=Sweep;Sweep=Logarithmic;Domain Generation=Time;Min Frequency [Hz]=20;Max Frequency [Hz]=24000;Length [sec]=$length|sine 20/24000"
    "white noise|Signal Output=Noise;Noise Type=White|whitenoise"
    "pink noise|Signal Output=Noise;Noise Type=Pink|pinknoise"
)

printf '%s s at 48 kHz, 32-bit float WAV, median of %s runs\n' "$length" "$runs"
printf '%-24s %12s %10s %10s\n' "signal" "sonivane s" "sox s" "sox/sonivane"
for entry in "${signals[@]}"; do
    IFS='|' read -r name settings synth <<<"$entry"
    args=(--quiet --pin float32 --rate 48000 --duration "$length")
    IFS=';' read -r -a sets <<<"$settings"
    for s in "${sets[@]}"; do args+=(--set "$s"); done
    read -r -a synth_args <<<"$synth"

    ours=()
    theirs=()
    for ((i = 0; i < runs; ++i)); do
        ours+=("$(seconds_of "$tool" "${args[@]}" "$scratch/sonivane.wav")")
        theirs+=("$(seconds_of sox -n -r 48000 -b 32 -e floating-point "$scratch/sox.wav" synth "$length" "${synth_args[@]}")")
    done
    a=$(printf '%s\n' "${ours[@]}" | median)
    b=$(printf '%s\n' "${theirs[@]}" | median)
    ratio=$(echo "$b / $a" | bc -l)
    printf '%-24s %12.3f %10.3f %10.2fx\n' "$name" "$a" "$b" "$ratio"
done
