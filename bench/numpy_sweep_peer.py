#!/usr/bin/python3
"""The frequency-domain sweep built with numpy, timed against Sonivane's synthesis.

Builds the same spectrum as the plug-in (magnitude and group delay per bin, phases
summed over the bins, np.exp(1j*phi), np.fft.irfft, the logarithmic law's shift and the
fades) at N = 2^19 and 48000 Hz, for both laws, and times it. Then runs sonivane_bench
for the same length and prints Sonivane's times and the ratio numpy / Sonivane. With
sonivane-render beside the bench it also renders both sweeps and prints how far numpy's
buffer lies from the plug-in's, to show the two build the same signal.

usage: bench/numpy_sweep_peer.py [BUILD_DIR]   (default build/linux)
Needs Debian's python3-numpy (scripts/setup.sh installs it). Prints; asserts nothing.
"""

import json
import os
import subprocess
import sys
import tempfile
import time

import numpy as np

ORDER = 19
N = 1 << ORDER
RATE = 48000
AMPLITUDE = 16384.0
REPEATS = 15
FULL_SCALE = 32768.0  # the render tool's default host: 16-bit representation


def sweep(n, fs, amplitude, logarithmic):
    h = n // 2
    nd = float(n)
    df = fs / nd
    duration = nd / fs
    k = np.arange(1, h + 1, dtype=np.float64)
    level = np.sqrt(nd * 0.5) * amplitude
    if not logarithmic:
        magnitude = np.full(h + 1, level)
        delay = duration * (k / (nd * 0.5))
        phase = np.concatenate(([0.0], -np.cumsum(df * 2.0 * np.pi * delay)))
        theta = phase
    else:
        c = (fs * 0.5) * nd
        i0 = int(np.floor(10.0 ** (0.85 * np.log10(c)) / nd / fs * nd))
        kmin = max(1, int(np.floor(20.0 / fs * nd)))
        magnitude = np.empty(h + 1)
        magnitude[1:] = level * np.sqrt(i0 / k)
        magnitude[:kmin] = magnitude[kmin]
        b = duration / np.log2(c)
        a = -np.log2(1.0 / nd) * b
        delay = np.log(k / nd * fs) * b / np.log(2.0) + a
        phase = np.concatenate(([0.0], -np.cumsum(df * 2.0 * np.pi * delay)))
        theta = phase - np.arange(h + 1) / (nd * 0.5) * phase[h]
        theta[h] = phase[h] * (1.0 - h / nd * fs)
    spectrum = magnitude * np.exp(1j * theta)
    spectrum[0] = magnitude[0]
    spectrum[h] = magnitude[h] * np.cos(theta[h])
    x = np.fft.irfft(spectrum, n)
    if logarithmic:
        x = np.roll(x, -(n // 20))
    fade_in = int(np.floor(nd * (0.5 if logarithmic else 0.05)))
    fade_out = int(np.floor(nd * 0.01))
    window = np.ones(n)
    window[:fade_in] = np.arange(fade_in) / fade_in
    window[n - fade_out:] = np.arange(fade_out - 1, -1, -1) / fade_out
    window[0] = 0.0
    return x * window


def numpy_time(logarithmic):
    sweep(N, RATE, AMPLITUDE, logarithmic)  # warm
    times = []
    for _ in range(REPEATS):
        t0 = time.perf_counter()
        sweep(N, RATE, AMPLITUDE, logarithmic)
        times.append(time.perf_counter() - t0)
    return float(np.median(times))


def sonivane_times(build):
    bench = os.path.join(build, "sonivane_bench")
    out = subprocess.run(
        [bench, f"--benchmark_filter=BM_SweepSynthesis/order:{ORDER}/", "--benchmark_format=json"],
        check=True, capture_output=True, text=True).stdout
    times = {}
    for run in json.loads(out)["benchmarks"]:
        law = run["label"]
        times[law] = (run["again_ms"] / 1e3, run["fresh_ms"] / 1e3, run["inverse_ms"] / 1e3,
                      run["floor_per_inverse"])
    return times


def deviation_from_render(build, logarithmic):
    render = os.path.join(build, "sonivane-render")
    if not os.path.exists(render):
        return None
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "sweep.raw")
        subprocess.run(
            [render, "--quiet", "--rate", str(RATE), "--set", "Signal Output=Sweep",
             "--set", "Domain Generation=Frequency",
             "--set", "Sweep=" + ("Logarithmic" if logarithmic else "Linear"),
             "--set", "Amplitude Unit=Linear", "--set", f"Amplitude={AMPLITUDE}",
             "--set", f"Length [sample]={N}", "--samples", str(N), "--pin", "double",
             "--format", "raw", path],
            check=True, capture_output=True)
        # The file holds the samples over the 16-bit full scale.
        plugin = np.fromfile(path, dtype="<f8") * FULL_SCALE
    return float(np.max(np.abs(plugin - sweep(N, RATE, AMPLITUDE, logarithmic)))) / AMPLITUDE


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build/linux"
    if not os.path.exists(os.path.join(build, "sonivane_bench")):
        sys.exit(f"no sonivane_bench in {build}: build the linux preset first")
    ours = sonivane_times(build)
    print(f"frequency-domain sweep, N = 2^{ORDER} at {RATE} Hz (median of {REPEATS} numpy runs)")
    print(f"{'law':<12} {'numpy ms':>9} {'Sonivane ms':>12} {'numpy/Sonivane':>15}"
          f" {'fresh ms':>9} {'numpy/fresh':>12} {'inverse ms':>11} {'fresh/inverse':>14}"
          f" {'floor/inverse':>14} {'max |diff|/A':>13}")
    for law, logarithmic in (("linear", False), ("logarithmic", True)):
        peer = numpy_time(logarithmic)
        again, fresh, inverse, floor = ours[law]
        diff = deviation_from_render(build, logarithmic)
        diff_text = "-" if diff is None else f"{diff:.1e}"
        print(f"{law:<12} {peer * 1e3:9.2f} {again * 1e3:12.2f} {peer / again:15.2f}"
              f" {fresh * 1e3:9.2f} {peer / fresh:12.2f} {inverse * 1e3:11.2f} {fresh / inverse:14.2f}"
              f" {floor:14.2f} {diff_text:>13}")
    print("Sonivane ms: a synthesis at the length it already has (a setter's rebuild);"
          " fresh: after release, all memory new from the system.")
    print("floor: the inverse transform, one cosine and sine per bin and the first touch of the"
          " sweep's own N values, over the inverse: no fresh synthesis can go below it.")


if __name__ == "__main__":
    main()
